// The chime's samples, offline: their level, their length and their ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chimeSamples, CHIME_PEAK, CHIME_SEC } from '../src/audio/chime.js';

test('the chime is short, soft, and starts and ends at silence', () => {
  for (const rate of [44100, 48000]) {
    const s = chimeSamples(rate);
    assert.equal(s.length, Math.round(CHIME_SEC * rate));
    let peak = 0;
    let sum = 0;
    for (const v of s) {
      assert.ok(Number.isFinite(v));
      peak = Math.max(peak, Math.abs(v));
      sum += v * v;
    }
    // Never louder than the ambient sound at its top (full scale), and soft.
    assert.ok(Math.abs(peak - CHIME_PEAK) < 1e-6, `peak ${peak}`);
    assert.ok(CHIME_PEAK <= 0.5);
    const rms = Math.sqrt(sum / s.length);
    assert.ok(rms > 0.03 && rms < 0.15, `rms ${rms}`);
    // No click at the start: the first millisecond rises from nothing.
    assert.ok(Math.abs(s[0]) < 1e-3);
    let firstMs = 0;
    for (let i = 0; i < rate / 1000; i++) firstMs = Math.max(firstMs, Math.abs(s[i]));
    assert.ok(firstMs < 0.1 * CHIME_PEAK, `first ms ${firstMs}`);
    // Most of it is over well before the end, and the end is silence.
    let lastTenth = 0;
    for (let i = Math.floor(s.length * 0.9); i < s.length; i++) lastTenth = Math.max(lastTenth, Math.abs(s[i]));
    assert.ok(lastTenth < 0.02, `last tenth ${lastTenth}`);
    assert.ok(Math.abs(s[s.length - 1]) < 1e-4);
  }
});
