// Every process the harness starts is recorded here and ended by its id:
// never by name, never all at once.
import { spawn, execFile, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const started = new Set();
const abortSteps = [];

// Interrupted (Ctrl+C, a killed test run): end what was started, by id, at once.
function abort(signal) {
  for (const step of abortSteps) {
    try {
      step();
    } catch {}
  }
  for (const c of started) {
    try {
      process.kill(c.pid, 'SIGKILL');
    } catch {}
  }
  process.exit(signal === 'SIGINT' ? 130 : 143);
}

// A synchronous step to run when interrupted; the first call arms the handlers.
// Programs with handlers of their own (run.mjs) do not call it.
export function onAbort(step) {
  if (abortSteps.length === 0) {
    process.once('SIGINT', abort);
    process.once('SIGTERM', abort);
  }
  abortSteps.push(step);
}

export function track(child) {
  started.add(child);
  child.once('exit', () => started.delete(child));
  return child;
}

// Ends one child by its process id: a polite signal first, then SIGKILL.
export async function endProcess(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {}
  }, graceMs);
  await gone;
  clearTimeout(timer);
}

export async function endAll() {
  await Promise.all([...started].map((c) => endProcess(c)));
}

export function run(cmd, args, opts = {}) {
  return new Promise((resolve) => {
    execFile(cmd, args, { ...opts, maxBuffer: 16 << 20 }, (err, stdout, stderr) =>
      resolve({ code: err ? err.code ?? 1 : 0, stdout, stderr }),
    );
  });
}

// A private X display; the caller ends it with endProcess. DP_E2E_DISPLAY
// moves the first number tried, for runs side by side on one machine.
export async function startXvfb(base = Number(process.env.DP_E2E_DISPLAY) || 110) {
  let n = base;
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const xvfb = track(
    spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' }),
  );
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${n}`); i++) await sleep(100);
  if (!existsSync(`/tmp/.X11-unix/X${n}`)) throw new Error('Xvfb did not start');
  return { display: `:${n}`, process: xvfb };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export { spawn, spawnSync };
