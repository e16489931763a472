// Today's focus line, the shortcut and dim-strength rows and the week's chart.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage, WEEK } from './helpers/browser.js';

after(close);

test("today's line under the clock: text, hidden while the day has nothing, spoken text", async () => {
  const card = await openPage();
  // What is drawn, and what a screen reader finds instead (visually hidden
  // text: an aria-label on a plain span is not read).
  const read = () =>
    card.page.evaluate(() => {
      const t = document.getElementById('today');
      const shown = t.querySelector('[aria-hidden="true"]');
      const spoken = t.querySelector('.sr-only');
      return {
        text: shown.textContent,
        hidden: t.classList.contains('hidden'),
        label: t.getAttribute('aria-label') === null && spoken.getClientRects().length > 0 ? spoken.textContent : 'not read',
      };
    });
  assert.equal((await read()).hidden, true);
  const cases = [
    [5100, 3, 'Today 1 h 25 m \u00b7 3', 'Today: 1 hour 25 minutes of focus, 3 intervals completed'],
    [1500, 1, 'Today 25 m \u00b7 1', 'Today: 25 minutes of focus, 1 interval completed'],
    [7200, 4, 'Today 2 h 0 m \u00b7 4', 'Today: 2 hours 0 minutes of focus, 4 intervals completed'],
    [59, 0, 'Today 0 m \u00b7 0', 'Today: 0 minutes of focus, 0 intervals completed'],
  ];
  for (const [sec, n, text, label] of cases) {
    await card.push({ todayFocusSec: sec, todayIntervals: n });
    await card.settle();
    assert.deepEqual(await read(), { text, hidden: false, label });
  }
  // The line sits in the row under the clock, so the timer view keeps its height.
  const box = await card.page.evaluate(() => {
    const c = document.getElementById('clock').getBoundingClientRect();
    const t = document.getElementById('today').getBoundingClientRect();
    return { below: t.top >= c.bottom - 8, right: t.right <= document.querySelector('.card').clientWidth };
  });
  assert.deepEqual(box, { below: true, right: true });
  await card.push({ todayFocusSec: 0, todayIntervals: 0 });
  await card.settle();
  assert.equal((await read()).hidden, true);
  await card.close();
});

test('shortcut switches, the taken note and the dim-strength slider', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 } });
  await card.page.click('#btn-settings');
  await card.settle();
  const read = () =>
    card.page.evaluate(() => {
      const q = (id) => document.getElementById(id);
      return {
        sp: [q('tg-hk-startpause').classList.contains('on'), q('tg-hk-startpause').getAttribute('aria-checked')],
        dim: [q('tg-hk-dim').classList.contains('on'), q('tg-hk-dim').getAttribute('aria-checked')],
        spTaken: !q('hk-startpause-taken').classList.contains('hidden'),
        dimTaken: !q('hk-dim-taken').classList.contains('hidden'),
        slider: q('in-dim').value,
        value: q('dim-value').textContent,
      };
    });
  assert.deepEqual(await read(), {
    sp: [true, 'true'],
    dim: [true, 'true'],
    spTaken: false,
    dimTaken: false,
    slider: '67',
    value: '67 %',
  });
  // Another program holds Ctrl+Alt+D: only the note says so.
  await card.push({ hotkeyDimTaken: true, dimStrength: 80 });
  await card.settle();
  assert.deepEqual(await read(), {
    sp: [true, 'true'],
    dim: [true, 'true'],
    spTaken: false,
    dimTaken: true,
    slider: '80',
    value: '80 %',
  });
  const noteColour = await card.page.evaluate(() => getComputedStyle(document.getElementById('hk-dim-taken')).color);
  assert.equal(noteColour, 'rgb(196, 116, 116)');

  await card.clearCalls();
  await card.page.click('#tg-hk-startpause');
  await card.settle();
  assert.deepEqual((await card.calls('SetHotkeyStartPause')).map((c) => c.args), [[false]]);
  assert.deepEqual((await read()).sp, [false, 'false']);

  // The slider by keyboard: each step goes out at once; Space does not start the timer there.
  await card.page.focus('#in-dim');
  await card.page.keyboard.press('ArrowRight');
  await card.page.keyboard.press('ArrowRight');
  await card.page.keyboard.press('Space');
  await card.settle();
  assert.deepEqual((await card.calls('SetDimStrength')).map((c) => c.args), [[81], [82]]);
  assert.equal((await card.calls('Start')).length, 0);
  assert.equal((await read()).value, '82 %');
  const names = await card.page.evaluate(() =>
    ['tg-hk-startpause', 'tg-hk-dim', 'in-dim'].map((id) => document.getElementById(id).getAttribute('aria-label')),
  );
  assert.ok(names.every((n) => n && n.length > 5), names.join(' | '));
  await card.close();
});

test('a shortcut left to the keyboard layout, or refused by the system, says why beside its switch', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 } });
  await card.page.click('#btn-settings');
  await card.settle();
  const note = () =>
    card.page.evaluate(() => {
      const n = document.getElementById('hk-dim-taken');
      const row = n.closest('.toggle-row');
      return {
        shown: !n.classList.contains('hidden'),
        text: n.textContent,
        title: n.getAttribute('title'),
        fits: row.scrollWidth <= row.clientWidth,
      };
    });
  const none = { hotkeyDim: true, hotkeyDimTaken: false, hotkeyDimTypes: '', hotkeyDimError: '' };
  const layout = (c) =>
    `Ctrl+Alt+D types \u201c${c}\u201d with this keyboard layout, so it is left free for typing; switch the shortcut off, or use it with a layout where it types nothing`;
  const cases = [
    ['Croatian: AltGr+D types d with stroke', { hotkeyDimTypes: '\u0111' }, { shown: true, text: 'types \u0111', title: layout('\u0111') }],
    ['the layout is said before taken', { hotkeyDimTypes: '\u0110', hotkeyDimTaken: true }, { shown: true, text: 'types \u0110', title: layout('\u0110') }],
    ['taken', { hotkeyDimTaken: true }, { shown: true, text: 'taken', title: 'Another program already uses this combination' }],
    [
      'refused for another reason',
      { hotkeyDimError: 'Not enough memory resources are available to process this command (error 8)' },
      { shown: true, text: 'unavailable', title: 'The system refused this combination: Not enough memory resources are available to process this command (error 8)' },
    ],
    ['switched off: no note', { hotkeyDim: false, hotkeyDimTypes: '\u0111' }, { shown: false, text: 'taken', title: '' }],
    ['nothing to say', {}, { shown: false, text: 'taken', title: '' }],
  ];
  for (const [name, state, want] of cases) {
    await card.push({ ...none, ...state });
    await card.settle();
    assert.deepEqual(await note(), { ...want, fits: true }, name);
  }
  // The switch is what it offers: off, the shortcut and its note go.
  await card.push({ ...none, hotkeyDimTypes: '\u0111' });
  await card.settle();
  await card.clearCalls();
  await card.page.click('#tg-hk-dim');
  await card.settle();
  assert.deepEqual((await card.calls('SetHotkeyDim')).map((c) => c.args), [[false]]);
  await card.close();
});

test('keyboard focus is visible on the new switches and the combination buttons', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 } });
  await card.page.click('#btn-settings');
  await card.settle();
  await card.page.focus('#tg-mute');
  // Tab from the mute switch (past the session switches that follow it): the
  // slider, then the clear button, then each shortcut's combination and switch.
  const seen = [];
  for (let i = 0; i < 10 && seen.at(-1)?.id !== 'tg-hk-dim'; i++) {
    await card.page.keyboard.press('Tab');
    seen.push(
      await card.page.evaluate(() => {
        const a = document.activeElement;
        const cs = getComputedStyle(a);
        // A thumb's style cannot be read back; find the focus rule that draws its ring.
        let thumb = '';
        if (a.id === 'in-dim' && a.matches(':focus-visible')) {
          for (const sheet of document.styleSheets) {
            for (const r of sheet.cssRules) {
              const sel = r.selectorText || '';
              const m = /^(.*:focus-visible)::-webkit-slider-thumb$/.exec(sel);
              if (m && a.matches(m[1])) thumb = r.style.boxShadow;
            }
          }
        }
        return { id: a.id, outline: cs.outlineStyle !== 'none' && cs.outlineWidth !== '0px', thumb };
      }),
    );
  }
  const ids = seen.map((s) => s.id);
  assert.deepEqual(ids.slice(ids.indexOf('in-dim')), [
    'in-dim',
    'btn-clear-target',
    'hk-startpause-keys',
    'tg-hk-startpause',
    'hk-dim-keys',
    'tg-hk-dim',
  ]);
  for (const s of seen.filter((x) => x.id.startsWith('tg-') || x.id.endsWith('-keys'))) assert.ok(s.outline, s.id);
  assert.match(seen.find((x) => x.id === 'in-dim').thumb, /var\(--accent-work\)/);
  await card.close();
});

test('the week: seven SVG bars scaled to the longest day, today in the work accent, and a text equivalent', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500, week: WEEK } });
  await card.page.click('#btn-settings');
  await card.settle();
  const chart = await card.page.evaluate(() => {
    const bars = [...document.querySelectorAll('#week-chart rect.week-bar')];
    const list = document.getElementById('week-list');
    return {
      heights: bars.map((b) => Number(b.getAttribute('height'))),
      today: bars.map((b) => b.classList.contains('today')),
      fills: bars.map((b) => getComputedStyle(b).fill),
      labels: [...document.querySelectorAll('#week-chart text')].map((t) => t.textContent),
      lines: [...list.children].map((li) => li.textContent),
      listShown: getComputedStyle(list).display !== 'none',
      listName: list.getAttribute('aria-labelledby'),
      svgHidden: document.getElementById('week-chart').getAttribute('aria-hidden'),
    };
  });
  assert.equal(chart.heights.length, 7);
  assert.equal(chart.heights[5], 36, 'the longest day fills the chart');
  assert.equal(chart.heights[2], 24);
  assert.equal(chart.heights[0], 1, 'an empty day is a hairline');
  assert.deepEqual(chart.today, [false, false, false, false, false, false, true]);
  assert.equal(chart.fills[6], 'rgb(154, 191, 143)');
  assert.equal(chart.fills[0], 'rgb(107, 116, 111)');
  assert.deepEqual(chart.labels, ['We', 'Th', 'Fr', 'Sa', 'Su', 'Mo', 'Tu']);
  assert.deepEqual(chart.lines, [
    'Wed 9 Dec: 0 m, 0 intervals',
    'Thu 10 Dec: 50 m, 1 interval',
    'Fri 11 Dec: 1 h 40 m, 3 intervals',
    'Sat 12 Dec: 0 m, 0 intervals',
    'Sun 13 Dec: 25 m, 1 interval',
    'Mon 14 Dec: 2 h 30 m, 5 intervals',
    'Today: 1 h 25 m, 3 intervals',
  ]);
  assert.equal(chart.listShown, true, 'read by screen readers, so not display:none');
  assert.equal(chart.listName, 'week-title');
  assert.equal(chart.svgHidden, 'true');
  // A short week is scaled to an hour, not stretched.
  await card.push({ week: WEEK.map((d, i) => ({ ...d, focusSec: i === 6 ? 1800 : 0 })) });
  await card.settle();
  const h = await card.page.evaluate(() => Number(document.querySelectorAll('#week-chart rect.week-bar')[6].getAttribute('height')));
  assert.equal(h, 18);
  await card.close();
});

test('the settings view at its 300 x 600 minimum, every note showing: nothing overflows sideways and every row scrolls into the card', async () => {
  const card = await openPage({
    viewport: { width: 300, height: 600 },
    state: { windowH: 600, week: WEEK, hotkeyStartPauseTaken: true, hotkeyDimTaken: true, longBreakEvery: 4 },
  });
  await card.page.click('#btn-settings');
  await card.settle();
  const fit = await card.page.evaluate(() => {
    const v = document.getElementById('view-settings');
    const rows = [...v.querySelectorAll('.toggle-row')];
    const wide = rows.filter((r) => r.scrollWidth > r.clientWidth).map((r) => r.textContent);
    // Scrolled as the user scrolls it: the view itself, to its end.
    const last = v.lastElementChild;
    v.scrollTop = v.scrollHeight;
    const box = last.getBoundingClientRect();
    const view = v.getBoundingClientRect();
    return {
      wide,
      sideways: v.scrollWidth > v.clientWidth,
      scrolls: ['auto', 'scroll'].includes(getComputedStyle(v).overflowY),
      lastInside: box.top >= view.top && box.bottom <= Math.min(view.bottom, window.innerHeight) + 0.5,
      lastId: last.id,
    };
  });
  assert.deepEqual(fit.wide, [], 'no row overflows its width');
  assert.equal(fit.sideways, false, 'the view never scrolls sideways');
  assert.equal(fit.scrolls, true, 'the user can scroll the view');
  assert.equal(fit.lastInside, true, `the last row (${fit.lastId}) can be scrolled into the card`);
  await card.close();
});
