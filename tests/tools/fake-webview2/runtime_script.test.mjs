// The runtime the WebView2 host injects into the page, run in a bare script
// context with a stand-in for chrome.webview: calls, replies, events,
// unsubscribing and the drag marker. Usage: node runtime_script.test.mjs RUNTIME_JS_H
import vm from 'node:vm';
import fs from 'node:fs';
import assert from 'node:assert/strict';
const header = fs.readFileSync(process.argv[2], 'utf8');
const src = header.slice(header.indexOf('R"JS(') + 5, header.indexOf(')JS"'));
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
  const asked = posted.slice(before).includes('{"drag":true}');
  assert.equal(asked, p.drags, JSON.stringify({ button: p.button, detail: p.detail }));
  assert.equal(prevented, p.drags ? 1 : 0);
}
// The page cannot swap the runtime for another.
assert.throws(() => { ctx.duskpane = null; });
assert.equal(ctx.duskpane, dp);
console.log('runtime ok');
