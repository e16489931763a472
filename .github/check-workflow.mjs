// Parse-checks the Windows workflow, which cannot run on the machines that
// build DuskPane: it must be valid YAML (of the plain block subset workflows
// use) and still do what the README says it does.
// Usage: node .github/check-workflow.mjs [.github/workflows/windows.yml]
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

const file = process.argv[2] ?? fileURLToPath(new URL('./workflows/windows.yml', import.meta.url));

class YamlError extends Error {}

// Block mappings, block sequences, plain and quoted scalars, flow-free;
// `|` and `>` block scalars (with - or + chomping); comments.
export function parseYaml(text) {
  const lines = [];
  text.split(/\r?\n/).forEach((raw, i) => {
    const lead = raw.match(/^[ \t]*/)[0];
    if (lead.includes('\t')) throw new YamlError(`line ${i + 1}: tab in indentation`);
    lines.push({ n: i + 1, indent: lead.length, raw, text: stripComment(raw.slice(lead.length), i + 1) });
  });
  let pos = 0;
  const skipBlank = () => {
    while (pos < lines.length && lines[pos].text === '') pos++;
  };

  function stripComment(s, n) {
    let quote = null;
    for (let i = 0; i < s.length; i++) {
      const c = s[i];
      if (quote) {
        if (c === quote) quote = null;
      } else if ((c === '"' || c === "'") && (i === 0 || /[\s:\-\[{,]/.test(s[i - 1]))) {
        quote = c;
      } else if (c === '#' && (i === 0 || /\s/.test(s[i - 1]))) {
        return s.slice(0, i).trimEnd();
      }
    }
    if (quote) throw new YamlError(`line ${n}: unterminated quote`);
    return s.trimEnd();
  }

  function scalar(s, n) {
    if (s.startsWith('"')) {
      if (!s.endsWith('"') || s.length < 2) throw new YamlError(`line ${n}: bad double-quoted string`);
      return JSON.parse(s);
    }
    if (s.startsWith("'")) {
      if (!s.endsWith("'") || s.length < 2) throw new YamlError(`line ${n}: bad single-quoted string`);
      return s.slice(1, -1).replace(/''/g, "'");
    }
    if (/^[\[{]/.test(s)) throw new YamlError(`line ${n}: flow collections are not used here`);
    if (s === 'true' || s === 'false') return s === 'true';
    if (/^-?\d+$/.test(s)) return Number(s);
    return s;
  }

  function blockScalar(header, parentIndent, n) {
    const m = header.match(/^([|>])([+-]?)$/);
    if (!m) throw new YamlError(`line ${n}: bad block scalar header ${header}`);
    const body = [];
    let indent = null;
    while (pos < lines.length) {
      const l = lines[pos];
      if (l.raw.trim() === '') {
        body.push('');
        pos++;
        continue;
      }
      if (l.indent <= parentIndent) break;
      if (indent === null) indent = l.indent;
      if (l.indent < indent) throw new YamlError(`line ${l.n}: block scalar dedents`);
      body.push(l.raw.slice(indent));
      pos++;
    }
    while (body.length && body[body.length - 1] === '') body.pop();
    const joined = m[1] === '|' ? body.join('\n') : body.join(' ').replace(/ {2,}/g, ' ');
    return m[2] === '-' ? joined : joined + '\n';
  }

  // The value after "key:" or "- ": inline, a block scalar, or a nested block.
  function value(rest, indent, n) {
    if (rest === '') {
      skipBlank();
      if (pos < lines.length && lines[pos].indent > indent) return block(lines[pos].indent);
      if (pos < lines.length && lines[pos].indent === indent && lines[pos].text.startsWith('- ')) return block(indent);
      return null;
    }
    if (/^[|>]/.test(rest)) return blockScalar(rest, indent, n);
    return scalar(rest, n);
  }

  function block(indent) {
    skipBlank();
    const first = lines[pos];
    if (first.text === '-' || first.text.startsWith('- ')) {
      const seq = [];
      while (pos < lines.length) {
        skipBlank();
        if (pos >= lines.length) break;
        const l = lines[pos];
        if (l.indent < indent) break;
        if (l.indent > indent) throw new YamlError(`line ${l.n}: unexpected indentation`);
        if (!(l.text === '-' || l.text.startsWith('- '))) break;
        const rest = l.text.slice(1).trimStart();
        const inner = indent + (l.text.length - rest.length);
        if (/^[^\s"'][^:]*:(\s|$)/.test(rest)) {
          // "- key: value" opens a mapping at the item's column.
          lines[pos] = { ...l, indent: inner, text: rest };
          seq.push(block(inner));
        } else {
          pos++;
          seq.push(value(rest, indent, l.n));
        }
      }
      return seq;
    }
    const map = {};
    while (pos < lines.length) {
      skipBlank();
      if (pos >= lines.length) break;
      const l = lines[pos];
      if (l.indent < indent) break;
      if (l.indent > indent) throw new YamlError(`line ${l.n}: unexpected indentation`);
      if (l.text.startsWith('- ')) throw new YamlError(`line ${l.n}: sequence item inside a mapping`);
      const m = l.text.match(/^("[^"]*"|'[^']*'|[^\s"'#][^:]*?):(?:\s+(.*))?$/);
      if (!m) throw new YamlError(`line ${l.n}: expected "key: value"`);
      const key = String(scalar(m[1], l.n));
      if (Object.prototype.hasOwnProperty.call(map, key)) throw new YamlError(`line ${l.n}: duplicate key ${key}`);
      pos++;
      map[key] = value((m[2] ?? '').trim(), indent, l.n);
    }
    return map;
  }

  skipBlank();
  if (pos >= lines.length) return null;
  if (lines[pos].indent !== 0) throw new YamlError(`line ${lines[pos].n}: document must start at column 0`);
  const doc = block(0);
  skipBlank();
  if (pos < lines.length) throw new YamlError(`line ${lines[pos].n}: unexpected content`);
  return doc;
}

function check(doc) {
  const fail = (why) => {
    throw new Error(`${file}: ${why}`);
  };
  if (!doc || typeof doc !== 'object') fail('not a mapping');
  if (!doc.on) fail('no triggers (on:)');
  const jobs = Object.values(doc.jobs ?? {});
  if (jobs.length === 0) fail('no jobs');
  for (const job of jobs) {
    if (!String(job['runs-on'] ?? '').startsWith('windows')) fail('a job does not run on Windows');
    if (!Array.isArray(job.steps) || job.steps.length === 0) fail('a job has no steps');
    for (const s of job.steps) if (!s || (!s.uses && !s.run)) fail('a step neither uses an action nor runs a command');
  }
  const steps = jobs.flatMap((j) => j.steps);
  const runs = steps.map((s) => String(s.run ?? '')).join('\n');
  const msys = steps.find((s) => String(s.uses ?? '').startsWith('msys2/setup-msys2'));
  if (!msys || msys.with?.msystem !== 'UCRT64') fail('no MSYS2 UCRT64 toolchain');
  if (!steps.some((s) => String(s.uses ?? '').startsWith('actions/upload-artifact') && /release/.test(String(s.with?.path ?? ''))))
    fail('the release zip is not uploaded');
  for (const [what, re] of [
    ['CMake configure', /cmake -S \. -B build/],
    ['CMake build', /cmake --build build/],
    ['CTest', /ctest --test-dir build/],
    ['the self-test', /duskpane\.exe --self-test/],
    ['the release zip', /release\.py zip build\/duskpane\.exe/],
    ['the winget and Scoop manifests', /release\.py manifests/],
  ])
    if (!re.test(runs)) fail(`no step runs ${what}`);
  // A failed self-test must say which step failed, not only that the job did.
  const selfTest = steps.find((s) => /duskpane\.exe --self-test/.test(String(s.run ?? '')));
  if (!selfTest.name) fail('the self-test step has no name');
  const named = String(selfTest.run).match(/::error title=([^:]+)::/);
  if (!named || named[1] !== selfTest.name) fail('the self-test step does not name itself when it fails');
}

const direct = process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1];
if (direct) try {
  const doc = parseYaml(fs.readFileSync(file, 'utf8'));
  check(doc);
  console.log(`workflow ok: ${file}`);
} catch (err) {
  console.error(err instanceof YamlError ? `${file}: invalid YAML: ${err.message}` : err.message);
  process.exit(1);
}
