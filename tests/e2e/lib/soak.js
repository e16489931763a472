// The random walk through the real program: weighted random actions from a
// seed (page calls good and bad, kept-window choices, other programs' windows
// changing, the card moved and minimised, time passing over phase ends, the
// program killed and started again, a second launch), and after each action,
// once the desktop has settled, the invariants the program must always hold.
//
// A walk is a list of actions, made from the seed before anything runs, so a
// failing walk replays exactly and shrinks by dropping actions.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Desktop, waitFor } from './desktop.js';
import { TOAST, HOLE_INSET, DOCK_MARGIN, bannerHeld, readHold } from './card.js';
import { CommandTool } from './lines.js';
import { sleep } from './processes.js';
import { LINUX } from './platform.js';

export const MINUTE_MS = 400; // one timer minute in the walk
const SETTLE_MS = 8000; // how long the desktop may take to settle
// What must read the same before and after a check's look at the desktop.
const STILL_KEYS = ['phase', 'running', 'smokeOn', 'muteToasts', 'targetTitles', 'picking', 'windowW', 'windowH'];
const CALL_MS = 15000; // an unanswered call after this is a fault
const MAX_KILLS = 3;
const MAX_HELPERS = 5;
const DESK = [0, 0, 1920, 1080];
const CARD_MIN = [260, 150];
const CARD_MAX = [700, 700];
const ONSCREEN_MARGIN = 50;
const STATE_KEYS = ['phase', 'running', 'remainingSec', 'workMin', 'breakMin', 'autoFocus', 'liftOnBreak',
  'muteToasts', 'sound', 'soundVolume', 'windowW', 'windowH', 'picking', 'smokeOn', 'targetTitles', 'hasTarget',
  'autoFitCard', 'todayFocusSec', 'todayIntervals', 'week', 'hotkeyStartPause', 'hotkeyDim',
  'hotkeyStartPauseTaken', 'hotkeyDimTaken', 'dimStrength', 'desktop', 'hotkeyStartPauseTypes', 'hotkeyDimTypes',
  'hotkeyStartPauseError', 'hotkeyDimError', 'startAtLogin', 'startAtLoginBlocked', 'longBreakEvery',
  'longBreakMin', 'setDone', 'longBreak', 'closeToTray', 'trayShown',
  'chimeOn', 'chimeVolume', 'goalMin', 'goalStreak', 'pauseOnLock', 'idleMin', 'away', 'awaySec', 'awayBack',
  'startInTray', 'hotkeyStartPauseKeys', 'hotkeyDimKeys'];
const SOUNDS = ['none', 'brown', 'rain', 'ocean', 'stream'];
const STICKY = 0xffffffff; // _NET_WM_DESKTOP of a window on every workspace

// --- the seed's random numbers (mulberry32: small, and the same everywhere) ---
export function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (arr) => arr[Math.floor(next() * arr.length)];
  return { next, int, pick };
}

// Bound-method calls with good and bad arguments: [method, args, valid].
const CALLS = [
  ['GetState', [], true], ['Start', [], true], ['Start', [], true], ['Start', [], true], ['Pause', [], true],
  ['Stop', [], true], ['Stop', [], true],
  ['SetWorkMinutes', [1], true], ['SetWorkMinutes', [2], true], ['SetWorkMinutes', [0], true],
  ['SetWorkMinutes', [181], true], ['SetWorkMinutes', [-5], true],
  ['SetBreakMinutes', [1], true], ['SetBreakMinutes', [61], true], ['SetBreakMinutes', [0], true],
  ['SetAutoFocus', [true], true], ['SetAutoFocus', [false], true],
  ['SetLiftOnBreak', [true], true], ['SetLiftOnBreak', [false], true],
  ['SetSound', ['rain'], true], ['SetSound', ['none'], true], ['SetSound', ['thunder'], true],
  ['SetSoundVolume', [0.3], true], ['SetSoundVolume', [-1], true], ['SetSoundVolume', [7], true],
  ['SetMuteToasts', [true], true], ['SetMuteToasts', [true], true], ['SetMuteToasts', [false], true],
  ['CancelPick', [], true], ['ClearTargets', [], true],
  ['FocusTarget', [0], true], ['FocusTarget', [-1], true], ['FocusTarget', [99], true],
  ['SetSettingsOpen', [true], true], ['SetSettingsOpen', [false], true], ['SetSettingsOpen', [false], true],
  ['GrowCompact', [30], true], ['GrowCompact', [400], true], ['GrowCompact', [-3], true],
  ['SetCardSize', [420, 380], true], ['SetCardSize', [1, 1], true], ['SetCardSize', [99999, -4], true],
  ['PickWindow', [], true],
  // Refused: wrong types and counts, unknown names, non-finite numbers (JSON null).
  ['SetWorkMinutes', [12.5], false], ['SetWorkMinutes', ['25'], false], ['SetSoundVolume', [null], false],
  ['SetSoundVolume', ['loud'], false], ['SetCardSize', [300], false], ['SetAutoFocus', [1], false],
  ['SelectWindows', ['1'], false], ['FocusTarget', [1e30], false], ['Nope', [], false], ['Start', [1], false],
  // The daily goal: each answer's streak is held to the week it carries.
  ['SetDailyGoal', [30], true], ['SetDailyGoal', [60], true], ['SetDailyGoal', [120], true], ['SetDailyGoal', [0], true],
  ['SetDailyGoal', [5], true], ['SetDailyGoal', [99999], true], ['SetDailyGoal', ['1 h'], false],
  // Away from the desk: the lock pause and the idle minutes (off, or 3 to 30).
  ['SetPauseOnLock', [false], true], ['SetPauseOnLock', [true], true], ['SetIdleMinutes', [0], true],
  ['SetIdleMinutes', [2], true], ['SetIdleMinutes', [45], true], ['SetIdleMinutes', ['5'], false],
  // A start at login in the notification area: a setting only, until the next start.
  ['SetStartInTray', [true], true], ['SetStartInTray', [false], true], ['SetStartInTray', [1], false],
  // The shortcuts' combinations: taken, refused (no Ctrl, Alt or Super; the
  // other shortcut's) and back to the defaults.
  ['SetHotkeyStartPauseKeys', ['Ctrl+Shift+K'], true], ['SetHotkeyStartPauseKeys', ['ctrl + alt + space'], true],
  ['SetHotkeyDimKeys', ['Alt+Shift+X'], true], ['SetHotkeyDimKeys', ['Ctrl+Shift+K'], true],
  ['SetHotkeyDimKeys', ['Shift+D'], true], ['SetHotkeyDimKeys', ['Ctrl+Alt+D'], true], ['SetHotkeyDimKeys', [7], false],
  ['SetHotkeyDimKeys', ['Ctrl+Alt+Space'], true], ['SetHotkeyDimKeys', ['Ctrl+Alt+Space'], true],
  ['SetHotkeyStartPauseKeys', ['Ctrl+Alt+D'], true], ['SetHotkeyStartPauseKeys', ['Ctrl+Alt+D'], true],
];

// The days before the walk in its history file (days back, minutes): two
// days in a row for any goal up to 150 minutes, then a day with nothing;
// one for a goal above that.
const PAST_DAYS = [[1, 480], [2, 150], [4, 480], [5, 100]];

function localDay(back) {
  const t = new Date();
  t.setDate(t.getDate() - back);
  const p = (n) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${p(t.getMonth() + 1)}-${p(t.getDate())}`;
}

// The streak a State's own week says, while the run it counts starts
// within the week; null when it reaches past the week's first day.
export function streakFromWeek(s) {
  const goalSec = s.goalMin * 60;
  const week = Array.isArray(s.week) ? s.week : [];
  if (goalSec <= 0 || week.length === 0) return 0;
  let n = 0;
  let i = week.length - 2;
  for (; i >= 0 && week[i].focusSec >= goalSec; i--) n++;
  if (i < 0) return null;
  return n + (s.todayFocusSec >= goalSec ? 1 : 0);
}

// One action as plain data.
function makeAction(r, n) {
  const w = r.next() * 100;
  const title = `W${r.int(1, MAX_HELPERS)}`;
  if (w < 34) {
    const [method, args, valid] = r.pick(CALLS);
    return { kind: 'call', method, args, valid };
  }
  if (w < 44) {
    // Kept windows: a random subset of the helpers, with junk and closed ids.
    const ids = [];
    for (let i = r.int(0, 3); i > 0; i--) {
      ids.push(r.pick([{ win: `W${r.int(1, MAX_HELPERS)}` }, { win: `W${r.int(1, MAX_HELPERS)}` }, { closed: r.int(0, 5) },
        { junk: r.pick(['12x', '', '18446744073709551616', '-3', ' 7']) }]));
    }
    return { kind: 'select', ids, viaPicker: r.next() < 0.4, cancel: r.next() < 0.15 };
  }
  if (w < 50) return { kind: 'open', title, x: r.int(-100, 1700), y: r.int(0, 900), w: r.int(120, 900), h: r.int(100, 700) };
  if (w < 56) return { kind: 'move', title, x: r.int(-200, 1800), y: r.int(-50, 1000), w: r.int(120, 900), h: r.int(100, 700) };
  if (w < 59) return { kind: 'minimise', title };
  if (w < 62) return { kind: 'restore', title };
  if (w < 66) return { kind: 'close', title };
  if (w < 68) return { kind: 'topmost', title, on: r.next() < 0.7 };
  if (w < 69) return { kind: 'hang', ms: r.int(300, 2500) };
  if (w < 73) return { kind: 'drag', dx: r.int(-300, 300), dy: r.int(-200, 200) };
  if (w < 75) return { kind: 'minimiseCard' };
  if (w < 76) return { kind: 'restoreCard' };
  // On X11 the user also moves between workspaces (openbox has four).
  if (LINUX && w >= 88 && w < 90) return { kind: 'workspace', n: r.int(0, 1) };
  if (w < 90) return { kind: 'time', ms: r.pick([200, 500, MINUTE_MS, 2 * MINUTE_MS + 100, 3 * MINUTE_MS]) };
  if (w < 92) return { kind: 'kill', afterMs: r.int(0, 400), during: r.pick(CALLS).slice(0, 2) };
  return { kind: 'secondLaunch' };
}

export function makeWalk(seed, steps) {
  const r = rng(seed);
  const actions = [];
  for (let n = 0; n < steps; n++) actions.push(makeAction(r, n));
  return actions;
}

export function describe(a) {
  switch (a.kind) {
    case 'call': return `${a.method}(${a.args.map((x) => JSON.stringify(x)).join(', ')})`;
    case 'select': return `${a.viaPicker ? 'pick, ' : ''}${a.cancel ? 'cancel' : `SelectWindows ${JSON.stringify(a.ids)}`}`;
    case 'open': case 'move': return `${a.kind} ${a.title} ${a.x},${a.y} ${a.w}x${a.h}`;
    case 'topmost': return `topmost ${a.title} ${a.on}`;
    case 'hang': return `helpers hang ${a.ms} ms`;
    case 'drag': return `drag the card ${a.dx},${a.dy}`;
    case 'time': return `time ${a.ms} ms`;
    case 'workspace': return `to workspace ${a.n}`;
    case 'kill': return `kill after ${a.afterMs} ms during ${a.during[0]}, start again`;
    default: return a.title ? `${a.kind} ${a.title}` : a.kind;
  }
}

// --- one run of a list of actions ---------------------------------------------

export class Walker {
  constructor(d, { log = () => {} } = {}) {
    this.d = d;
    this.log = log;
    this.checks = 0;
    this.tornChecks = 0;
    this.steps = 0;
  }

  // Runs the actions; answers null, or {step, violations} at the first failure.
  async run(actions) {
    const d = this.d;
    d.resetFiles();
    mkdirSync(d.stateDir, { recursive: true });
    writeFileSync(path.join(d.stateDir, 'duskpane-history.json'), JSON.stringify({
      days: PAST_DAYS.map(([back, min]) => ({ day: localDay(back), focusMs: min * 60000, intervals: 1 })),
    }));
    await this.#setToast(1);
    this.helpers = new Map(); // title → hwnd
    this.closed = [];
    this.topmostByUs = new Set();
    this.kills = 0;
    this.settings = false;
    this.tool = d.soakWindows ? d.soakWindows() : new CommandTool(path.join(d.toolsDir, 'dp_soakwin.exe'), d.env);
    d.helpers = [...(d.helpers || []), this.tool];
    try {
      try {
        await this.#start();
      } catch (err) {
        return { step: 0, violations: [`the program did not start: ${err.message.split('\n')[0]}`] };
      }
      for (let i = 0; i < actions.length; i++) {
        const a = actions[i];
        let early;
        try {
          early = await this.#act(a);
        } catch (err) {
          early = [`${describe(a)} failed: ${err.message.split('\n')[0]}`];
        }
        this.steps++;
        const violations = early.length ? early : await this.#settle();
        if (violations.length) return { step: i, violations };
      }
      const end = await this.#quit();
      if (end.length) return { step: actions.length, violations: end };
      return null;
    } finally {
      if (this.host?.running) await this.host.killNow();
      await this.tool.close().catch(() => this.tool.kill());
    }
  }

  async #start() {
    this.host = this.d.launchRaw();
    this.answers = new Map(); // id → how many answers
    this.faults = [];
    const host = this.host;
    host.on('noise', (line) => this.faults.push(`a line that is not JSON: ${line.slice(0, 200)}`));
    host.on('message', (m) => {
      if (m.id !== undefined && !m.window) this.answers.set(m.id, (this.answers.get(m.id) || 0) + 1);
      if (m.event === 'state') this.#stateShape(m.data, 'the state event');
    });
    await host.waitForWindow((w) => w.visible, 60000);
    this.settings = false;
  }

  #stateShape(s, what) {
    if (!s || typeof s !== 'object' || JSON.stringify(Object.keys(s)) !== JSON.stringify(STATE_KEYS)) {
      this.faults.push(`${what} does not carry the State's keys in order: ${JSON.stringify(s)}`);
    }
  }

  // A call with its answer checked: exactly one, in time, of the right kind.
  async #call(method, args, valid) {
    const host = this.host;
    const id = host.nextId;
    let a;
    try {
      a = await Promise.race([host.callRaw(method, args), sleep(CALL_MS).then(() => 'timeout')]);
    } catch (err) {
      return [`${method} got no answer: ${err.message}`];
    }
    if (a === 'timeout') return [`${method} got no answer within ${CALL_MS} ms (${await this.#lateness(id)})`];
    const out = [];
    if (valid !== undefined && ('error' in a) === valid) {
      out.push(`${method}(${JSON.stringify(args)}) was ${valid ? `refused: ${a.error}` : 'accepted'}`);
    }
    if (!('error' in a) && method !== 'PickWindow' && method !== 'Quit') this.#stateShape(a.result, `the answer to ${method}`);
    if ('error' in a && typeof a.error !== 'string') out.push(`${method} was refused without a message`);
    this.lastAnswer = a;
    this.lastCallId = id;
    return out;
  }

  async #helper(cmd) {
    try {
      return await this.tool.ask(cmd, 30000);
    } catch {
      return null;
    }
  }

  async #setToast(v) {
    await this.d.probe.ask({ cmd: 'regset', ...TOAST, data: v });
  }

  async #act(a) {
    switch (a.kind) {
      case 'call': {
        const before = a.valid ? null : await this.#snapshot();
        const out = await this.#call(a.method, a.args, a.valid);
        if (a.method === 'SetSettingsOpen' && !('error' in this.lastAnswer) && !this.lastAnswer.result.picking) {
          this.settings = a.args[0];
        }
        if (!a.valid && !out.length) {
          // A refused call changes nothing.
          const after = await this.#snapshot();
          if (JSON.stringify(after) !== JSON.stringify(before)) {
            out.push(`refused ${a.method} changed things: ${JSON.stringify(before)} → ${JSON.stringify(after)}`);
          }
        }
        return out;
      }
      case 'select': {
        if (a.viaPicker) {
          const out = await this.#call('PickWindow', [], true);
          if (out.length) return out;
          if (a.cancel) return this.#call('CancelPick', [], true);
        }
        const ids = a.ids.map((x) => x.win ? this.helpers.get(x.win) ?? '0' : x.closed !== undefined
          ? this.closed[x.closed % Math.max(1, this.closed.length)] ?? '1' : x.junk);
        return this.#call('SelectWindows', [ids], true);
      }
      case 'open': {
        if (this.helpers.has(a.title)) return [];
        const r = await this.#helper({ cmd: 'open', title: a.title, x: a.x, y: a.y, w: a.w, h: a.h });
        if (r?.hwnd) this.helpers.set(a.title, r.hwnd);
        return [];
      }
      case 'move': case 'minimise': case 'restore':
        if (this.helpers.has(a.title)) await this.#helper({ cmd: a.kind, title: a.title, x: a.x, y: a.y, w: a.w, h: a.h });
        return [];
      case 'close': {
        const h = this.helpers.get(a.title);
        if (!h) return [];
        await this.#helper({ cmd: 'close', title: a.title });
        this.helpers.delete(a.title);
        this.topmostByUs.delete(h);
        this.closed.push(h);
        return [];
      }
      case 'topmost': {
        const h = this.helpers.get(a.title);
        if (!h) return [];
        // Marked before the change, so a check in between does not blame the program.
        if (a.on) this.topmostByUs.add(h);
        await this.#helper({ cmd: 'topmost', title: a.title, on: a.on });
        if (!a.on) this.topmostByUs.delete(h);
        return [];
      }
      case 'hang':
        await this.#helper({ cmd: 'hang', ms: a.ms });
        return [];
      case 'drag': {
        // Only a free card is dragged (a docked one stays in its corner), and
        // never off the screen.
        const s = await this.#state();
        const p = this.host.place;
        if (!s || s.phase !== 'idle' || s.picking || p.iconic) return [];
        const x = p.x + a.dx, y = p.y + a.dy;
        if (x < 0 || y < 0 || x + p.w > 1800 || y + p.h > 1000) return [];
        this.host.drag(a.dx, a.dy);
        await this.host.waitForWindow((w) => w.x === x && w.y === y, 5000).catch(() => {});
        return [];
      }
      case 'minimiseCard':
        if (this.host.place?.hwnd) await this.#helper({ cmd: 'minimise', hwnd: this.host.place.hwnd });
        return [];
      case 'restoreCard':
        if (this.host.place?.hwnd) await this.#helper({ cmd: 'restore', hwnd: this.host.place.hwnd });
        return [];
      case 'time':
        await sleep(a.ms);
        return [];
      case 'workspace':
        await this.d.probe.ask({ cmd: 'desktop', set: a.n });
        return [];
      case 'kill': {
        if (this.kills >= MAX_KILLS) return [];
        this.kills++;
        this.host.callRaw(a.during[0], a.during[1]).catch(() => {});
        await sleep(a.afterMs);
        await this.host.killNow();
        // Kept windows the killed program had raised stay on top: a program
        // that is gone cannot put them back. The next start lowers them, from
        // the record the dead one wrote before it raised them.
        const find = async () =>
          (await this.d.probe.ask({ cmd: 'find', class: 'DpSoakWindow' }).catch(() => ({ windows: [] }))).windows;
        const left = (await find()).filter((w) => w.topmost && !this.topmostByUs.has(w.hwnd)).map((w) => w.hwnd);
        await this.#start();
        const stillAbove = async () => (await find()).filter((w) => w.topmost && left.includes(w.hwnd));
        const end = Date.now() + SETTLE_MS;
        while ((await stillAbove()).length && Date.now() < end) await sleep(100);
        return (await stillAbove()).map((w) => `${w.title} is still above after a kill and a new start`);
      }
      case 'secondLaunch': {
        const second = this.d.launchRaw();
        const r = await Promise.race([second.exited, sleep(30000).then(() => null)]);
        if (!r) {
          await second.killNow();
          return ['a second launch did not end'];
        }
        const out = r.code === 0 ? [] : [`a second launch ended with ${r.code}`];
        const shown = await this.host.waitForWindow((w) => w.visible && !w.iconic, SETTLE_MS).catch(() => null);
        if (!shown) out.push('a second launch did not bring the card back');
        return out;
      }
      default:
        return [`unknown action ${a.kind}`];
    }
  }

  async #state() {
    try {
      this.lastStateId = this.host.nextId;
      const a = await Promise.race([this.host.callRaw('GetState', []), sleep(CALL_MS).then(() => null)]);
      return a && !('error' in a) ? a.result : null;
    } catch {
      return null;
    }
  }

  // A call without an answer in time: whether one comes later (the program
  // was stalled) or not at all (it is stuck), and what it was doing.
  async #lateness(id) {
    const start = Date.now();
    const wait = (this.lateWaitMs ??= 30000);
    let nudged = null;
    while (Date.now() - start < wait && this.host.running && this.host.pending.has(id)) {
      await sleep(100);
      // Half way: an empty line on the program's input. An answer that comes
      // right after it says the call sat unread in the pipe.
      if (nudged === null && Date.now() - start > wait / 2) {
        nudged = Date.now();
        this.host.child.stdin.write('\n');
      }
    }
    if (nudged !== null && !this.host.pending.has(id)) return `answered ${Date.now() - nudged} ms after an empty line nudged the program's input; ${this.#diagnosis()}`;
    const stuck = this.host.pending.has(id);
    const late = stuck ? `still none ${wait} ms later` : `answered ${Date.now() - start + CALL_MS} ms after the call`;
    if (stuck && this.host.running && this.d.stacks && !this.stacksTaken) {
      this.stacksTaken = true;
      const file = await this.d.stacks('duskpane-pipe').catch((err) => `none: ${err.message}`);
      return `${late}; the program's threads: ${file}; ${this.#diagnosis()}`;
    }
    // Later waits are short: one diagnosis is enough.
    this.lateWaitMs = 2000;
    return `${late}; ${this.#diagnosis()}`;
  }

  // Why the program may not have answered: its life, its error output, its log.
  #diagnosis() {
    const host = this.host;
    const f = path.join(this.d.stateDir, 'duskpane.log');
    const log = existsSync(f) ? readFileSync(f, 'utf8').trim().split('\n').slice(process.env.DP_PIPE_TRACE ? -20 : -8).join(' | ') : '';
    return `program ${host.running ? 'running' : `ended ${JSON.stringify(host.child.exitCode ?? host.child.signalCode)}`}, ` +
      `${host.pending.size} calls waiting, stderr: ${host.stderr.trim().slice(-300)}, log: ${log}` +
      (this.faults.length ? `, faults: ${this.faults.join(' / ').slice(0, 600)}` : '') +
      `, last answers: ${[...this.answers.keys()].slice(-4).join(' ')}`;
  }

  // What a refused call must leave alone.
  // What a refused call could wrongly change: the settings. (The native walk
  // and the dispatcher's fuzz target hold refused calls to the whole state.)
  // The desktop (the overlay, kept windows, the card's place and size, banner
  // muting) and the clock go on by themselves meanwhile, also from actions
  // whose effects are still on their way.
  async #snapshot() {
    const pick = (o, keys) => (o ? Object.fromEntries(keys.filter((k) => k in o).map((k) => [k, o[k]])) : o);
    const settings = ['workMin', 'breakMin', 'autoFocus', 'liftOnBreak', 'muteToasts', 'sound', 'soundVolume',
      'hotkeyStartPause', 'hotkeyDim', 'dimStrength'];
    const s = await this.#state();
    if (!s) throw new Error(`GetState got no answer (${await this.#lateness(this.lastStateId)})`);
    let prefs = null;
    try {
      prefs = JSON.parse(this.#prefsText());
    } catch {
      prefs = this.#prefsText();
    }
    return {
      state: pick(s, settings),
      prefs: typeof prefs === 'object' ? pick(prefs, settings) : prefs,
    };
  }

  #prefsText() {
    const f = path.join(this.d.configDir, 'duskpane-prefs.json');
    return existsSync(f) ? readFileSync(f, 'utf8') : null;
  }

  // Polls the invariants until they hold or the bound runs out. A check reads
  // the program's state and then the desktop, one after the other; when the
  // state has moved on by the end (a phase ended, the overlay came or went),
  // the two readings belong to different moments and the check counts neither
  // way. At the bound, the last check that held still answers.
  async #settle() {
    const end = Date.now() + SETTLE_MS;
    let v;
    let still = null;
    for (;;) {
      v = await this.#invariants();
      if (!this.torn) {
        still = v;
        if (!v.length) break;
      } else {
        this.tornChecks++;
      }
      if (Date.now() > end) break;
      await sleep(150);
    }
    this.checks += this.evaluated;
    if (this.torn && still) return still;
    if (this.torn && v.length) return [`the state never held still for a check (last: ${this.torn})`, ...v];
    return v;
  }

  async #invariants() {
    const d = this.d;
    const out = [...this.faults];
    let n = 0;
    const check = (ok, msg) => {
      n++;
      if (!ok) out.push(msg);
    };
    this.torn = null;
    if (!this.host.running) return ['the program is not running'];
    const s = await this.#state();
    if (!s) return [`GetState got no answer (${await this.#lateness(this.lastStateId)})`];

    // Answers: one per call, none left waiting.
    for (const [id, count] of this.answers) check(count === 1, `call ${id} got ${count} answers`);
    check(this.host.pending.size === 0, `${this.host.pending.size} calls are still waiting`);

    const overlayWin = (await d.probe.ask({ cmd: 'find', class: 'DuskPaneSmoke' })).windows[0] ?? null;
    const overlayShown = !!overlayWin && overlayWin.visible;

    // The kept windows that still exist, by their titles (the helpers' are unique).
    const z = (await d.probe.ask({ cmd: 'zorder' })).windows;
    const all = (await d.probe.ask({ cmd: 'find', class: 'DpSoakWindow' })).windows;
    const liveKept = all.filter((w) => s.targetTitles.includes(w.title));
    if (s.smokeOn) check(liveKept.length > 0, `smokeOn with no live kept window (kept: ${JSON.stringify(s.targetTitles)})`);
    // On X11 the overlay lies over every workspace: on one where no kept
    // window is, it is taken away (dimming on all the same), and the card is
    // on every workspace.
    let away = false;
    if (LINUX) {
      const desk = (await d.probe.ask({ cmd: 'desktop' })).current;
      const here = (w) => w.desktop === desk || w.desktop === STICKY || w.desktop === -1;
      away = s.smokeOn && liveKept.length > 0 && !liveKept.some(here);
      const cardDesk = (await d.probe.ask({ cmd: 'find', hwnd: this.host.place.hwnd })).windows[0]?.desktop;
      check(cardDesk === undefined || cardDesk === STICKY, `the card is on workspace ${cardDesk}, not on all of them`);
    }
    check(overlayShown === (s.smokeOn && !away),
      `overlay ${overlayShown ? 'shown' : 'hidden'} with smokeOn ${s.smokeOn}${away ? ' and no kept window on this workspace' : ''}`);

    // Holes exactly over the live kept windows (inset) and the card.
    const card = this.host.place;
    const cardWin = (await d.probe.ask({ cmd: 'find', hwnd: card.hwnd })).windows[0];
    if (s.smokeOn && overlayShown && cardWin) {
      // A minimised kept window has no hole: on Windows it lies off the desktop,
      // on X11 its frame keeps its last place while unmapped.
      const holes = liveKept.filter((w) => w.visible && !w.iconic).map((w) => [w.rect[0] + HOLE_INSET,
        w.rect[1] + HOLE_INSET, w.rect[2] - HOLE_INSET, w.rect[3] - HOLE_INSET]);
      // A minimised card has no hole (on X11 its window keeps its last place while unmapped).
      if (cardWin.visible && !cardWin.iconic) holes.push(cardWin.rect);
      const inHole = (p) => holes.some((h) => p[0] >= h[0] && p[1] >= h[1] && p[0] < h[2] && p[1] < h[3]);
      const points = [];
      for (const h of holes) {
        if (h[0] >= h[2] || h[1] >= h[3]) continue;
        points.push([Math.floor((h[0] + h[2]) / 2), Math.floor((h[1] + h[3]) / 2)], [h[0], h[1]], [h[2] - 1, h[3] - 1],
          [h[0] - 1, h[1]], [h[2], h[3] - 1]);
      }
      for (let x = 37; x < DESK[2]; x += 211) for (let y = 29; y < DESK[3]; y += 173) points.push([x, y]);
      const on = points.filter((p) => p[0] >= DESK[0] && p[1] >= DESK[1] && p[0] < DESK[2] && p[1] < DESK[3]);
      const r = await d.probe.ask({ cmd: 'region', hwnd: overlayWin.hwnd, points: on });
      const wrong = on.filter((p, i) => r.inside[i] === inHole(p));
      check(wrong.length === 0, `the overlay's region is wrong at ${JSON.stringify(wrong.slice(0, 6))} (holes ${JSON.stringify(holes)})`);
    }

    // Banners: muted exactly while dimmed with muting on, else as before the walk.
    const t = await d.probe.ask({ cmd: 'regget', ...TOAST });
    const toast = t.exists ? t.data : null;
    const wantMuted = s.smokeOn && s.muteToasts;
    check(toast === (wantMuted ? 0 : 1), `ToastEnabled ${toast} with smokeOn ${s.smokeOn}, muteToasts ${s.muteToasts}`);

    // No helper window is topmost unless the walk made it so, or it is kept while dimmed.
    for (const w of all) {
      if (!w.topmost || this.topmostByUs.has(w.hwnd)) continue;
      check(s.smokeOn && s.targetTitles.includes(w.title), `${w.title} is topmost (smokeOn ${s.smokeOn})`);
    }
    // After Stop (nothing dimmed), no kept window sits above the card.
    if (!s.smokeOn && cardWin) {
      const ci = z.findIndex((w) => w.hwnd === card.hwnd);
      for (const w of liveKept) {
        const wi = z.findIndex((x) => x.hwnd === w.hwnd);
        if (wi >= 0 && ci >= 0 && !this.topmostByUs.has(w.hwnd)) check(wi > ci, `${w.title} is above the card with nothing dimmed`);
      }
    }

    // The card: on screen, within its bounds, docked exactly while the timer runs
    // (outside the picker and settings views).
    if (cardWin && !cardWin.iconic) {
      const [x, y, x2, y2] = cardWin.rect;
      const [w, h] = [x2 - x, y2 - y];
      check(x >= DESK[0] - ONSCREEN_MARGIN && y >= DESK[1] - ONSCREEN_MARGIN && x <= DESK[2] - ONSCREEN_MARGIN &&
        y <= DESK[3] - ONSCREEN_MARGIN, `the card is off screen at ${x},${y}`);
      check(w >= CARD_MIN[0] && w <= CARD_MAX[0] && h >= CARD_MIN[1] && h <= CARD_MAX[1], `the card is ${w}x${h}`);
      check(s.windowW === w && s.windowH === h, `the state says ${s.windowW}x${s.windowH}, the card is ${w}x${h}`);
      if (!s.picking && !this.settings) {
        const work = (await d.probe.ask({ cmd: 'workarea', hwnd: card.hwnd })).work;
        const docked = x2 === work[2] - DOCK_MARGIN && y2 === work[3] - DOCK_MARGIN;
        check(docked === (s.phase !== 'idle'), `the card is ${docked ? '' : 'not '}docked in phase ${s.phase} (${cardWin.rect})`);
      }
    }

    // The daily goal: off or 30 to 480 minutes, and the streak the days
    // before today and today itself make (today's focus may just have
    // reached the goal between the two reads of one State).
    check(s.goalMin === 0 || (s.goalMin >= 30 && s.goalMin <= 480), `the goal is ${s.goalMin} minutes`);
    const streak = streakFromWeek(s);
    const justMet = s.goalMin > 0 && s.goalMin * 60 - s.todayFocusSec <= 2 && streak !== null && s.goalStreak === streak + 1;
    check(Number.isInteger(s.goalStreak) && (streak === null ? s.goalStreak >= 6 : s.goalStreak === streak || justMet),
      `a streak of ${s.goalStreak} with a goal of ${s.goalMin} minutes over the week ${JSON.stringify(s.week)}`);

    // Away from the desk: running work has nobody away, a waiting interval
    // says why in words the page knows, and the idle setting is off or 3 to 30.
    check(['', 'locked', 'idle'].includes(s.away), `an away reason the page does not know: ${s.away}`);
    check(!(s.running && s.away !== ''), `running, yet the card says the user is away (${s.away})`);
    check(Number.isInteger(s.awaySec) && s.awaySec >= 0 && (!s.awayBack || s.away === 'idle'),
      `an away span that cannot be: ${s.awaySec} s, back ${s.awayBack}, ${s.away}`);
    check(s.idleMin === 0 || (s.idleMin >= 3 && s.idleMin <= 30), `the idle setting is ${s.idleMin} minutes`);

    // The shortcuts' combinations: one each, in the written form, never the
    // same for both, and never one without Ctrl, Alt or the Windows/Super key.
    const combo = /^(Ctrl\+)?(Alt\+)?(Shift\+)?((Win|Super)\+)?([A-Z0-9]|F[0-9]{1,2}|Space|PageUp|PageDown|End|Home|Left|Up|Right|Down|Insert|Delete)$/;
    for (const k of ['hotkeyStartPauseKeys', 'hotkeyDimKeys']) {
      check(combo.test(s[k]) && /^(Ctrl|Alt|Win|Super)\+|\+(Win|Super)\+/.test(s[k]), `${k} is ${JSON.stringify(s[k])}`);
    }
    check(s.hotkeyStartPauseKeys !== s.hotkeyDimKeys, `both shortcuts are ${s.hotkeyDimKeys}`);

    // The preferences file parses, holds clamped values and agrees with the state.
    const text = this.#prefsText();
    if (text !== null) {
      let p = null;
      try {
        p = JSON.parse(text);
      } catch {}
      check(p !== null, `the preferences file does not parse: ${text}`);
      if (p) {
        check(p.workMin >= 1 && p.workMin <= 180 && p.breakMin >= 1 && p.breakMin <= 60 && p.soundVolume >= 0 &&
          p.soundVolume <= 1 && SOUNDS.includes(p.sound) && p.cardW >= 260 && p.cardW <= 700 && p.cardH >= 150 &&
          p.cardH <= 700, `the preferences file holds a value outside its clamps: ${text}`);
        // A stored volume of 0 reads back as the default 0.5 (the file's own rule);
        // the file keeps its 0 until the next save.
        const volumeRule = p.soundVolume === 0 && s.soundVolume === 0.5;
        const same = ['workMin', 'breakMin', 'autoFocus', 'liftOnBreak', 'muteToasts', 'sound', 'soundVolume', 'goalMin',
          'startInTray', 'pauseOnLock', 'idleMin', 'hotkeyStartPauseKeys', 'hotkeyDimKeys']
          .filter((k) => p[k] !== s[k] && !(k === 'soundVolume' && volumeRule));
        check(same.length === 0, `the preferences file disagrees with the state on ${same}: ${text}`);
      }
    }
    const logFile = path.join(d.stateDir, 'duskpane.log');
    const log = existsSync(logFile) ? readFileSync(logFile, 'utf8') : '';
    check(!/panic/.test(log), `the log has a panic line: ${log.split('\n').find((l) => /panic/.test(l))}`);
    this.evaluated = n;
    // Whether the state held still while the desktop was read.
    const after = await this.#state();
    const moved = after ? STILL_KEYS.filter((k) => JSON.stringify(after[k]) !== JSON.stringify(s[k])) : ['GetState'];
    this.torn = moved.length ? moved.join(', ') : null;
    return out;
  }

  // Quit ends with 0, the overlay gone, banners given back, the file saved.
  async #quit() {
    const s = await this.#state();
    this.host.endInput();
    const r = await Promise.race([this.host.exited, sleep(30000).then(() => null)]);
    const out = [];
    if (!r) return ['Quit did not end the program'];
    if (r.code !== 0) out.push(`Quit ended with ${r.code}`);
    const o = (await this.d.probe.ask({ cmd: 'find', class: 'DuskPaneSmoke' })).windows[0];
    if (o?.visible) out.push('the overlay outlived the program');
    const t = await this.d.probe.ask({ cmd: 'regget', ...TOAST });
    if (!t.exists || t.data !== 1) out.push(`ToastEnabled is ${t.data} after Quit`);
    let p = null;
    try {
      p = JSON.parse(this.#prefsText());
    } catch {}
    if (!p) out.push('no readable preferences file after Quit');
    else if (bannerHeld(this.d)) out.push('the banner hold is still recorded after Quit');
    else if (readHold(this.d).raised.length) out.push('raised windows are still recorded after Quit');
    else if (s && (p.workMin !== s.workMin || p.sound !== s.sound)) out.push('the file lost settings at Quit');
    return out;
  }
}

// Shrinking keeps a shorter walk only when it fails the same way (the same
// invariant), not merely somehow.
function sameFault(a, b) {
  const kind = (v) => v.replace(/[-\d.,[\]{}"]+/g, '#').slice(0, 40);
  const kinds = new Set(b.map(kind));
  return a.some((v) => kinds.has(kind(v)));
}

// A walk from a seed; on failure the shortest trace found that still fails.
export async function soak({ seed, steps, shrinkBudgetMs = 600000, log = console.log }) {
  const d = await Desktop.start();
  d.exeArgs = ['--minute-ms', String(MINUTE_MS)];
  const started = Date.now();
  let walked = 0;
  let checks = 0;
  try {
    const actions = makeWalk(seed, steps);
    const w = new Walker(d, { log });
    const fail = await w.run(actions);
    walked += w.steps;
    checks += w.checks;
    const minutes = (Date.now() - started) / 60000;
    const result = { seed, steps: walked, checks, tornChecks: w.tornChecks, stepsPerMinute: Math.round(walked / minutes), failure: null };
    if (!fail) return result;
    // Shrink: drop chunks of actions while the walk still fails.
    let trace = actions.slice(0, fail.step + 1);
    let last = fail;
    const deadline = Date.now() + shrinkBudgetMs;
    for (let chunk = Math.ceil(trace.length / 2); chunk >= 1 && Date.now() < deadline; chunk = Math.floor(chunk / 2)) {
      for (let at = trace.length - chunk; at >= 0 && Date.now() < deadline; at -= chunk) {
        const candidate = [...trace.slice(0, at), ...trace.slice(at + chunk)];
        if (!candidate.length) continue;
        const w2 = new Walker(d, { log });
        const f2 = await w2.run(candidate).catch((e) => ({ step: candidate.length - 1, violations: [String(e)] }));
        if (f2 && sameFault(f2.violations, fail.violations)) {
          trace = candidate.slice(0, f2.step + 1);
          last = f2;
          log(`  shrunk to ${trace.length} actions`);
        }
      }
    }
    result.failure = { step: fail.step, violations: fail.violations, trace: trace.map(describe), lastViolations: last.violations };
    return result;
  } finally {
    await d.stop();
  }
}
