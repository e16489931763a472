// User input on the real page: typed lengths, the picker, the keyboard, the
// resize grip and the card's self-sizing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const WINDOWS = [
  { id: '101', title: 'Mail', icon: '' },
  { id: '202', title: '  editor', icon: '' },
  { id: '303', title: '', icon: '' },
  {
    id: '404',
    title: 'Docs',
    icon: 'data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%2232%22 height=%2232%22%3E%3Crect width=%2232%22 height=%2232%22 fill=%22%2374a5c4%22/%3E%3C/svg%3E',
  },
];

test('typed lengths commit by the rule and the field shows the answer', async () => {
  const card = await openPage({ state: { workMin: 40, breakMin: 7 } });
  await card.page.click('#btn-settings');
  const cases = [
    ['#in-work', '0', 'SetWorkMinutes', 40],
    ['#in-work', '-5', 'SetWorkMinutes', 40],
    ['#in-work', '', 'SetWorkMinutes', 40],
    ['#in-work', '250', 'SetWorkMinutes', 180],
    ['#in-work', '12.6', 'SetWorkMinutes', 13],
    // The fallback is now the last rendered length, 13.
    ['#in-work', '0.4', 'SetWorkMinutes', 13],
    ['#in-break', '99', 'SetBreakMinutes', 60],
    ['#in-break', '0', 'SetBreakMinutes', 60],
  ];
  for (const [field, text, method, sent] of cases) {
    await card.clearCalls();
    await card.page.fill(field, text);
    await card.page.keyboard.press('Tab');
    await card.settle();
    const calls = await card.calls();
    assert.deepEqual(calls.map((c) => [c.method, ...c.args]), [[method, sent]], `${field} ${JSON.stringify(text)}`);
    assert.equal(await card.page.inputValue(field), String(sent));
  }
  // Letters cannot reach a number field's value; typing them leaves it empty,
  // which commits the fallback.
  await card.clearCalls();
  await card.page.fill('#in-work', '');
  await card.page.focus('#in-work');
  await card.page.keyboard.type('abc');
  await card.page.keyboard.press('Tab');
  await card.settle();
  const sent = (await card.calls('SetWorkMinutes')).map((c) => c.args[0]);
  assert.ok(sent.every((v) => v === 13), JSON.stringify(sent));
  await card.close();
});

test('fields with the focus: a pushed state leaves them, the answer to their own commit does not', async () => {
  const card = await openPage({ state: { sound: 'rain' } });
  // The slider takes the volume as a whole percentage, halves rounding up...
  await card.push({ soundVolume: 0.555 });
  assert.equal(await card.page.inputValue('#snd-volume'), '56');
  // ...but not while it has the focus (the user may be dragging it).
  await card.page.focus('#snd-volume');
  await card.push({ soundVolume: 0.2 });
  assert.equal(await card.page.inputValue('#snd-volume'), '56');

  await card.page.click('#btn-settings');
  await card.page.focus('#in-work');
  await card.page.keyboard.type('7');
  await card.push({ workMin: 50 });
  assert.equal(await card.page.inputValue('#in-work'), '257');
  assert.equal(await card.page.inputValue('#in-break'), '5');
  // Enter commits and keeps the focus: the answer is written back all the same.
  await card.page.keyboard.press('Enter');
  await card.settle();
  assert.deepEqual((await card.calls('SetWorkMinutes')).map((c) => c.args[0]), [180]);
  assert.equal(await card.page.inputValue('#in-work'), '180');
  assert.equal(await card.page.evaluate(() => document.activeElement.id), 'in-work');
  await card.close();
});

// The selection and the confirm button's text, as the user sees them.
const pickerSelection = (page) =>
  page.evaluate(() => [
    [...document.querySelectorAll('.picker-item.selected')].map((e) => e.dataset.hwnd),
    document.getElementById('btn-picker-confirm').textContent,
  ]);

test('picker keys: only Escape and the main Enter act, whatever has the focus', async () => {
  const card = await openPage({ windows: WINDOWS });
  await card.emit('open-picker', WINDOWS);
  await card.page.waitForSelector('.picker-item');
  await card.page.evaluate(() => document.activeElement.blur());
  await card.clearCalls();
  await card.page.keyboard.press('Enter');
  await card.settle();
  assert.deepEqual(await card.calls(), [], 'Enter with nothing selected');

  // Keys that would press a focused item or button, or do nothing at all.
  const idle = ['Space', 'NumpadEnter', 'KeyA', 'ArrowDown', 'Digit1', 'Backspace'];
  const cases = [
    ['.picker-item[data-hwnd="303"]', [[], 'Select windows']],
    ['#btn-picker-confirm', [['101'], 'Keep 1 window']],
    ['#btn-picker-cancel', [['101'], 'Keep 1 window']],
  ];
  for (const [focus, selection] of cases) {
    if (focus === '#btn-picker-confirm') await card.page.locator('.picker-item[data-hwnd="101"]').click();
    for (const key of idle) {
      await card.page.focus(focus);
      await card.clearCalls();
      await card.page.keyboard.press(key);
      await card.settle();
      assert.deepEqual(await pickerSelection(card.page), selection, `${key} on ${focus}`);
      assert.deepEqual(await card.calls(), [], `${key} on ${focus}`);
    }
  }
  // Enter confirms the selection whatever has the focus (here the cancel button).
  await card.page.keyboard.press('Enter');
  await card.settle();
  assert.deepEqual((await card.calls()).map((c) => [c.method, ...c.args]), [['SelectWindows', ['101']]]);

  await card.emit('open-picker', WINDOWS);
  await card.clearCalls();
  await card.page.keyboard.press('Escape');
  await card.settle();
  assert.deepEqual((await card.calls()).map((c) => c.method), ['CancelPick']);
  assert.equal(await card.page.evaluate(() => document.getElementById('view-picker').classList.contains('hidden')), true);
  await card.close();
});

test('a held key acts once: Space toggles once, Enter and Escape in the picker send once', async () => {
  // The picker's answers are held, so it stays shown while the key repeats.
  const card = await openPage({ windows: WINDOWS, hold: ['SelectWindows', 'CancelPick'] });
  const hold = async (key) => {
    await card.clearCalls();
    for (let i = 0; i < 10; i++) await card.page.keyboard.down(key);
    await card.page.keyboard.up(key);
    await card.settle();
    return (await card.calls()).map((c) => c.method);
  };
  assert.deepEqual(await hold('Space'), ['Start']);
  assert.deepEqual(await hold('Space'), ['Pause']);
  await card.emit('open-picker', WINDOWS);
  await card.page.locator('.picker-item[data-hwnd="101"]').click();
  assert.deepEqual(await hold('Enter'), ['SelectWindows']);
  assert.deepEqual(await hold('Escape'), ['CancelPick']);
  await card.release();
  await card.close();
});

test('the gear does nothing while the picker is shown', async () => {
  const card = await openPage({ windows: WINDOWS });
  await card.page.click('#target');
  await card.page.waitForSelector('.picker-item');
  await card.clearCalls();
  // A click that reaches the button whatever its state.
  await card.page.evaluate(() => document.getElementById('btn-settings').click());
  await card.settle();
  const seen = () =>
    card.page.evaluate(() => ({
      visible: ['view-timer', 'view-settings', 'view-picker'].filter((id) => !document.getElementById(id).classList.contains('hidden')),
      gearDisabled: document.getElementById('btn-settings').disabled,
    }));
  assert.deepEqual(await seen(), { visible: ['view-picker'], gearDisabled: true });
  assert.deepEqual(await card.calls(), []);
  // Once the native side has left the picker, the gear opens the settings again.
  await card.page.keyboard.press('Escape');
  await card.settle();
  assert.deepEqual(await seen(), { visible: ['view-timer'], gearDisabled: false });
  await card.page.click('#btn-settings');
  await card.settle();
  assert.deepEqual((await card.calls()).map((c) => [c.method, ...c.args]), [['CancelPick'], ['SetSettingsOpen', true]]);
  await card.close();
});

test('the picker opened over the settings: the native side hears the settings closed once it stops picking', async () => {
  const card = await openPage({ windows: WINDOWS });
  await card.clearCalls();
  const settingsActive = () => card.page.evaluate(() => window.__mock.host.settingsActive);
  const leaves = [
    ['Escape', async () => card.page.keyboard.press('Escape'), ['CancelPick']],
    ['double-click', async () => card.page.locator('.picker-item[data-hwnd="101"]').dblclick(), ['SelectWindows', ['101']]],
  ];
  for (const [how, leave, left] of leaves) {
    // Opened by the native side from the timer view: there is nothing to close.
    await card.push({ picking: true });
    await card.emit('open-picker', WINDOWS);
    await card.page.keyboard.press('Escape');
    await card.settle();
    // From the settings view (Space, or a break ending with auto-dim on); the
    // native side is picking before it sends the list.
    await card.page.click('#btn-settings');
    await card.settle();
    assert.equal(await settingsActive(), true);
    await card.push({ picking: true });
    await card.emit('open-picker', WINDOWS);
    await card.settle();
    assert.equal(await card.page.isVisible('#view-picker'), true, how);
    await leave();
    await card.settle();
    const sent = (await card.calls()).filter((c) => c.method !== 'GetState').map((c) => [c.method, ...c.args]);
    assert.deepEqual(sent, [['CancelPick'], ['SetSettingsOpen', true], left, ['SetSettingsOpen', false]], how);
    assert.equal(await settingsActive(), false, how);
    assert.equal(await card.page.isVisible('#view-timer'), true, how);
    await card.clearCalls();
  }
  await card.close();
});

test('keyboard reach: Tab reaches every control by name, Enter opens the picker, a focused item shows a ring', async () => {
  const card = await openPage({ windows: WINDOWS, state: { sound: 'rain' } });
  await card.page.evaluate(() => document.activeElement.blur());
  const walk = [];
  for (let i = 0; i < 20; i++) {
    await card.page.keyboard.press('Tab');
    const [id, named] = await card.page.evaluate(() => {
      const el = document.activeElement;
      const label = el.labels && el.labels.length ? el.labels[0].textContent : '';
      const name = (el.getAttribute('aria-label') || label || el.textContent || el.title || '').trim();
      return [el === document.body ? null : el.id || `chip ${el.dataset.value}`, name !== ''];
    });
    if (id === null || walk.some((w) => w[0] === id)) break;
    walk.push([id, named]);
  }
  const expected = ['btn-settings', 'btn-quit', 'target', 'btn-start', 'btn-pause', 'btn-stop', 'chip 25', 'chip 50', 'chip 5', 'chip 10'];
  assert.deepEqual(walk.map(([id]) => id), [...expected, 'snd-select', 'snd-volume']);
  assert.ok(walk.every(([, named]) => named), JSON.stringify(walk));

  await card.page.focus('#target');
  await card.clearCalls();
  await card.page.keyboard.press('Enter');
  await card.page.waitForSelector('.picker-item');
  assert.deepEqual((await card.calls()).map((c) => c.method), ['PickWindow']);

  // Tab onto the first item; hover the second.
  await card.page.focus('#btn-picker-cancel');
  await card.page.keyboard.press('Tab');
  await card.page.hover('.picker-item[data-hwnd="202"]');
  const rings = await card.page.evaluate(() =>
    ['101', '202'].map((id) => {
      const st = getComputedStyle(document.querySelector(`.picker-item[data-hwnd="${id}"]`));
      return [id, st.outlineStyle, st.outlineColor];
    }),
  );
  // Dashed: the selection's ring is solid.
  assert.deepEqual(rings, [
    ['101', 'dashed', 'rgb(154, 191, 143)'],
    ['202', 'none', rings[1][2]],
  ]);
  await card.close();
});

test('picker: an empty or absent list shows the empty text and Enter sends nothing', async () => {
  const card = await openPage();
  for (const list of [[], null]) {
    await card.emit('open-picker', list);
    const seen = await card.page.evaluate(() => ({
      grid: [...document.getElementById('picker-grid').children].map((e) => [e.className, e.textContent]),
      confirm: document.getElementById('btn-picker-confirm').textContent,
      disabled: document.getElementById('btn-picker-confirm').disabled,
    }));
    assert.deepEqual(seen, { grid: [['picker-empty', 'No other windows found']], confirm: 'Select windows', disabled: true });
    await card.clearCalls();
    await card.page.keyboard.press('Enter');
    await card.settle();
    assert.deepEqual(await card.calls(), []);
  }
  // A pushed state with picking still true leaves the picker open; one with false closes it.
  await card.push({ picking: true });
  assert.equal(await card.page.isVisible('#view-picker'), true);
  await card.push({ picking: false });
  assert.equal(await card.page.isVisible('#view-picker'), false);
  assert.equal(await card.page.isVisible('#view-timer'), true);
  await card.close();
});

test('Space toggles the timer unless a field has the focus, and never presses the focused button', async () => {
  const card = await openPage({ state: { sound: 'rain' } });
  const cases = [
    ['#btn-stop', ['Start']],
    ['#btn-stop', ['Pause']],
    ['#snd-volume', []],
    ['body', ['Start']],
  ];
  for (const [focus, methods] of cases) {
    if (focus === 'body') await card.page.evaluate(() => document.activeElement.blur());
    else await card.page.focus(focus);
    await card.clearCalls();
    await card.page.keyboard.press('Space');
    await card.settle();
    assert.deepEqual((await card.calls()).map((c) => c.method), methods, `Space on ${focus}`);
  }
  await card.page.click('#btn-settings');
  await card.page.focus('#in-break');
  await card.clearCalls();
  await card.page.keyboard.press('Space');
  await card.settle();
  assert.deepEqual(await card.calls(), []);
  await card.close();
});

test('grip: many moves within a frame send one size, the latest', async () => {
  const card = await openPage();
  const box = await card.page.locator('#resize-grip').boundingBox();
  const x0 = box.x + box.width / 2;
  const y0 = box.y + box.height / 2;
  await card.page.mouse.move(x0, y0);
  await card.page.mouse.down();
  await card.clearCalls();
  // Dispatch a burst of moves inside one task so that no frame runs between them.
  await card.page.evaluate(
    ([x, y]) => {
      for (let i = 1; i <= 30; i++) {
        window.dispatchEvent(new PointerEvent('pointermove', { clientX: x + i * 1.5, clientY: y + i * 2.25, bubbles: true }));
      }
    },
    [x0, y0],
  );
  await card.settle();
  const sizes = (await card.calls('SetCardSize')).map((c) => c.args);
  assert.deepEqual(sizes, [[300 + 45, 330 + 68]]);
  // Halves round up; the next frame carries the next size.
  await card.page.evaluate(
    ([x, y]) => window.dispatchEvent(new PointerEvent('pointermove', { clientX: x + 10.5, clientY: y - 20.5 })),
    [x0, y0],
  );
  await card.settle();
  assert.deepEqual((await card.calls('SetCardSize')).map((c) => c.args).slice(1), [[311, 310]]);
  await card.page.mouse.up();
  await card.clearCalls();
  await card.page.mouse.move(x0 + 80, y0 + 80);
  await card.settle();
  assert.deepEqual(await card.calls('SetCardSize'), [], 'no size after the button is released');
  await card.close();
});

test('grip: a cancelled pointer ends the drag; during a drag pushed sizes do not move its start', async () => {
  const card = await openPage();
  const box = await card.page.locator('#resize-grip').boundingBox();
  const x0 = box.x + box.width / 2;
  const y0 = box.y + box.height / 2;
  const moveBy = async (dx, dy) => {
    await card.page.mouse.move(x0 + dx, y0 + dy);
    await card.settle();
  };
  await card.page.mouse.move(x0, y0);
  await card.page.mouse.down();
  await moveBy(20, 20);
  // A tick reporting the size from before the drag, while the drag is under way.
  await card.push({ windowW: 300, windowH: 330 });
  await card.page.evaluate(() => window.dispatchEvent(new PointerEvent('pointercancel')));
  await card.clearCalls();
  await moveBy(40, 40);
  assert.deepEqual(await card.calls('SetCardSize'), [], 'no size after the pointer was cancelled');
  await card.page.mouse.up();
  // The next drag starts from the size the last drag reached, not the stale one.
  await card.page.mouse.move(x0, y0);
  await card.page.mouse.down();
  await moveBy(10, 5);
  await card.page.mouse.up();
  assert.deepEqual((await card.calls('SetCardSize')).map((c) => c.args), [[330, 355]]);
  await card.close();
});

test('grip: hidden unless idle on the timer view', async () => {
  const card = await openPage();
  const gripHidden = () => card.page.evaluate(() => document.getElementById('resize-grip').classList.contains('hidden'));
  assert.equal(await gripHidden(), false);
  await card.page.click('#btn-settings');
  await card.settle();
  assert.equal(await gripHidden(), true);
  await card.page.click('#btn-back');
  await card.settle();
  assert.equal(await gripHidden(), false);
  await card.push({ phase: 'break', running: false });
  assert.equal(await gripHidden(), true);
  await card.close();
});

test('start-up fit: one size for the overflow, at most once per load', async () => {
  // 300 x 200 cannot hold the timer view.
  const card = await openPage({ state: { autoFitCard: true, windowH: 200 }, viewport: { width: 300, height: 200 } });
  await card.settle();
  const overflow = await card.page.evaluate(() => {
    const v = document.getElementById('view-timer');
    return v.scrollHeight - v.clientHeight;
  });
  assert.ok(overflow > 0);
  const fits = (await card.calls('SetCardSize')).map((c) => c.args);
  assert.deepEqual(fits, [[300, 200 + overflow + 2]]);
  for (let i = 0; i < 3; i++) await card.push({ autoFitCard: true, remainingSec: 100 + i });
  await card.settle();
  assert.equal((await card.calls('SetCardSize')).length, 1);
  await card.close();

  // A card that already fits sends nothing, and not later either.
  const roomy = await openPage({ state: { autoFitCard: true, windowH: 600 }, viewport: { width: 300, height: 600 } });
  await roomy.page.setViewportSize({ width: 300, height: 200 });
  await roomy.push({ remainingSec: 99 });
  await roomy.settle();
  assert.deepEqual(await roomy.calls('SetCardSize'), []);
  await roomy.close();
});

test('start-up fit waits while the timer view is hidden and skips while running', async () => {
  const card = await openPage({ state: { autoFitCard: false, windowH: 200 }, viewport: { width: 300, height: 200 } });
  await card.page.click('#btn-settings');
  await card.push({ autoFitCard: true });
  await card.push({ running: true, phase: 'work' });
  await card.push({ running: false });
  await card.settle();
  assert.deepEqual(await card.calls('SetCardSize'), []);
  await card.page.click('#btn-back');
  await card.settle();
  assert.equal((await card.calls('SetCardSize')).length, 1);
  await card.close();
});

// Pushes a changing state every 20 ms for a while, inside the page, and
// answers the times of the GrowCompact calls made meanwhile.
const growthTimes = (page, ms) =>
  page.evaluate(
    (duration) =>
      new Promise((resolve) => {
        const start = performance.now();
        const timer = setInterval(() => {
          window.__mock.push({ remainingSec: window.__mock.state.remainingSec - 1 });
          if (performance.now() - start > duration) {
            clearInterval(timer);
            resolve(window.__mock.calls.filter((c) => c.method === 'GrowCompact').map((c) => c.t));
          }
        }, 20);
      }),
    ms,
  );

const gaps = (times) => times.slice(1).map((t, i) => t - times[i]);

test('growth while running: one call at a time, 300 ms apart, none with the settings shown', async () => {
  const card = await openPage({ viewport: { width: 300, height: 120 }, state: { windowH: 120 } });
  await card.push({ phase: 'work', running: true, sound: 'rain' });
  await card.settle();
  const first = await card.calls('GrowCompact');
  assert.equal(first.length, 1);
  assert.ok(first[0].args[0] >= 1);
  const times = await growthTimes(card.page, 1000);
  assert.ok(times.length >= 2, `${times.length} calls`);
  for (const gap of gaps(times)) assert.ok(gap >= 300, `calls ${gap} ms apart`);

  // With the settings shown, never.
  await card.page.click('#btn-settings');
  await card.page.waitForTimeout(350);
  await card.clearCalls();
  assert.deepEqual(await growthTimes(card.page, 500), []);
  await card.close();
});

test('a failed growth call still ends its busy time', async () => {
  const card = await openPage({ viewport: { width: 300, height: 120 }, state: { windowH: 120 }, fail: ['GrowCompact'] });
  await card.push({ phase: 'work', running: true });
  const times = await growthTimes(card.page, 1000);
  assert.ok(times.length >= 2, `${times.length} calls`);
  for (const gap of gaps(times)) assert.ok(gap >= 300, `calls ${gap} ms apart`);
  assert.deepEqual(card.errors, []);
  await card.close();
});
