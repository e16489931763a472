// The noise processor run outside the browser: the worklet globals are stood
// in for, and the processor's output and state are checked per sample.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const registered = {};
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { onmessage: null, postMessage() {} };
  }
};
globalThis.registerProcessor = (name, cls) => {
  registered[name] = cls;
};
globalThis.sampleRate = 48000;
globalThis.currentTime = 0;

await import('../src/audio/noise-processor.js');
const NoiseProcessor = registered['noise-processor'];

function make(kind, sr = 48000) {
  globalThis.sampleRate = sr;
  const p = new NoiseProcessor();
  if (kind !== undefined) p.port.onmessage({ data: { kind } });
  return p;
}

// Renders `frames` samples in blocks of `block`, per channel.
function render(p, frames, { channels = 2, block = 128 } = {}) {
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  const bufs = Array.from({ length: channels }, () => new Float32Array(block));
  for (let at = 0; at < frames; at += block) {
    const n = Math.min(block, frames - at);
    const blockBufs = n === block ? bufs : bufs.map(() => new Float32Array(n));
    assert.equal(p.process([], [blockBufs], {}), true);
    for (let c = 0; c < channels; c++) out[c].set(blockBufs[c], at);
  }
  return out;
}

function rms(x) {
  let s = 0;
  for (const v of x) s += v * v;
  return Math.sqrt(s / x.length);
}

function mean(x) {
  let s = 0;
  for (const v of x) s += v;
  return s / x.length;
}

function correlation(a, b) {
  const ma = mean(a);
  const mb = mean(b);
  let sab = 0;
  let saa = 0;
  let sbb = 0;
  for (let i = 0; i < a.length; i++) {
    const da = a[i] - ma;
    const db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  return sab / Math.sqrt(saa * sbb);
}

// Mean power at frequency f over blocks of n samples (Goertzel, Hann window).
function powerAt(x, f, sr, n = 4096) {
  const k = Math.round((f * n) / sr);
  const coeff = 2 * Math.cos((2 * Math.PI * k) / n);
  let total = 0;
  let blocks = 0;
  for (let at = 0; at + n <= x.length; at += n) {
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < n; i++) {
      const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
      const s0 = x[at + i] * w + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    total += s1 * s1 + s2 * s2 - coeff * s1 * s2;
    blocks++;
  }
  return total / blocks;
}

test('the four sounds are audible and bounded; any other kind is silent', () => {
  for (const kind of ['brown', 'rain', 'ocean', 'stream']) {
    const [l, r] = render(make(kind), 48000);
    for (const ch of [l, r]) {
      assert.ok(rms(ch) > 0.02, `${kind} rms ${rms(ch)}`);
      assert.ok(ch.every((v) => Number.isFinite(v) && v >= -1 && v <= 1), kind);
    }
  }
  for (const kind of [undefined, 'none', 'wind', '', 'Rain']) {
    const p = make(kind);
    for (const ch of render(p, 4096)) assert.ok(ch.every((v) => v === 0), String(kind));
  }
});

test('a change to an unknown kind silences a playing processor from the next block', () => {
  const p = make('rain');
  render(p, 1024);
  p.port.onmessage({ data: { kind: 'thunder' } });
  for (const ch of render(p, 1024)) assert.ok(ch.every((v) => v === 0));
});

test('only a message with a text kind changes the kind', () => {
  const p = make('ocean');
  for (const data of [null, undefined, {}, { kind: 3 }, { kind: null }, { kind: ['rain'] }, 'rain', 7]) {
    p.port.onmessage({ data });
    assert.equal(p.kind, 'ocean', JSON.stringify(data));
  }
  p.port.onmessage({ data: { kind: 'stream', volume: 2 } });
  assert.equal(p.kind, 'stream');
});

test('samples beyond full scale are clamped to ±1', () => {
  for (const [start, edge] of [
    [0.6, 1],
    [-0.6, -1],
  ]) {
    const p = make('brown');
    p.channels[0].brown = start;
    p.channels[1].brown = start;
    const [l, r] = render(p, 8, { block: 8 });
    for (const ch of [l, r]) assert.ok(ch.every((v) => v === edge), `${start}: ${ch[0]}`);
    // The memory itself is not clamped: it decays back into range.
    assert.ok(Math.abs(p.channels[0].brown) > 1 / 3.5);
  }
});

test('channels carry independent noise, and extra channels get their own state', () => {
  const p = make('brown');
  const [a, b, c] = render(p, 96000, { channels: 3 });
  assert.equal(p.channels.length, 3);
  assert.notEqual(p.channels[0], p.channels[2]);
  for (const [x, y] of [
    [a, b],
    [a, c],
    [b, c],
  ]) {
    assert.ok(Math.abs(correlation(x, y)) < 0.15, `corr ${correlation(x, y)}`);
  }
  // Oscillator phases start at random, so they differ between channels.
  assert.notEqual(p.channels[0].lfo1, p.channels[1].lfo1);
  for (const s of p.channels) {
    for (const f of ['lfo1', 'lfo2', 'lfo3']) assert.ok(s[f] >= 0 && s[f] < 2 * Math.PI);
  }
});

test('a change of kind continues from the filter memories where they stand', () => {
  const sr = 48000;
  const swell = (s) => {
    const l1 = s.lfo1 + (2 * Math.PI * 0.06) / sr;
    const l2 = s.lfo2 + (2 * Math.PI * 0.017) / sr;
    const l3 = s.lfo3 + (2 * Math.PI * 0.11) / sr;
    const v = (0.5 + 0.3 * Math.sin(l1) + 0.15 * Math.sin(l2) + 0.1 * Math.sin(l3)) / 1.05;
    return Math.min(1, Math.max(0, v));
  };
  // With every random draw at 0.5 the white noise is 0, so the first sample
  // after the change is made of the memories alone.
  const cases = [
    ['rain', 'stream', (s) => {
      const l1 = s.lfo1 + (2 * Math.PI * 0.7) / sr;
      const l2 = s.lfo2 + (2 * Math.PI * 1.3) / sr;
      const flutter = 0.85 + 0.1 * Math.sin(l1) + 0.05 * Math.sin(l2 * 1.7);
      return (s.lp * 0.4 - s.lp2 * 0.95 * 0.3) * 0.55 * flutter;
    }],
    ['rain', 'ocean', (s) => {
      const amp = swell(s);
      return (s.lp * 0.88 * 0.8 + s.lp2 * 0.65 * amp * 0.5) * (0.5 + 0.5 * amp);
    }],
    ['stream', 'rain', (s) => {
      const env = (s.dropletNext <= 0 ? 0.8 : s.dropletEnv) * 0.9985;
      return (s.lp * 0.5 * 0.5 + s.lp2 * 0.3 * env * 0.5) * 0.6;
    }],
    ['ocean', 'brown', (s) => (s.brown / 1.02) * 3.5],
  ];
  for (const [from, to, expect] of cases) {
    const p = make(from, sr);
    if (to === 'brown') p.channels[0].brown = 0.1;
    render(p, 4800);
    const s = { ...p.channels[0] };
    assert.ok(Math.abs(s.lp) > 1e-4 && Math.abs(s.lp2) > 1e-4, `${from} leaves memories`);
    p.port.onmessage({ data: { kind: to } });
    const saved = Math.random;
    Math.random = () => 0.5;
    let l;
    try {
      [l] = render(p, 1, { block: 1 });
    } finally {
      Math.random = saved;
    }
    const expected = expect(s);
    assert.ok(Math.abs(expected) > 1e-5, `${from} -> ${to} expects a non-zero sample`);
    assert.ok(Math.abs(l[0] - expected) < 1e-6, `${from} -> ${to}: ${l[0]} vs ${expected}`);
  }
});

test('brown noise holds its energy in the low frequencies', () => {
  const sr = 48000;
  const [l] = render(make('brown', sr), sr * 4);
  // The recursion is a one-pole filter with pole 1/1.02: its lag-1
  // autocorrelation and its level pin the formula down.
  const lag1 = correlation(l.subarray(0, l.length - 1), l.subarray(1));
  assert.ok(Math.abs(lag1 - 1 / 1.02) < 0.006, `lag-1 correlation ${lag1}`);
  const b = 0.02 / 1.02;
  const a = 1 / 1.02;
  const expectedRms = 3.5 * Math.sqrt((b * b) / 3 / (1 - a * a));
  assert.ok(Math.abs(rms(l) / expectedRms - 1) < 0.12, `rms ${rms(l)} vs ${expectedRms}`);
  const low = powerAt(l, 100, sr);
  const high = powerAt(l, 10000, sr);
  assert.ok(low / high > 300, `100 Hz / 10 kHz power ratio ${low / high}`);
});

test('rain droplets start on average every 35 ms, with exponential gaps', () => {
  const sr = 48000;
  const p = make('rain', sr);
  const buf = [new Float32Array(1)];
  const gaps = [];
  let last = -1;
  for (let i = 0; i < sr * 40; i++) {
    const before = p.channels[0].dropletNext;
    p.process([], [buf], {});
    const after = p.channels[0].dropletNext;
    // Between droplets the count only goes down; a droplet sets it anew.
    if (after >= before) {
      if (last >= 0) gaps.push(i - last);
      last = i;
    }
  }
  const m = mean(gaps);
  const sd = Math.sqrt(mean(gaps.map((g) => (g - m) ** 2)));
  assert.ok(Math.abs((m / sr) * 1000 - 35) < 3, `mean gap ${(m / sr) * 1000} ms over ${gaps.length}`);
  assert.ok(Math.abs(sd / m - 1) < 0.12, `coefficient of variation ${sd / m}`);
  assert.ok(Math.min(...gaps) >= 1);
});

test('the ocean swell follows its three slow oscillators', () => {
  const sr = 8000;
  const p = make('ocean', sr);
  const start = { ...p.channels[0] };
  const seconds = 150;
  const win = sr / 4;
  const [l] = render(p, sr * seconds, { block: 128 });
  const measured = [];
  const predicted = [];
  for (let at = 0; at + win <= l.length; at += win) {
    measured.push(rms(l.subarray(at, at + win)));
    const n = at + win / 2;
    const t = (f, phase) => Math.sin(phase + (2 * Math.PI * f * n) / sr);
    const swell = 0.5 + 0.3 * t(0.06, start.lfo1) + 0.15 * t(0.017, start.lfo2) + 0.1 * t(0.11, start.lfo3);
    predicted.push(Math.min(1, Math.max(0, swell / 1.05)));
  }
  const r = correlation(measured, predicted);
  assert.ok(r > 0.9, `envelope correlation ${r}`);
  // Phases grow unwrapped at the oscillators' own rates.
  const frames = sr * seconds;
  for (const [f, hz] of [
    ['lfo1', 0.06],
    ['lfo2', 0.017],
    ['lfo3', 0.11],
  ]) {
    const expected = start[f] + (2 * Math.PI * hz * frames) / sr;
    assert.ok(Math.abs(p.channels[0][f] - expected) < 1e-6, f);
  }
});

test('ocean and stream agree with their formulas evaluated with Math.sin', () => {
  const sr = 44100;
  const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
  const reference = {
    ocean(s, w) {
      s.lfo1 += (2 * Math.PI * 0.06) / sr;
      s.lfo2 += (2 * Math.PI * 0.017) / sr;
      s.lfo3 += (2 * Math.PI * 0.11) / sr;
      const swell = 0.5 + 0.3 * Math.sin(s.lfo1) + 0.15 * Math.sin(s.lfo2) + 0.1 * Math.sin(s.lfo3);
      const amp = clamp(swell / 1.05, 0, 1);
      s.lp += 0.12 * (w - s.lp);
      s.lp2 += 0.35 * (w - s.lp2);
      return (s.lp * 0.8 + s.lp2 * amp * 0.5) * (0.5 + 0.5 * amp);
    },
    stream(s, w) {
      s.lfo1 += (2 * Math.PI * 0.7) / sr;
      s.lfo2 += (2 * Math.PI * 1.3) / sr;
      const flutter = 0.85 + 0.1 * Math.sin(s.lfo1) + 0.05 * Math.sin(s.lfo2 * 1.7);
      s.lp += 0.6 * (w - s.lp);
      s.lp2 += 0.05 * (w - s.lp2);
      return (s.lp - s.lp2 * 0.3) * 0.55 * flutter;
    },
  };
  const saved = Math.random;
  try {
    for (const kind of ['ocean', 'stream']) {
      // One recorded random sequence drives both the processor and the model.
      const draws = [];
      Math.random = () => {
        const r = saved();
        draws.push(r);
        return r;
      };
      const p = make(kind, sr);
      const s = { ...p.channels[0] };
      draws.length = 0;
      const [l] = render(p, sr * 3, { channels: 1 });
      assert.equal(draws.length, l.length);
      let worst = 0;
      for (let i = 0; i < l.length; i++) {
        const x = clamp(reference[kind](s, draws[i] * 2 - 1), -1, 1);
        worst = Math.max(worst, Math.abs(l[i] - Math.fround(x)));
      }
      assert.ok(worst < 1e-6, `${kind} differs by ${worst}`);
    }
  } finally {
    Math.random = saved;
  }
});
