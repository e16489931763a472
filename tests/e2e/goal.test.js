// The daily focus goal end to end: chosen in the settings of the real
// program, counted against a history file of days before today, shown in the
// State and on the card, and kept over a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Desktop, waitFor } from './lib/desktop.js';
import { startCard, stateOf, quitProgram } from './lib/card.js';

let d;

before(async () => {
  d = await Desktop.start();
  d.resetFiles();
});

after(async () => {
  await d?.stop();
});

// The local date `back` days before today, as the history file writes it.
function dayBefore(back) {
  const t = new Date();
  t.setDate(t.getDate() - back);
  const p = (n) => String(n).padStart(2, '0');
  return `${t.getFullYear()}-${p(t.getMonth() + 1)}-${p(t.getDate())}`;
}

test('a goal set in the settings shows with its streak from the history file, and stays over a restart', async () => {
  const min = 60000;
  // Met yesterday and the day before; nothing three days ago ends the run;
  // today half way.
  const days = [
    [4, 90 * min],
    [2, 70 * min],
    [1, 61 * min],
    [0, 30 * min],
  ].map(([back, focusMs]) => ({ day: dayBefore(back), focusMs, intervals: 2 }));
  mkdirSync(d.stateDir, { recursive: true });
  writeFileSync(path.join(d.stateDir, 'duskpane-history.json'), JSON.stringify({ days }));

  let card = await startCard(d);
  let s = await stateOf(card.page);
  assert.deepEqual([s.goalMin, s.goalStreak], [0, 0]);
  assert.equal(await card.page.locator('#goal').isVisible(), false);

  await card.page.locator('#btn-settings').click();
  await card.page.locator('#sel-goal').selectOption('60');
  await waitFor(async () => (await stateOf(card.page)).goalMin === 60, { what: 'the goal in the State' });
  s = await stateOf(card.page);
  assert.equal(s.goalStreak, 2, 'yesterday and the day before');
  assert.equal(await card.page.locator('#week-goal').count(), 1, 'the week draws the goal');
  await card.page.locator('#btn-back').click();
  await waitFor(() => card.page.locator('#goal').isVisible(), { what: 'the goal on the card' });
  assert.equal(await card.page.locator('#goal-figures').textContent(), '30 m of 1 h');
  assert.equal(await card.page.locator('#goal-streak').textContent(), '2 days in a row');
  assert.equal(await card.page.locator('#goal-bar').getAttribute('aria-valuetext'), '30 minutes of 1 hour');

  // A higher goal is counted again over the same days.
  await card.page.locator('#btn-settings').click();
  await card.page.locator('#sel-goal').selectOption('90');
  await waitFor(async () => (await stateOf(card.page)).goalMin === 90, { what: 'the new goal' });
  assert.equal((await stateOf(card.page)).goalStreak, 0);
  await card.page.locator('#sel-goal').selectOption('60');
  await waitFor(async () => (await stateOf(card.page)).goalStreak === 2, { what: 'the goal back at an hour' });
  await quitProgram(card.host);

  const prefs = JSON.parse(readFileSync(path.join(d.configDir, 'duskpane-prefs.json'), 'utf8'));
  assert.equal(prefs.goalMin, 60);
  card = await startCard(d);
  s = await stateOf(card.page);
  assert.deepEqual([s.goalMin, s.goalStreak], [60, 2]);
  await waitFor(() => card.page.locator('#goal').isVisible(), { what: 'the goal after the restart' });
  await quitProgram(card.host);
});
