// The noise processor and the control layer in real Chromium: the processor
// runs in the browser's AudioWorklet, loaded from the same kind of data: URL
// the page builds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const AUDIO_DIR = fileURLToPath(new URL('../src/audio/', import.meta.url));
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  '--disable-quic',
  '--autoplay-policy=no-user-gesture-required',
];

const processorSource = await readFile(path.join(AUDIO_DIR, 'noise-processor.js'), 'utf8');

// A missing browser fails the run rather than skipping it: a skipped audio
// test would let a broken worklet through unnoticed.
const { chromium } = await import('playwright-core');
if (!existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM} (set CHROMIUM_PATH)`);

let server;
let baseUrl;
let context;
let userDir;

// Serves an empty page plus the audio modules, answering the bundler's
// "?raw" import with the file's text as a default export.
function serve() {
  return new Promise((resolve, reject) => {
    const srv = createServer(async (req, res) => {
      const url = new URL(req.url, 'http://127.0.0.1');
      if (url.pathname === '/') {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end('<!doctype html><title>audio</title>');
        return;
      }
      const name = url.pathname.replace(/^\/audio\//, '');
      if (!/^[a-z-]+\.js$/.test(name)) {
        res.writeHead(404).end();
        return;
      }
      try {
        const text = await readFile(path.join(AUDIO_DIR, name), 'utf8');
        const body = url.search === '?raw' ? `export default ${JSON.stringify(text)};` : text;
        res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
        res.end(body);
      } catch {
        res.writeHead(404).end();
      }
    });
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => resolve(srv));
  });
}

before(async () => {
  server = await serve();
  baseUrl = `http://127.0.0.1:${server.address().port}/`;
  userDir = await mkdtemp(path.join(tmpdir(), 'duskpane-audio-'));
  context = await chromium.launchPersistentContext(userDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
  });
});

after(async () => {
  await context?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (userDir) await rm(userDir, { recursive: true, force: true });
});

test('the processor source is ASCII, so btoa can carry it', () => {
  assert.ok(/^[\x00-\x7f]*$/.test(processorSource));
});

test('the worklet from its data: URL renders each sound bounded, and "none" silent', async () => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  const results = await page.evaluate(async (source) => {
    const url = 'data:text/javascript;base64,' + btoa(source);
    const sr = 48000;
    const out = {};
    for (const kind of ['brown', 'rain', 'ocean', 'stream', 'none']) {
      const ctx = new OfflineAudioContext(2, sr * 1.5, sr);
      await ctx.audioWorklet.addModule(url);
      const node = new AudioWorkletNode(ctx, 'noise-processor', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
      });
      node.connect(ctx.destination);
      node.port.postMessage({ kind });
      // Hold the render a moment so the message surely reaches the audio
      // thread; only the part after the hold is measured.
      ctx.suspend(0.25).then(async () => {
        await new Promise((resolve) => setTimeout(resolve, 250));
        ctx.resume();
      });
      const buffer = await ctx.startRendering();
      const from = Math.round(sr * 0.5);
      const channels = [];
      for (let c = 0; c < buffer.numberOfChannels; c++) {
        const data = buffer.getChannelData(c).subarray(from);
        let sum = 0;
        let peak = 0;
        let bad = 0;
        for (const v of data) {
          if (!Number.isFinite(v)) bad++;
          sum += v * v;
          peak = Math.max(peak, Math.abs(v));
        }
        channels.push({ rms: Math.sqrt(sum / data.length), peak, bad });
      }
      const l = buffer.getChannelData(0).subarray(from);
      const r = buffer.getChannelData(1).subarray(from);
      let same = 0;
      for (let i = 0; i < l.length; i++) if (l[i] === r[i]) same++;
      out[kind] = { channels, same, frames: l.length };
    }
    return out;
  }, processorSource);
  await page.close();

  for (const kind of ['brown', 'rain', 'ocean', 'stream']) {
    const { channels, same, frames } = results[kind];
    assert.equal(channels.length, 2, kind);
    for (const ch of channels) {
      assert.equal(ch.bad, 0, `${kind} has non-finite samples`);
      assert.ok(ch.peak <= 1, `${kind} peak ${ch.peak}`);
      assert.ok(ch.rms > 0.02, `${kind} rms ${ch.rms}`);
    }
    // Left and right are separate noise, not one signal copied.
    assert.ok(same < frames / 100, `${kind}: ${same} equal samples`);
  }
  for (const ch of results.none.channels) assert.deepEqual(ch, { rms: 0, peak: 0, bad: 0 });
});

test('the control layer drives a real context: fade up, pause, suspend', async () => {
  const page = await context.newPage();
  await page.goto(baseUrl);
  // Waits poll with a generous deadline: the machine may be busy, and only
  // the order of events and the lower bound of the suspend delay matter.
  const steps = await page.evaluate(async () => {
    const audio = await import('/audio/control.js');
    const until = async (check, ms = 5000) => {
      const end = performance.now() + ms;
      while (!check()) {
        if (performance.now() > end) return false;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return true;
    };
    const seen = {};
    await audio.setAudioVolume(0.4);
    seen.noContextForVolume = audio.audioGraph().context === null;
    await Promise.all([audio.setAudioKind('rain'), audio.setAudioVolume(0.4), audio.setAudioRunning(true)]);
    const { context, gainNode, noiseNode } = audio.audioGraph();
    seen.outputs = noiseNode.numberOfOutputs;
    seen.fadedUp = await until(() => context.state === 'running' && Math.abs(gainNode.gain.value - 0.4) < 1e-3);
    const pausedAt = performance.now();
    await audio.setAudioRunning(false);
    seen.runningAfterPause = context.state;
    seen.suspended = await until(() => context.state === 'suspended');
    seen.suspendedAfterMs = performance.now() - pausedAt;
    seen.silentWhenSuspended = gainNode.gain.value < 1e-3;
    await audio.setAudioRunning(true);
    seen.fadedBackUp = await until(() => context.state === 'running' && Math.abs(gainNode.gain.value - 0.4) < 1e-3);
    return seen;
  });
  await page.close();

  assert.deepEqual(steps, {
    noContextForVolume: true,
    outputs: 1,
    fadedUp: true,
    runningAfterPause: 'running',
    suspended: true,
    suspendedAfterMs: steps.suspendedAfterMs,
    silentWhenSuspended: true,
    fadedBackUp: true,
  });
  assert.ok(steps.suspendedAfterMs >= 650, `suspended after ${steps.suspendedAfterMs} ms`);
});
