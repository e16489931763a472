// Choosing a shortcut's combination in the settings: the button that waits
// for it, what is refused and why, Escape, and what is sent.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

async function settings(state = {}) {
  const card = await openPage({ viewport: { width: 300, height: 560 }, state: { windowH: 560, ...state } });
  await card.page.click('#btn-settings');
  await card.settle();
  // What the page said as it started is not what these tests follow.
  await card.clearCalls();
  return card;
}

const read = (card, id) =>
  card.page.evaluate((i) => {
    const b = document.getElementById(`hk-${i}-keys`);
    const n = document.getElementById(`hk-${i}-keys-note`);
    return {
      text: b.textContent,
      pressed: b.getAttribute('aria-pressed'),
      label: b.getAttribute('aria-label'),
      note: n.classList.contains('hidden') ? '' : n.textContent,
      said: document.getElementById('announce').textContent.replace(/\u00a0$/, ''),
    };
  }, id);

// A key-down as a keyboard with another layout gives it: `key` is what the
// layout names, `code` the key's place.
const keydown = (card, id, init) =>
  card.page.evaluate(
    ([i, e]) => {
      const b = document.getElementById(`hk-${i}-keys`);
      b.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...e }));
    },
    [id, init],
  );

test('the button waits for a combination, says so, and Escape leaves the shortcut as it was', async () => {
  const card = await settings();
  assert.deepEqual(await read(card, 'dim'), {
    text: 'Ctrl+Alt+D',
    pressed: 'false',
    label: 'Change the Dim on / off shortcut, now Ctrl+Alt+D',
    note: '',
    said: '',
  });
  await card.page.click('#hk-dim-keys');
  assert.deepEqual(await read(card, 'dim'), {
    text: 'Press keys\u2026',
    pressed: 'true',
    label: 'Press the new Dim on / off shortcut, or Escape to cancel',
    note: 'Esc cancels',
    said: 'Press the new Dim on / off shortcut, or Escape to cancel',
  });
  // Held modifiers show as they come.
  await card.page.keyboard.down('Control');
  await card.page.keyboard.down('Alt');
  assert.equal((await read(card, 'dim')).text, 'Ctrl+Alt+\u2026');
  await card.page.keyboard.up('Alt');
  await card.page.keyboard.up('Control');
  await card.page.keyboard.press('Escape');
  await card.settle();
  assert.deepEqual(await read(card, 'dim'), {
    text: 'Ctrl+Alt+D',
    pressed: 'false',
    label: 'Change the Dim on / off shortcut, now Ctrl+Alt+D',
    note: '',
    said: 'Dim on / off shortcut unchanged: Ctrl+Alt+D',
  });
  assert.equal(await card.page.evaluate(() => document.getElementById('view-settings').classList.contains('hidden')), false, 'Escape does not leave the settings');

  // Leaving the button cancels too.
  await card.page.click('#hk-startpause-keys');
  await card.page.keyboard.press('Tab');
  assert.equal((await read(card, 'startpause')).pressed, 'false');
  assert.equal((await read(card, 'startpause')).text, 'Ctrl+Alt+Space');
  assert.deepEqual(await card.calls('SetHotkeyDimKeys'), []);
  assert.deepEqual(await card.calls('SetHotkeyStartPauseKeys'), []);
  // The shortcuts were let go while each wait lasted, and taken back after.
  assert.deepEqual((await card.calls('SetShortcutCapture')).map((c) => c.args), [[true], [false], [true], [false]]);
  await card.close();
});

test('what each key-down makes of the combination', async () => {
  const cases = [
    // [name, desktop, key-down, sent, note while it still waits]
    ['Ctrl+Shift and a letter', 'windows', { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+K', ''],
    ['the Windows key', 'windows', { key: 'F9', code: 'F9', altKey: true, metaKey: true }, 'Alt+Win+F9', ''],
    ['Super on X11', 'x11', { key: 'F9', code: 'F9', altKey: true, metaKey: true }, 'Alt+Super+F9', ''],
    ['a digit by its place, whatever Shift types there', 'windows', { key: '&', code: 'Digit7', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+7', ''],
    ['AZERTY: the letter the layout types', 'windows', { key: 'a', code: 'KeyQ', ctrlKey: true, altKey: true }, 'Ctrl+Alt+A', ''],
    ['Cyrillic: the key by its place', 'x11', { key: '\u0432', code: 'KeyD', ctrlKey: true, altKey: true, shiftKey: true }, 'Ctrl+Alt+Shift+D', ''],
    ['an arrow', 'windows', { key: 'ArrowLeft', code: 'ArrowLeft', ctrlKey: true, altKey: true }, 'Ctrl+Alt+Left', ''],
    ['no Ctrl, Alt or Windows key', 'windows', { key: 'K', code: 'KeyK', shiftKey: true }, null, 'Hold Ctrl, Alt or the Windows key with it'],
    ['no modifier at all, on X11', 'x11', { key: 'k', code: 'KeyK' }, null, 'Hold Ctrl, Alt or the Super key with it'],
    ['the other shortcut\u2019s', 'windows', { key: ' ', code: 'Space', ctrlKey: true, altKey: true }, null, 'Ctrl+Alt+Space is already the Start / Pause shortcut'],
    ['a key no shortcut may use', 'windows', { key: '`', code: 'Backquote', ctrlKey: true }, null, 'Use a letter, a digit, F1 to F12, Space, an arrow or an editing key'],
    ['a keypad key', 'windows', { key: '5', code: 'Numpad5', ctrlKey: true }, null, 'Use a letter, a digit, F1 to F12, Space, an arrow or an editing key'],
  ];
  for (const [name, desktop, init, sent, note] of cases) {
    const card = await settings({ desktop });
    await card.page.click('#hk-dim-keys');
    await keydown(card, 'dim', init);
    await card.settle();
    const r = await read(card, 'dim');
    const calls = (await card.calls('SetHotkeyDimKeys')).map((c) => c.args);
    if (sent) {
      assert.deepEqual(calls, [[sent]], name);
      assert.deepEqual([r.text, r.pressed, r.note], [sent, 'false', ''], name);
      assert.equal(r.said, `Dim on / off shortcut is now ${sent}`, name);
    } else {
      assert.deepEqual(calls, [], name);
      assert.deepEqual([r.pressed, r.note, r.said], ['true', note, note], `${name}: still waiting, with the reason`);
    }
    await card.close();
  }
});

test('a chosen combination is sent once, shown in the row and the switch, and its taken note names it', async () => {
  const card = await settings();
  await card.page.click('#hk-dim-keys');
  // Ctrl+Space with real keys: Space neither starts the timer nor presses the
  // button again as it is let go.
  await card.page.keyboard.press('Control+Space');
  await card.settle();
  assert.deepEqual((await card.calls('SetHotkeyDimKeys')).map((c) => c.args), [['Ctrl+Space']]);
  // The new combination is in place before the shortcuts are taken back.
  const order = (await card.calls())
    .filter((c) => c.method === 'SetHotkeyDimKeys' || c.method === 'SetShortcutCapture')
    .map((c) => `${c.method}(${c.args})`);
  assert.deepEqual(order, ['SetShortcutCapture(true)', 'SetHotkeyDimKeys(Ctrl+Space)', 'SetShortcutCapture(false)']);
  assert.deepEqual(await card.calls('Start'), []);
  const r = await read(card, 'dim');
  assert.deepEqual([r.text, r.pressed, r.label], ['Ctrl+Space', 'false', 'Change the Dim on / off shortcut, now Ctrl+Space']);
  assert.equal(await card.page.getAttribute('#tg-hk-dim', 'aria-label'), 'Shortcut Ctrl+Space to lift or bring back the dimming');

  await card.push({ hotkeyDimTaken: true });
  await card.settle();
  assert.equal(await card.page.textContent('#hk-dim-taken'), 'taken');
  assert.equal((await read(card, 'dim')).said, 'Ctrl+Space is taken: another program already uses this combination');

  // The switch still turns it off, and the combination stays shown.
  await card.page.click('#tg-hk-dim');
  await card.settle();
  assert.deepEqual((await card.calls('SetHotkeyDim')).map((c) => c.args), [[false]]);
  assert.equal((await read(card, 'dim')).text, 'Ctrl+Space');

  // The State's combination is what the row shows, whoever changed it.
  await card.push({ hotkeyStartPauseKeys: 'Alt+Shift+P' });
  await card.settle();
  assert.equal((await read(card, 'startpause')).text, 'Alt+Shift+P');
  assert.equal(await card.page.getAttribute('#tg-hk-startpause', 'aria-label'), 'Shortcut Alt+Shift+P for Start and Pause');
  await card.close();
});

test('a page started anew tells the native side it waits for no combination', async () => {
  const card = await openPage();
  await card.settle();
  assert.deepEqual((await card.calls('SetShortcutCapture')).map((c) => c.args), [[false]]);
  await card.close();
});
