// Shared browser harness for the page tests: one headless Chromium per test
// file, the built page served from dist/ on a loopback port, and a mock of the
// host runtime (window.duskpane) that records calls and answers like a tiny App.
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const DIST = fileURLToPath(new URL('../../dist/', import.meta.url));
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  '--disable-quic',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// A week of history as the State carries it: empty days, a long one, today.
export const WEEK = [
  ['2026-12-09', 0, 0],
  ['2026-12-10', 3000, 1],
  ['2026-12-11', 6000, 3],
  ['2026-12-12', 0, 0],
  ['2026-12-13', 1500, 1],
  ['2026-12-14', 9000, 5],
  ['2026-12-15', 5100, 3],
].map(([day, focusSec, intervals]) => ({ day, focusSec, intervals }));

export const DEFAULT_STATE = Object.freeze({
  phase: 'idle',
  running: false,
  remainingSec: 1500,
  workMin: 25,
  breakMin: 5,
  autoFocus: true,
  liftOnBreak: true,
  muteToasts: false,
  sound: 'none',
  soundVolume: 0.5,
  windowW: 300,
  windowH: 330,
  picking: false,
  smokeOn: false,
  targetTitles: [],
  hasTarget: false,
  autoFitCard: false,
  todayFocusSec: 0,
  todayIntervals: 0,
  week: [],
  hotkeyStartPause: true,
  hotkeyDim: true,
  hotkeyStartPauseTaken: false,
  hotkeyDimTaken: false,
  dimStrength: 67,
  hotkeyStartPauseTypes: '',
  hotkeyDimTypes: '',
  hotkeyStartPauseError: '',
  hotkeyDimError: '',
  startAtLogin: false,
  startAtLoginBlocked: false,
  closeToTray: false,
  trayShown: false,
  chimeOn: true,
  chimeVolume: 0.3,
  goalMin: 0,
  goalStreak: 0,
  longBreakEvery: 0,
  longBreakMin: 15,
  setDone: 0,
  longBreak: false,
  startInTray: false,
  pauseOnLock: true,
  idleMin: 0,
  away: '',
  awaySec: 0,
  awayBack: false,
  hotkeyStartPauseKeys: 'Ctrl+Alt+Space',
  hotkeyDimKeys: 'Ctrl+Alt+D',
});

let browser = null;
let server = null;
let baseUrl = null;

function serveDist() {
  return new Promise((resolve, reject) => {
    const srv = createServer(async (req, res) => {
      const urlPath = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
      const rel = urlPath === '/' ? 'index.html' : urlPath.replace(/^\/+/, '');
      const file = path.resolve(DIST, rel);
      if (!file.startsWith(DIST)) {
        res.writeHead(403).end();
        return;
      }
      try {
        const body = await readFile(file);
        res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
        res.end(body);
      } catch {
        res.writeHead(404).end();
      }
    });
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => resolve(srv));
  });
}

// Starts the browser and the page server once per process.
export async function launch() {
  if (!existsSync(path.join(DIST, 'index.html'))) {
    throw new Error('frontend/dist is missing: run `npm run build` first');
  }
  if (!server) {
    server = await serveDist();
    baseUrl = `http://127.0.0.1:${server.address().port}`;
  }
  if (!browser) {
    // Playwright gives every launch a fresh temporary profile of its own.
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  }
  return { browser, baseUrl };
}

export async function close() {
  if (browser) await browser.close();
  browser = null;
  if (server) await new Promise((r) => server.close(r));
  server = null;
}

// Runs inside the page before its script: a stand-in for the host runtime.
function installMock(opts) {
  const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
  const state = clone(opts.state);
  const calls = [];
  const listeners = {};
  const held = [];
  // The native side's own settings flag: like the real one it ignores
  // SetSettingsOpen while the picker is up.
  const host = { settingsActive: false };
  const sounds = ['none', 'brown', 'rain', 'ocean', 'stream'];
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const titleOf = (id) => (opts.windows.find((w) => w.id === id) || { title: '' }).title;
  const effects = {
    GetState() {},
    Start() {
      if (state.running) return;
      if (state.phase === 'idle') {
        state.phase = 'work';
        state.remainingSec = state.workMin * 60;
      }
      state.running = true;
    },
    Pause() {
      state.running = false;
    },
    Stop() {
      Object.assign(state, { phase: 'idle', running: false, remainingSec: state.workMin * 60 });
    },
    SetWorkMinutes(n) {
      state.workMin = clamp(n, 1, 180);
      if (state.phase === 'idle') state.remainingSec = state.workMin * 60;
    },
    SetBreakMinutes(n) {
      state.breakMin = clamp(n, 1, 60);
    },
    SetAutoFocus(b) {
      state.autoFocus = b;
    },
    SetLiftOnBreak(b) {
      state.liftOnBreak = b;
    },
    SetMuteToasts(b) {
      state.muteToasts = b;
    },
    SetSound(name) {
      state.sound = sounds.includes(name) ? name : 'none';
    },
    SetSoundVolume(v) {
      state.soundVolume = clamp(v, 0, 1);
    },
    PickWindow() {
      state.picking = true;
      return opts.windows;
    },
    SelectWindows(ids) {
      state.picking = false;
      state.targetTitles = ids.map(titleOf);
      state.hasTarget = ids.length > 0;
    },
    CancelPick() {
      state.picking = false;
    },
    FocusTarget() {},
    ClearTargets() {
      state.targetTitles = [];
      state.hasTarget = false;
    },
    SetSettingsOpen(open) {
      if (!state.picking) host.settingsActive = open;
    },
    GrowCompact(px) {
      state.windowH += px;
    },
    SetCardSize(w, h) {
      state.windowW = w;
      state.windowH = h;
    },
    Quit() {
      return null;
    },
    SetDimStrength(n) {
      state.dimStrength = clamp(n, 40, 90);
    },
    SetHotkeyStartPause(b) {
      state.hotkeyStartPause = b;
    },
    SetHotkeyDim(b) {
      state.hotkeyDim = b;
    },
    // The native side reads and writes the text back; the mock takes it as
    // sent unless it is the other shortcut's.
    SetHotkeyStartPauseKeys(t) {
      if (t.toLowerCase() !== state.hotkeyDimKeys.toLowerCase()) state.hotkeyStartPauseKeys = t;
    },
    SetHotkeyDimKeys(t) {
      if (t.toLowerCase() !== state.hotkeyStartPauseKeys.toLowerCase()) state.hotkeyDimKeys = t;
    },
    SetShortcutCapture() {},
    SetCloseToTray(b) {
      state.closeToTray = b;
    },
    HideCard() {
      if (state.closeToTray && state.trayShown) host.hidden = true;
    },
    SetStartAtLogin(b) {
      // Task Manager's "Disabled" is not the card's to override.
      if (!(b && state.startAtLoginBlocked)) state.startAtLogin = b;
    },
    SetStartInTray(b) {
      state.startInTray = b;
    },
    SetLongBreakEvery(n) {
      state.longBreakEvery = n < 2 ? 0 : Math.min(n, 8);
    },
    SetLongBreakMinutes(n) {
      state.longBreakMin = clamp(n, 10, 30);
    },
    SetChimeOn(b) {
      state.chimeOn = b;
    },
    SetChimeVolume(v) {
      state.chimeVolume = clamp(v, 0, 1);
    },
    SetDailyGoal(n) {
      // The streak stays as the test set it: the native side counts it.
      state.goalMin = n <= 0 ? 0 : clamp(n, 30, 480);
    },
    SetPauseOnLock(b) {
      state.pauseOnLock = b;
    },
    SetIdleMinutes(n) {
      state.idleMin = n < 3 ? 0 : Math.min(n, 30);
    },
    ExportHistory() {
      // What the native side answers after its dialog; a test may set another.
      return window.__exportAnswer || { outcome: 'saved', file: 'duskpane-history.csv', error: '' };
    },
  };
  window.duskpane = {
    call(method, ...args) {
      calls.push({ method, args: clone(args), t: performance.now() });
      if (opts.fail.includes(method)) return Promise.reject(new Error(`${method} failed`));
      const effect = effects[method];
      if (!effect) return Promise.reject(new Error(`unknown method ${method}`));
      const result = effect(...args);
      if (opts.hold.includes(method)) {
        return new Promise((resolve) => held.push(() => resolve(clone(result === undefined ? state : result))));
      }
      const answer = clone(result === undefined ? state : result);
      return new Promise((resolve) => setTimeout(() => resolve(answer), opts.delayMs));
    },
    on(event, fn) {
      (listeners[event] ||= []).push(fn);
    },
  };
  window.__mock = {
    calls,
    state,
    host,
    // Answers the calls held back so far (see the hold option).
    release() {
      for (const answer of held.splice(0)) answer();
    },
    emit(event, data) {
      for (const fn of listeners[event] || []) fn(clone(data));
    },
    // Pushes the mock's own state after a patch, as the host's tick would.
    push(patch) {
      Object.assign(state, clone(patch));
      this.emit('state', state);
    },
  };
}

/**
 * Opens the card in a fresh browser context with the mock runtime installed.
 * mockOptions: { state: partial State, windows: WindowInfo[], fail: method names
 * that reject, hold: method names whose answers wait for release(), delayMs:
 * answer delay, viewport: {width, height}, deviceScaleFactor: with a viewport of half the
 * card's size, 2 shows the card at 200 % zoom }.
 */
export async function openPage(mockOptions = {}) {
  const { browser: b, baseUrl: url } = await launch();
  const viewport = mockOptions.viewport || { width: 300, height: 330 };
  const context = await b.newContext({ viewport, deviceScaleFactor: mockOptions.deviceScaleFactor || 1 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.addInitScript(installMock, {
    state: { ...DEFAULT_STATE, ...(mockOptions.state || {}) },
    windows: mockOptions.windows || [],
    fail: mockOptions.fail || [],
    delayMs: mockOptions.delayMs || 0,
    hold: mockOptions.hold || [],
  });
  await page.goto(`${url}/`);
  if (!(mockOptions.hold || []).includes('GetState')) await page.waitForSelector('#chips-work .chip', { state: 'attached' });
  return {
    page,
    errors,
    calls: (method) =>
      page.evaluate((m) => window.__mock.calls.filter((c) => !m || c.method === m), method || null),
    release: () => page.evaluate(() => window.__mock.release()),
    clearCalls: () => page.evaluate(() => window.__mock.calls.splice(0)),
    push: (patch) => page.evaluate((p) => window.__mock.push(p), patch),
    emit: (event, data) => page.evaluate(([e, d]) => window.__mock.emit(e, d), [event, data]),
    // Waits for every answer already due, and the renders they trigger.
    settle: () => page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => r()), 20))),
    close: () => context.close(),
  };
}
