// A Wine prefix of the harness's own and the programs run in it.
import path from 'node:path';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { run } from './processes.js';

const REPO = fileURLToPath(new URL('../../../', import.meta.url));

export class WinePrefix {
  constructor(dir, display) {
    this.dir = dir;
    this.display = display;
  }

  get env() {
    return {
      ...process.env,
      WINEPREFIX: this.dir,
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
      DISPLAY: this.display,
    };
  }

  // Made once (wineboot takes a while) and reused by later runs.
  async ensure() {
    mkdirSync(path.dirname(this.dir), { recursive: true });
    const r = await run(path.join(REPO, 'cmake/wine-prefix.sh'), [this.dir], { env: this.env });
    if (r.code !== 0) throw new Error(`cannot make the Wine prefix ${this.dir}: ${r.stderr}`);
  }

  // C:\users\<user>\AppData\Local as a Linux path.
  localAppData() {
    const users = path.join(this.dir, 'drive_c/users');
    const user = readdirSync(users).find((u) => u !== 'Public' && existsSync(path.join(users, u, 'AppData')));
    return path.join(users, user ?? process.env.USER ?? 'root', 'AppData/Local');
  }

  // Ends this prefix's wineserver (and with it any process left in the prefix).
  async stop() {
    if (existsSync(path.join(this.dir, 'system.reg'))) await run('wineserver', ['-k'], { env: this.env });
  }
}
