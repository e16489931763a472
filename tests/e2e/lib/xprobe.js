// The X display read back for the Linux runs, answering the subset of the
// Windows probe's questions (tests/tools/dp_probe.cpp) that the Linux suites
// ask: find (by hwnd or title), workarea, minimise. A window's "hwnd" is its
// X window id in decimal, as duskpane-pipe reports it.
import { run } from './processes.js';

async function tool(env, cmd, args) {
  const r = await run(cmd, args, { env });
  if (r.code !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr.trim() || `exit ${r.code}`}`);
  return r.stdout;
}

function fields(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const i = line.indexOf(':');
    if (i > 0) out[line.slice(0, i).trim()] = line.slice(i + 1).trim();
  }
  return out;
}

export class XProbe {
  constructor(env) {
    this.env = env;
    this.running = false; // nothing to close: every question is a short command
  }

  async window(id) {
    const hwnd = String(Number(id));
    const info = fields(await tool(this.env, 'xwininfo', ['-id', hwnd]));
    const x = Number(info['Absolute upper-left X']);
    const y = Number(info['Absolute upper-left Y']);
    const w = Number(info.Width);
    const h = Number(info.Height);
    const props = await tool(this.env, 'xprop', ['-id', hwnd, '_NET_WM_NAME', 'WM_NAME', '_NET_WM_STATE']);
    const name = /^(?:_NET_WM_NAME|WM_NAME)\([^)]*\) = "(.*)"$/m.exec(props);
    const state = /^_NET_WM_STATE\(ATOM\) = (.*)$/m.exec(props)?.[1] ?? '';
    return {
      hwnd,
      title: name ? name[1] : '',
      rect: [x, y, x + w, y + h],
      visible: info['Map State'] === 'IsViewable',
      topmost: state.includes('_NET_WM_STATE_ABOVE'),
      iconic: state.includes('_NET_WM_STATE_HIDDEN'),
    };
  }

  async ask(q) {
    switch (q.cmd) {
      case 'find': {
        if (q.hwnd !== undefined) return { windows: [await this.window(q.hwnd)] };
        if (q.title !== undefined) {
          const r = await run('xdotool', ['search', '--name', `^${q.title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`], { env: this.env });
          const ids = r.stdout.split('\n').filter(Boolean);
          const wins = [];
          for (const id of ids) wins.push(await this.window(id).catch(() => null));
          return { windows: wins.filter((w) => w && w.title === q.title) };
        }
        throw new Error('find: the X probe looks windows up by hwnd or title only');
      }
      case 'workarea': {
        const out = await tool(this.env, 'xprop', ['-root', '_NET_WORKAREA']);
        const [x, y, w, h] = out.split('=')[1].split(',').map((v) => Number(v.trim()));
        return { work: [x, y, x + w, y + h] };
      }
      case 'minimise':
        await tool(this.env, 'xdotool', ['windowminimize', String(Number(q.hwnd))]);
        return {};
      default:
        throw new Error(`the X probe has no "${q.cmd}" (Windows only)`);
    }
  }
}
