// Ambient noise generator for the card. It runs on the audio rendering thread
// and computes every sample from fresh random numbers, so there is no buffer
// that could be heard looping. The page talks to it only through the node's
// message port: { kind: "brown" | "rain" | "ocean" | "stream" | anything else }.
//
// This file is loaded into the AudioWorklet from a data: URL that the page
// script builds from its text, so it must stay plain ASCII and self-contained.

const TWO_PI = Math.PI * 2;

// Per-channel generator state. Each channel draws its own random numbers and
// starts its slow oscillators at a random phase, which keeps left and right
// uncorrelated. The filter memories are shared by the kinds on purpose: a
// change of kind continues from where they stand instead of clicking to zero.
function newChannelState() {
  return {
    brown: 0,
    lp: 0,
    lp2: 0,
    dropletEnv: 0,
    dropletNext: 0,
    lfo1: Math.random() * TWO_PI,
    lfo2: Math.random() * TWO_PI,
    lfo3: Math.random() * TWO_PI,
  };
}

// The slow oscillators are advanced by rotating a unit vector (sin, cos) by
// the phase step: two multiply-adds per sample instead of a Math.sin call,
// which made ocean and stream several times slower than the other sounds.
// The vector is set up afresh from the phase at each block, so rounding
// cannot build up, and it lives in locals so the audio thread allocates
// nothing.

// Each fill function keeps the state in locals for the length of the block
// and writes it back once: the loop body is all the audio thread does.

function fillBrown(s, out) {
  let b = s.brown;
  for (let i = 0; i < out.length; i++) {
    b = (b + 0.02 * (Math.random() * 2 - 1)) / 1.02;
    const x = b * 3.5;
    out[i] = x > 1 ? 1 : x < -1 ? -1 : x;
  }
  s.brown = b;
}

function fillRain(s, out, sr) {
  let lp = s.lp;
  let lp2 = s.lp2;
  let env = s.dropletEnv;
  let next = s.dropletNext;
  // Exponential gaps with a mean of about 35 ms between droplets.
  const gapScale = sr * 0.035;
  for (let i = 0; i < out.length; i++) {
    lp += 0.5 * (Math.random() * 2 - 1 - lp);
    const wash = lp * 0.5;
    if (next <= 0) {
      env = 0.6 + Math.random() * 0.4;
      // trunc, not floor: -ln(r + 1e-6) can be a hair below zero when r is
      // close to 1, and the gap must still be at least one sample.
      next = Math.trunc(-Math.log(Math.random() + 0.000001) * gapScale) + 1;
    }
    next -= 1;
    env *= 0.9985;
    lp2 += 0.7 * (Math.random() * 2 - 1 - lp2);
    const x = (wash + lp2 * env * 0.5) * 0.6;
    out[i] = x > 1 ? 1 : x < -1 ? -1 : x;
  }
  s.lp = lp;
  s.lp2 = lp2;
  s.dropletEnv = env;
  s.dropletNext = next;
}

function fillOcean(s, out, sr) {
  let lp = s.lp;
  let lp2 = s.lp2;
  let l1 = s.lfo1;
  let l2 = s.lfo2;
  let l3 = s.lfo3;
  // 0.06, 0.017 and 0.11 Hz: unrelated rates, so the swell pattern does not
  // repeat within any stretch a listener would notice.
  const d1 = (TWO_PI * 0.06) / sr;
  const d2 = (TWO_PI * 0.017) / sr;
  const d3 = (TWO_PI * 0.11) / sr;
  const r1s = Math.sin(d1);
  const r1c = Math.cos(d1);
  const r2s = Math.sin(d2);
  const r2c = Math.cos(d2);
  const r3s = Math.sin(d3);
  const r3c = Math.cos(d3);
  let s1 = Math.sin(l1);
  let c1 = Math.cos(l1);
  let s2 = Math.sin(l2);
  let c2 = Math.cos(l2);
  let s3 = Math.sin(l3);
  let c3 = Math.cos(l3);
  for (let i = 0; i < out.length; i++) {
    l1 += d1;
    l2 += d2;
    l3 += d3;
    let t = s1 * r1c + c1 * r1s;
    c1 = c1 * r1c - s1 * r1s;
    s1 = t;
    t = s2 * r2c + c2 * r2s;
    c2 = c2 * r2c - s2 * r2s;
    s2 = t;
    t = s3 * r3c + c3 * r3s;
    c3 = c3 * r3c - s3 * r3s;
    s3 = t;
    const swell = 0.5 + 0.3 * s1 + 0.15 * s2 + 0.1 * s3;
    let amp = swell / 1.05;
    amp = amp < 0 ? 0 : amp > 1 ? 1 : amp;
    const w = Math.random() * 2 - 1;
    lp += 0.12 * (w - lp);
    lp2 += 0.35 * (w - lp2);
    const x = (lp * 0.8 + lp2 * amp * 0.5) * (0.5 + 0.5 * amp);
    out[i] = x > 1 ? 1 : x < -1 ? -1 : x;
  }
  s.lp = lp;
  s.lp2 = lp2;
  s.lfo1 = l1;
  s.lfo2 = l2;
  s.lfo3 = l3;
}

function fillStream(s, out, sr) {
  let lp = s.lp;
  let lp2 = s.lp2;
  let l1 = s.lfo1;
  let l2 = s.lfo2;
  const d1 = (TWO_PI * 0.7) / sr;
  const d2 = (TWO_PI * 1.3) / sr;
  // The second oscillator is heard at 1.7 times its phase.
  const r1s = Math.sin(d1);
  const r1c = Math.cos(d1);
  const r2s = Math.sin(d2 * 1.7);
  const r2c = Math.cos(d2 * 1.7);
  let s1 = Math.sin(l1);
  let c1 = Math.cos(l1);
  let s2 = Math.sin(l2 * 1.7);
  let c2 = Math.cos(l2 * 1.7);
  for (let i = 0; i < out.length; i++) {
    l1 += d1;
    l2 += d2;
    let t = s1 * r1c + c1 * r1s;
    c1 = c1 * r1c - s1 * r1s;
    s1 = t;
    t = s2 * r2c + c2 * r2s;
    c2 = c2 * r2c - s2 * r2s;
    s2 = t;
    const flutter = 0.85 + 0.1 * s1 + 0.05 * s2;
    const w = Math.random() * 2 - 1;
    lp += 0.6 * (w - lp);
    lp2 += 0.05 * (w - lp2);
    const x = (lp - lp2 * 0.3) * 0.55 * flutter;
    out[i] = x > 1 ? 1 : x < -1 ? -1 : x;
  }
  s.lp = lp;
  s.lp2 = lp2;
  s.lfo1 = l1;
  s.lfo2 = l2;
}

class NoiseProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.kind = 'none';
    this.channels = [newChannelState(), newChannelState()];
    this.sr = sampleRate;
    this.port.onmessage = (event) => {
      const data = event.data;
      if (data !== null && data !== undefined && typeof data.kind === 'string') {
        this.kind = data.kind;
      }
    };
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (!output) return true;
    const kind = this.kind;
    for (let c = 0; c < output.length; c++) {
      let s = this.channels[c];
      if (!s) {
        s = newChannelState();
        this.channels[c] = s;
      }
      const out = output[c];
      if (kind === 'brown') fillBrown(s, out);
      else if (kind === 'rain') fillRain(s, out, this.sr);
      else if (kind === 'ocean') fillOcean(s, out, this.sr);
      else if (kind === 'stream') fillStream(s, out, this.sr);
      else out.fill(0);
    }
    return true;
  }
}

NoiseProcessor.newChannelState = newChannelState;

registerProcessor('noise-processor', NoiseProcessor);
