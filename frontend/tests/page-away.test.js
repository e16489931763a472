// Away from the desk on the card: why the interval waits (a lock, or no
// input, with how long the user was away), and the two settings.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const note = (card) =>
  card.page.evaluate(() => {
    const n = document.getElementById('away-note');
    return !n.classList.contains('hidden') && n.getClientRects().length > 0 ? n.textContent : null;
  });

test('the card says why the interval waits, and how long the user was away', async () => {
  const card = await openPage({ state: { phase: 'work', running: true } });
  assert.equal(await note(card), null);
  const cases = [
    [{ running: false, away: 'locked' }, 'Paused while the screen was locked'],
    [{ away: 'idle', awaySec: 6 * 60 + 40, awayBack: false }, 'Paused: no input for 6 min'],
    [{ awaySec: 75 * 60, awayBack: true }, 'You were away for 1 h 15 min; that time is not counted as focus'],
    [{ awaySec: 120 * 60 }, 'You were away for 2 h; that time is not counted as focus'],
    [{ awaySec: 20 }, 'You were away for less than a minute; that time is not counted as focus'],
    // Resumed, stopped or a plain pause: nothing to say.
    [{ running: true }, null],
    [{ running: false, away: '' }, null],
    [{ away: 'locked', phase: 'idle' }, 'Paused while the screen was locked'],
    [{ away: 'something new' }, null],
  ];
  for (const [patch, want] of cases) {
    await card.push(patch);
    await card.settle();
    assert.equal(await note(card), want, JSON.stringify(patch));
  }
  await card.push({ away: 'locked', running: false });
  await card.settle();
  assert.equal(await card.page.$eval('#away-note', (n) => n.getAttribute('role')), 'status', 'read out as it appears');
  assert.deepEqual(card.errors, []);
  await card.close();
});

test('the settings switch the lock pause and choose the idle minutes', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 } });
  await card.page.click('#btn-settings');
  await card.settle();
  const lock = () => card.page.$eval('#tg-lock', (b) => [b.classList.contains('on'), b.getAttribute('aria-checked')]);
  assert.deepEqual(await lock(), [true, 'true'], 'on by default');
  await card.page.click('#tg-lock');
  await card.settle();
  assert.deepEqual((await card.calls('SetPauseOnLock')).map((c) => c.args), [[false]]);
  assert.deepEqual(await lock(), [false, 'false']);

  const options = await card.page.$$eval('#sel-idle option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options[0], ['0', 'Off']);
  assert.deepEqual(options.at(-1), ['30', 'After 30 min']);
  assert.equal(await card.page.$eval('#sel-idle', (s) => s.value), '0', 'off by default');
  await card.page.selectOption('#sel-idle', '10');
  await card.settle();
  assert.deepEqual((await card.calls('SetIdleMinutes')).map((c) => c.args), [[10]]);
  assert.equal(await card.page.$eval('#sel-idle', (s) => s.value), '10');
  // A value the list does not offer (a hand-edited file) shows as it is.
  await card.push({ idleMin: 7 });
  await card.settle();
  assert.equal(await card.page.$eval('#sel-idle', (s) => s.value), '7');
  assert.equal(await card.page.$eval('#sel-idle option:checked', (o) => o.textContent), 'After 7 min');
  // A Wayland session: the idle time cannot be known, and the card says so.
  const wayland = () =>
    card.page.evaluate(() => [
      document.getElementById('sel-idle').disabled,
      !document.getElementById('idle-session-note').classList.contains('hidden'),
    ]);
  assert.deepEqual(await wayland(), [false, false]);
  await card.push({ desktop: 'wayland' });
  await card.settle();
  assert.deepEqual(await wayland(), [true, true]);
  assert.deepEqual(card.errors, []);
  await card.close();
});
