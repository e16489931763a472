// The daily focus goal on the card: the bar under today's focus with its
// figures and streak, the goal line in the week's chart, and the setting.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage, WEEK } from './helpers/browser.js';

after(close);

const TALL = { viewport: { width: 300, height: 500 }, state: { windowH: 500 } };

const readGoal = (card) =>
  card.page.evaluate(() => {
    const g = document.getElementById('goal');
    const bar = document.getElementById('goal-bar');
    const fill = document.getElementById('goal-fill');
    const streak = document.getElementById('goal-streak');
    const shown = (el) => !el.closest('.hidden') && el.getClientRects().length > 0;
    return {
      shown: shown(g),
      figures: document.getElementById('goal-figures').textContent,
      streak: shown(streak) ? streak.textContent : '',
      now: bar.getAttribute('aria-valuenow'),
      max: bar.getAttribute('aria-valuemax'),
      text: bar.getAttribute('aria-valuetext'),
      met: bar.classList.contains('met'),
      fill: Math.round((fill.getBoundingClientRect().width / bar.clientWidth) * 100),
    };
  });

const announced = (card) => card.page.$eval('#announce', (a) => a.textContent.replace(/\u00a0$/, ''));

test('the bar, its figures and the streak follow the State, and meeting the goal is told once', async () => {
  const card = await openPage({ state: { todayFocusSec: 1500, todayIntervals: 1 } });
  assert.equal((await readGoal(card)).shown, false, 'no goal, no bar');

  const cases = [
    [
      { goalMin: 60, goalStreak: 2 },
      { shown: true, figures: '25 m of 1 h', streak: '2 days in a row', now: '1500', max: '3600', text: '25 minutes of 1 hour', met: false, fill: 42 },
    ],
    // Rounded down to whole minutes as shown; not met a second short.
    [
      { goalMin: 90, goalStreak: 0, todayFocusSec: 5399 },
      { shown: true, figures: '1 h 29 m of 1 h 30 m', streak: '', now: '5399', max: '5400', text: '1 hour 29 minutes of 1 hour 30 minutes', met: false, fill: 100 },
    ],
    [
      { todayFocusSec: 5400, goalStreak: 1 },
      { shown: true, figures: '1 h 30 m of 1 h 30 m', streak: '1 day in a row', now: '5400', max: '5400', text: '1 hour 30 minutes of 1 hour 30 minutes, goal met', met: true, fill: 100 },
    ],
    // Past the goal the bar stays full and the value at its top.
    [
      { goalMin: 30, todayFocusSec: 7260, goalStreak: 12 },
      { shown: true, figures: '2 h 1 m of 30 m', streak: '12 days in a row', now: '1800', max: '1800', text: '2 hours 1 minute of 30 minutes, goal met', met: true, fill: 100 },
    ],
  ];
  for (const [patch, want] of cases) {
    await card.push(patch);
    await card.settle();
    assert.deepEqual(await readGoal(card), want, JSON.stringify(patch));
  }

  // Told as it is met, and only then.
  await card.push({ goalMin: 120, todayFocusSec: 7190, goalStreak: 3 });
  await card.settle();
  assert.notEqual(await announced(card), 'Daily goal of 2 hours met');
  await card.push({ todayFocusSec: 7200, goalStreak: 4 });
  await card.settle();
  assert.equal(await announced(card), 'Daily goal of 2 hours met');
  const region = await card.page.$eval('#announce', (a) => a.textContent);
  await card.push({ todayFocusSec: 7260 });
  await card.settle();
  assert.equal(await card.page.$eval('#announce', (a) => a.textContent), region, 'said once');

  await card.push({ goalMin: 0 });
  await card.settle();
  assert.equal((await readGoal(card)).shown, false);
  assert.deepEqual(card.errors, []);
  await card.close();

  // A day already met when the card opens is not announced.
  const again = await openPage({ state: { goalMin: 30, todayFocusSec: 4000, goalStreak: 5 } });
  await again.settle();
  assert.equal((await readGoal(again)).met, true);
  assert.equal(await announced(again), '');
  await again.close();
});

const readChart = (card) =>
  card.page.evaluate(() => {
    const line = document.getElementById('week-goal');
    const bars = [...document.querySelectorAll('#week-chart rect.week-bar')].map((b) => ({
      sec: Number(b.getAttribute('data-sec')),
      top: Number(b.getAttribute('y')),
    }));
    return {
      line: line ? Number(line.getAttribute('y1')) : null,
      flat: line ? line.getAttribute('y1') === line.getAttribute('y2') : null,
      bars,
      list: [...document.querySelectorAll('#week-list li')].map((li) => li.textContent),
    };
  });

test('the week marks the goal: a line every bar that reached it rises to, and the list says which days', async () => {
  const card = await openPage({ ...TALL, state: { ...TALL.state, week: WEEK } });
  await card.page.click('#btn-settings');
  await card.settle();
  let c = await readChart(card);
  assert.equal(c.line, null, 'no goal, no line');
  assert.equal(c.list.length, 7);

  for (const goalMin of [50, 100, 480]) {
    await card.push({ goalMin });
    await card.settle();
    c = await readChart(card);
    assert.ok(c.flat, `${goalMin}: level`);
    assert.ok(c.line >= 2 && c.line <= 38, `${goalMin}: the line ${c.line} lies within the bars' band`);
    for (const b of c.bars) {
      if (b.sec >= goalMin * 60) assert.ok(b.top <= c.line + 0.05, `${goalMin}: ${b.sec} s reaches the line`);
      else assert.ok(b.top > c.line, `${goalMin}: ${b.sec} s stays below the line`);
    }
  }
  // 100 minutes: two days of the week reached it.
  await card.push({ goalMin: 100 });
  await card.settle();
  c = await readChart(card);
  assert.equal(c.list[0], 'Daily goal: 1 h 40 m');
  assert.deepEqual(
    c.list.filter((l) => l.endsWith(', goal met')),
    ['Fri 11 Dec: 1 h 40 m, 3 intervals, goal met', 'Mon 14 Dec: 2 h 30 m, 5 intervals, goal met'],
  );
  assert.equal(c.list.length, 8);

  await card.push({ goalMin: 0 });
  await card.settle();
  c = await readChart(card);
  assert.equal(c.line, null);
  assert.ok(!c.list.some((l) => /goal/.test(l)));
  assert.deepEqual(card.errors, []);
  await card.close();
});

test('the setting chooses off or half an hour to eight hours, and shows a goal from the file that is none of them', async () => {
  const card = await openPage(TALL);
  await card.page.click('#btn-settings');
  await card.settle();
  const options = await card.page.$$eval('#sel-goal option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options[0], ['0', 'Off']);
  assert.deepEqual(options[1], ['30', '30 m a day']);
  assert.deepEqual(options.at(-1), ['480', '8 h a day']);
  assert.equal(await card.page.$eval('#sel-goal', (s) => s.value), '0');

  await card.page.selectOption('#sel-goal', '90');
  await card.settle();
  assert.deepEqual((await card.calls('SetDailyGoal')).map((c) => c.args), [[90]]);
  await card.page.click('#btn-back');
  await card.settle();
  assert.equal((await readGoal(card)).figures, '0 m of 1 h 30 m');

  await card.push({ goalMin: 100 });
  await card.settle();
  const sel = await card.page.$eval('#sel-goal', (s) => [s.value, s.selectedOptions[0].textContent, s.options[s.selectedIndex - 1].value]);
  assert.deepEqual(sel, ['100', '1 h 40 m a day', '90'], 'in its place among the others');
  assert.deepEqual(card.errors, []);
  await card.close();
});

test('forced colours: the bar keeps a visible fill and edge, and the goal line is drawn in the text colour', async () => {
  const card = await openPage({ ...TALL, state: { ...TALL.state, week: WEEK, goalMin: 60, todayFocusSec: 1800, goalStreak: 1 } });
  await card.page.emulateMedia({ forcedColors: 'active' });
  await card.settle();
  const look = await card.page.evaluate(() => {
    const bar = getComputedStyle(document.getElementById('goal-bar'));
    const fill = getComputedStyle(document.getElementById('goal-fill'));
    const card = getComputedStyle(document.querySelector('.card'));
    return { edge: bar.borderTopStyle, edgeColour: bar.borderTopColor, fill: fill.backgroundColor, card: card.backgroundColor };
  });
  assert.equal(look.edge, 'solid');
  assert.notEqual(look.edgeColour, look.card, 'the edge shows');
  assert.notEqual(look.fill, look.card, 'the fill shows');
  await card.page.click('#btn-settings');
  await card.settle();
  const stroke = await card.page.evaluate(() => [
    getComputedStyle(document.getElementById('week-goal')).stroke,
    getComputedStyle(document.querySelector('.week-label')).fill,
  ]);
  assert.equal(stroke[0], stroke[1]);
  await card.close();
});
