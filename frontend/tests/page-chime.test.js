// The chime on the card: one per interval end, none at start-up or for a
// start, a pause or Stop, none while switched off, and two ends within a
// second play once.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

// Counts the chimes started, before the page script runs.
function countChimes() {
  window.__chimes = [];
  const create = AudioContext.prototype.createBufferSource;
  AudioContext.prototype.createBufferSource = function (...args) {
    const node = create.apply(this, args);
    const start = node.start.bind(node);
    node.start = (...a) => {
      window.__chimes.push({ length: node.buffer.length, rate: node.buffer.sampleRate });
      return start(...a);
    };
    return node;
  };
}

test('an interval end chimes exactly once', async () => {
  const card = await openPage({ state: { phase: 'work', running: true, chimeVolume: 0.3 } });
  await card.page.addInitScript(countChimes);
  await card.page.reload();
  await card.page.waitForSelector('#chips-work .chip', { state: 'attached' });
  await card.settle();
  const chimes = () => card.page.evaluate(() => window.__chimes.length);
  const step = async (patch) => {
    await card.push(patch);
    await card.settle();
    return chimes();
  };
  assert.equal(await chimes(), 0, 'nothing at start-up, even mid-interval');
  assert.equal(await step({ phase: 'break', running: true }), 1, 'work ended');
  assert.equal(await step({ remainingSec: 299 }), 1, 'the clock ticking is no end');
  // The same end told twice, or a second end within the second: once.
  assert.equal(await step({ phase: 'work' }), 1);
  await card.page.waitForTimeout(1100);
  assert.equal(await step({ phase: 'break' }), 2, 'the next end, a second later');
  await card.page.waitForTimeout(1100);
  assert.equal(await step({ running: false }), 2, 'a pause');
  assert.equal(await step({ phase: 'idle' }), 2, 'Stop');
  assert.equal(await step({ phase: 'work', running: true }), 2, 'a start is no end');
  await card.page.waitForTimeout(1100);
  assert.equal(await step({ phase: 'break', chimeOn: false }), 2, 'switched off');
  await card.page.waitForTimeout(1100);
  assert.equal(await step({ phase: 'work', chimeOn: true }), 3, 'on again: a break ended');
  const played = await card.page.evaluate(() => window.__chimes[0]);
  assert.equal(played.length, Math.round(1.2 * played.rate));
  assert.deepEqual(card.errors, []);
  await card.close();
});

test('the settings switch the chime and set its volume', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 } });
  await card.page.click('#btn-settings');
  await card.settle();
  assert.equal(await card.page.$eval('#in-chime', (s) => s.value), '30');
  await card.page.click('#tg-chime');
  await card.settle();
  assert.deepEqual((await card.calls('SetChimeOn')).map((c) => c.args), [[false]]);
  await card.push({ chimeOn: false });
  await card.settle();
  assert.equal(await card.page.$eval('#tg-chime', (b) => b.getAttribute('aria-checked')), 'false');
  assert.equal(await card.page.$eval('#in-chime', (s) => s.disabled), true);
  await card.push({ chimeOn: true });
  await card.settle();
  await card.page.$eval('#in-chime', (s) => {
    s.value = '55';
    s.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await card.settle();
  assert.deepEqual((await card.calls('SetChimeVolume')).map((c) => c.args), [[0.55]]);
  assert.deepEqual(card.errors, []);
  await card.close();
});
