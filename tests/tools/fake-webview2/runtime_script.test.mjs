// The runtime the WebView2 host injects into the page, run in a bare script
// context with a stand-in for chrome.webview: calls, replies, events,
// unsubscribing and the drag marker; then the self-test's page half with the
// scripts in either order. Usage: node runtime_script.test.mjs RUNTIME_JS_H SELFTEST_JS_H
import vm from 'node:vm';
import fs from 'node:fs';
import assert from 'node:assert/strict';
const scriptOf = (file) => {
  const header = fs.readFileSync(file, 'utf8');
  return header.slice(header.indexOf('R"JS(') + 5, header.indexOf(')JS"'));
};
const src = scriptOf(process.argv[2]);
const posted = [];
let onMsg = null;
const winListeners = {};
const styles = new Map();
const ctx = {
  console,
  JSON, Map, Set, Promise, Object, Error, String,
  getComputedStyle: (el) => ({ getPropertyValue: (n) => (n === '--duskpane-drag' ? styles.get(el) ?? '' : '') }),
};
ctx.window = ctx;
ctx.chrome = { webview: { postMessage: (t) => posted.push(t), addEventListener: (n, f) => { if (n === 'message') onMsg = f; } } };
ctx.addEventListener = (n, f) => { winListeners[n] = f; };
vm.createContext(ctx);
vm.runInContext(src, ctx);
const dp = ctx.duskpane;
assert.ok(dp && typeof dp.call === 'function');
const p1 = dp.call('GetState');
const p2 = dp.call('SetWorkMinutes', 25);
assert.deepEqual(JSON.parse(posted[0]), { id: 1, method: 'GetState', args: [] });
assert.deepEqual(JSON.parse(posted[1]), { id: 2, method: 'SetWorkMinutes', args: [25] });
const seen = [];
const off = dp.on('state', (d) => seen.push(d));
onMsg({ data: { id: 2, error: 'bad' } });
onMsg({ data: { id: 1, result: { phase: 'idle' } } });
onMsg({ data: { event: 'state', data: { phase: 'work' } } });
off();
onMsg({ data: { event: 'state', data: { phase: 'x' } } });
onMsg({ data: 'junk' });
assert.deepEqual(await p1, { phase: 'idle' });
await assert.rejects(p2, /bad/);
assert.deepEqual(seen, [{ phase: 'work' }]);
// A single primary press on a drag region asks for a move; buttons inside it,
// other buttons and the second press of a double click do not.
const title = { nodeType: 1 }, button = { nodeType: 1 };
styles.set(title, ' drag'); styles.set(button, 'no-drag');
const presses = [
  { button: 0, detail: 1, target: title, drags: true },
  { button: 0, detail: 1, target: button, drags: false },
  { button: 2, detail: 1, target: title, drags: false },
  { button: 1, detail: 1, target: title, drags: false },
  { button: 0, detail: 2, target: title, drags: false },
  { button: 0, detail: 3, target: title, drags: false },
  { button: 0, detail: 1, target: { nodeType: 3, parentElement: title }, drags: true },
];
for (const p of presses) {
  const before = posted.length;
  let prevented = 0;
  winListeners.mousedown({ button: p.button, detail: p.detail, target: p.target, preventDefault: () => prevented++ });
  const asked = posted.slice(before).some((m) => JSON.parse(m).drag === true);
  assert.equal(asked, p.drags, JSON.stringify({ button: p.button, detail: p.detail }));
  assert.equal(prevented, p.drags ? 1 : 0);
}
// Touch and pen say so (they set no mouse button the host could check);
// a mouse's pointerdown is left to mousedown, a second finger starts nothing.
const touches = [
  { pointerType: 'touch', isPrimary: true, button: 0, target: title, sent: { drag: true, pointerType: 'touch' } },
  { pointerType: 'pen', isPrimary: true, button: 0, target: title, sent: { drag: true, pointerType: 'pen' } },
  { pointerType: 'touch', isPrimary: false, button: 0, target: title, sent: null },
  { pointerType: 'touch', isPrimary: true, button: 0, target: button, sent: null },
  { pointerType: 'mouse', isPrimary: true, button: 0, target: title, sent: null },
];
for (const t of touches) {
  const before = posted.length;
  winListeners.pointerdown({ ...t, preventDefault: () => {} });
  const sent = posted.slice(before).map((m) => JSON.parse(m));
  assert.deepEqual(sent, t.sent ? [t.sent] : [], JSON.stringify({ pointerType: t.pointerType, isPrimary: t.isPrimary }));
}
// The page cannot swap the runtime for another.
assert.throws(() => { ctx.duskpane = null; });
assert.equal(ctx.duskpane, dp);

// The self-test's page half, in a document of its own, the scripts added in
// either order (WebView2 runs them in that order, while the document loads):
// it must report once the document is there, and say when the runtime is missing.
async function selfTestIn(order) {
  const sent = [];
  let onMessage = null;
  const docListeners = {};
  const doc = {
    readyState: 'loading',
    hasFocus: () => true,
    addEventListener: (n, f) => { docListeners[n] = f; },
  };
  const c = { console, JSON, Map, Set, Promise, Object, Error, String, setTimeout, document: doc };
  c.window = c;
  c.top = c;
  c.chrome = {
    webview: {
      postMessage: (t) => {
        sent.push(JSON.parse(t));
        const m = JSON.parse(t);
        // The host: answers GetState and pushes a state event.
        if (m.method === 'GetState') {
          setTimeout(() => onMessage({ data: { id: m.id, result: { phase: 'idle' } } }), 0);
          setTimeout(() => onMessage({ data: { event: 'state', data: { phase: 'idle' } } }), 0);
        }
      },
      addEventListener: (n, f) => { if (n === 'message') onMessage = f; },
    },
  };
  c.addEventListener = () => {};
  c.getComputedStyle = () => ({ getPropertyValue: () => '' });
  vm.createContext(c);
  for (const s of order) vm.runInContext(s, c);
  doc.readyState = 'interactive';
  docListeners.DOMContentLoaded?.();
  for (let i = 0; i < 50 && !sent.some((m) => m.selfTest && typeof m.selfTest === 'object'); i++)
    await new Promise((r) => setTimeout(r, 10));
  return sent.find((m) => m.selfTest && typeof m.selfTest === 'object')?.selfTest;
}
const selfTest = scriptOf(process.argv[3]);
for (const [name, order] of [['runtime first', [src, selfTest]], ['self-test first', [selfTest, src]]]) {
  const r = await selfTestIn(order);
  assert.deepEqual(r, { getState: true, stateEvent: true, focus: true }, name);
}
const missing = await selfTestIn([selfTest]);
assert.match(missing?.error ?? '', /window\.duskpane is missing/, 'no runtime at all');
console.log('runtime ok');
