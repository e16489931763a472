// Away from the desk end to end: the session's lock told to the real
// program as the desktop tells it (the screen saver on the session bus, the
// session notification under Wine), and idle time that is the desktop's
// own, ended by input the probe makes. The pipe host runs a short minute,
// and its idle count keeps pace with it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor } from './lib/desktop.js';
import { startCard, call, stateOf, quitProgram } from './lib/card.js';
import { sleep } from './lib/processes.js';

const MINUTE_MS = 1500; // forty times faster: three idle minutes are 4.5 s
const FACTOR = 60000 / MINUTE_MS;
let d;

before(async () => {
  d = await Desktop.start();
  d.resetFiles();
  d.exeArgs = ['--minute-ms', String(MINUTE_MS)];
});

after(async () => {
  await d?.stop();
});

const note = (page) => page.locator('#away-note').textContent();
const nudge = async () => assert.equal((await d.probe.ask({ cmd: 'nudge' })).ok, true);

test('a lock pauses running work, the unlock leaves it paused, and the card says why', async () => {
  const card = await startCard(d);
  await call(card.page, 'SetAutoFocus', false);
  await nudge();
  await card.page.locator('#btn-start').click();
  await waitFor(async () => (await stateOf(card.page)).running, { what: 'work running' });
  // The watch listens from start-up; say it until it is heard.
  await waitFor(
    async () => {
      await d.probe.ask({ cmd: 'lock', locked: true });
      return !(await stateOf(card.page)).running;
    },
    { what: 'the lock heard', intervalMs: 300 },
  );
  let s = await stateOf(card.page);
  assert.deepEqual([s.phase, s.running, s.away], ['work', false, 'locked']);
  const left = s.remainingSec;
  await sleep(1500);
  await d.probe.ask({ cmd: 'lock', locked: false });
  await sleep(1500);
  s = await stateOf(card.page);
  assert.deepEqual([s.running, s.away, s.remainingSec], [false, 'locked', left], 'the unlock resumed nothing');
  assert.equal(await note(card.page), 'Paused while the screen was locked');
  await card.page.locator('#btn-start').click();
  await waitFor(async () => (await stateOf(card.page)).running, { what: 'resumed by the user' });
  assert.equal((await stateOf(card.page)).away, '');
  await card.page.locator('#btn-stop').click();
  await quitProgram(card.host);
});

test('no input for the idle minutes pauses work where the input stopped and takes them off today', async () => {
  d.resetFiles();
  const card = await startCard(d);
  await call(card.page, 'SetAutoFocus', false);
  await call(card.page, 'SetIdleMinutes', 3);
  // The lock test's focus is today's too.
  const before = (await stateOf(card.page)).todayFocusSec;
  await nudge();
  await card.page.locator('#btn-start').click();
  await waitFor(async () => (await stateOf(card.page)).running, { what: 'work running' });
  const started = Date.now();
  // Someone at the keyboard for about two timer minutes, then gone.
  while (Date.now() - started < 3000) {
    await nudge();
    await sleep(500);
  }
  await nudge();
  const left = Date.now();
  await waitFor(async () => (await stateOf(card.page)).away === 'idle', { timeoutMs: 20000, what: 'the idle pause' });
  let s = await stateOf(card.page);
  assert.equal(s.running, false);
  // What ran while someone was there, in timer seconds, give or take a beat.
  const present = ((left - started) * FACTOR) / 1000;
  const slack = FACTOR; // a second of real time
  const focus = s.todayFocusSec - before;
  assert.ok(Math.abs(focus - present) <= slack, `today ${focus} s more for ${present} s at the desk`);
  assert.ok(Math.abs(s.remainingSec + focus - 25 * 60) <= 2, `the interval gave back what today gave back: ${JSON.stringify(s)}`);
  assert.match(await note(card.page), /^Paused: no input for \d+ min$/);
  // Back: the card says for how long, and the work waits for Start.
  await nudge();
  await waitFor(async () => (await stateOf(card.page)).awayBack, { what: 'the return seen' });
  s = await stateOf(card.page);
  assert.equal(s.running, false);
  assert.ok(s.awaySec >= 3 * 60, `away ${s.awaySec} s`);
  assert.match(await note(card.page), /^You were away for \d+ min; that time is not counted as focus$/);
  await card.page.locator('#btn-stop').click();
  await quitProgram(card.host);
});
