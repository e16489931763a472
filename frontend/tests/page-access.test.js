// The card for people who do not see it the usual way: what a screen reader
// finds (Chromium's own accessibility tree, and axe-core over every view),
// what it is told and when, where the keyboard focus goes, and how the card
// holds up under a forced palette, 200 % zoom and 200 % text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { close, openPage, WEEK } from './helpers/browser.js';

after(close);

const AXE = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const WINDOWS = [
  { id: '101', title: 'Mail', icon: '' },
  { id: '202', title: '', icon: '' },
  { id: '303', title: 'Docs', icon: '' },
];

const TALL = { viewport: { width: 300, height: 500 }, state: { windowH: 500 } };

async function axeViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: AXE });
  return page.evaluate(async () => {
    const r = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

// One element as Chromium's accessibility tree has it.
async function axNode(card, selector) {
  card.cdp ||= await card.page.context().newCDPSession(card.page);
  const { result } = await card.cdp.send('Runtime.evaluate', {
    expression: `document.querySelector(${JSON.stringify(selector)})`,
  });
  assert.ok(result.objectId, `no element ${selector}`);
  const { nodes } = await card.cdp.send('Accessibility.getPartialAXTree', { objectId: result.objectId, fetchRelatives: false });
  const n = nodes[0];
  const prop = (k) => (n.properties || []).find((p) => p.name === k)?.value.value;
  return {
    role: n.role?.value,
    name: n.name?.value ?? '',
    description: n.description?.value ?? '',
    checked: prop('checked'),
    pressed: prop('pressed'),
  };
}

const settingsOpen = async (opts = {}) => {
  const card = await openPage({ ...TALL, ...opts, state: { ...TALL.state, ...(opts.state || {}) } });
  await card.page.click('#btn-settings');
  await card.settle();
  return card;
};

test('axe-core finds no WCAG 2.1 A or AA violation in any view', async () => {
  const views = [
    ['timer, idle, with today', {}, async () => {}],
    [
      'timer, running with three kept windows and a sound',
      { state: { phase: 'work', running: true, sound: 'rain', targetTitles: ['Mail', '', 'Docs'], hasTarget: true } },
      async () => {},
    ],
    [
      'timer, paused, with a custom length',
      { state: { phase: 'break', running: false, workMin: 30, sound: 'ocean' } },
      async () => {},
    ],
    ['settings with the week and a taken shortcut', { ...TALL, state: { ...TALL.state, hotkeyDimTaken: true } }, async (c) => c.page.click('#btn-settings')],
    [
      'settings with start at login held off in Task Manager',
      { ...TALL, state: { ...TALL.state, desktop: 'windows', startAtLoginBlocked: true } },
      async (c) => c.page.click('#btn-settings'),
    ],
    [
      'picker with windows, one chosen',
      { windows: WINDOWS },
      async (c) => {
        await c.page.click('#target');
        await c.page.click('.picker-item[data-hwnd="202"]');
      },
    ],
    ['picker without windows', {}, async (c) => c.emit('open-picker', [])],
    ['timer paused while the user was away', { state: { phase: 'work', away: 'idle', awaySec: 600, awayBack: true } }, async () => {}],
    ['timer with a daily goal part met and a streak', { state: { goalMin: 90, goalStreak: 3 } }, async () => {}],
    ['settings with a daily goal on the week', { ...TALL, state: { ...TALL.state, goalMin: 60 } }, async (c) => c.page.click('#btn-settings')],
  ];
  for (const [name, opts, act] of views) {
    const card = await openPage({
      windows: WINDOWS,
      ...opts,
      state: { todayFocusSec: 5100, todayIntervals: 3, week: WEEK, ...(opts.state || {}) },
    });
    await act(card);
    await card.settle();
    assert.deepEqual(await axeViolations(card.page), [], name);
    await card.close();
  }
});

test('switches, duration chips, kept-window chips and picker items say what they are and their state', async () => {
  const card = await settingsOpen({ windows: WINDOWS, state: { autoFocus: true, liftOnBreak: false, muteToasts: false } });
  const switches = async () => {
    const seen = [];
    for (const id of ['tg-autofocus', 'tg-lift', 'tg-mute', 'tg-hk-startpause', 'tg-hk-dim']) {
      const n = await axNode(card, `#${id}`);
      seen.push([id, n.role, n.checked]);
    }
    return seen;
  };
  assert.deepEqual(await switches(), [
    ['tg-autofocus', 'switch', 'true'],
    ['tg-lift', 'switch', 'false'],
    ['tg-mute', 'switch', 'false'],
    ['tg-hk-startpause', 'switch', 'true'],
    ['tg-hk-dim', 'switch', 'true'],
  ]);
  // Kept current by every state, whoever changed it.
  await card.page.click('#tg-mute');
  await card.settle();
  await card.push({ autoFocus: false, hotkeyDim: false });
  await card.settle();
  assert.deepEqual((await switches()).map(([, , c]) => c), ['false', 'false', 'true', 'true', 'false']);

  // A shortcut is described as taken only while its note shows.
  const described = async () => [(await axNode(card, '#tg-hk-startpause')).description, (await axNode(card, '#tg-hk-dim')).description];
  assert.deepEqual(await described(), ['', '']);
  await card.push({ hotkeyStartPauseTaken: true, hotkeyDim: true, hotkeyDimTaken: false });
  assert.deepEqual(await described(), ['taken', '']);
  await card.push({ hotkeyStartPause: false });
  assert.deepEqual(await described(), ['', '']);

  // Duration chips: grouped under their row's label, read as minutes, the chosen one pressed.
  await card.page.click('#btn-back');
  await card.settle();
  await card.push({ workMin: 30, breakMin: 10 });
  const rows = await card.page.evaluate(() =>
    ['chips-work', 'chips-break'].map((id) => [...document.getElementById(id).children].length),
  );
  const chips = [];
  for (const [row, count] of [['chips-work', rows[0]], ['chips-break', rows[1]]]) {
    const group = await axNode(card, `#${row}`);
    const items = [];
    for (let i = 1; i <= count; i++) {
      const n = await axNode(card, `#${row} .chip:nth-child(${i})`);
      items.push([n.role, n.name, n.pressed]);
    }
    chips.push([group.role, group.name.toLowerCase(), items]);
  }
  assert.deepEqual(chips, [
    [
      'group',
      'focus',
      [
        ['button', '25 minutes', 'false'],
        ['button', '30 minutes', 'true'],
        ['button', '50 minutes', 'false'],
      ],
    ],
    [
      'group',
      'break',
      [
        ['button', '5 minutes', 'false'],
        ['button', '10 minutes', 'true'],
      ],
    ],
  ]);

  // Kept-window chips: the name starts with the number shown.
  await card.push({ phase: 'work', running: true, targetTitles: ['Mail', '', 'Docs'], hasTarget: true });
  const kept = [];
  for (let i = 1; i <= 3; i++) kept.push((await axNode(card, `#switcher-chips .chip:nth-child(${i})`)).name);
  assert.deepEqual(kept, ['1: Mail', '2: (untitled window)', '3: Docs']);

  // Picker items: named by the title alone, chosen as a pressed state.
  await card.push({ phase: 'idle', running: false });
  await card.page.click('#target');
  await card.page.click('.picker-item[data-hwnd="202"]');
  const items = [];
  for (const id of ['101', '202', '303']) {
    const n = await axNode(card, `.picker-item[data-hwnd="${id}"]`);
    items.push([n.role, n.name, n.pressed]);
  }
  assert.deepEqual(items, [
    ['button', 'Mail', 'false'],
    ['button', '(untitled window)', 'true'],
    ['button', 'Docs', 'false'],
  ]);
  await card.close();
});

test('a focused picker item looks different from a chosen one', async () => {
  const card = await openPage({ windows: WINDOWS });
  await card.page.focus('#target');
  await card.page.keyboard.press('Enter');
  await card.page.waitForSelector('.picker-item');
  await card.page.click('.picker-item[data-hwnd="303"]');
  // The keyboard puts the focus on the first item, which is not chosen.
  await card.page.focus('#btn-picker-cancel');
  await card.page.keyboard.press('Tab');
  const look = await card.page.evaluate(() =>
    ['101', '303'].map((id) => {
      const el = document.querySelector(`.picker-item[data-hwnd="${id}"]`);
      const cs = getComputedStyle(el);
      return { focused: el === document.activeElement, outline: cs.outlineStyle, ring: cs.boxShadow !== 'none', tick: getComputedStyle(el, '::after').content !== 'none' };
    }),
  );
  assert.deepEqual(look, [
    { focused: true, outline: 'dashed', ring: false, tick: false },
    { focused: false, outline: 'none', ring: true, tick: true },
  ]);
  await card.close();
});

test('phase changes and errors are announced once; the clock never is', async () => {
  const card = await openPage({ state: { hotkeyDim: true } });
  // Everything a screen reader hears: the text of each live region as it changes.
  await card.page.evaluate(() => {
    window.__heard = [];
    const obs = new MutationObserver(() => {
      for (const r of document.querySelectorAll('[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"]')) {
        const text = r.textContent.trim();
        if (text && r.__last !== r.textContent) window.__heard.push(text);
        r.__last = r.textContent;
      }
    });
    obs.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const steps = [
    { remainingSec: 1499 },
    { phase: 'work', running: true, remainingSec: 1500 },
    { remainingSec: 1499 },
    { remainingSec: 1498 },
    { running: false },
    { remainingSec: 1498 },
    { running: true },
    { phase: 'break', remainingSec: 300 },
    { remainingSec: 299 },
    { hotkeyDimTaken: true },
    { remainingSec: 298 },
    { hotkeyDimTaken: true },
    // Taken again after a while free: the same words, said again.
    { hotkeyDimTaken: false },
    { hotkeyDimTaken: true },
    { phase: 'idle', running: false, remainingSec: 1500 },
  ];
  for (const patch of steps) await card.push(patch);
  await card.settle();
  const heard = await card.page.evaluate(() => window.__heard);
  assert.deepEqual(heard, [
    'Focus',
    'Focus paused',
    'Focus',
    'Break',
    'Ctrl+Alt+D is taken: another program already uses this combination',
    'Ctrl+Alt+D is taken: another program already uses this combination',
    'Idle',
  ]);
  const silent = await card.page.evaluate(() =>
    ['clock', 'phase'].map((id) => document.getElementById(id).closest('[aria-live], [role="status"], [role="timer"], [role="alert"]')),
  );
  assert.deepEqual(silent, [null, null]);
  await card.close();
});

test('focus never falls to the page when a view changes or a focused control hides', async () => {
  const card = await openPage({ windows: WINDOWS, state: { sound: 'rain' } });
  const focused = () =>
    card.page.evaluate(() => {
      const a = document.activeElement;
      return a === document.body || !a ? 'body' : a.id || `${a.className.split(' ')[0]} ${a.dataset.hwnd || a.dataset.value || ''}`.trim();
    });
  const steps = [
    ['settings', async () => card.page.click('#btn-settings'), 'btn-back'],
    ['back by keyboard', async () => card.page.keyboard.press('Enter'), 'btn-settings'],
    ['back by click', async () => {
      await card.page.click('#btn-settings');
      await card.page.click('#btn-back');
    }, 'btn-settings'],
    ['the picker', async () => {
      await card.page.focus('#target');
      await card.page.keyboard.press('Enter');
      await card.page.waitForSelector('.picker-item');
    }, 'picker-item 101'],
    ['Escape', async () => card.page.keyboard.press('Escape'), 'target'],
    ['the picker opened by the native side', async () => {
      await card.push({ picking: true });
      await card.emit('open-picker', WINDOWS);
    }, 'picker-item 101'],
    ['closed by the native side', async () => card.push({ picking: false }), 'target'],
    ['an empty picker', async () => {
      await card.push({ picking: true });
      await card.emit('open-picker', []);
    }, 'btn-picker-cancel'],
    ['confirmed', async () => {
      await card.emit('open-picker', WINDOWS);
      await card.page.click('.picker-item[data-hwnd="303"]');
      await card.page.keyboard.press('Enter');
    }, 'target'],
    ['Start hides the focused chip', async () => {
      await card.page.focus('#chips-work .chip');
      await card.page.keyboard.press('Space');
    }, 'btn-pause'],
    ['paused, then Start from the sound choice', async () => {
      await card.page.keyboard.press('Space');
      await card.settle();
      await card.page.focus('#target');
      await card.page.keyboard.press('Space');
    }, 'btn-pause'],
    ['the picker closed while running', async () => {
      await card.push({ picking: true });
      await card.emit('open-picker', WINDOWS);
      await card.page.keyboard.press('Escape');
    }, 'btn-pause'],
  ];
  for (const [name, act, want] of steps) {
    await act();
    await card.settle();
    assert.equal(await focused(), want, name);
  }
  await card.close();
});

// Two screenshots of one element, as it is and with it made invisible: the
// same pixels mean it could not be seen. `part` keeps a band of the box, as
// fractions of its width (a slider's track between its end and its thumb).
async function seen(page, selector, part = [0, 1]) {
  const loc = page.locator(selector);
  await loc.scrollIntoViewIfNeeded();
  const box = await loc.boundingBox();
  const clip = { ...box, x: box.x + box.width * part[0], width: box.width * (part[1] - part[0]) };
  const shown = await page.screenshot({ clip, animations: 'disabled' });
  await page.evaluate((s) => {
    document.querySelector(s).style.visibility = 'hidden';
  }, selector);
  const gone = await page.screenshot({ clip, animations: 'disabled' });
  await page.evaluate((s) => {
    document.querySelector(s).style.visibility = '';
  }, selector);
  return !shown.equals(gone);
}

// Every control of the view now shown, with its box: all must lie inside the card.
const controlsOutside = (page) =>
  page.evaluate(() => {
    const card = document.querySelector('.card').getBoundingClientRect();
    const sel = 'button, select, input, [role="button"], .dur-label, .phase, .today, .goal-text, .goal-bar, .picker-grid, .toggle-row > :first-child';
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      if (!el.getClientRects().length || el.closest('.hidden')) continue;
      const r = el.getBoundingClientRect();
      const cut = el.scrollWidth > el.clientWidth + 1;
      if (r.left < card.left - 0.5 || r.right > card.right + 0.5 || cut) out.push(el.id || el.className || el.textContent);
    }
    return out;
  });

test('forced colours: every switch, slider and chosen chip stays visible, and focus is an outline', async () => {
  const card = await settingsOpen({ windows: WINDOWS, state: { sound: 'rain', autoFocus: false, liftOnBreak: true } });
  await card.page.emulateMedia({ forcedColors: 'active' });
  await card.page.mouse.move(1, 1);
  for (const sel of ['#tg-autofocus', '#tg-lift', '#tg-mute', '#tg-hk-startpause', '#tg-hk-dim', '#in-dim', '#in-work']) {
    assert.ok(await seen(card.page, sel), `${sel} vanishes`);
  }
  assert.ok(await seen(card.page, '#in-dim', [0.1, 0.35]), 'the dim slider has no track');
  // Off and on look different, beyond the knob's place.
  const track = (id) => card.page.evaluate((i) => getComputedStyle(document.getElementById(i)).backgroundColor, id);
  assert.notEqual(await track('tg-autofocus'), await track('tg-lift'));
  assert.deepEqual(await controlsOutside(card.page), []);

  // Wider than the 1 px border every control has in this mode, or the two
  // would look alike.
  const ring = async (selector) => {
    await card.page.focus(selector);
    await card.page.keyboard.press('Shift');
    return card.page.evaluate((s) => {
      const cs = getComputedStyle(document.querySelector(s));
      return cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 2;
    }, selector);
  };
  for (const sel of ['#in-work', '#in-dim']) assert.ok(await ring(sel), `focus on ${sel}`);

  await card.page.click('#btn-back');
  await card.settle();
  for (const sel of ['#snd-volume', '#chips-work .chip.on', '#btn-start', '#target']) {
    assert.ok(await seen(card.page, sel), `${sel} vanishes`);
  }
  assert.ok(await seen(card.page, '#snd-volume', [0.1, 0.35]), 'the volume slider has no track');
  for (const sel of ['#snd-select', '#snd-volume']) assert.ok(await ring(sel), `focus on ${sel}`);
  const chip = await card.page.evaluate(() =>
    [...document.querySelectorAll('#chips-work .chip')].map((c) => getComputedStyle(c).backgroundColor),
  );
  assert.notEqual(chip[0], chip[1], 'the chosen duration looks like the others');
  assert.deepEqual(await controlsOutside(card.page), []);

  // The picker: a chosen window looks chosen without its shadow ring.
  await card.page.click('#target');
  await card.page.click('.picker-item[data-hwnd="202"]');
  await card.page.mouse.move(1, 1);
  for (const sel of ['.picker-item[data-hwnd="101"]', '.picker-item[data-hwnd="202"]', '#btn-picker-confirm', '#btn-picker-cancel']) {
    assert.ok(await seen(card.page, sel), `${sel} vanishes`);
  }
  const items = await card.page.evaluate(() =>
    ['101', '202'].map((id) => getComputedStyle(document.querySelector(`.picker-item[data-hwnd="${id}"]`)).backgroundColor),
  );
  assert.notEqual(items[0], items[1], 'the chosen window looks like the others');
  assert.deepEqual(await controlsOutside(card.page), []);
  await card.close();
});

test('reduced motion: the switch knob jumps', async () => {
  const card = await settingsOpen();
  const duration = () => card.page.evaluate(() => getComputedStyle(document.getElementById('tg-mute'), '::after').transitionDuration);
  assert.equal(await duration(), '0.12s, 0.12s');
  await card.page.emulateMedia({ reducedMotion: 'reduce' });
  assert.match(await duration(), /^0s/);
  await card.close();
});

// Text at twice its size with the card as it is: every author font size
// doubled (a text-only zoom; the card's own sizes are in pixels).
const doubleText = (page) =>
  page.evaluate(() => {
    const css = ['html { font-size: 32px; }', 'button, input, select { font-size: 26.67px; }'];
    for (const sheet of document.styleSheets) {
      for (const r of sheet.cssRules) {
        if (r.style && /px$/.test(r.style.fontSize)) css.push(`${r.selectorText} { font-size: ${parseFloat(r.style.fontSize) * 2}px; }`);
      }
    }
    const st = document.createElement('style');
    st.textContent = css.join('\n');
    document.head.append(st);
  });

test('200 % text in the 300 x 330 card: nothing is cut or off the card, and the card asks for the height it lacks', async () => {
  const card = await openPage({
    hold: ['GetState'],
    state: { autoFitCard: true, sound: 'rain', todayFocusSec: 5100, todayIntervals: 3, targetTitles: ['A', 'B'], hasTarget: true, goalMin: 120, goalStreak: 12 },
  });
  await doubleText(card.page);
  await card.release();
  await card.settle();
  assert.deepEqual(await controlsOutside(card.page), []);
  const overflow = await card.page.evaluate(() => {
    const v = document.getElementById('view-timer');
    return v.scrollHeight - v.clientHeight;
  });
  assert.ok(overflow > 0);
  assert.deepEqual((await card.calls('SetCardSize')).map((c) => c.args), [[300, 330 + overflow + 2]]);

  await card.push({ phase: 'work', running: true });
  await card.settle();
  assert.deepEqual(await controlsOutside(card.page), []);

  await card.push({ running: false, phase: 'idle' });
  await card.page.click('#btn-settings');
  await card.settle();
  await card.push({ hotkeyDimTaken: true, hotkeyStartPauseTaken: true });
  await card.settle();
  assert.deepEqual(await controlsOutside(card.page), []);
  await card.close();
});

test('200 % zoom: every view stays inside the card, the picker keeps a usable list, and the fit asks in card pixels', async () => {
  // A 300 x 330 card at 200 %: the page is 150 x 165 CSS pixels.
  const zoom = { viewport: { width: 150, height: 165 }, deviceScaleFactor: 2, windows: WINDOWS };
  const card = await openPage({ ...zoom, state: { autoFitCard: true, sound: 'rain', week: WEEK, hotkeyDimTaken: true } });
  await card.settle();
  assert.deepEqual(await controlsOutside(card.page), [], 'timer');
  const overflow = await card.page.evaluate(() => {
    const v = document.getElementById('view-timer');
    return v.scrollHeight - v.clientHeight;
  });
  assert.deepEqual((await card.calls('SetCardSize')).map((c) => c.args), [[300, 330 + 2 * overflow + 2]]);

  await card.page.click('#btn-settings');
  await card.settle();
  assert.deepEqual(await controlsOutside(card.page), [], 'settings');

  await card.page.click('#btn-back');
  await card.page.click('#target');
  await card.page.waitForSelector('.picker-item');
  assert.deepEqual(await controlsOutside(card.page), [], 'picker');
  const list = await card.page.evaluate(() => ({
    height: document.getElementById('picker-grid').getBoundingClientRect().height,
    item: document.querySelector('.picker-item').getBoundingClientRect().height,
  }));
  assert.ok(list.height >= list.item, `list ${list.height} px for items of ${list.item} px`);
  // The confirm button can still be scrolled to.
  await card.page.click('.picker-item[data-hwnd="101"]');
  await card.page.locator('#btn-picker-confirm').click();
  await card.settle();
  assert.deepEqual((await card.calls('SelectWindows')).map((c) => c.args), [[['101']]]);
  await card.close();
});

// WCAG relative luminance and contrast of two computed rgb() colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('past days and a resting switch stand 3:1 against the card', async () => {
  const card = await settingsOpen({ state: { week: WEEK, muteToasts: false } });
  const colours = await card.page.evaluate(() => {
    const bar = document.querySelector('#week-chart rect.week-bar:not(.today)');
    const sw = getComputedStyle(document.getElementById('tg-mute'));
    const edge = /rgb\([^)]*\)/.exec(sw.boxShadow);
    return {
      card: getComputedStyle(document.querySelector('.card')).backgroundColor,
      bar: getComputedStyle(bar).fill,
      edge: edge ? edge[0] : sw.backgroundColor,
    };
  });
  assert.ok(contrast(colours.bar, colours.card) >= 3, `bars ${contrast(colours.bar, colours.card).toFixed(2)}:1`);
  assert.ok(contrast(colours.edge, colours.card) >= 3, `switch ${contrast(colours.edge, colours.card).toFixed(2)}:1`);
  await card.close();
});
