// Page-side control of the ambient sound: builds the audio graph on first
// need, fades the volume with scheduled ramps and suspends the context once a
// fade to silence is over, so a silent card keeps the audio thread asleep.
//
// Every render calls setAudioKind, setAudioVolume and setAudioRunning with the
// latest State; user gestures call primeAudio so that a context held back by
// the autoplay rules gets resumed. None of these ever rejects: audio is a
// nicety, and a graph that failed to build just leaves the card silent.

import processorSource from './noise-processor.js?raw';
import { moduleDataUrl } from './module-url.js';

const FADE_SEC = 0.5;
// The fade plus a short tail, so the ramp has surely reached zero.
const SUSPEND_DELAY_MS = 700;

function defaultEnv() {
  return {
    createContext: () => new globalThis.AudioContext(),
    createNoiseNode: (context) =>
      new globalThis.AudioWorkletNode(context, 'noise-processor', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
      }),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (id) => globalThis.clearTimeout(id),
  };
}

let env = defaultEnv();

let ctx = null;
let noiseNode = null;
let gainNode = null;
let graphCreation = null;
let suspendTimer = null;
let kind = 'none';
let running = false;
let volume = 0.5;

// Test hook: swap the audio context factory, the worklet node factory and the
// timers, and forget any graph from an earlier test.
export function configureAudioForTests(overrides = {}) {
  if (suspendTimer !== null) env.clearTimeout(suspendTimer);
  env = { ...defaultEnv(), ...overrides };
  ctx = null;
  noiseNode = null;
  gainNode = null;
  graphCreation = null;
  suspendTimer = null;
  kind = 'none';
  running = false;
  volume = 0.5;
}

export function isAudible() {
  return running && kind !== 'none';
}

// The graph as built so far, for tests and diagnostics.
export function audioGraph() {
  return { context: ctx, noiseNode, gainNode };
}

async function createGraph() {
  const context = env.createContext();
  ctx = context;
  await context.audioWorklet.addModule(moduleDataUrl(processorSource));
  const noise = env.createNoiseNode(context);
  const gain = context.createGain();
  gain.gain.value = 0;
  noise.connect(gain);
  gain.connect(context.destination);
  noiseNode = noise;
  gainNode = gain;
  noise.port.postMessage({ kind });
}

// One creation per page load; callers that arrive while it is pending share
// it, and a failed one stays failed.
export function ensureAudioGraph() {
  if (graphCreation === null) graphCreation = createGraph();
  return graphCreation;
}

async function graphReady() {
  try {
    await ensureAudioGraph();
    return true;
  } catch {
    return false;
  }
}

// Runs a context call that answers a promise, swallowing both a synchronous
// throw and a rejection; called synchronously so a resume stays inside the
// user gesture that asked for it.
function settle(call) {
  try {
    Promise.resolve(call()).catch(() => {});
  } catch {
    // nothing to do: the card stays silent
  }
}

function resumeContext() {
  // Outside a user gesture the autoplay rules may refuse; the next gesture
  // retries through primeAudio.
  settle(() => ctx.resume());
}

function cancelSuspend() {
  if (suspendTimer !== null) {
    env.clearTimeout(suspendTimer);
    suspendTimer = null;
  }
}

export function applyGain() {
  if (ctx === null || gainNode === null) return;
  const target = isAudible() ? volume : 0;
  const now = ctx.currentTime;
  cancelSuspend();
  if (target > 0 && ctx.state === 'suspended') resumeContext();
  const gain = gainNode.gain;
  gain.cancelScheduledValues(now);
  gain.setValueAtTime(gain.value, now);
  gain.linearRampToValueAtTime(target, now + FADE_SEC);
  if (target === 0) {
    suspendTimer = env.setTimeout(() => {
      suspendTimer = null;
      if (ctx !== null && ctx.state === 'running' && !isAudible()) {
        settle(() => ctx.suspend());
      }
    }, SUSPEND_DELAY_MS);
  }
}

export async function primeAudio(force = false) {
  if (!force && ctx === null && kind === 'none') return;
  if (!(await graphReady())) return;
  if (ctx.state === 'suspended' && isAudible()) resumeContext();
}

export async function setAudioKind(k) {
  if (k === kind) return;
  kind = k;
  if (ctx === null && k === 'none') return;
  if (!(await graphReady())) return;
  noiseNode.port.postMessage({ kind: k });
  applyGain();
}

export async function setAudioRunning(r) {
  r = Boolean(r);
  if (r === running) return;
  running = r;
  if (ctx === null && kind === 'none') return;
  if (!(await graphReady())) return;
  applyGain();
}

export async function setAudioVolume(v) {
  // A ramp to a non-finite value throws; the model keeps volumes in [0, 1].
  if (typeof v !== 'number' || !Number.isFinite(v)) return;
  v = Math.min(1, Math.max(0, v));
  if (v === volume) return;
  volume = v;
  if (ctx === null) return;
  if (!(await graphReady())) return;
  applyGain();
}
