// One end-to-end desktop: a private X display, the harness's own Wine prefix,
// the probe that reads the Wine desktop, and launches of the pipe host with
// the page served to Chromium.
import path from 'node:path';
import os from 'node:os';
import { existsSync, rmSync, mkdtempSync, mkdirSync, chmodSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { startXvfb, endProcess, endAll, onAbort, spawnSync, spawn, track, run } from './processes.js';
import { LINUX } from './platform.js';
import { XProbe } from './xprobe.js';
import { XHelperWindows } from './xhelper.js';
import { WinePrefix } from './wine.js';
import { CommandTool } from './lines.js';
import { PipeHost } from './host.js';
import { PageServer } from './server.js';

export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  '--disable-quic',
];

export function buildDir() {
  const dir = process.env.DP_BUILD;
  if (!dir) throw new Error('DP_BUILD must name the Windows build folder');
  return path.resolve(dir);
}

export function pipeExe(build) {
  for (const p of [path.join(build, 'duskpane-pipe.exe'), path.join(build, 'host-pipe/duskpane-pipe.exe')]) {
    if (existsSync(p)) return p;
  }
  throw new Error(`duskpane-pipe.exe is not built in ${build}`);
}

export class Desktop {
  static async start({ build = buildDir(), prefixName = 'e2e-wineprefix' } = {}) {
    if (LINUX) return LinuxDesktop.start({ build });
    const d = new Desktop();
    d.build = build;
    d.exe = pipeExe(build);
    d.toolsDir = path.join(build, 'tools');
    d.hosts = [];
    onAbort(() => {
      if (d.prefix) spawnSync('wineserver', ['-k'], { env: d.prefix.env, timeout: 10000 });
    });
    const x = await startXvfb();
    d.xvfb = x.process;
    try {
      d.prefix = new WinePrefix(path.join(build, prefixName), x.display);
      await d.prefix.ensure();
      d.probe = new CommandTool(path.join(d.toolsDir, 'dp_probe.exe'), d.prefix.env);
    } catch (err) {
      await d.stop();
      throw err;
    }
    return d;
  }

  get env() {
    return this.prefix.env;
  }

  get cacheDir() {
    return this.prefix.localAppData();
  }

  // Leaves no preferences, log or notification hold from an earlier run.
  resetFiles() {
    for (const f of ['duskpane-prefs.json', 'duskpane-prefs.json.tmp', 'duskpane.log', 'duskpane.log.old']) {
      rmSync(path.join(this.cacheDir, f), { force: true });
    }
  }

  // Starts the program and waits for its card window to show.
  async launch() {
    const host = this.launchRaw();
    await host.waitForWindow((w) => w.visible);
    return host;
  }

  // Starts the program without waiting for anything.
  launchRaw() {
    // exeArgs: options for the pipe host (the walk shortens its minute).
    const host = new PipeHost(this.exe, this.env, this.exeArgs || []);
    this.hosts.push(host);
    return host;
  }

  async browser() {
    if (!this.chromium) {
      this.chromium = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    }
    return this.chromium;
  }

  // The page of a running program in a fresh browser context, sized like the card.
  async openPage(host) {
    const server = new PageServer(host);
    await server.listen();
    const browser = await this.browser();
    const place = host.place || { w: 300, h: 330 };
    const context = await browser.newContext({ viewport: { width: place.w, height: place.h } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    page.on('dialog', (d) => {
      errors.push(new Error(`dialog: ${d.message()}`));
      d.dismiss().catch(() => {});
    });
    await page.goto(server.url);
    host.exited.then(() => server.close().catch(() => {}));
    return { page, context, server, errors };
  }

  async helperWindows() {
    const tool = new CommandTool(path.join(this.toolsDir, 'dp_e2ewin.exe'), this.env);
    this.helpers = [...(this.helpers || []), tool];
    return tool;
  }

  // Ends everything this desktop started, each by its process id.
  async stop() {
    for (const h of this.hosts) if (h.running) await h.kill();
    for (const t of this.helpers || []) if (t.running) await t.close().catch(() => t.kill());
    if (this.probe?.running) await this.probe.close().catch(() => this.probe.kill());
    if (this.chromium) await this.chromium.close().catch(() => {});
    await this.prefix?.stop();
    await endProcess(this.xvfb);
    await endAll();
  }
}

// The Linux build's desktop: a private X display with openbox, private XDG
// folders, duskpane-pipe (an ELF) and the X probe; no Wine.
class LinuxDesktop extends Desktop {
  static async start({ build }) {
    const d = new LinuxDesktop();
    d.build = build;
    d.exe = path.join(build, 'duskpane-pipe');
    if (!existsSync(d.exe)) throw new Error(`duskpane-pipe is not built in ${build}`);
    d.hosts = [];
    d.scratch = mkdtempSync(path.join(os.tmpdir(), 'dp-e2e-'));
    const runtime = path.join(d.scratch, 'runtime');
    for (const f of ['runtime', 'cache', 'config']) mkdirSync(path.join(d.scratch, f), { recursive: true });
    chmodSync(runtime, 0o700);
    onAbort(() => rmSync(d.scratch, { recursive: true, force: true }));
    const x = await startXvfb();
    d.xvfb = x.process;
    const env = { ...process.env, DISPLAY: x.display, XDG_RUNTIME_DIR: runtime,
      XDG_CACHE_HOME: path.join(d.scratch, 'cache'), XDG_CONFIG_HOME: path.join(d.scratch, 'config') };
    delete env.WAYLAND_DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    d.linuxEnv = env;
    try {
      // A window manager: keep-above, work areas and minimising are its doing.
      // Started again if it gave up on a display that was not ready yet.
      await waitFor(async () => {
        if (!d.wm || d.wm.exitCode !== null || d.wm.signalCode !== null) {
          d.wm = track(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
        }
        return /window id/.test((await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env })).stdout);
      }, { what: 'openbox', intervalMs: 100 });
      d.probe = new XProbe(env);
    } catch (err) {
      await d.stop();
      throw err;
    }
    return d;
  }

  get env() {
    return this.linuxEnv;
  }

  get cacheDir() {
    return this.linuxEnv.XDG_CACHE_HOME;
  }

  async helperWindows() {
    const tool = new XHelperWindows(this.linuxEnv);
    this.helpers = [...(this.helpers || []), tool];
    return tool;
  }

  async stop() {
    for (const h of this.hosts) if (h.running) await h.kill();
    for (const t of this.helpers || []) await t.close();
    if (this.chromium) await this.chromium.close().catch(() => {});
    await endProcess(this.wm);
    await endProcess(this.xvfb);
    await endAll();
    rmSync(this.scratch, { recursive: true, force: true });
  }
}

export async function waitFor(fn, { timeoutMs = 20000, intervalMs = 200, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
