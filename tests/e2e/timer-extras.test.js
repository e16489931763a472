// Long breaks, the chime and the history's export end to end: the set's
// dots, the long break and a chime at each end on the real program with a
// shortened minute, the CSV saved
// through the save seam of the pipe host, and `--export-history` on
// standard output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Desktop, waitFor } from './lib/desktop.js';
import { startCard, call, stateOf, quitProgram } from './lib/card.js';

const MINUTE_MS = 1500;
const CSV = 'date,focus_minutes,intervals\r\n2026-12-01,25,1\r\n2026-12-14,85,3\r\n';
let d;
let tmp;

before(async () => {
  d = await Desktop.start();
  d.resetFiles();
  tmp = mkdtempSync(path.join(os.tmpdir(), 'dp-export-'));
});

after(async () => {
  await d?.stop();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

// The path as the program sees it: under Wine the Unix root is drive Z.
const programPath = (p) => (d.exe.endsWith('.exe') ? `Z:${p.replaceAll('/', '\\')}` : p);

test('every second break is the long one, and the dots follow the set', async () => {
  d.exeArgs = ['--minute-ms', String(MINUTE_MS)];
  const card = await startCard(d);
  await call(card.page, 'SetAutoFocus', false);
  // Ends 3 s apart at least: far from the chime's one second.
  await call(card.page, 'SetWorkMinutes', 2);
  await call(card.page, 'SetBreakMinutes', 2);
  await card.page.locator('#btn-settings').click();
  await card.page.locator('#sel-long-every').selectOption('2');
  await card.page.locator('#btn-back').click();
  const dots = () => card.page.locator('#set-dots .set-dot.on').count();
  // Each end chimes once: counted where the page starts a chime.
  await card.page.evaluate(() => {
    window.__chimes = 0;
    const create = AudioContext.prototype.createBufferSource;
    AudioContext.prototype.createBufferSource = function (...args) {
      const node = create.apply(this, args);
      const start = node.start.bind(node);
      node.start = (...a) => {
        window.__chimes += 1;
        return start(...a);
      };
      return node;
    };
  });
  const chimes = () => card.page.evaluate(() => window.__chimes);
  await card.page.locator('#btn-start').click();
  await waitFor(async () => (await stateOf(card.page)).phase === 'break', { what: 'the first break' });
  let s = await stateOf(card.page);
  assert.deepEqual([s.longBreak, s.setDone], [false, 1]);
  assert.equal(await card.page.locator('#phase').textContent(), 'BREAK');
  await waitFor(async () => (await dots()) === 1, { what: 'one dot filled' });
  assert.equal(await chimes(), 1, 'the end of work chimed once');
  await waitFor(async () => (await stateOf(card.page)).longBreak === true, { timeoutMs: 30000, what: 'the long break' });
  assert.equal(await card.page.locator('#phase').textContent(), 'LONG BREAK');
  assert.equal(await dots(), 2);
  // Work ended twice and a break once by now: three ends, three chimes.
  assert.equal(await chimes(), 3);
  // Stop ends the set.
  await card.page.locator('#btn-stop').click();
  await waitFor(async () => (await dots()) === 0, { what: 'the set ended by Stop' });
  s = await stateOf(card.page);
  assert.deepEqual([s.phase, s.longBreak, s.setDone], ['idle', false, 0]);
  await quitProgram(card.host);
  d.exeArgs = [];
});

test('Export history saves the CSV where the dialog said; --export-history prints the same', async () => {
  writeFileSync(path.join(d.stateDir, 'duskpane-history.json'),
    '{"days":[{"day":"2026-12-14","focusMs":5129500,"intervals":3},{"day":"2026-12-01","focusMs":1500000,"intervals":1}]}');
  const out = path.join(tmp, 'my history.csv');
  // The save seam of the pipe host: the path the dialog would have given.
  const seam = (v) => {
    for (const env of [process.env, d.linuxEnv].filter(Boolean)) {
      if (v === undefined) delete env.DP_TEST_SAVE_PATH;
      else env.DP_TEST_SAVE_PATH = v;
    }
  };
  seam(programPath(out));
  try {
    const card = await startCard(d);
    await card.page.locator('#btn-settings').click();
    await card.page.locator('#btn-export').click();
    let note = '';
    await waitFor(async () => (note = await card.page.locator('#export-note').textContent()) === 'Saved to my history.csv', {
      what: 'the saved note',
    }).catch((e) => assert.fail(`${e.message}: the note says "${note}"`));
    assert.equal(readFileSync(out, 'latin1'), CSV);
    await quitProgram(card.host);
  } finally {
    seam(undefined);
  }
  // Today is later than these days on any machine that runs this.
  const [cmd, args] = d.exe.endsWith('.exe') ? ['wine', [d.exe, '--export-history']] : [d.exe, ['--export-history']];
  const r = spawnSync(cmd, args, { env: d.env, encoding: 'latin1', timeout: 60000 });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, CSV);
});
