// The chime at the end of each interval: a short, soft bell computed here
// (no sample files), played through an audio context of its own so that it
// sounds with or without the ambient sound and never waits on its fades.
//
// It sounds once per end: two ends seen within a second (a state and the
// answer that carries the same change) play once, and nothing sounds for the
// first state a page load sees.

export const CHIME_SEC = 1.2;
// The loudest sample at full chime volume: half the ambient sound's full
// scale, so even at its top the chime never outshouts the noise at its top.
export const CHIME_PEAK = 0.5;
const ATTACK_SEC = 0.012;
const DECAY_PER_SEC = 4.2;
// A soft bell: the fundamental with two quieter, slightly inharmonic partials.
const PARTIALS = [
  [659.25, 1.0],
  [1318.5 * 1.002, 0.35],
  [1977.8 * 0.997, 0.12],
];
export const CHIME_GAP_MS = 1000;
const SUSPEND_AFTER_MS = (CHIME_SEC + 0.3) * 1000;

// The chime's samples at a sample rate, peak exactly CHIME_PEAK.
export function chimeSamples(sampleRate) {
  const n = Math.round(CHIME_SEC * sampleRate);
  const out = new Float32Array(n);
  let peak = 0;
  for (let i = 0; i < n; i++) {
    const t = i / sampleRate;
    // A short rise (no click), an exponential fall, and a last fade so the
    // buffer ends at silence.
    const attack = Math.min(1, t / ATTACK_SEC);
    const tail = Math.min(1, (CHIME_SEC - t) / 0.15);
    const env = attack * Math.exp(-DECAY_PER_SEC * t) * Math.max(0, tail);
    let v = 0;
    for (const [f, a] of PARTIALS) v += a * Math.sin(2 * Math.PI * f * t);
    out[i] = v * env;
    peak = Math.max(peak, Math.abs(out[i]));
  }
  const scale = peak > 0 ? CHIME_PEAK / peak : 0;
  for (let i = 0; i < n; i++) out[i] *= scale;
  return out;
}

let ctx = null;
let buffer = null;
let suspendTimer = null;
let lastAt = -Infinity;
let last = null; // the phase and run state of the last state seen

// Made at the first chime, not before: a card that never chimes makes no
// audio context. By then the page has had the user's clicks (Start), which
// the autoplay rules ask for.
function context() {
  if (ctx) return ctx;
  try {
    ctx = new globalThis.AudioContext();
  } catch {
    ctx = null;
  }
  return ctx;
}

// Plays one chime at `volume` (0..1), unless one started less than a second ago.
export function playChime(volume, now = performance.now()) {
  if (now - lastAt < CHIME_GAP_MS) return false;
  lastAt = now;
  const c = context();
  if (!c) return false;
  try {
    if (!buffer || buffer.sampleRate !== c.sampleRate) {
      const samples = chimeSamples(c.sampleRate);
      buffer = c.createBuffer(1, samples.length, c.sampleRate);
      buffer.copyToChannel(samples, 0);
    }
    const gain = c.createGain();
    const v = Number(volume);
    gain.gain.value = Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
    const source = c.createBufferSource();
    source.buffer = buffer;
    source.connect(gain).connect(c.destination);
    if (c.state === 'suspended') c.resume().catch(() => {});
    source.start();
    // The audio thread sleeps again once the chime is over.
    clearTimeout(suspendTimer);
    suspendTimer = setTimeout(() => {
      if (ctx && ctx.state === 'running') ctx.suspend().catch(() => {});
    }, SUSPEND_AFTER_MS);
    return true;
  } catch {
    return false;
  }
}

// Called by every render: an end is the running timer going from work to a
// break or from a break to work.
export function chimeForState(s) {
  const now = { phase: s.phase, running: s.running === true };
  const before = last;
  last = now;
  if (!before || s.chimeOn === false || !now.running) return;
  const ended =
    (before.phase === 'work' && now.phase === 'break') || (before.phase === 'break' && now.phase === 'work');
  if (ended) playChime(s.chimeVolume);
}
