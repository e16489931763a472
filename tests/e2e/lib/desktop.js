// One end-to-end desktop: a private X display, the harness's own Wine prefix,
// the probe that reads the Wine desktop, and launches of the pipe host with
// the page served to Chromium.
import path from 'node:path';
import os from 'node:os';
import { existsSync, rmSync, mkdtempSync, mkdirSync, chmodSync, writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { startXvfb, endProcess, endAll, onAbort, spawnSync, spawn, track, run } from './processes.js';
import { LINUX } from './platform.js';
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
  static async start({ build = buildDir(), prefixName = process.env.DP_E2E_PREFIX || 'e2e-wineprefix' } = {}) {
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

  // Where the settings, and the rest of the program's files, lie: all in
  // %LOCALAPPDATA% under Windows.
  get configDir() {
    return this.cacheDir;
  }

  get stateDir() {
    return this.cacheDir;
  }

  // Every thread's stack of a running program, with our own frames named:
  // written to a file beside the build, whose name is the answer.
  async stacks(exeName) {
    const r = await run('winedbg', ['--command', 'bt all'], { env: this.env });
    const section = r.stdout.split(/\n(?=Backtracing for thread)/).filter((b) => b.includes(`${exeName}.exe`));
    const exe = this.exe;
    const lines = [];
    for (const block of section) {
      for (const line of block.split('\n')) {
        const m = new RegExp(`in ${exeName} \\(\\+0x([0-9a-f]+)\\)`).exec(line);
        if (!m) {
          lines.push(line);
          continue;
        }
        const addr = (0x140000000 + parseInt(m[1], 16)).toString(16);
        const a = await run('x86_64-w64-mingw32-addr2line', ['-f', '-C', '-p', '-e', exe, `0x${addr}`], {});
        lines.push(`${line}  ${a.stdout.trim()}`);
      }
    }
    const file = path.join(this.build, `stacks-${Date.now()}.txt`);
    writeFileSync(file, lines.join('\n'));
    return file;
  }

  // Leaves no preferences, log or notification hold from an earlier run.
  resetFiles() {
    for (const f of ['duskpane-prefs.json', 'duskpane-prefs.json.tmp']) rmSync(path.join(this.configDir, f), { force: true });
    for (const f of ['duskpane.log', 'duskpane.log.old', 'duskpane-hold.json', 'duskpane-hold.json.tmp']) {
      rmSync(path.join(this.stateDir, f), { force: true });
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
  stacks = null; // the Windows debugger's; none here
  static async start({ build }) {
    const d = new LinuxDesktop();
    d.build = build;
    d.exe = path.join(build, 'duskpane-pipe');
    if (!existsSync(d.exe)) throw new Error(`duskpane-pipe is not built in ${build}`);
    d.hosts = [];
    d.scratch = mkdtempSync(path.join(os.tmpdir(), 'dp-e2e-'));
    const runtime = path.join(d.scratch, 'runtime');
    for (const f of ['runtime', 'cache', 'config', 'state']) mkdirSync(path.join(d.scratch, f), { recursive: true });
    chmodSync(runtime, 0o700);
    onAbort(() => rmSync(d.scratch, { recursive: true, force: true }));
    const x = await startXvfb();
    d.xvfb = x.process;
    const env = { ...process.env, DISPLAY: x.display, XDG_RUNTIME_DIR: runtime,
      XDG_CACHE_HOME: path.join(d.scratch, 'cache'), XDG_CONFIG_HOME: path.join(d.scratch, 'config'),
      XDG_STATE_HOME: path.join(d.scratch, 'state') };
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
      // A private session bus with a notification daemon on it, for banner muting.
      await d.startNotifications();
      d.toolsDir = path.join(build, 'tools');
      d.probe = new CommandTool(path.join(d.toolsDir, 'x11_walktool'), env, ['probe']);
      // A compositing manager, as most desktops have: the overlay is one
      // translucent window whose shape has the holes.
      d.compositor = track(spawn('picom', ['--backend', 'xrender', '--no-fading-openclose'], { env, stdio: 'ignore' }));
      await waitFor(async () => (await d.probe.ask({ cmd: 'compositor' })).running, { what: 'picom', intervalMs: 100 });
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

  get configDir() {
    return path.join(this.linuxEnv.XDG_CONFIG_HOME, 'duskpane');
  }

  get stateDir() {
    return path.join(this.linuxEnv.XDG_STATE_HOME, 'duskpane');
  }

  async helperWindows() {
    const tool = new XHelperWindows(this.linuxEnv);
    this.helpers = [...(this.helpers || []), tool];
    return tool;
  }

  // Windows of another program for the random walk.
  soakWindows() {
    return new CommandTool(path.join(this.toolsDir, 'x11_walktool'), this.env, ['windows']);
  }

  async startNotifications() {
    const env = this.linuxEnv;
    this.bus = track(spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
      { env, stdio: ['ignore', 'pipe', 'ignore'] }));
    const address = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('the session bus did not start')), 10000);
      this.bus.stdout.on('data', (b) => {
        out += b;
        const nl = out.indexOf('\n');
        if (nl >= 0) {
          clearTimeout(timer);
          resolve(out.slice(0, nl).trim());
        }
      });
    });
    env.DBUS_SESSION_BUS_ADDRESS = address;
    this.notifier = track(spawn('dunst', [], { env, stdio: 'ignore' }));
    await waitFor(async () => /org\.freedesktop\.Notifications/.test((await run('dbus-send', ['--session', '--print-reply',
      '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], { env })).stdout),
    { what: 'the notification daemon', intervalMs: 100 });
  }

  async stop() {
    for (const h of this.hosts) if (h.running) await h.kill();
    for (const t of this.helpers || []) if (t.running) await t.close().catch(() => t.kill());
    if (this.probe?.running) await this.probe.close().catch(() => this.probe.kill());
    if (this.chromium) await this.chromium.close().catch(() => {});
    await endProcess(this.compositor);
    await endProcess(this.notifier);
    await endProcess(this.bus);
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
