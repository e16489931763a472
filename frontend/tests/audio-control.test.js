// The page's audio control layer against a recorded fake audio context and
// hand-driven timers.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { register } from 'node:module';

// The page imports the processor's text with the bundler's "?raw" suffix;
// teach Node the same so control.js loads unchanged.
const rawLoader = `
import { readFile } from 'node:fs/promises';
export async function load(url, context, next) {
  if (url.startsWith('file:') && url.endsWith('?raw')) {
    const text = await readFile(new URL(url.slice(0, -4)), 'utf8');
    return { format: 'module', source: 'export default ' + JSON.stringify(text) + ';', shortCircuit: true };
  }
  return next(url, context);
}`;
register('data:text/javascript,' + encodeURIComponent(rawLoader));

const audio = await import('../src/audio/control.js');
const { primeAudio, setAudioKind, setAudioVolume, setAudioRunning, isAudible, ensureAudioGraph } = audio;

// Timers that fire only when the test moves the clock.
class FakeTimers {
  constructor() {
    this.now = 0;
    this.pending = new Map();
    this.nextId = 1;
  }
  setTimeout = (fn, ms) => {
    const id = this.nextId++;
    this.pending.set(id, { at: this.now + ms, fn });
    return id;
  };
  clearTimeout = (id) => {
    this.pending.delete(id);
  };
  advance(ms) {
    const until = this.now + ms;
    for (;;) {
      const due = [...this.pending].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.pending.delete(due[0]);
      this.now = due[1].at;
      due[1].fn();
    }
    this.now = until;
  }
}

class FakeParam {
  constructor(log) {
    this.value = 1;
    this.log = log;
  }
  cancelScheduledValues(t) {
    this.log.push(['cancel', t]);
  }
  setValueAtTime(v, t) {
    this.log.push(['hold', v, t]);
  }
  linearRampToValueAtTime(v, t) {
    this.log.push(['ramp', v, t]);
    this.value = v; // enough for a test: the next hold starts from here
  }
}

class FakeContext {
  constructor({ state = 'running', failModule = false } = {}) {
    this.state = state;
    this.currentTime = 0;
    this.log = [];
    this.modules = [];
    this.failModule = failModule;
    this.destination = { name: 'destination' };
    this.audioWorklet = {
      addModule: async (url) => {
        this.modules.push(url);
        await Promise.resolve();
        if (this.failModule) throw new Error('module did not load');
      },
    };
  }
  createGain() {
    const node = { gain: new FakeParam(this.log), connect: (to) => this.log.push(['connect', 'gain', to.name]) };
    node.name = 'gain';
    this.gainNode = node;
    return node;
  }
  resume() {
    this.log.push(['resume']);
    this.state = 'running';
    return Promise.resolve();
  }
  suspend() {
    this.log.push(['suspend']);
    this.state = 'suspended';
    return Promise.resolve();
  }
}

let timers;
let contexts;
let nodes;
let contextOptions;

function env() {
  return {
    createContext: () => {
      const c = new FakeContext(contextOptions);
      contexts.push(c);
      return c;
    },
    createNoiseNode: (c, ...rest) => {
      assert.equal(rest.length, 0);
      const node = {
        name: 'noise',
        context: c,
        posted: [],
        port: { postMessage: (m) => node.posted.push(m) },
        connect: (to) => c.log.push(['connect', 'noise', to.name]),
      };
      nodes.push(node);
      return node;
    },
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
  };
}

beforeEach(() => {
  timers = new FakeTimers();
  contexts = [];
  nodes = [];
  contextOptions = {};
  audio.configureAudioForTests(env());
});

// Lets every pending promise chain of the control layer run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

const gainOps = (c) => c.log.filter(([op]) => ['cancel', 'hold', 'ramp'].includes(op));
const ramps = (c) => c.log.filter(([op]) => op === 'ramp').map(([, v, t]) => [v, t]);
const count = (c, op) => c.log.filter(([o]) => o === op).length;

// A render as the page does it.
async function render(sound, volume, running) {
  await Promise.all([setAudioKind(sound), setAudioVolume(volume), setAudioRunning(running)]);
  await settle();
}

test('the graph is built once, silent, and fed the current kind', async () => {
  await Promise.all([setAudioKind('rain'), primeAudio(), ensureAudioGraph(), primeAudio(true)]);
  await settle();
  assert.equal(contexts.length, 1);
  const [c] = contexts;
  assert.equal(c.modules.length, 1);
  const url = c.modules[0];
  assert.ok(url.startsWith('data:text/javascript;base64,'));
  const source = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64').toString('latin1');
  assert.match(source, /registerProcessor\('noise-processor', NoiseProcessor\)/);
  // A fresh gain node is at 1; the graph must start it at 0 so nothing blares.
  assert.deepEqual(gainOps(c)[1], ['hold', 0, 0]);
  assert.deepEqual(
    c.log.filter(([op]) => op === 'connect'),
    [
      ['connect', 'noise', 'gain'],
      ['connect', 'gain', 'destination'],
    ],
  );
  assert.deepEqual(nodes[0].posted[0], { kind: 'rain' });
  // Idle with a sound chosen: the gain stays at zero.
  assert.ok(ramps(c).every(([v]) => v === 0));
});

test('running fades up; pausing fades down and suspends 0.7 s later', async () => {
  await render('ocean', 0.8, false);
  const [c] = contexts;
  timers.advance(700);
  await settle();
  assert.equal(c.state, 'suspended');
  c.log.length = 0;

  c.currentTime = 10;
  await render('ocean', 0.8, true);
  assert.equal(count(c, 'resume'), 1);
  assert.deepEqual(gainOps(c), [
    ['cancel', 10],
    ['hold', 0, 10],
    ['ramp', 0.8, 10.5],
  ]);
  assert.ok(isAudible());

  c.log.length = 0;
  c.currentTime = 20;
  await render('ocean', 0.8, false);
  assert.deepEqual(ramps(c), [[0, 20.5]]);
  timers.advance(699);
  await settle();
  assert.equal(count(c, 'suspend'), 0);
  timers.advance(1);
  await settle();
  assert.equal(count(c, 'suspend'), 1);
  assert.equal(c.state, 'suspended');
});

test('resuming within 0.7 s of a pause cancels the suspension and fades back up', async () => {
  await render('brown', 0.5, true);
  const [c] = contexts;
  c.log.length = 0;
  c.currentTime = 3;
  await render('brown', 0.5, false);
  timers.advance(400);
  c.currentTime = 3.4;
  await render('brown', 0.5, true);
  assert.deepEqual(ramps(c), [
    [0, 3.5],
    [0.5, 3.9],
  ]);
  // Pausing again 200 ms later: the first pause's timer must not cut this
  // fade short; the new pause gets its own full 0.7 s.
  timers.advance(200);
  c.currentTime = 3.6;
  await render('brown', 0.5, false);
  timers.advance(699);
  await settle();
  assert.equal(count(c, 'suspend'), 0);
  assert.equal(c.state, 'running');
  timers.advance(1);
  await settle();
  assert.equal(count(c, 'suspend'), 1);
});

test('volume changes ramp over 0.5 s; volume 0 fades out but keeps the context running', async () => {
  await render('stream', 0.5, true);
  const [c] = contexts;
  c.log.length = 0;
  c.currentTime = 7;
  await render('stream', 0.2, true);
  assert.deepEqual(ramps(c), [[0.2, 7.5]]);
  await render('stream', 0, true);
  assert.deepEqual(ramps(c).at(-1), [0, 7.5]);
  timers.advance(10000);
  await settle();
  assert.equal(count(c, 'suspend'), 0);
  assert.equal(c.state, 'running');
});

test('nothing is created while no sound is chosen, whatever the volume or run state', async () => {
  await render('none', 0.3, true);
  await setAudioVolume(0.9);
  await primeAudio();
  await render('none', 0.9, false);
  assert.equal(contexts.length, 0);
  // The stored volume is used once a sound is chosen.
  await render('rain', 0.9, true);
  assert.equal(contexts.length, 1);
  assert.deepEqual(ramps(contexts[0]).at(-1), [0.9, 0.5]);
});

test('choosing a sound while idle creates the context but stays silent until the timer runs', async () => {
  await primeAudio(true); // the select's change, before the answer arrives
  assert.equal(contexts.length, 1);
  const [c] = contexts;
  await render('rain', 0.5, false);
  assert.deepEqual(nodes[0].posted.at(-1), { kind: 'rain' });
  assert.ok(ramps(c).every(([v]) => v === 0));
  assert.equal(count(c, 'resume'), 0);
});

test('primeAudio resumes a context held back by autoplay, only when audible', async () => {
  contextOptions = { state: 'suspended' };
  await render('rain', 0.5, false);
  const [c] = contexts;
  await primeAudio();
  assert.equal(count(c, 'resume'), 0);
  // The render's own resume is refused outside a gesture...
  c.resume = () => {
    c.log.push(['resume refused']);
    return Promise.reject(new Error('not allowed'));
  };
  await render('rain', 0.5, true);
  assert.equal(c.state, 'suspended');
  // ...and the next gesture gets it going.
  c.resume = FakeContext.prototype.resume;
  await primeAudio();
  assert.equal(c.state, 'running');
});

test('switching sounds while playing posts the new kind without a fade', async () => {
  await render('rain', 0.6, true);
  const [c] = contexts;
  c.log.length = 0;
  c.currentTime = 4;
  await render('ocean', 0.6, true);
  assert.deepEqual(nodes[0].posted.at(-1), { kind: 'ocean' });
  assert.deepEqual(ramps(c), [[0.6, 4.5]]);
  // Choosing "none" while running falls silent and lets the context sleep.
  await render('none', 0.6, true);
  assert.deepEqual(nodes[0].posted.at(-1), { kind: 'none' });
  timers.advance(700);
  await settle();
  assert.equal(c.state, 'suspended');
});

test('a graph that fails to build leaves the card silent for good, without errors', async () => {
  contextOptions = { failModule: true };
  const unhandled = [];
  const onUnhandled = (e) => unhandled.push(e);
  process.on('unhandledRejection', onUnhandled);
  try {
    await render('rain', 0.5, true);
    await primeAudio(true);
    await render('ocean', 0.7, false);
    await render('ocean', 0.7, true);
    await settle();
    assert.equal(contexts.length, 1);
    assert.equal(contexts[0].modules.length, 1);
    assert.equal(gainOps(contexts[0]).length, 0);
    await assert.rejects(ensureAudioGraph());
    assert.deepEqual(unhandled, []);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
});
