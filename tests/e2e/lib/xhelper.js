// The Linux runs' stand-in for the Windows helper windows (dp_e2ewin.exe):
// each window is a real X client that nobody here wrote (xlogo) with the
// title and place asked for, started and ended by its process id. Answers the
// same "open", "move" and "close" the suites ask of the Windows helper.
import { spawn } from 'node:child_process';
import { track, endProcess, run } from './processes.js';
import { waitFor } from './desktop.js';

export class XHelperWindows {
  constructor(env) {
    this.env = env;
    this.open = new Map(); // title -> child
    this.running = true;
  }

  async ask(q) {
    switch (q.cmd) {
      case 'open': {
        const geometry = `${q.w ?? 300}x${q.h ?? 200}+${q.x ?? 100}+${q.y ?? 100}`;
        const child = track(spawn('xlogo', ['-title', q.title, '-geometry', geometry], { env: this.env, stdio: 'ignore' }));
        this.open.set(q.title, child);
        let hwnd = '';
        await waitFor(async () => {
          hwnd = await this.#find(q.title);
          return hwnd !== '';
        }, { what: `the X client "${q.title}"`, intervalMs: 50 });
        return { hwnd };
      }
      case 'move': {
        // The frame's place and size, as the Windows helper sets its window rectangle.
        const id = await this.#find(q.title);
        if (!id) throw new Error(`no X client "${q.title}"`);
        await run('xdotool', ['windowsize', id, String(q.w), String(q.h), 'windowmove', id, String(q.x), String(q.y)],
          { env: this.env });
        return {};
      }
      case 'close': {
        const child = this.open.get(q.title);
        this.open.delete(q.title);
        await endProcess(child);
        return {};
      }
      default:
        throw new Error(`the X helper has no "${q.cmd}"`);
    }
  }

  // The X window id of the client titled so, or ''. xlogo names its window
  // through WM_NAME; xdotool matches it as a pattern.
  async #find(title) {
    const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
    const r = await run('xdotool', ['search', '--name', pattern], { env: this.env });
    return r.stdout.split('\n').filter(Boolean)[0] ?? '';
  }

  async close() {
    for (const child of this.open.values()) await endProcess(child);
    this.open.clear();
    this.running = false;
  }

  async kill() {
    await this.close();
  }
}
