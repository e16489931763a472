// What the end-to-end tests ask of the running program, the page and the desktop.
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { waitFor } from './desktop.js';
import { LINUX } from './platform.js';

export const TOAST = { key: 'Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications', value: 'ToastEnabled' };
export const DOCK_MARGIN = 16;
// Windows leaves a window's invisible resize border dimmed; X11 frames have
// none, so there the hole is the frame exactly.
export const HOLE_INSET = LINUX ? 0 : 8;

export async function toastValue(d) {
  const r = await d.probe.ask({ cmd: 'regget', ...TOAST });
  return r.exists ? r.data : null;
}

export async function setToastValue(d, data) {
  await d.probe.ask({ cmd: 'regset', ...TOAST, data });
}

// The program's whole start: the card window, its page open and rendered.
export async function startCard(d) {
  const host = await d.launch();
  const ui = await d.openPage(host);
  await ui.page.locator('#phase').waitFor();
  await waitFor(async () => (await ui.page.locator('#phase').textContent()) === 'IDLE', { what: 'first state' });
  return { host, ...ui };
}

export async function overlay(d) {
  const r = await d.probe.ask({ cmd: 'find', class: 'DuskPaneSmoke' });
  return r.windows[0] ?? null;
}

export async function overlayShown(d) {
  const o = await overlay(d);
  return o !== null && o.visible && o.title === 'DuskPane Smoke';
}

// Which of the screen points the overlay covers (true) or leaves open (false).
export async function covered(d, points) {
  const o = await overlay(d);
  if (!o) throw new Error('no overlay window');
  const r = await d.probe.ask({ cmd: 'region', hwnd: o.hwnd, points });
  return r.inside;
}

export async function workArea(d, hwnd) {
  return (await d.probe.ask({ cmd: 'workarea', hwnd })).work;
}

export const centreOf = (r) => [Math.floor((r[0] + r[2]) / 2), Math.floor((r[1] + r[3]) / 2)];

export async function windowRect(d, hwnd) {
  const r = await d.probe.ask({ cmd: 'find', hwnd });
  return r.windows[0]?.rect ?? null;
}

export function readPrefs(d) {
  const f = path.join(d.configDir, 'duskpane-prefs.json');
  return existsSync(f) ? JSON.parse(readFileSync(f, 'utf8')) : null;
}

// What a run that dies while dimming leaves for the next start: the raised
// windows, and (Linux) the banner holds. Empty when there is no file.
export function readHold(d) {
  const f = path.join(d.stateDir, 'duskpane-hold.json');
  return existsSync(f) ? JSON.parse(readFileSync(f, 'utf8')) : { banners: [], raised: [] };
}

// Whether a banner hold is recorded: in the preferences under Windows, in the
// hold file (one per notification daemon) on Linux.
export function bannerHeld(d) {
  return LINUX ? readHold(d).banners.length > 0 : readPrefs(d)?.toastHeld === true;
}

export function readLog(d) {
  const f = path.join(d.stateDir, 'duskpane.log');
  return existsSync(f) ? readFileSync(f, 'utf8') : '';
}

export const call = (page, method, ...args) =>
  page.evaluate(([m, a]) => window.duskpane.call(m, ...a), [method, args]);

export async function stateOf(page) {
  return call(page, 'GetState');
}

// Picks the helper's windows by title through the page's picker.
export async function pickByTitles(page, titles) {
  await page.locator('#target').click();
  const grid = page.locator('#picker-grid');
  await grid.locator('.picker-item').first().waitFor();
  for (const t of titles) {
    await grid.locator('.picker-item', { has: page.locator('.picker-item-title', { hasText: t }) }).first().click();
  }
  await page.locator('#btn-picker-confirm').click();
}

export async function quitProgram(host, timeoutMs = 30000) {
  if (!host.running) return host.exited;
  host.endInput();
  const t = setTimeout(() => host.kill(), timeoutMs);
  const r = await host.exited;
  clearTimeout(t);
  return r;
}
