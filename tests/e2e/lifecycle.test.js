// The program's life end to end: a crash while muted, settings across a
// restart, a second launch, and Quit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Desktop, waitFor } from './lib/desktop.js';
import { CommandTool } from './lib/lines.js';
import { LINUX } from './lib/platform.js';
import {
  startCard,
  overlayShown,
  call,
  stateOf,
  pickByTitles,
  TOAST,
  toastValue,
  setToastValue,
  readPrefs,
  bannerHeld,
  readHold,
  readLog,
  quitProgram,
} from './lib/card.js';

const STALE_MUTE_LINE = 'restoring notification setting left muted by a previous run';

let d;
let helper;

before(async () => {
  d = await Desktop.start();
  helper = await d.helperWindows();
  await helper.ask({ cmd: 'open', title: 'Mail', x: 80, y: 80, w: 500, h: 360 });
});

after(async () => {
  await d?.stop();
});

async function dimMail(card) {
  if (!(await stateOf(card.page)).muteToasts) await call(card.page, 'SetMuteToasts', true);
  await pickByTitles(card.page, ['Mail']);
  await waitFor(() => overlayShown(d), { what: 'the overlay' });
  await waitFor(async () => (await toastValue(d)) === 0, { what: 'ToastEnabled 0' });
}

test('killed while dimmed and muted: the next start restores the notification setting', async () => {
  d.resetFiles();
  await setToastValue(d, 1);
  const first = await startCard(d);
  await dimMail(first);

  await first.host.killNow();
  await waitFor(async () => !(await overlayShown(d)), { what: 'the dead program\'s overlay to go' });
  assert.equal(await toastValue(d), 0, 'the killed program could not restore anything');
  assert.equal(bannerHeld(d), true);

  const second = await startCard(d);
  await waitFor(() => readLog(d).includes(STALE_MUTE_LINE), { what: 'the log line' });
  await waitFor(async () => (await toastValue(d)) === 1, { what: 'ToastEnabled back to 1' });
  assert.equal(readLog(d).split(STALE_MUTE_LINE).length - 1, 1);
  const r = await quitProgram(second.host);
  assert.equal(r.code, 0);
});

// The hold gives back only what muting left: a setting the user changed
// after the crash is theirs. With no value before muting, the old restore
// would delete the value the user has just set. (Under dunst the value
// before muting is always there: the banner tests cover the rule there.)
test('killed while muted, banners switched back on by hand: the next start leaves them so', { skip: LINUX }, async () => {
  d.resetFiles();
  await d.probe.ask({ cmd: 'regdel', ...TOAST });
  const first = await startCard(d);
  await dimMail(first);
  await first.host.killNow();
  await waitFor(async () => !(await overlayShown(d)), { what: "the dead program's overlay to go" });
  assert.equal(bannerHeld(d), true);
  await setToastValue(d, 1);

  const second = await startCard(d);
  await waitFor(() => readLog(d).includes('notification setting changed since it was muted; left as it is'), {
    what: 'the log line',
  });
  assert.equal(await toastValue(d), 1);
  assert.equal(bannerHeld(d), false);
  assert.equal((await quitProgram(second.host)).code, 0);
  await setToastValue(d, 1);
});

// Another program's windows as the kept ones: "Kept" goes above only
// through us, "Pinned" is above by its own choice before we touch it.
test('killed while dimmed: the next start lowers only the kept window it had raised', async () => {
  d.resetFiles();
  const tool = d.soakWindows ? d.soakWindows() : new CommandTool(path.join(d.toolsDir, 'dp_soakwin.exe'), d.env);
  d.helpers = [...(d.helpers || []), tool];
  await tool.ask({ cmd: 'open', title: 'Kept', x: 620, y: 80, w: 300, h: 220 });
  await tool.ask({ cmd: 'open', title: 'Pinned', x: 620, y: 360, w: 300, h: 220 });
  await tool.ask({ cmd: 'topmost', title: 'Pinned', on: true });
  const windows = async () => {
    const all = (await d.probe.ask({ cmd: 'find', class: 'DpSoakWindow' })).windows;
    return Object.fromEntries(all.map((w) => [w.title, w]));
  };
  await waitFor(async () => (await windows()).Pinned?.topmost === true, { what: 'Pinned above by its own choice' });
  try {
    const first = await startCard(d);
    await pickByTitles(first.page, ['Kept', 'Pinned']);
    await waitFor(() => overlayShown(d), { what: 'the overlay' });
    await waitFor(async () => (await windows()).Kept?.topmost === true, { what: 'Kept raised above' });
    const w = await windows();
    // Written before the raise: the one window we put above, found again by
    // its handle, its owner and its class.
    const recorded = readHold(d).raised;
    assert.deepEqual(recorded.map((e) => String(e.id)), [String(w.Kept.hwnd)]);

    await first.host.killNow();
    await waitFor(async () => !(await overlayShown(d)), { what: "the dead program's overlay to go" });
    assert.equal((await windows()).Kept.topmost, true, 'a dead program lowers nothing');
    // A recorded handle that now belongs to another program's window (here:
    // Pinned's, under another owner and class) is never touched.
    const hold = readHold(d);
    hold.raised.push({ id: Number(w.Pinned.hwnd), pid: 1, class: 'SomeoneElse' });
    writeFileSync(path.join(d.stateDir, 'duskpane-hold.json'), JSON.stringify(hold));

    const second = await startCard(d);
    await waitFor(async () => (await windows()).Kept.topmost === false, { what: 'Kept lowered by the next start' });
    assert.equal((await windows()).Pinned.topmost, true, 'Pinned stays above');
    await waitFor(() => readLog(d).includes('lowered 1 of 2 window(s) a previous run left always-on-top'), {
      what: 'the log line',
    });
    assert.deepEqual(readHold(d).raised, []);
    assert.equal((await quitProgram(second.host)).code, 0);
  } finally {
    await tool.close().catch(() => tool.kill());
  }
});

test('work length, sound, card size and position survive a restart', async () => {
  d.resetFiles();
  const first = await startCard(d);
  const { page, host } = first;

  await page.locator('#btn-settings').click();
  await page.locator('#in-work').fill('40');
  await page.locator('#in-work').dispatchEvent('change');
  await waitFor(async () => (await stateOf(page)).workMin === 40, { what: 'work 40' });
  await page.locator('#btn-back').click();
  await page.locator('#snd-select').selectOption('rain');
  await waitFor(async () => (await stateOf(page)).sound === 'rain', { what: 'sound rain' });

  await call(page, 'SetCardSize', 420, 400);
  await host.waitForWindow((w) => w.w === 420 && w.h === 400);
  // Move the card the way a user does: drag its title bar.
  const from = { ...host.place };
  const bar = await page.locator('.titlebar').boundingBox();
  const sx = bar.x + 40;
  const sy = bar.y + bar.height / 2;
  await page.mouse.move(sx, sy);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(sx - 15 * i, sy - 10 * i);
  await page.mouse.up();
  const moved = await host.waitForWindow((w) => w.x === from.x - 150 && w.y === from.y - 100);

  await waitFor(
    () => {
      const p = readPrefs(d);
      return p && p.workMin === 40 && p.sound === 'rain' && p.cardW === 420 && p.cardH === 400 &&
        p.haveXY === true && p.x === moved.x && p.y === moved.y;
    },
    { what: `the settings in duskpane-prefs.json (${JSON.stringify(readPrefs(d))})` },
  );
  assert.equal((await quitProgram(host)).code, 0);

  const again = await startCard(d);
  const s = await stateOf(again.page);
  assert.equal(s.workMin, 40);
  assert.equal(s.sound, 'rain');
  await again.host.waitForWindow((w) => w.w === 420 && w.h === 400 && w.x === moved.x && w.y === moved.y);
  assert.equal(await again.page.locator('#snd-select').inputValue(), 'rain');
  assert.equal((await quitProgram(again.host)).code, 0);
});

test('a second launch ends at once and shows the first card, not minimised', async () => {
  const first = await startCard(d);
  const hwnd = first.host.place.hwnd;
  await d.probe.ask({ cmd: 'minimise', hwnd });
  await first.host.waitForWindow((w) => w.iconic);

  const second = d.launchRaw();
  const { code } = await second.exited;
  assert.equal(code, 0);
  await first.host.waitForWindow((w) => !w.iconic && w.visible);
  const cards = (await d.probe.ask({ cmd: 'find', title: 'DuskPane' })).windows.filter((w) => w.visible);
  assert.equal(cards.length, 1);
  assert.equal(cards[0].hwnd, hwnd);
  assert.equal((await quitProgram(first.host)).code, 0);
});

test('Quit from the page hides the overlay, restores banners, saves and exits 0', async () => {
  d.resetFiles();
  await setToastValue(d, 1);
  const card = await startCard(d);
  await dimMail(card);
  await call(card.page, 'SetBreakMinutes', 7);
  const prefs = path.join(d.configDir, 'duskpane-prefs.json');
  const savedBefore = statSync(prefs).mtimeMs;

  await card.page.locator('#btn-quit').click();
  const { code } = await card.host.exited;
  assert.equal(code, 0);
  assert.equal(await overlayShown(d), false);
  assert.equal(await toastValue(d), 1);
  const p = readPrefs(d);
  assert.equal(p.breakMin, 7);
  assert.equal(bannerHeld(d), false);
  assert.ok(statSync(prefs).mtimeMs >= savedBefore);
  assert.match(readLog(d), /./);
});
