// The notification icon end to end (Linux: the StatusNotifierItem on the
// desktop's private session bus): a panel's clicks on the menu's Start and
// Pause drive the real program, and its tooltip and menu follow. Under Wine
// there is no notification area to click in; the Windows icon is tested
// against the shell's calls (tests/win).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor } from './lib/desktop.js';
import { LINUX } from './lib/platform.js';
import { run } from './lib/processes.js';
import { startCard, stateOf } from './lib/card.js';

let d;

before(async () => {
  if (!LINUX) return;
  d = await Desktop.start();
  d.resetFiles();
});

after(async () => {
  await d?.stop();
});

const send = (args) => run('dbus-send', ['--session', '--print-reply', ...args], { env: d.env });

async function itemName() {
  const r = await send(['--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames']);
  return r.stdout.match(/org\.kde\.StatusNotifierItem-\d+-1/)?.[0] ?? null;
}

const click = (name, id) =>
  send([`--dest=${name}`, '/MenuBar', 'com.canonical.dbusmenu.Event', `int32:${id}`, 'string:clicked', 'variant:int32:0',
    'uint32:0']);

async function tooltip(name) {
  const r = await send([`--dest=${name}`, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
    'string:org.kde.StatusNotifierItem', 'string:ToolTip']);
  return r.stdout;
}

async function firstLabel(name) {
  const r = await send([`--dest=${name}`, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', 'int32:0', 'int32:-1',
    'array:string:']);
  return r.stdout.match(/string "label"\s+variant\s+string "([^"]*)"/)?.[1] ?? null;
}

test('Start and Pause from the icon\'s menu drive the card', { skip: !LINUX && 'no notification area under Wine' }, async () => {
  const card = await startCard(d);
  let name = null;
  await waitFor(async () => (name = await itemName()) !== null, { what: 'the notification icon on the bus' });
  assert.match(await tooltip(name), /DuskPane/);
  assert.equal(await firstLabel(name), 'Start');

  assert.equal((await click(name, 1)).code, 0);
  await waitFor(async () => (await stateOf(card.page)).running === true, { what: 'running after the menu\'s Start' });
  await waitFor(async () => (await tooltip(name)).includes('Focus \u00b7 25 min left'), { what: 'the tooltip' });
  assert.equal(await firstLabel(name), 'Pause');

  assert.equal((await click(name, 1)).code, 0);
  await waitFor(async () => (await stateOf(card.page)).running === false, { what: 'paused after the menu\'s Pause' });
  await waitFor(async () => (await tooltip(name)).includes('Focus paused'), { what: 'the paused tooltip' });
  assert.equal((await stateOf(card.page)).phase, 'work');

  // Quit from the menu ends the program, and the icon goes with it.
  assert.equal((await click(name, 5)).code, 0);
  const { code } = await card.host.exited;
  assert.equal(code, 0);
  await waitFor(async () => (await itemName()) === null, { what: 'the icon to go' });
});
