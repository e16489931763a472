// Rendering of pushed states in the real page.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

const snapshot = (page) =>
  page.evaluate(() => {
    const q = (id) => document.getElementById(id);
    // The chip's text as drawn, leaving out what only screen readers get.
    const shown = (el) =>
      [...el.childNodes].filter((n) => !(n.classList && n.classList.contains('sr-only'))).map((n) => n.textContent).join('');
    const hidden = (id) => q(id).classList.contains('hidden');
    return {
      clock: q('clock').textContent,
      phase: q('phase').textContent,
      phaseClass: ['work', 'break'].filter((c) => q('phase').classList.contains(c)).join(' '),
      startOn: q('btn-start').classList.contains('on'),
      pauseOn: q('btn-pause').classList.contains('on'),
      targetText: q('target-title').textContent,
      targetTip: q('target').getAttribute('title'),
      targetActive: q('target').classList.contains('active'),
      hidden: {
        target: hidden('target'),
        durations: hidden('row-durations'),
        sound: hidden('sound-section'),
        pick: hidden('sound-pick-row'),
        vol: hidden('sound-vol-row'),
        switcher: hidden('switcher'),
        grip: hidden('resize-grip'),
      },
      soundLabel: q('sound-label').textContent,
      switcherChips: [...q('switcher-chips').children].map((c) => [c.textContent, c.title]),
      workChips: [...q('chips-work').children].map((c) => shown(c) + (c.classList.contains('on') ? '*' : '')),
      breakChips: [...q('chips-break').children].map((c) => shown(c) + (c.classList.contains('on') ? '*' : '')),
    };
  });

test('start texts before the first state, then the first render', async () => {
  const card = await openPage({ hold: ['GetState'] });
  const before = await card.page.evaluate(() => ({
    clock: document.getElementById('clock').textContent,
    target: document.getElementById('target-title').textContent,
    chips: document.getElementById('chips-work').children.length,
    options: [...document.querySelectorAll('#snd-select option')].map((o) => [o.value, o.textContent]),
    title: document.title,
    lang: document.documentElement.lang,
  }));
  assert.deepEqual(before, {
    clock: '25:00',
    target: 'No window picked \u2014 click to choose',
    chips: 0,
    options: [
      ['none', 'None'],
      ['brown', 'Brown noise'],
      ['rain', 'Rain'],
      ['ocean', 'Ocean'],
      ['stream', 'Stream'],
    ],
    title: 'DuskPane',
    lang: 'en',
  });
  await card.release();
  await card.page.waitForSelector('#chips-work .chip');
  assert.equal((await snapshot(card.page)).targetText, 'No windows picked \u2014 click to choose');
  await card.close();
});

test('clock, phase label and button marks follow the state', async () => {
  const card = await openPage();
  const cases = [
    [{ phase: 'idle', running: false, remainingSec: 0 }, '00:00', 'IDLE', '', false, false],
    [{ phase: 'work', running: true, remainingSec: 59 }, '00:59', 'WORK', 'work', true, false],
    [{ phase: 'work', running: false, remainingSec: 6000 }, '100:00', 'WORK \u00b7 PAUSED', 'work', false, true],
    [{ phase: 'break', running: true, remainingSec: 300 }, '05:00', 'BREAK', 'break', true, false],
    [{ phase: 'break', running: false, remainingSec: 61 }, '01:01', 'BREAK \u00b7 PAUSED', 'break', false, true],
    [{ phase: 'idle', running: false, remainingSec: 1500 }, '25:00', 'IDLE', '', false, false],
  ];
  for (const [patch, clock, phase, phaseClass, startOn, pauseOn] of cases) {
    await card.push(patch);
    const s = await snapshot(card.page);
    assert.deepEqual(
      { clock: s.clock, phase: s.phase, phaseClass: s.phaseClass, startOn: s.startOn, pauseOn: s.pauseOn },
      { clock, phase, phaseClass, startOn, pauseOn },
      JSON.stringify(patch),
    );
  }
  await card.close();
});

test('kept-window row text, tooltip and dot', async () => {
  const card = await openPage();
  const cases = [
    [[], 'No windows picked \u2014 click to choose', '', false],
    [[''], '(untitled window)', '(untitled window)', true],
    [['', 'Mail'], '2 windows: (untitled window), Mail', '(untitled window)\nMail', true],
    [['Mail', 'Editor', 'Docs'], '3 windows: Mail, Editor, Docs', 'Mail\nEditor\nDocs', true],
  ];
  for (const [titles, text, tip, active] of cases) {
    await card.push({ targetTitles: titles, hasTarget: titles.length > 0 });
    const s = await snapshot(card.page);
    assert.deepEqual([s.targetText, s.targetTip, s.targetActive], [text, tip, active], JSON.stringify(titles));
  }
  // An absent list counts as empty.
  await card.emit('state', { ...(await card.page.evaluate(() => window.__mock.state)), targetTitles: undefined, hasTarget: false });
  assert.equal((await snapshot(card.page)).targetText, 'No windows picked \u2014 click to choose');
  await card.close();
});

test('what hides while running, with and without a sound', async () => {
  const card = await openPage();
  const none = { target: false, durations: false, sound: false, pick: false, vol: false, switcher: true, grip: false };
  const cases = [
    [{ phase: 'idle', running: false, sound: 'none' }, none, 'Volume'],
    [{ phase: 'idle', running: false, sound: 'rain' }, { ...none, vol: false }, 'Volume'],
    [
      { phase: 'work', running: true, sound: 'none' },
      { target: true, durations: true, sound: true, pick: true, vol: true, switcher: true, grip: true },
      'Volume',
    ],
    [
      { phase: 'work', running: true, sound: 'ocean' },
      { target: true, durations: true, sound: false, pick: true, vol: false, switcher: true, grip: true },
      'Ocean',
    ],
    [
      { phase: 'work', running: false, sound: 'ocean' },
      { target: false, durations: false, sound: false, pick: false, vol: false, switcher: true, grip: true },
      'Volume',
    ],
    [{ phase: 'idle', running: false, sound: 'none' }, { ...none, vol: true }, 'Volume'],
  ];
  cases[0][1] = { ...none, vol: true };
  for (const [patch, hidden, label] of cases) {
    await card.push(patch);
    const s = await snapshot(card.page);
    assert.deepEqual(s.hidden, hidden, JSON.stringify(patch));
    assert.equal(s.soundLabel, label, JSON.stringify(patch));
  }
  await card.close();
});

test('switcher shows numbered chips only while running with two or more kept windows', async () => {
  const card = await openPage();
  await card.push({ phase: 'work', running: true, targetTitles: ['Mail'], hasTarget: true });
  let s = await snapshot(card.page);
  assert.equal(s.hidden.switcher, true);
  await card.push({ targetTitles: ['Mail', '', 'Docs'] });
  s = await snapshot(card.page);
  assert.equal(s.hidden.switcher, false);
  assert.deepEqual(s.switcherChips, [
    ['1', 'Mail'],
    ['2', '(untitled window)'],
    ['3', 'Docs'],
  ]);
  await card.clearCalls();
  await card.page.click('#switcher-chips .chip:nth-child(3)');
  await card.settle();
  assert.deepEqual((await card.calls('FocusTarget')).map((c) => c.args), [[2]]);
  // Same titles again: the chips are the same elements, not rebuilt.
  const marked = await card.page.evaluate(() => {
    document.querySelector('#switcher-chips .chip').dataset.probe = '1';
  });
  await card.push({ remainingSec: 100 });
  assert.equal(await card.page.evaluate(() => document.querySelector('#switcher-chips .chip').dataset.probe), '1', marked);
  await card.push({ running: false });
  assert.equal((await snapshot(card.page)).hidden.switcher, true);
  await card.close();
});

test('duration chip rows remember one custom length', async () => {
  const card = await openPage();
  const steps = [
    [25, ['25m*', '50m']],
    [50, ['25m', '50m*']],
    [30, ['25m', '30m*', '50m']],
    [25, ['25m*', '30m', '50m']],
    [40, ['25m', '40m*', '50m']],
  ];
  for (const [workMin, chips] of steps) {
    await card.push({ workMin });
    assert.deepEqual((await snapshot(card.page)).workChips, chips, `work ${workMin}`);
  }
  await card.push({ breakMin: 7 });
  assert.deepEqual((await snapshot(card.page)).breakChips, ['5m', '7m*', '10m']);
  await card.clearCalls();
  await card.page.click('#chips-work .chip:nth-child(3)');
  await card.page.click('#chips-break .chip:nth-child(1)');
  await card.settle();
  assert.deepEqual(
    (await card.calls()).map((c) => [c.method, ...c.args]),
    [
      ['SetWorkMinutes', 50],
      ['SetBreakMinutes', 5],
    ],
  );
  const s = await snapshot(card.page);
  assert.deepEqual([s.workChips, s.breakChips], [['25m', '40m', '50m*'], ['5m*', '7m', '10m']]);
  await card.close();
});

test('window titles are shown as text and never run as markup', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const card = await openPage({ windows: [{ id: '42', title: evil, icon: '' }] });
  await card.push({ targetTitles: [evil, 'b'], hasTarget: true, running: true, phase: 'work' });
  await card.push({ running: false });
  await card.page.click('#target');
  await card.page.waitForSelector('.picker-item');
  await card.page.waitForTimeout(100);
  const seen = await card.page.evaluate(() => ({
    pwned: window.__pwned === 1,
    imgs: document.querySelectorAll('img:not(.picker-icon)').length,
    row: document.getElementById('target-title').textContent,
    item: document.querySelector('.picker-item-title').textContent,
    chip: document.querySelector('#switcher-chips .chip').title,
  }));
  assert.deepEqual(seen, {
    pwned: false,
    imgs: 0,
    row: `2 windows: ${evil}, b`,
    item: evil,
    chip: evil,
  });
  await card.close();
});

test('an unchanged state changes nothing in the document', async () => {
  const card = await openPage({ state: { targetTitles: ['A', 'B'], hasTarget: true, sound: 'rain' } });
  await card.push({ phase: 'work', running: true, workMin: 30 });
  const records = await card.page.evaluate(() => {
    const obs = new MutationObserver(() => {});
    obs.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    for (let i = 0; i < 20; i++) window.__mock.push({});
    const n = obs.takeRecords().length;
    obs.disconnect();
    return n;
  });
  assert.equal(records, 0);
  await card.close();
});

test('Start, Pause, Stop, switches and sound controls call their methods', async () => {
  const card = await openPage();
  await card.clearCalls();
  await card.page.click('#btn-start');
  await card.settle();
  await card.page.click('#btn-pause');
  await card.settle();
  await card.page.click('#btn-stop');
  await card.page.selectOption('#snd-select', 'rain');
  await card.settle();
  await card.page.click('#btn-settings');
  await card.page.click('#tg-autofocus');
  await card.settle();
  await card.page.click('#tg-lift');
  await card.page.click('#tg-mute');
  await card.page.click('#btn-clear-target');
  await card.settle();
  await card.page.click('#btn-back');
  await card.page.click('#btn-quit');
  await card.settle();
  assert.deepEqual(
    (await card.calls()).map((c) => [c.method, ...c.args]),
    [
      ['Start'],
      ['Pause'],
      ['Stop'],
      ['SetSound', 'rain'],
      ['SetSettingsOpen', true],
      ['SetAutoFocus', false],
      ['SetLiftOnBreak', false],
      ['SetMuteToasts', true],
      ['ClearTargets'],
      ['SetSettingsOpen', false],
      ['Quit'],
    ],
  );
  const switches = await card.page.evaluate(() =>
    ['tg-autofocus', 'tg-lift', 'tg-mute'].map((id) => document.getElementById(id).classList.contains('on')),
  );
  assert.deepEqual(switches, [false, false, true]);
  // The volume slider sends every movement as a fraction.
  await card.clearCalls();
  await card.page.focus('#snd-volume');
  await card.page.keyboard.press('ArrowRight');
  await card.page.keyboard.press('ArrowRight');
  await card.settle();
  assert.deepEqual((await card.calls('SetSoundVolume')).map((c) => c.args[0]), [0.51, 0.52]);
  assert.deepEqual(card.errors, []);
  await card.close();
});

test('icon-only buttons are named by their tooltips, and keyboard focus shows', async () => {
  const card = await openPage();
  const named = await card.page.evaluate(() =>
    [...document.querySelectorAll('.icon-btn')].map((b) => [b.id, b.title, b.getAttribute('aria-label')]),
  );
  assert.deepEqual(named, [
    ['btn-settings', 'Settings', 'Settings'],
    ['btn-quit', 'Quit', 'Quit'],
    ['btn-clear-target', 'Clear target', 'Clear target'],
    ['btn-picker-cancel', 'Cancel (Esc)', 'Cancel (Esc)'],
  ]);
  await card.page.keyboard.press('Tab');
  const ring = await card.page.evaluate(() => {
    const el = document.activeElement;
    return [el.id, getComputedStyle(el).outlineStyle, getComputedStyle(el).outlineColor];
  });
  assert.deepEqual(ring, ['btn-settings', 'solid', 'rgb(154, 191, 143)']);
  await card.close();
});
