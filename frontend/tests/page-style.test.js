// Computed styles of representative elements in the real page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const style = (page, selector, props, pseudo = null) =>
  page.evaluate(
    ([sel, ps, pe]) => {
      const cs = getComputedStyle(document.querySelector(sel), pe);
      return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p).trim()]));
    },
    [selector, props, pseudo],
  );

test('palette custom properties on the root', async () => {
  const card = await openPage();
  const palette = {
    '--bg': '#1b1d1a',
    '--bg-panel': '#222725',
    '--bg-panel-hi': '#2b322d',
    '--accent-work': '#9abf8f',
    '--accent-break': '#74a5c4',
    '--accent-pick': '#74a5c4',
    '--text': '#d9e4e8',
    '--text-dim': '#8a938f',
    '--danger': '#c47474',
    '--brand-gold': '#d9a441',
  };
  assert.deepEqual(await style(card.page, ':root', Object.keys(palette)), palette);
  assert.deepEqual(await style(card.page, 'body', ['background-color', 'color', 'margin', 'overflow', 'user-select']), {
    'background-color': 'rgb(27, 29, 26)',
    color: 'rgb(217, 228, 232)',
    margin: '0px',
    overflow: 'hidden',
    'user-select': 'none',
  });
  assert.equal((await style(card.page, ':root', ['color-scheme']))['color-scheme'], 'dark');
  await card.close();
});

test('clock, phase accents and brand', async () => {
  const card = await openPage();
  assert.deepEqual(
    await style(card.page, '#clock', ['font-size', 'font-weight', 'font-variant-numeric', 'letter-spacing']),
    { 'font-size': '38px', 'font-weight': '700', 'font-variant-numeric': 'tabular-nums', 'letter-spacing': '1px' },
  );
  const phaseColour = () => style(card.page, '#phase', ['color']).then((s) => s.color);
  assert.equal(await phaseColour(), 'rgb(138, 147, 143)');
  await card.push({ phase: 'work', running: true });
  assert.equal(await phaseColour(), 'rgb(154, 191, 143)');
  await card.push({ phase: 'break' });
  assert.equal(await phaseColour(), 'rgb(116, 165, 196)');
  assert.equal((await style(card.page, '.brand-d', ['color'])).color, 'rgb(217, 164, 65)');
  assert.equal((await style(card.page, '.brand', ['font-weight']))['font-weight'], '800');
  await card.close();
});

test('primary and plain button colours: resting, on, hovered', async () => {
  const card = await openPage();
  const bg = async (sel) => (await style(card.page, sel, ['background-color']))['background-color'];
  const fg = async (sel) => (await style(card.page, sel, ['color'])).color;
  await card.page.mouse.move(1, 1);
  assert.equal(await bg('#btn-start'), 'rgb(58, 92, 70)');
  assert.equal(await fg('#btn-start'), 'rgb(217, 228, 232)');
  await card.push({ phase: 'work', running: true });
  // Running: the Start button keeps its primary background, only its text turns light.
  assert.equal(await bg('#btn-start'), 'rgb(58, 92, 70)');
  assert.equal(await fg('#btn-start'), 'rgb(234, 251, 224)');
  await card.push({ running: false });
  await card.page.hover('#btn-start');
  assert.equal(await bg('#btn-start'), 'rgb(68, 106, 81)');
  // Paused: Pause shows the on colour, also under the pointer.
  assert.equal(await bg('#btn-pause'), 'rgb(74, 92, 61)');
  await card.page.hover('#btn-pause');
  assert.equal(await bg('#btn-pause'), 'rgb(74, 92, 61)');
  assert.equal(await fg('#btn-pause'), 'rgb(234, 251, 224)');
  await card.page.hover('#btn-stop');
  assert.equal(await bg('#btn-stop'), 'rgb(43, 50, 45)');
  await card.page.hover('#btn-quit');
  assert.equal(await bg('#btn-quit'), 'rgb(196, 116, 116)');
  await card.close();
});

test('hidden beats every display rule', async () => {
  const card = await openPage();
  const shown = await card.page.evaluate(() =>
    ['.card', '.row', '.btn', '.chips', '.picker-grid', '.switch', '.target'].map((sel) => {
      const el = document.querySelector(sel);
      el.classList.add('hidden');
      const d = getComputedStyle(el).display;
      el.classList.remove('hidden');
      return [sel, d];
    }),
  );
  for (const [sel, display] of shown) assert.equal(display, 'none', sel);
  await card.close();
});

test('drag region: the title bar drags, its controls and the body do not', async () => {
  const card = await openPage({ windows: [{ id: '1', title: 'A', icon: '' }] });
  await card.emit('open-picker', [{ id: '1', title: 'A', icon: '' }]);
  await card.emit('state', await card.page.evaluate(() => window.__mock.state));
  const drag = await card.page.evaluate(() => {
    const value = (sel) => getComputedStyle(document.querySelector(sel)).getPropertyValue('--duskpane-drag').trim();
    return Object.fromEntries(
      [
        '.titlebar', '#brand', '.brand-d', '.titlebar-btns', '#btn-settings', '#btn-quit', '.btn', '.chip',
        '.num-field', 'input.num', '.switch', '.back-link', 'select.select', '.volume-slider', '.picker-item',
        '.resize-grip', '.clock', '#view-timer', '.target',
      ].map((s) => [s, value(s)]),
    );
  });
  const want = {
    '.titlebar': 'drag',
    '#brand': 'drag',
    '.brand-d': 'drag',
    '.clock': '',
    '#view-timer': '',
    '.target': '',
  };
  for (const [sel, v] of Object.entries(drag)) assert.equal(v, want[sel] ?? 'no-drag', sel);
  await card.close();
});

test('long titles end in an ellipsis on one line', async () => {
  const long = 'A very long window title that cannot possibly fit into the kept-window row of the card';
  const card = await openPage({ windows: [{ id: '1', title: long, icon: '' }] });
  await card.push({ targetTitles: [long], hasTarget: true });
  const ellipsis = (sel) =>
    card.page.evaluate((s) => {
      const el = document.querySelector(s);
      const cs = getComputedStyle(el);
      return {
        overflow: cs.textOverflow,
        wrap: cs.whiteSpace,
        cut: el.scrollWidth > el.clientWidth,
        oneLine: el.getBoundingClientRect().height < parseFloat(cs.fontSize) * 2,
      };
    }, sel);
  const want = { overflow: 'ellipsis', wrap: 'nowrap', cut: true, oneLine: true };
  assert.deepEqual(await ellipsis('#target-title'), want);
  await card.page.click('#target');
  await card.page.waitForSelector('.picker-item');
  assert.deepEqual(await ellipsis('.picker-item-title'), want);
  const grid = await card.page.evaluate(() => document.getElementById('picker-grid').getBoundingClientRect().width);
  const item = await card.page.evaluate(() => document.querySelector('.picker-item').getBoundingClientRect().width);
  assert.ok(item <= grid, 'a long title does not widen its column');
  await card.close();
});

test('picker grid columns follow the card width', async () => {
  const windows = Array.from({ length: 8 }, (_, i) => ({ id: String(i + 1), title: `Window ${i + 1}`, icon: '' }));
  const cases = [
    [300, 2],
    [420, 3],
    [560, 5],
  ];
  for (const [width, cols] of cases) {
    const card = await openPage({ windows, viewport: { width, height: 460 } });
    await card.emit('open-picker', windows);
    const seen = await card.page.evaluate(() => {
      const grid = document.getElementById('picker-grid');
      const tops = [...grid.children].map((el) => el.getBoundingClientRect().top);
      return {
        columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
        firstRow: tops.filter((t) => t === tops[0]).length,
        itemWidth: grid.children[0].getBoundingClientRect().width,
      };
    });
    assert.equal(seen.columns, cols, `width ${width}`);
    assert.equal(seen.firstRow, cols, `width ${width}`);
    assert.ok(seen.itemWidth >= 96, `width ${width}: items ${seen.itemWidth}px`);
    await card.close();
  }
});

test('switches, chips, selected picker items and the grip', async () => {
  const card = await openPage({ windows: [{ id: '1', title: 'A', icon: '' }] });
  await card.page.click('#btn-settings');
  await card.page.mouse.move(1, 1);
  const knob = () => style(card.page, '#tg-mute', ['left', 'background-color'], '::after');
  assert.deepEqual(await style(card.page, '#tg-mute', ['width', 'height', 'background-color']), {
    width: '34px',
    height: '19px',
    'background-color': 'rgb(43, 50, 45)',
  });
  assert.equal((await knob()).left, '2px');
  await card.push({ muteToasts: true });
  await card.page.waitForTimeout(200);
  assert.equal((await style(card.page, '#tg-mute', ['background-color']))['background-color'], 'rgb(58, 92, 70)');
  assert.deepEqual(await knob(), { left: '17px', 'background-color': 'rgb(234, 251, 224)' });
  await card.page.click('#btn-back');
  assert.deepEqual(await style(card.page, '#chips-work .chip.on', ['background-color', 'color']), {
    'background-color': 'rgb(43, 50, 45)',
    color: 'rgb(217, 228, 232)',
  });
  assert.deepEqual(
    await style(card.page, '#resize-grip', ['position', 'right', 'bottom', 'width', 'z-index', 'cursor']),
    { position: 'absolute', right: '2px', bottom: '2px', width: '16px', 'z-index': '10', cursor: 'nwse-resize' },
  );
  await card.page.click('#target');
  await card.page.click('.picker-item');
  await card.page.mouse.move(1, 1);
  assert.deepEqual(await style(card.page, '.picker-item.selected', ['background-color', 'box-shadow']), {
    'background-color': 'rgb(58, 92, 70)',
    'box-shadow': 'rgb(154, 191, 143) 0px 0px 0px 2px inset',
  });
  // Drawn with an empty text alternative: the tick is not part of the item's name.
  assert.equal((await style(card.page, '.picker-item.selected', ['content'], '::after')).content, '"\u2713" / ""');
  await card.close();
});
