import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clockText,
  commitMinutes,
  confirmText,
  displayTitles,
  phaseLabel,
  placeholderLetter,
  targetRowText,
} from '../src/format.js';

test('clock text pads minutes and seconds to two digits', () => {
  const cases = [
    [0, '00:00'],
    [59, '00:59'],
    [60, '01:00'],
    [1500, '25:00'],
    [6000, '100:00'],
    [10799, '179:59'],
  ];
  for (const [sec, text] of cases) assert.equal(clockText(sec), text, `${sec} s`);
});

test('phase label and accent class', () => {
  const cases = [
    ['work', true, 'WORK', 'work'],
    ['work', false, 'WORK \u00b7 PAUSED', 'work'],
    ['break', true, 'BREAK', 'break'],
    ['break', false, 'BREAK \u00b7 PAUSED', 'break'],
    ['idle', false, 'IDLE', ''],
    ['bogus', true, 'IDLE', ''],
  ];
  for (const [phase, running, text, cls] of cases) {
    assert.deepEqual(phaseLabel(phase, running), { text, cls }, `${phase} running=${running}`);
  }
});

test('kept-window row text from titles', () => {
  const cases = [
    [[], 'No windows picked \u2014 click to choose'],
    [undefined, 'No windows picked \u2014 click to choose'],
    [[''], '(untitled window)'],
    [['Mail'], 'Mail'],
    [['', 'Mail'], '2 windows: (untitled window), Mail'],
    [['Mail', 'Editor', 'Docs'], '3 windows: Mail, Editor, Docs'],
  ];
  for (const [titles, text] of cases) assert.equal(targetRowText(displayTitles(titles)), text);
});

test('typed length commits to a whole number in range, else the fallback', () => {
  const cases = [
    ['0', 180, 25],
    ['-5', 180, 25],
    ['', 180, 25],
    ['   ', 180, 25],
    ['abc', 180, 25],
    ['250', 180, 180],
    ['12.6', 180, 13],
    ['12.5', 180, 13],
    ['0.4', 180, 25],
    ['0.5', 180, 1],
    ['61', 60, 60],
    ['Infinity', 180, 25],
    ['45', 180, 45],
  ];
  for (const [text, max, want] of cases) assert.equal(commitMinutes(text, 1, max, 25), want, JSON.stringify(text));
});

test('confirm button text by selection size', () => {
  assert.deepEqual([0, 1, 2, 3].map(confirmText), ['Select windows', 'Keep 1 window', 'Keep 2 windows', 'Keep 3 windows']);
});

test('icon placeholder letter', () => {
  const cases = [
    ['mail', 'M'],
    ['  editor ', 'E'],
    ['', '?'],
    ['   ', '?'],
    ['\u00e9t\u00e9', '\u00c9'],
    ['\u{1F600} smile', '\u{1F600}'],
  ];
  for (const [title, letter] of cases) assert.equal(placeholderLetter(title), letter);
});
