// The built card page making sound: the processor travels inside the page
// script, and renders and gestures drive a real audio context in Chromium
// (under its default autoplay rules: clicks are the user's gestures).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, close } from './helpers/browser.js';

after(close);

// Records every audio context and gain node the page makes, before the page
// script runs.
function watchAudio() {
  const Base = window.AudioContext;
  window.__audio = { contexts: [], gains: [], modules: [] };
  window.AudioContext = class extends Base {
    constructor(...args) {
      super(...args);
      window.__audio.contexts.push(this);
      const addModule = this.audioWorklet.addModule.bind(this.audioWorklet);
      this.audioWorklet.addModule = (url, ...rest) => {
        window.__audio.modules.push(url.slice(0, url.indexOf(',') + 1));
        return addModule(url, ...rest);
      };
    }
    createGain() {
      const node = super.createGain();
      window.__audio.gains.push(node);
      return node;
    }
  };
}

async function openWatched(state) {
  const card = await openPage({ state });
  await card.page.addInitScript(watchAudio);
  await card.page.reload();
  await card.page.waitForSelector('#chips-work .chip');
  await card.settle();
  return card;
}

const audioNow = (page) =>
  page.evaluate(() => ({
    contexts: window.__audio.contexts.length,
    modules: window.__audio.modules,
    state: window.__audio.contexts[0]?.state ?? null,
    gain: window.__audio.gains[0]?.gain.value ?? null,
  }));

async function waitAudio(page, check, what) {
  const end = Date.now() + 8000;
  let now;
  for (;;) {
    now = await audioNow(page);
    if (check(now)) return now;
    if (Date.now() > end) assert.fail(`${what}: ${JSON.stringify(now)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('no sound chosen: loading, clicking and volume changes make no audio context', async () => {
  const card = await openWatched({ sound: 'none' });
  try {
    await card.page.click('#clock');
    await card.page.click('#btn-start');
    await card.push({ soundVolume: 0.9 });
    await card.settle();
    await card.page.click('#btn-pause');
    await card.settle();
    assert.deepEqual(await audioNow(card.page), { contexts: 0, modules: [], state: null, gain: null });
    assert.deepEqual(card.errors, []);
  } finally {
    await card.close();
  }
});

test('choosing a sound while idle builds the graph silently; Start fades it in, Pause suspends it', async () => {
  const card = await openWatched({ sound: 'none', soundVolume: 0.6 });
  try {
    await card.page.selectOption('#snd-select', 'rain');
    await card.settle();
    let now = await waitAudio(card.page, (a) => a.gain !== null, 'graph built');
    assert.equal(now.contexts, 1);
    assert.deepEqual(now.modules, ['data:text/javascript;base64,']);
    assert.equal(now.gain, 0);

    await card.page.click('#btn-start');
    now = await waitAudio(card.page, (a) => a.state === 'running' && Math.abs(a.gain - 0.6) < 1e-3, 'faded in');

    await card.page.click('#btn-pause');
    now = await waitAudio(card.page, (a) => a.state === 'suspended', 'suspended after pause');
    assert.ok(now.gain < 1e-3);
    assert.equal(now.contexts, 1);
    assert.deepEqual(card.errors, []);
  } finally {
    await card.close();
  }
});

test('a context built at load, before any gesture, plays once the timer starts', async () => {
  // A sound at load: the first render builds the graph before the user has
  // touched the page, so the autoplay rules start the context suspended.
  // (Playwright's evaluate counts as a gesture, so what happens without any
  // gesture at all is out of reach here.)
  const card = await openWatched({ sound: 'ocean', soundVolume: 0.3 });
  try {
    const now = await waitAudio(card.page, (a) => a.gain !== null, 'graph built');
    assert.equal(now.state, 'suspended');
    assert.equal(now.contexts, 1);
    await card.page.click('#btn-start');
    await waitAudio(card.page, (a) => a.state === 'running' && Math.abs(a.gain - 0.3) < 1e-3, 'started');
    await card.page.click('#btn-stop');
    await waitAudio(card.page, (a) => a.state === 'suspended' && a.gain < 1e-3, 'suspended after stop');
    assert.deepEqual(card.errors, []);
  } finally {
    await card.close();
  }
});

// Every context reports itself held back by the autoplay rules and records
// each resume asked of it; what matters is when the page asks.
function holdBackAudio() {
  window.__resumes = 0;
  Object.defineProperty(BaseAudioContext.prototype, 'state', { get: () => 'suspended' });
  AudioContext.prototype.resume = function resume() {
    window.__resumes += 1;
    return Promise.resolve();
  };
}

test('gestures prime the audio: the select builds the graph at once, the first press anywhere resumes, once', async () => {
  // SetSound's answer is held: only the select's own forced prime can build the graph meanwhile.
  const card = await openPage({ state: { sound: 'none' }, hold: ['SetSound'] });
  try {
    await card.page.addInitScript(watchAudio);
    await card.page.reload();
    await card.page.waitForSelector('#chips-work .chip');
    await card.page.selectOption('#snd-select', 'rain');
    await waitAudio(card.page, (a) => a.contexts === 1, 'graph built before the answer');
    await card.release();
  } finally {
    await card.close();
  }

  // A playing sound at load: the render's own resume is refused, and the first
  // press on something with no handler of its own asks again.
  const held = await openPage({ state: { sound: 'ocean', phase: 'work', running: true } });
  try {
    await held.page.addInitScript(holdBackAudio);
    await held.page.addInitScript(watchAudio);
    await held.page.reload();
    await held.page.waitForSelector('#chips-work .chip', { state: 'attached' });
    const resumes = () => held.page.evaluate(() => window.__resumes);
    await waitAudio(held.page, (a) => a.gain !== null, 'graph built');
    await held.settle();
    const atLoad = await resumes();
    await held.page.click('#clock');
    await held.settle();
    assert.equal(await resumes(), atLoad + 1);
    await held.page.click('#clock');
    await held.settle();
    assert.equal(await resumes(), atLoad + 1, 'only the first press');
    assert.deepEqual(held.errors, []);
  } finally {
    await held.close();
  }
});
