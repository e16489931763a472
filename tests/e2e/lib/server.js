// Serves the program's embedded page to the browser at 127.0.0.1 and relays
// the page's runtime (window.duskpane) to the pipe host. A random token is
// required on every request: given once in the address, then carried by a
// same-site cookie.
import { createServer } from 'node:http';
import { randomBytes, timingSafeEqual } from 'node:crypto';

const MAX_BODY = 1 << 20;

// Runs in the page before its own script: the host runtime. Answers and
// events arrive as JSON data and are only ever parsed, never run.
function runtime() {
  const listeners = new Map();
  const post = (path, body) =>
    fetch(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  const call = (method, ...args) =>
    post('/call', { method, args })
      .then((r) => r.json())
      .then((a) => {
        if (a && 'error' in a) throw new Error(a.error);
        return a ? a.result : undefined;
      });
  const on = (event, fn) => {
    if (typeof fn !== 'function') return;
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(fn);
  };
  const events = new EventSource('/events');
  events.onmessage = (m) => {
    let msg;
    try {
      msg = JSON.parse(m.data);
    } catch {
      return;
    }
    for (const fn of listeners.get(msg.event) || []) {
      try {
        fn(msg.data);
      } catch (err) {
        console.error(err);
      }
    }
  };
  // The drag region: a primary press on an element whose --duskpane-drag
  // computes to "drag" moves the card window with the pointer.
  document.addEventListener(
    'pointerdown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (getComputedStyle(e.target).getPropertyValue('--duskpane-drag').trim() !== 'drag') return;
      let lx = e.screenX;
      let ly = e.screenY;
      const move = (m) => {
        const dx = m.screenX - lx;
        const dy = m.screenY - ly;
        lx = m.screenX;
        ly = m.screenY;
        if (dx || dy) post('/drag', [dx, dy]).catch(() => {});
      };
      const up = () => {
        removeEventListener('pointermove', move, true);
        removeEventListener('pointerup', up, true);
      };
      addEventListener('pointermove', move, true);
      addEventListener('pointerup', up, true);
    },
    true,
  );
  Object.defineProperty(window, 'duskpane', { value: Object.freeze({ call, on }), enumerable: true });
}

const RUNTIME_TAG = `<script>(${runtime.toString()})();</script>`;

export class PageServer {
  constructor(host) {
    this.host = host;
    this.token = randomBytes(24).toString('hex');
    this.cookieName = 'duskpane_token';
    this.clients = new Set();
    this.onEvent = (event, data) => {
      const line = `data: ${JSON.stringify({ event, data })}\n\n`;
      for (const res of this.clients) res.write(line);
    };
    host.on('event', this.onEvent);
    this.server = createServer((req, res) => this.#handle(req, res).catch(() => res.destroy()));
  }

  async listen() {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.origin = `http://127.0.0.1:${this.port}`;
    this.url = `${this.origin}/?token=${this.token}`;
    return this.url;
  }

  async close() {
    this.host.off('event', this.onEvent);
    for (const res of this.clients) res.end();
    this.clients.clear();
    this.server.closeAllConnections?.();
    await new Promise((r) => this.server.close(r));
  }

  #tokenOk(given) {
    if (typeof given !== 'string') return false;
    const a = Buffer.from(given);
    const b = Buffer.from(this.token);
    return a.length === b.length && timingSafeEqual(a, b);
  }

  #authorised(req, url) {
    // Another name for this address (a rebinding attack) is refused outright.
    if (req.headers.host !== `127.0.0.1:${this.port}`) return false;
    if (this.#tokenOk(url.searchParams.get('token') ?? undefined)) return true;
    const cookies = Object.fromEntries(
      (req.headers.cookie || '').split(';').map((c) => c.trim().split('=').map(decodeURIComponent)),
    );
    return this.#tokenOk(cookies[this.cookieName]);
  }

  async #handle(req, res) {
    const url = new URL(req.url, this.origin);
    if (!this.#authorised(req, url)) {
      res.writeHead(403, { 'content-type': 'text/plain' }).end('forbidden');
      return;
    }
    const headers = {
      'cache-control': 'no-store',
      'set-cookie': `${this.cookieName}=${this.token}; Path=/; HttpOnly; SameSite=Strict`,
    };
    if (req.method === 'POST' && (url.pathname === '/call' || url.pathname === '/drag')) {
      const body = await readBody(req);
      if (body === null) {
        res.writeHead(413, headers).end();
        return;
      }
      let msg;
      try {
        msg = JSON.parse(body);
      } catch {
        res.writeHead(400, headers).end();
        return;
      }
      if (url.pathname === '/drag') {
        if (Array.isArray(msg) && msg.length === 2) this.host.drag(Number(msg[0]), Number(msg[1]));
        res.writeHead(204, headers).end();
        return;
      }
      let answer;
      try {
        const a = await this.host.callRaw(String(msg.method), Array.isArray(msg.args) ? msg.args : []);
        answer = 'error' in a ? { error: a.error } : { result: a.result };
      } catch (err) {
        answer = { error: err.message };
      }
      res.writeHead(200, { ...headers, 'content-type': 'application/json' }).end(JSON.stringify(answer ?? null));
      return;
    }
    if (req.method === 'GET' && url.pathname === '/events') {
      res.writeHead(200, { ...headers, 'content-type': 'text/event-stream', connection: 'keep-alive' });
      res.write(': connected\n\n');
      this.clients.add(res);
      req.on('close', () => this.clients.delete(res));
      return;
    }
    if (req.method !== 'GET') {
      res.writeHead(405, headers).end();
      return;
    }
    let asset;
    try {
      asset = await this.host.asset(url.pathname);
    } catch {
      asset = null;
    }
    if (!asset) {
      res.writeHead(404, headers).end();
      return;
    }
    let body = asset.body;
    if (/^text\/html/.test(asset.mime)) {
      const html = body.toString('utf8');
      const at = html.search(/<head[^>]*>/i);
      const cut = at < 0 ? 0 : at + html.match(/<head[^>]*>/i)[0].length;
      body = Buffer.from(html.slice(0, cut) + RUNTIME_TAG + html.slice(cut));
    }
    res.writeHead(200, { ...headers, 'content-type': asset.mime }).end(body);
  }
}

function readBody(req) {
  return new Promise((resolve) => {
    let size = 0;
    const parts = [];
    req.on('data', (d) => {
      size += d.length;
      if (size > MAX_BODY) {
        resolve(null);
        req.destroy();
      } else parts.push(d);
    });
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', () => resolve(null));
  });
}
