// "Close button hides to the notification area": the switch, and what the
// card's × asks for with it off, on without an icon, and on with one.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const TALL = { viewport: { width: 300, height: 500 }, state: { windowH: 500 } };

test('× quits unless close-hides is on and the icon is there to bring the card back', async () => {
  const card = await openPage({ ...TALL, state: { ...TALL.state, trayShown: true } });
  const row = () =>
    card.page.evaluate(() => {
      const sw = document.getElementById('tg-close-tray');
      const note = document.getElementById('close-tray-note');
      return {
        name: document.getElementById(sw.getAttribute('aria-labelledby')).textContent,
        checked: sw.getAttribute('aria-checked'),
        note: !note.classList.contains('hidden'),
      };
    });
  const closeAsks = async () => {
    await card.clearCalls();
    await card.page.click('#btn-quit');
    await card.settle();
    return (await card.calls()).map((c) => c.method).filter((m) => m === 'Quit' || m === 'HideCard');
  };
  await card.page.click('#btn-settings');
  await card.settle();
  assert.deepEqual(await row(), { name: 'Close button hides to the notification area', checked: 'false', note: false });
  await card.page.click('#btn-back');
  await card.settle();
  assert.deepEqual(await closeAsks(), ['Quit']);

  await card.page.click('#btn-settings');
  await card.settle();
  await card.page.click('#tg-close-tray');
  await card.settle();
  assert.deepEqual((await card.calls('SetCloseToTray')).map((c) => c.args), [[true]]);
  assert.deepEqual(await row(), { name: 'Close button hides to the notification area', checked: 'true', note: false });
  await card.page.click('#btn-back');
  await card.settle();
  assert.deepEqual(await closeAsks(), ['HideCard']);

  // The icon went (the panel quit): × quits again, and the settings say why.
  await card.push({ trayShown: false });
  await card.settle();
  assert.deepEqual(await closeAsks(), ['Quit']);
  await card.page.click('#btn-settings');
  await card.settle();
  assert.deepEqual((await row()).note, true);
  await card.close();
});
