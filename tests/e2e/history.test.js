// Today's focus end to end: a short work interval runs out on the pipe host
// (its minute shortened), the card shows today's line and the history file
// holds the day.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { Desktop, waitFor } from './lib/desktop.js';
import { startCard, call, stateOf, quitProgram } from './lib/card.js';

const MINUTE_MS = 1500;
let d;

before(async () => {
  d = await Desktop.start();
  d.resetFiles();
  rmSync(path.join(d.stateDir, 'duskpane-history.json'), { force: true });
  d.exeArgs = ['--minute-ms', String(MINUTE_MS)];
});

after(async () => {
  await d?.stop();
});

test("a completed work interval shows as today's focus on the card and in the history file", async () => {
  const card = await startCard(d);
  const file = path.join(d.stateDir, 'duskpane-history.json');
  await call(card.page, 'SetAutoFocus', false);
  await call(card.page, 'SetWorkMinutes', 1);
  assert.equal(await card.page.locator('#today').isHidden(), true, 'nothing today yet');
  await card.page.locator('#btn-start').click();
  await waitFor(async () => (await stateOf(card.page)).phase === 'break', { what: 'the break after one short minute' });
  await waitFor(async () => (await card.page.locator('#today-shown').textContent()) === 'Today 1 m \u00b7 1', {
    what: "today's line on the card",
  });
  await waitFor(() => existsSync(file), { what: 'the history file' });
  const h = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(h.days.length, 1);
  assert.equal(h.days[0].intervals, 1);
  assert.ok(Math.abs(h.days[0].focusMs - 60000) <= 5, `a minute of focus, not ${h.days[0].focusMs} ms`);
  const s = await stateOf(card.page);
  assert.equal(s.week.length, 7);
  assert.equal(s.week[6].day, h.days[0].day);
  await call(card.page, 'Stop');
  await quitProgram(card.host);
  // Read back at the next start.
  const again = await startCard(d);
  await waitFor(async () => (await again.page.locator('#today-shown').textContent()) === 'Today 1 m \u00b7 1', {
    what: "today's line after a restart",
  });
  await quitProgram(again.host);
});
