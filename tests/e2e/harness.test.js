// The page server of the harness, against a stand-in for the pipe host: the
// token guard, the injected runtime and the relay of calls and events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { request } from 'node:http';
import { PageServer } from './lib/server.js';

class FakeHost extends EventEmitter {
  constructor() {
    super();
    this.calls = [];
  }
  async callRaw(method, args) {
    this.calls.push([method, args]);
    return method === 'Fail' ? { error: 'no such thing' } : { result: { method, args } };
  }
  async asset(path) {
    if (path === '/' || path === '/index.html') {
      return { mime: 'text/html; charset=utf-8', body: Buffer.from('<html><head><title>t</title></head><body></body></html>') };
    }
    return null;
  }
  drag() {}
}

let host;
let server;
before(async () => {
  host = new FakeHost();
  server = new PageServer(host);
  await server.listen();
});
after(() => server.close());

function get(path, headers = {}, method = 'GET', body) {
  return new Promise((resolve, reject) => {
    const req = request(`${server.origin}${path}`, { method, headers }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('every request needs the token, on this exact address', async () => {
  const cases = [
    ['/', {}, 403],
    ['/?token=wrong', {}, 403],
    [`/?token=${server.token}x`, {}, 403],
    ['/', { cookie: 'duskpane_token=nope' }, 403],
    [`/?token=${server.token}`, { host: `localhost:${server.port}` }, 403],
    [`/?token=${server.token}`, {}, 200],
    ['/', { cookie: `duskpane_token=${server.token}` }, 200],
    ['/missing.js', { cookie: `duskpane_token=${server.token}` }, 404],
  ];
  for (const [path, headers, status] of cases) {
    const r = await get(path, headers);
    assert.equal(r.status, status, `${path} ${JSON.stringify(headers)}`);
  }
  const r = await get(`/?token=${server.token}`);
  assert.match(r.headers['set-cookie'][0], /HttpOnly; SameSite=Strict/);
  // The runtime runs before anything of the page's own.
  assert.ok(r.body.indexOf('window, \'duskpane\'') < r.body.indexOf('<title>'));
});

test('calls are relayed with their arguments; failures come back as errors', async () => {
  const cookie = { cookie: `duskpane_token=${server.token}`, 'content-type': 'application/json' };
  const ok = await get('/call', cookie, 'POST', JSON.stringify({ method: 'SetCardSize', args: [420, 400] }));
  assert.deepEqual(JSON.parse(ok.body), { result: { method: 'SetCardSize', args: [420, 400] } });
  const bad = await get('/call', cookie, 'POST', JSON.stringify({ method: 'Fail', args: [] }));
  assert.deepEqual(JSON.parse(bad.body), { error: 'no such thing' });
  const refused = await get('/call', {}, 'POST', JSON.stringify({ method: 'Quit', args: [] }));
  assert.equal(refused.status, 403);
  assert.deepEqual(host.calls.map((c) => c[0]), ['SetCardSize', 'Fail']);
});

test('events reach the page as data', async () => {
  const got = new Promise((resolve, reject) => {
    const req = request(`${server.origin}/events`, { headers: { cookie: `duskpane_token=${server.token}` } }, (res) => {
      let data = '';
      res.on('data', (d) => {
        data += d;
        const m = /data: (.*)\n\n/.exec(data);
        if (m) {
          req.destroy();
          resolve(JSON.parse(m[1]));
        }
      });
    });
    req.on('error', reject);
    req.end();
  });
  await new Promise((r) => setTimeout(r, 200));
  host.emit('event', 'state', { targetTitles: ['<img src=x onerror=alert(1)>'] });
  assert.deepEqual(await got, { event: 'state', data: { targetTitles: ['<img src=x onerror=alert(1)>'] } });
});
