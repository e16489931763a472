// A shortcut given another combination in the settings, end to end: chosen
// by pressing it on the page, kept in the settings file, and grabbed by the
// real program, so the new combination acts from another program's window
// and the old one no longer does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { Desktop, waitFor } from './lib/desktop.js';
import { startCard, call, stateOf, quitProgram } from './lib/card.js';

let d;
let card;
let helper;

before(async () => {
  d = await Desktop.start();
  d.resetFiles();
  card = await startCard(d);
  helper = await d.helperWindows();
});

after(async () => {
  if (card?.host) await quitProgram(card.host);
  await d?.stop();
});

test('a shortcut set to another combination acts on it, and its old combination no longer does', async () => {
  const { page } = card;
  if ((await stateOf(page)).autoFocus) await call(page, 'SetAutoFocus', false);
  await page.locator('#btn-settings').click();
  await page.locator('#hk-startpause-keys').click();
  await page.keyboard.press('Control+Shift+KeyK');
  await waitFor(async () => (await stateOf(page)).hotkeyStartPauseKeys === 'Ctrl+Shift+K', {
    what: 'the new combination in the State',
  });
  await waitFor(async () => (await page.locator('#hk-startpause-keys').textContent()) === 'Ctrl+Shift+K', {
    what: 'the new combination on its button',
  });
  const kept = JSON.parse(readFileSync(path.join(d.configDir, 'duskpane-prefs.json'), 'utf8'));
  assert.equal(kept.hotkeyStartPauseKeys, 'Ctrl+Shift+K');
  assert.equal((await stateOf(page)).hotkeyStartPauseTaken, false);

  await helper.ask({ cmd: 'open', title: 'Typing here', x: 120, y: 120, w: 400, h: 300 });
  await waitFor(async () => (await d.probe.ask({ cmd: 'find', title: 'Typing here' })).windows[0]?.visible, {
    what: 'the window to type in',
  });
  // The old combination first: had it acted, the new one below would pause.
  assert.equal((await d.probe.ask({ cmd: 'shortcut', key: 'space' })).ok, true);
  await d.probe.ask({ cmd: 'shortcut', key: 'k', mods: ['ctrl', 'shift'] });
  await waitFor(async () => (await stateOf(page)).running, { what: 'Ctrl+Shift+K to start the timer' });
  assert.equal((await stateOf(page)).phase, 'work');
  await d.probe.ask({ cmd: 'shortcut', key: 'k', mods: ['ctrl', 'shift'] });
  await waitFor(async () => !(await stateOf(page)).running, { what: 'Ctrl+Shift+K again to pause it' });
  await d.probe.ask({ cmd: 'shortcut', key: 'space' });
  // The dimming shortcut, unchanged, still acts: with no window kept it opens the picker.
  await d.probe.ask({ cmd: 'shortcut', key: 'd' });
  await waitFor(async () => (await stateOf(page)).picking, { what: 'Ctrl+Alt+D to open the picker' });
  assert.equal((await stateOf(page)).running, false, 'Ctrl+Alt+Space no longer starts it');

  await page.locator('#btn-picker-cancel').click();
  await waitFor(async () => !(await stateOf(page)).picking, { what: 'the picker to close' });
  await call(page, 'Stop');
  await helper.ask({ cmd: 'close', title: 'Typing here' });
});
