// Long breaks on the card: the set's dots under the phase, the long break's
// own label, and the two settings that shape it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const read = (card) =>
  card.page.evaluate(() => {
    const dots = document.getElementById('set-dots');
    return {
      shown: !dots.classList.contains('hidden') && dots.getClientRects().length > 0,
      dots: [...dots.children].map((d) => (d.classList.contains('on') ? '*' : 'o')).join(''),
      label: dots.getAttribute('aria-label'),
      phase: document.getElementById('phase').textContent,
    };
  });

test('the dots show where the set stands, and the long break says so', async () => {
  const card = await openPage();
  assert.deepEqual(await read(card), { shown: false, dots: '', label: '', phase: 'IDLE' });
  const cases = [
    [{ longBreakEvery: 4, setDone: 0 }, { shown: true, dots: 'oooo', phase: 'IDLE' }],
    [{ phase: 'work', running: true, setDone: 1 }, { shown: true, dots: '*ooo', phase: 'WORK' }],
    [{ phase: 'break', running: true, setDone: 3 }, { shown: true, dots: '***o', phase: 'BREAK' }],
    [{ phase: 'break', running: true, setDone: 4, longBreak: true }, { shown: true, dots: '****', phase: 'LONG BREAK' }],
    [{ running: false }, { shown: true, dots: '****', phase: 'LONG BREAK \u00b7 PAUSED' }],
    // A count past a set shortened under it never draws more dots than the set has.
    [{ longBreakEvery: 2, setDone: 5, longBreak: false, phase: 'work' }, { shown: true, dots: '**', phase: 'WORK \u00b7 PAUSED' }],
    [{ longBreakEvery: 0, setDone: 0, phase: 'idle' }, { shown: false, dots: '', phase: 'IDLE' }],
  ];
  for (const [patch, want] of cases) {
    await card.push(patch);
    await card.settle();
    const r = await read(card);
    assert.deepEqual({ shown: r.shown, dots: r.dots, phase: r.phase }, want, JSON.stringify(patch));
  }
  await card.push({ longBreakEvery: 4, setDone: 3 });
  await card.settle();
  assert.equal((await read(card)).label, '3 of 4 intervals done before the long break');
  assert.deepEqual(card.errors, []);
  await card.close();
});

test('the settings choose every N-th break and its length', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 } });
  await card.page.click('#btn-settings');
  await card.settle();
  const rowShown = () => card.page.evaluate(() => !document.getElementById('row-long-min').classList.contains('hidden'));
  const options = await card.page.$$eval('#sel-long-every option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options[0], ['0', 'Off']);
  assert.deepEqual(options.at(-1), ['8', '8 intervals']);
  assert.equal(options.length, 8);
  assert.equal(await card.page.$eval('#sel-long-every', (s) => s.value), '0');
  assert.equal(await rowShown(), false, 'no length to set while off');

  await card.page.selectOption('#sel-long-every', '4');
  await card.settle();
  assert.deepEqual((await card.calls('SetLongBreakEvery')).map((c) => c.args), [[4]]);
  assert.equal(await rowShown(), true);
  assert.equal(await card.page.$eval('#in-long', (i) => i.value), '15');

  // Typed lengths: clamped into 10..30; nothing, or zero, sends the last length shown.
  for (const [typed, sent] of [['25', 25], ['45', 30], ['0', 30], ['3', 10], ['', 10]]) {
    await card.page.fill('#in-long', typed);
    await card.page.keyboard.press('Tab');
    await card.settle();
    assert.deepEqual((await card.calls('SetLongBreakMinutes')).at(-1).args, [sent], typed);
  }
  assert.equal(await card.page.$eval('#in-long', (i) => i.value), '10');

  await card.page.selectOption('#sel-long-every', '0');
  await card.settle();
  assert.equal(await rowShown(), false);
  assert.deepEqual(card.errors, []);
  await card.close();
});
