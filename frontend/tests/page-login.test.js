// The switch for starting with the session: it shows the system's record,
// names itself after the system, and under Task Manager's "Disabled" says
// where to turn it back on instead of pretending it can.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const TALL = { viewport: { width: 300, height: 500 }, state: { windowH: 500 } };

async function settings(state = {}) {
  const card = await openPage({ ...TALL, state: { ...TALL.state, ...state } });
  await card.page.click('#btn-settings');
  await card.settle();
  return card;
}

const read = (card) =>
  card.page.evaluate(() => {
    const sw = document.getElementById('tg-login');
    const note = document.getElementById('login-note');
    return {
      label: document.getElementById(sw.getAttribute('aria-labelledby')).textContent,
      on: sw.classList.contains('on'),
      checked: sw.getAttribute('aria-checked'),
      disabled: sw.disabled,
      note: note.classList.contains('hidden') ? '' : note.textContent,
      describedBy: sw.getAttribute('aria-describedby'),
      visible: sw.getClientRects().length > 0,
    };
  });

test('the switch follows the record, whoever changed it, and is named for the system', async () => {
  for (const [desktop, label] of [['windows', 'Start with Windows'], ['x11', 'Start at login'], ['wayland', 'Start at login']]) {
    const card = await settings({ desktop });
    assert.deepEqual(await read(card), {
      label, on: false, checked: 'false', disabled: false, note: '', describedBy: null, visible: true,
    });
    await card.page.click('#tg-login');
    await card.settle();
    assert.deepEqual((await card.calls('SetStartAtLogin')).map((c) => c.args), [[true]]);
    assert.deepEqual((await read(card)).checked, 'true');
    // Removed by hand, or by the desktop's own settings: the next state says so.
    await card.push({ startAtLogin: false });
    await card.settle();
    const r = await read(card);
    assert.deepEqual([r.on, r.checked], [false, 'false']);
    // And by keyboard (Enter: Space is Start and Pause everywhere on the card).
    await card.page.focus('#tg-login');
    await card.page.keyboard.press('Enter');
    await card.settle();
    assert.deepEqual((await card.calls('SetStartAtLogin')).map((c) => c.args), [[true], [true]]);
    assert.equal((await read(card)).checked, 'true');
    await card.close();
  }
});

test("Task Manager's Disabled: shown off, unavailable, with a note saying where to undo it", async () => {
  const card = await settings({ desktop: 'windows', startAtLogin: true });
  await card.page.focus('#tg-login');
  await card.push({ startAtLogin: false, startAtLoginBlocked: true });
  await card.settle();
  const r = await read(card);
  assert.deepEqual([r.on, r.checked, r.disabled, r.describedBy], [false, 'false', true, 'login-note']);
  assert.match(r.note, /Task Manager/);
  // The focus is not left on a control that no longer takes it.
  assert.notEqual(await card.page.evaluate(() => document.activeElement.id), 'tg-login');
  await card.clearCalls();
  await card.page.click('#tg-login', { force: true });
  await card.settle();
  assert.deepEqual(await card.calls('SetStartAtLogin'), []);

  // Turned back on there: the switch is the user's again.
  await card.push({ startAtLogin: true, startAtLoginBlocked: false });
  await card.settle();
  assert.deepEqual(await read(card), {
    label: 'Start with Windows', on: true, checked: 'true', disabled: false, note: '', describedBy: null, visible: true,
  });
  await card.close();
});

const readTray = (card) =>
  card.page.evaluate(() => {
    const sw = document.getElementById('tg-login-tray');
    const note = document.getElementById('login-tray-note');
    return {
      label: document.getElementById(sw.getAttribute('aria-labelledby')).textContent,
      checked: sw.getAttribute('aria-checked'),
      disabled: sw.disabled,
      note: note.classList.contains('hidden') ? '' : note.textContent,
      describedBy: sw.getAttribute('aria-describedby'),
    };
  });

test('starting in the notification area: only a start at login can, and the note says when it cannot', async () => {
  const card = await settings({ trayShown: true });
  const name = 'Start in the notification area';
  // The session does not start the program: unavailable, and said why.
  assert.deepEqual(await readTray(card), {
    label: name, checked: 'false', disabled: true, note: 'Applies when DuskPane starts at login.',
    describedBy: 'login-tray-note',
  });
  await card.page.click('#tg-login-tray', { force: true });
  await card.settle();
  assert.deepEqual(await card.calls('SetStartInTray'), []);

  await card.page.click('#tg-login');
  await card.settle();
  assert.deepEqual(await readTray(card), { label: name, checked: 'false', disabled: false, note: '', describedBy: null });
  await card.page.click('#tg-login-tray');
  await card.settle();
  assert.deepEqual((await card.calls('SetStartInTray')).map((c) => c.args), [[true]]);
  assert.equal((await readTray(card)).checked, 'true');

  // The icon went (the panel quit): the card would show at login after all.
  await card.push({ trayShown: false });
  await card.settle();
  assert.match((await readTray(card)).note, /No notification icon/);

  // Start at login switched off while the focus is here: it moves to that switch.
  await card.page.focus('#tg-login-tray');
  await card.push({ startAtLogin: false });
  await card.settle();
  const r = await readTray(card);
  assert.deepEqual([r.checked, r.disabled], ['true', true]);
  assert.equal(await card.page.evaluate(() => document.activeElement.id), 'tg-login');
  await card.close();
});
