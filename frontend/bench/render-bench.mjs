// Cost of one render of the card in Chromium, and proof that an unchanged
// state touches no element. Prints figures; asserts nothing about time.
// Run after `npm run build`: npm run bench
import { close, openPage } from '../tests/helpers/browser.js';

const COUNT = Number(process.env.BENCH_STATES || 1000);

try {
  const card = await openPage({ state: { targetTitles: ['Mail', 'Editor'], hasTarget: true } });
  // Warm up every code path once, the audio graph's one-time creation included,
  // so the figures show the steady cost of a render.
  await card.page.evaluate(async () => {
    for (const sound of ['rain', 'none']) {
      for (const running of [true, false]) {
        for (let i = 0; i < 20; i++) window.__mock.push({ phase: 'work', running, sound, remainingSec: 1000 - i });
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    window.__mock.push({ phase: 'idle', running: false, sound: 'none' });
  });
  const result = await card.page.evaluate((count) => {
    const phases = ['idle', 'work', 'work', 'break'];
    const sounds = ['none', 'rain', 'ocean', 'brown'];
    const base = JSON.parse(JSON.stringify(window.__mock.state));
    const states = [];
    for (let i = 0; i < count; i++) {
      const phase = phases[Math.floor(i / 100) % phases.length];
      states.push({
        ...base,
        phase,
        running: phase !== 'idle' && i % 200 < 150,
        remainingSec: 1500 - i,
        workMin: [25, 50, 30, 40][Math.floor(i / 250) % 4],
        breakMin: [5, 10, 7][Math.floor(i / 333) % 3],
        sound: sounds[Math.floor(i / 125) % sounds.length],
        soundVolume: (i % 100) / 100,
        muteToasts: i % 300 < 150,
        targetTitles: i % 400 < 200 ? ['Mail', 'Editor'] : ['Mail', 'Editor', `Doc ${Math.floor(i / 50)}`],
        hasTarget: true,
      });
    }
    const times = new Float64Array(count);
    const runningAt = states.map((s) => s.running);
    const t0 = performance.now();
    for (let i = 0; i < count; i++) {
      const a = performance.now();
      window.__mock.emit('state', states[i]);
      times[i] = performance.now() - a;
    }
    const total = performance.now() - t0;
    const sorted = Array.from(times).sort((x, y) => x - y);

    // A render followed by the layout its frame does anyway (the overflow check
    // reads the laid-out height), for the running card.
    const view = document.getElementById('view-timer');
    const withLayout = [];
    for (let i = 0; i < 200; i++) {
      const a = performance.now();
      window.__mock.emit('state', { ...base, phase: 'work', running: true, sound: 'rain', remainingSec: 600 - i });
      void view.scrollHeight;
      withLayout.push(performance.now() - a);
    }
    const meanWithLayout = withLayout.reduce((a, b) => a + b, 0) / withLayout.length;

    // The same state again and again: count every DOM mutation.
    const last = states[count - 1];
    window.__mock.emit('state', last);
    const obs = new MutationObserver(() => {});
    obs.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    for (let i = 0; i < 100; i++) window.__mock.emit('state', last);
    const mutations = obs.takeRecords().length;
    obs.disconnect();
    const meanOf = (pick) => {
      const xs = Array.from(times).filter((_, i) => pick(runningAt[i]));
      return xs.reduce((a, b) => a + b, 0) / Math.max(1, xs.length);
    };
    return {
      meanRunning: meanOf((r) => r),
      meanStill: meanOf((r) => !r),
      meanWithLayout,
      mean: total / count,
      p50: sorted[Math.floor(count * 0.5)],
      p95: sorted[Math.floor(count * 0.95)],
      max: sorted[count - 1],
      mutations,
    };
  }, COUNT);
  console.log(`render: ${COUNT} changing states`);
  console.log(`  mean ${result.mean.toFixed(4)} ms  p50 ${result.p50.toFixed(4)} ms  p95 ${result.p95.toFixed(4)} ms  max ${result.max.toFixed(3)} ms  (target: mean < 0.3 ms)`);
  console.log(`  mean while running ${result.meanRunning.toFixed(4)} ms, otherwise ${result.meanStill.toFixed(4)} ms`);
  console.log(`render plus a forced layout (running, 200 states): mean ${result.meanWithLayout.toFixed(4)} ms`);
  console.log(`unchanged state rendered 100 times: ${result.mutations} DOM mutations (target: 0)`);
  await card.close();
} finally {
  await close();
}
