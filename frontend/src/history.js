// Today's focus line, the shortcut and dim-strength rows of the settings, and
// the 7-day chart with its text equivalent. Everything here is drawn from the
// State; texts from it are set as text, never as markup.
import { $, setAttr, setClass, setText } from './page-state.js';
import { announce } from './announce.js';
import { renderShortcutKeys, shortcutKeys } from './shortcut-keys.js';

const SVG = 'http://www.w3.org/2000/svg';
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// Chart geometry in the SVG's own units (viewBox 272 × 52).
const CHART_W = 272;
const BAR_TOP = 2;
const BAR_BOTTOM = 38;
const LABEL_Y = 50;
const SLOT = CHART_W / 7;
const BAR_W = 22;
// The scale never shrinks below an hour, so a short day stays a short bar.
const MIN_SCALE_SEC = 3600;

const whole = (v) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Math.trunc(Number(v)) : 0);

// "1 h 25 m", "25 m", "0 m".
export function focusText(sec) {
  const s = whole(sec);
  const h = Math.trunc(s / 3600);
  const m = Math.trunc((s % 3600) / 60);
  return h > 0 ? `${h} h ${m} m` : `${m} m`;
}

// "Today 1 h 25 m · 3", or '' when the day has nothing yet.
export function todayText(sec, intervals) {
  if (whole(sec) === 0 && whole(intervals) === 0) return '';
  return `Today ${focusText(sec)} \u00b7 ${whole(intervals)}`;
}

function spoken(sec, intervals) {
  const s = whole(sec);
  const h = Math.trunc(s / 3600);
  const m = Math.trunc((s % 3600) / 60);
  const n = whole(intervals);
  const time = (h > 0 ? `${h} ${h === 1 ? 'hour' : 'hours'} ` : '') + `${m} ${m === 1 ? 'minute' : 'minutes'}`;
  return `${time} of focus, ${n} ${n === 1 ? 'interval' : 'intervals'} completed`;
}

// "2026-12-15" → the weekday and the date, read in UTC so the day never moves.
function dayParts(day) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day));
  if (!m) return null;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (Number.isNaN(d.getTime())) return null;
  return { weekday: WEEKDAYS[d.getUTCDay()], date: `${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]}` };
}

// With a daily goal (minutes), each day that reached it says so.
export function weekLines(week, goalMin = 0) {
  const days = Array.isArray(week) ? week : [];
  const goalSec = whole(goalMin) * 60;
  return days.map((d, i) => {
    const p = dayParts(d && d.day);
    const name = i === days.length - 1 ? 'Today' : p ? `${p.weekday} ${p.date}` : String(d && d.day);
    const met = goalSec > 0 && whole(d && d.focusSec) >= goalSec ? ', goal met' : '';
    return `${name}: ${focusText(d && d.focusSec)}, ${whole(d && d.intervals)} ${whole(d && d.intervals) === 1 ? 'interval' : 'intervals'}${met}`;
  });
}

let weekKey = null;

// Whether each shortcut's taken note showed at the last state (absent before
// the first): a note that appears is announced, one already there at load is not.
const takenShown = {};

// Why a wanted shortcut is not in use: [short note, tooltip, what is
// announced], or empties. A combination that types a character with the
// keyboard layout (AltGr is Ctrl+Alt on Windows) is left to the layout; the
// switch beside it turns the shortcut off.
export function shortcutNote(keys, on, taken, types, error) {
  if (!on) return ['', '', ''];
  if (typeof types === 'string' && types !== '') {
    const why = `${keys} types \u201c${types}\u201d with this keyboard layout, so it is left free for typing; switch the shortcut off, or use it with a layout where it types nothing`;
    return [`types ${types}`, why, why];
  }
  if (taken === true) {
    return ['taken', 'Another program already uses this combination', `${keys} is taken: another program already uses this combination`];
  }
  if (typeof error === 'string' && error !== '') {
    return ['unavailable', `The system refused this combination: ${error}`, `${keys} is unavailable: the system refused it: ${error}`];
  }
  return ['', '', ''];
}

function renderWeek(week, goalMin) {
  const days = Array.isArray(week) ? week : [];
  const goalSec = whole(goalMin) * 60;
  const key = JSON.stringify([days, goalSec]);
  if (key === weekKey) return;
  weekKey = key;
  const svg = $('week-chart');
  const list = $('week-list');
  svg.replaceChildren();
  list.replaceChildren();
  // The goal line always lies within the chart.
  const scale = Math.max(MIN_SCALE_SEC, goalSec, ...days.map((d) => whole(d && d.focusSec)));
  const lines = weekLines(days, goalMin);
  if (goalSec > 0) {
    const li = document.createElement('li');
    li.textContent = `Daily goal: ${focusText(goalSec)}`;
    list.append(li);
  }
  days.forEach((d, i) => {
    const sec = whole(d && d.focusSec);
    const x = i * SLOT + (SLOT - BAR_W) / 2;
    const h = sec > 0 ? Math.max(2, ((BAR_BOTTOM - BAR_TOP) * sec) / scale) : 1;
    const bar = document.createElementNS(SVG, 'rect');
    bar.setAttribute('class', i === days.length - 1 ? 'week-bar today' : 'week-bar');
    bar.setAttribute('x', x.toFixed(1));
    bar.setAttribute('y', (BAR_BOTTOM - h).toFixed(1));
    bar.setAttribute('width', String(BAR_W));
    bar.setAttribute('height', h.toFixed(1));
    bar.setAttribute('rx', '3');
    bar.setAttribute('data-sec', String(sec));
    const tip = document.createElementNS(SVG, 'title');
    tip.textContent = lines[i];
    bar.append(tip);
    const label = document.createElementNS(SVG, 'text');
    label.setAttribute('class', 'week-label');
    label.setAttribute('x', (i * SLOT + SLOT / 2).toFixed(1));
    label.setAttribute('y', String(LABEL_Y));
    label.setAttribute('text-anchor', 'middle');
    const p = dayParts(d && d.day);
    label.textContent = p ? p.weekday.slice(0, 2) : '';
    svg.append(bar, label);
    const li = document.createElement('li');
    li.textContent = lines[i];
    list.append(li);
  });
  if (goalSec > 0) {
    // Drawn over the bars, so a bar that reaches it shows where.
    const y = (BAR_BOTTOM - ((BAR_BOTTOM - BAR_TOP) * goalSec) / scale).toFixed(1);
    const line = document.createElementNS(SVG, 'line');
    line.setAttribute('id', 'week-goal');
    line.setAttribute('class', 'week-goal');
    line.setAttribute('x1', '0');
    line.setAttribute('x2', String(CHART_W));
    line.setAttribute('y1', y);
    line.setAttribute('y2', y);
    svg.append(line);
  }
}

// Called by render with every State.
export function renderFeatures(s) {
  const text = todayText(s.todayFocusSec, s.todayIntervals);
  // A plain span's aria-label is not read; the short form is shown, the long
  // one is what a screen reader finds.
  setText($('today-shown'), text);
  setText($('today-spoken'), text ? `Today: ${spoken(s.todayFocusSec, s.todayIntervals)}` : '');
  setClass($('today'), 'hidden', text === '');

  const hk = [
    ['tg-hk-startpause', 'hk-startpause-taken', s.hotkeyStartPause, s.hotkeyStartPauseTaken, s.hotkeyStartPauseTypes, s.hotkeyStartPauseError, shortcutKeys(s, 'startpause'), 'for Start and Pause'],
    ['tg-hk-dim', 'hk-dim-taken', s.hotkeyDim, s.hotkeyDimTaken, s.hotkeyDimTypes, s.hotkeyDimError, shortcutKeys(s, 'dim'), 'to lift or bring back the dimming'],
  ];
  renderShortcutKeys(s);
  for (const [sw, note, on, taken, types, error, keys, does] of hk) {
    setClass($(sw), 'on', on !== false);
    setAttr($(sw), 'aria-checked', on !== false ? 'true' : 'false');
    setAttr($(sw), 'aria-label', `Shortcut ${keys} ${does}`);
    const [label, why, spokenNote] = shortcutNote(keys, on !== false, taken, types, error);
    const isTaken = label !== '';
    setText($(note), label || 'taken');
    setClass($(note), 'hidden', !isTaken);
    setAttr($(note), 'title', why);
    // Described as taken only while the note says so.
    if (isTaken) setAttr($(sw), 'aria-describedby', note);
    else if ($(sw).hasAttribute('aria-describedby')) $(sw).removeAttribute('aria-describedby');
    if (isTaken && takenShown[note] === false) announce(spokenNote);
    takenShown[note] = isTaken;
  }

  const strength = whole(s.dimStrength) || 67;
  const slider = $('in-dim');
  if (document.activeElement !== slider && slider.value !== String(strength)) slider.value = String(strength);
  const shown = document.activeElement === slider ? slider.value : String(strength);
  setText($('dim-value'), `${shown} %`);
  setAttr(slider, 'aria-valuetext', `${shown} percent`);

  renderWeek(s.week, s.goalMin);
}
