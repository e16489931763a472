// duskpane-pipe.exe under Wine: page calls and asset requests out, answers,
// events and the card window's place back.
import { LineProcess } from './lines.js';

export class PipeHost extends LineProcess {
  constructor(exe, env, args = []) {
    super(exe, args, env);
    this.nextId = 1;
    this.pending = new Map();
    this.place = null; // the native card window: {hwnd, x, y, w, h, visible, iconic}
    this.startedAt = Date.now();
    this.on('message', (m) => this.#onMessage(m));
    this.exited.then(() => {
      for (const p of this.pending.values()) p.reject(new Error('the program ended'));
      this.pending.clear();
    });
  }

  #onMessage(m) {
    if (m.window) {
      this.firstPlace ??= m.window;
      this.place = m.window;
      this.emit('window', m.window);
    } else if (typeof m.event === 'string') {
      this.emit('event', m.event, m.data);
    } else if (m.id !== undefined && this.pending.has(m.id)) {
      const p = this.pending.get(m.id);
      this.pending.delete(m.id);
      p.resolve(m);
    }
  }

  #request(msg) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      if (!this.running) return reject(new Error('the program is not running'));
      this.pending.set(id, { resolve, reject });
      this.send({ ...msg, id });
    });
  }

  // The raw answer: {id, result} or {id, error}.
  callRaw(method, args = []) {
    return this.#request({ method, args });
  }

  async call(method, ...args) {
    const a = await this.callRaw(method, args);
    if ('error' in a) throw new Error(a.error);
    return a.result;
  }

  // {mime, body: Buffer} or null when the program has no such file.
  async asset(path) {
    const a = await this.#request({ asset: path });
    if ('error' in a) return null;
    return { mime: a.mime, body: Buffer.from(a.base64, 'base64') };
  }

  drag(dx, dy) {
    this.send({ drag: [dx, dy] });
  }

  waitForWindow(pred = () => true, timeoutMs = 60000) {
    if (this.place && pred(this.place)) return Promise.resolve(this.place);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.off('window', onWin);
        reject(new Error(`card window never matched; last ${JSON.stringify(this.place)}\n${this.stderr}`));
      }, timeoutMs);
      const onWin = (w) => {
        if (!pred(w)) return;
        clearTimeout(timer);
        this.off('window', onWin);
        resolve(w);
      };
      this.on('window', onWin);
      this.exited.then(() => {
        clearTimeout(timer);
        reject(new Error(`the program ended before its window showed\n${this.stderr}`));
      });
    });
  }
}
