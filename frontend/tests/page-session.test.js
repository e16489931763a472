// The desktop the card runs on: under a Wayland session the picker and the
// settings say plainly that only X11 programs can be kept and dimmed around,
// and that the shortcuts act only while an X11 window has the focus.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const WINDOWS = [{ id: '11', title: 'xterm', icon: '' }];

test('the session notes show under Wayland only, in the picker and the settings', async () => {
  const card = await openPage({ viewport: { width: 420, height: 500 }, state: { windowH: 500 } });
  const notes = () =>
    card.page.evaluate(() =>
      ['picker-session-note', 'settings-session-note'].map((id) => {
        const n = document.getElementById(id);
        return { id, shown: !n.classList.contains('hidden') && n.getClientRects().length > 0, text: n.textContent };
      }),
    );
  for (const [desktop, wanted] of [
    ['wayland', true],
    ['x11', false],
    ['windows', false],
    [undefined, false],
  ]) {
    await card.push({ desktop });
    await card.settle();
    await card.page.click('#btn-settings');
    await card.settle();
    const [, settings] = await notes();
    assert.equal(settings.shown, wanted, `settings on ${desktop}`);
    // Back to the timer, and its answer in, before the native side opens the
    // picker: the mock answers calls a task later but sends events at once,
    // so a late answer from before the picking would close the picker again.
    await card.page.click('#btn-back');
    await card.settle();
    await card.push({ picking: true });
    await card.emit('open-picker', WINDOWS);
    await card.settle();
    const [picker] = await notes();
    assert.equal(picker.shown, wanted, `picker on ${desktop}`);
    await card.page.keyboard.press('Escape');
    await card.push({ picking: false });
    await card.settle();
  }
  const [picker, settings] = await notes();
  assert.match(picker.text, /only X11 programs/);
  assert.match(settings.text, /only X11 programs can be kept and dimmed around/);
  assert.match(settings.text, /shortcuts act only while an X11 window has the focus/);
  await card.close();
});
