// The card's focus features end to end: the real program (under Wine, or the
// Linux build on its own X display), its page in Chromium, the desktop read
// back through the probe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor } from './lib/desktop.js';
import { LINUX } from './lib/platform.js';
import {
  DOCK_MARGIN,
  HOLE_INSET,
  startCard,
  overlay,
  overlayShown,
  covered,
  workArea,
  centreOf,
  windowRect,
  call,
  stateOf,
  pickByTitles,
  toastValue,
  setToastValue,
  quitProgram,
} from './lib/card.js';

let d;
let card;
let helper;
const MARKUP_TITLE = '<img src=x onerror=alert(1)>';

before(async () => {
  d = await Desktop.start();
  d.resetFiles();
  await setToastValue(d, 1);
  card = await startCard(d);
  helper = await d.helperWindows();
});

after(async () => {
  if (card?.host) await quitProgram(card.host);
  await d?.stop();
});

test('the card opens at 300 × 330, centred in its work area, titled DuskPane and topmost', async () => {
  const { host } = card;
  const first = host.firstPlace;
  const work = await workArea(d, first.hwnd);
  assert.deepEqual([first.w, first.h], [300, 330]);
  assert.equal(first.x, work[0] + Math.trunc((work[2] - work[0] - 300) / 2));
  assert.equal(first.y, work[1] + Math.trunc((work[3] - work[1] - 330) / 2));
  const [win] = (await d.probe.ask({ cmd: 'find', hwnd: first.hwnd })).windows;
  assert.equal(win.title, 'DuskPane');
  assert.equal(win.topmost, true);
});

test('Start docks the card bottom-right with WORK and a running clock; Stop brings it back', async () => {
  const { page, host } = card;
  if ((await stateOf(page)).autoFocus) await call(page, 'SetAutoFocus', false);
  const home = { ...host.place };
  const work = await workArea(d, home.hwnd);

  await page.locator('#btn-start').click();
  await waitFor(async () => (await page.locator('#phase').textContent()) === 'WORK', { what: 'WORK' });
  const first = await page.locator('#clock').textContent();
  await waitFor(async () => (await page.locator('#clock').textContent()) !== first, { what: 'the clock to run' });

  const docked = await host.waitForWindow(
    (w) => w.x + w.w === work[2] - DOCK_MARGIN && w.y + w.h === work[3] - DOCK_MARGIN,
    20000,
  );
  assert.ok(docked.visible);

  await page.locator('#btn-stop').click();
  await waitFor(async () => (await page.locator('#phase').textContent()) === 'IDLE', { what: 'IDLE' });
  const back = await host.waitForWindow((w) => w.x === home.x && w.y === home.y, 20000);
  assert.deepEqual([back.x, back.y], [home.x, home.y]);
});

test('a window title written as markup shows as text in the picker', async () => {
  const { page, errors } = card;
  await helper.ask({ cmd: 'open', title: MARKUP_TITLE, x: 300, y: 600, w: 400, h: 300 });
  await page.locator('#target').click();
  const item = page.locator('.picker-item-title', { hasText: 'onerror' });
  await item.first().waitFor();
  assert.equal(await item.first().textContent(), MARKUP_TITLE);
  // No element came from the title: every image in the picker is an icon.
  const stray = await page.locator('#picker-grid img:not(.picker-icon)').count();
  assert.equal(stray, 0);
  const srcs = await page.locator('#picker-grid img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')));
  assert.ok(srcs.every((s) => s.startsWith('data:image/png;base64,')), srcs.join(' '));
  await page.locator('#btn-picker-cancel').click();
  await helper.ask({ cmd: 'close', title: MARKUP_TITLE });
  assert.deepEqual(errors, []);
});

test('the global shortcuts act while another program has the focus', async () => {
  const { page } = card;
  if ((await stateOf(page)).autoFocus) await call(page, 'SetAutoFocus', false);
  await helper.ask({ cmd: 'open', title: 'Typing here', x: 120, y: 120, w: 400, h: 300 });
  await waitFor(async () => (await d.probe.ask({ cmd: 'find', title: 'Typing here' })).windows[0]?.visible, {
    what: 'the window to type in',
  });
  const press = (key) => d.probe.ask({ cmd: 'shortcut', key });
  const state = () => stateOf(page);

  await press('space');
  await waitFor(async () => (await state()).running, { what: 'Ctrl+Alt+Space to start the timer' });
  assert.equal((await state()).phase, 'work');
  await press('space');
  await waitFor(async () => !(await state()).running, { what: 'Ctrl+Alt+Space again to pause it' });
  assert.equal((await state()).phase, 'work');
  // With no window kept, Ctrl+Alt+D opens the picker.
  await press('d');
  await waitFor(async () => (await state()).picking, { what: 'Ctrl+Alt+D to open the picker' });

  await page.locator('#btn-picker-cancel').click();
  await waitFor(async () => !(await state()).picking, { what: 'the picker to close' });
  await page.locator('#btn-stop').click();
  await waitFor(async () => (await state()).phase === 'idle', { what: 'IDLE' });
  await helper.ask({ cmd: 'close', title: 'Typing here' });
});

let mail;
let editor;

test('picking Mail and Editor dims the desktop with holes at both and at the card', async () => {
  const { page, host } = card;
  mail = (await helper.ask({ cmd: 'open', title: 'Mail', x: 80, y: 80, w: 500, h: 360 })).hwnd;
  editor = (await helper.ask({ cmd: 'open', title: 'Editor', x: 700, y: 120, w: 520, h: 380 })).hwnd;

  await page.locator('#target').click();
  const grid = page.locator('#picker-grid');
  for (const t of ['Mail', 'Editor']) {
    const item = grid.locator('.picker-item', { has: page.locator('.picker-item-title', { hasText: t }) });
    await item.first().waitFor();
    // Each entry has the window's icon or, without one, its letter.
    assert.equal(await item.locator('img.picker-icon, .picker-icon-placeholder').count(), 1);
  }
  await pickConfirmed(page, ['Editor', 'Mail']);

  await waitFor(() => overlayShown(d), { what: 'the overlay' });
  await waitFor(async () => (await page.locator('#target-title').textContent()) === '2 windows: Editor, Mail', {
    what: 'the kept windows in the page',
  });

  const m = await windowRect(d, mail);
  const e = await windowRect(d, editor);
  const c = await waitFor(async () => (host.place.visible ? host.place : null));
  const cardRect = [c.x, c.y, c.x + c.w, c.y + c.h];
  const points = [
    centreOf(m), // 0: hole
    [m[0] + HOLE_INSET, m[1] + HOLE_INSET], // 1: first pixel of the hole
    [m[0] + HOLE_INSET - 1, m[1] + HOLE_INSET], // 2: the inset band stays dimmed
    centreOf(e), // 3: hole
    [e[2] - HOLE_INSET, e[3] - HOLE_INSET - 1], // 4: just past the hole (right edge exclusive)
    centreOf(cardRect), // 5: the card, uninset
    [cardRect[0], cardRect[1]], // 6
    [1900, 1060], // 7: bare desktop
  ];
  // The overlay tops the always-on-top band; the kept windows sit right beneath the card.
  // On X11 the window manager stacks the kept windows within its above layer
  // as it activates them: the card is lifted only when one covers it.
  await waitFor(async () => {
    const z = (await d.probe.ask({ cmd: 'zorder' })).windows.map((w) => w.hwnd);
    const [oi, ci, mi, ei] = [(await overlay(d)).hwnd, c.hwnd, mail, editor].map((h) => z.indexOf(h));
    if (LINUX) return oi >= 0 && Math.min(ci, mi, ei) > oi;
    return oi === 0 && ci === 1 && [mi, ei].sort().join() === '2,3';
  }, { what: 'the z-order overlay, card, kept windows' });
  await waitFor(async () => {
    const inside = await covered(d, points);
    return JSON.stringify(inside) === JSON.stringify([false, false, true, false, true, false, false, true]) || null;
  }, { what: `holes at Mail, Editor and the card (${JSON.stringify(points)})` });
});

// The kept list follows the order of the clicks: here the picker's own (sorted) order.
async function pickConfirmed(page, titles) {
  const grid = page.locator('#picker-grid');
  for (const t of titles) {
    await grid.locator('.picker-item', { has: page.locator('.picker-item-title', { hasText: t }) }).first().click();
  }
  await page.locator('#btn-picker-confirm').click();
}

test('a moved kept window takes its hole along; closing both lifts the overlay', async () => {
  const before = await windowRect(d, mail);
  await helper.ask({ cmd: 'move', title: 'Mail', x: 150, y: 560, w: 500, h: 360 });
  const after = await windowRect(d, mail);
  assert.notDeepEqual(after, before);
  await waitFor(async () => {
    const [oldSpot, newSpot] = await covered(d, [[before[0] + 20, before[1] + 20], centreOf(after)]);
    return oldSpot && !newSpot;
  }, { what: 'the hole to follow Mail' });

  await helper.ask({ cmd: 'close', title: 'Mail' });
  await helper.ask({ cmd: 'close', title: 'Editor' });
  await waitFor(async () => !(await overlayShown(d)), { what: 'the overlay to lift' });
});

test('with muting on, banners are off while dimmed and back afterwards (ToastEnabled; dunst paused on X11)', async () => {
  const { page } = card;
  if (!(await stateOf(page)).muteToasts) await call(page, 'SetMuteToasts', true);
  // The overlay that lifted when its last kept window closed gave the setting back too.
  await waitFor(async () => (await toastValue(d)) === 1, { what: 'ToastEnabled 1 before dimming' });
  await helper.ask({ cmd: 'open', title: 'Mail', x: 80, y: 80, w: 500, h: 360 });
  await pickByTitles(page, ['Mail']);
  await waitFor(() => overlayShown(d), { what: 'the overlay' });
  await waitFor(async () => (await toastValue(d)) === 0, { what: 'ToastEnabled 0' });

  await page.locator('#btn-stop').click();
  await waitFor(async () => !(await overlayShown(d)), { what: 'the overlay to lift' });
  await waitFor(async () => (await toastValue(d)) === 1, { what: 'ToastEnabled back to 1' });
  await helper.ask({ cmd: 'close', title: 'Mail' });
});
