// `./dev run`: DuskPane here, for real. The pipe host runs under Wine with its
// native card window; the card's page shows in a Chromium app window that
// sits exactly on that native window and follows it (docking, moving,
// minimising). On the current X display when there is one, else on a private
// Xvfb display (the address at which the card can be opened is printed then).
// Ends when the card quits, or on Ctrl+C; every process started here is
// ended by its id.
import path from 'node:path';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { startXvfb, endProcess, endAll } from './lib/processes.js';
import { WinePrefix } from './lib/wine.js';
import { PipeHost } from './lib/host.js';
import { PageServer } from './lib/server.js';
import { CHROMIUM, CHROMIUM_FLAGS, pipeExe } from './lib/desktop.js';

const { values } = parseArgs({ options: { build: { type: 'string' } } });
if (!values.build) {
  console.error('usage: node tests/e2e/run.mjs --build <windows build folder>');
  process.exit(2);
}
const build = path.resolve(values.build);
const say = (m) => console.log(`duskpane: ${m}`);

function displayUsable(d) {
  const m = /^:(\d+)/.exec(d || '');
  return m !== null && existsSync(`/tmp/.X11-unix/X${m[1]}`);
}

let xvfb = null;
let display = process.env.DISPLAY;
if (!displayUsable(display)) {
  const x = await startXvfb(120);
  xvfb = x.process;
  display = x.display;
  say(`no X display: using a private one (${display})`);
}

// A prefix of its own beside the tests' one: settings of `./dev run` persist between runs.
const prefix = new WinePrefix(path.join(build, 'run-wineprefix'), display);
let host = null;
let server = null;
let context = null;
let profile = null;
let finishing = false;

async function finish(code) {
  if (finishing) return;
  finishing = true;
  try {
    await endEverything();
  } catch (err) {
    console.error(`duskpane: while ending: ${err.message}`);
  }
  process.exit(code);
}

async function endEverything() {
  if (host?.running) {
    host.endInput(); // the same as closing the card: it quits and saves
    const t = setTimeout(() => host.kill(), 10000);
    await host.exited;
    clearTimeout(t);
  }
  await withTimeout(context?.close(), 10000);
  await withTimeout(server?.close(), 3000);
  if (profile) rmSync(profile, { recursive: true, force: true });
  await prefix.stop().catch(() => {});
  if (xvfb) await endProcess(xvfb);
  await endAll();
}
process.on('SIGINT', () => finish(130));
process.on('SIGTERM', () => finish(143));

try {
  say('preparing the Wine prefix (the first time takes a minute)');
  await prefix.ensure();
  const t0 = Date.now();
  host = new PipeHost(pipeExe(build), prefix.env);
  host.child.stderr.pipe(process.stderr);
  const place = await host.waitForWindow((w) => w.visible);
  say(`card window up after ${Date.now() - t0} ms`);
  server = new PageServer(host);
  const url = await server.listen();
  host.send({ ghost: true }); // the browser window draws the card in its place

  profile = mkdtempSync(path.join(tmpdir(), 'duskpane-run-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: false,
    viewport: null,
    handleSIGINT: false, // our own handler ends the program first
    handleSIGTERM: false,
    handleSIGHUP: false,
    env: { ...process.env, DISPLAY: display },
    ignoreDefaultArgs: ['--enable-automation'],
    args: [
      ...CHROMIUM_FLAGS,
      '--test-type', // no infobar about --no-sandbox taking the top of the card
      `--app=${url}`,
      `--window-size=${place.w},${place.h}`,
      `--window-position=${place.x},${place.y}`,
    ],
  });
  const page = await waitForPage(context, server.origin);
  const cdp = await context.newCDPSession(page);
  const { windowId } = await cdp.send('Browser.getWindowForTarget');
  // Follow the native card: it is what docks, moves and minimises.
  const follow = async (w) => {
    try {
      if (w.iconic) {
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
        return;
      }
      await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
      await cdp.send('Browser.setWindowBounds', {
        windowId,
        bounds: { left: w.x, top: w.y, width: w.w, height: w.h },
      });
    } catch {}
  };
  host.on('window', follow);
  await follow(host.place);
  // Closing the browser window closes the card, as closing the card would.
  page.on('close', () => finish(0));

  if (xvfb) say(`the card is open on ${display}; open it in a browser here: ${url}`);
  else say('the card is open; quit it from its × button or press Ctrl+C');
  const { code } = await host.exited;
  say(`the program ended with status ${code}`);
  await finish(code ?? 1);
} catch (err) {
  console.error(`duskpane: ${err.message}`);
  await finish(1);
}

function withTimeout(p, ms) {
  if (!p) return Promise.resolve();
  let t;
  return Promise.race([p.catch(() => {}), new Promise((r) => (t = setTimeout(r, ms)))]).finally(() => clearTimeout(t));
}

async function waitForPage(ctx, origin) {
  for (let i = 0; i < 100; i++) {
    const p = ctx.pages().find((pg) => pg.url().startsWith(origin));
    if (p) return p;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the card page did not open');
}
