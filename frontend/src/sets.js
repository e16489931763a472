// Long breaks: the set's dots under the phase and the two settings rows;
// the chime's settings row.
import { call, ignoreFailure } from './bridge.js';
import { commitMinutes } from './format.js';
import { $, setAttr, setClass } from './page-state.js';

export const LONG_EVERY_CHOICES = [0, 2, 3, 4, 5, 6, 7, 8];
const LONG_MIN = 10;
const LONG_MAX = 30;

const whole = (v) => (Number.isInteger(v) && v > 0 ? v : 0);

let fallbackLong = 15;
let dotsKey = null;

// "3 of 4 intervals done" for a set of 4 with three work intervals ended.
export function setSpoken(done, every) {
  return `${done} of ${every} ${every === 1 ? 'interval' : 'intervals'} done before the long break`;
}

export function initSets(render) {
  const select = $('sel-long-every');
  for (const n of LONG_EVERY_CHOICES) {
    const opt = document.createElement('option');
    opt.value = String(n);
    opt.textContent = n === 0 ? 'Off' : `${n} intervals`;
    select.append(opt);
  }
  select.addEventListener('change', () => {
    call('SetLongBreakEvery', Number(select.value)).then(render, ignoreFailure);
  });
  const input = $('in-long');
  input.addEventListener('change', () => {
    const n = commitMinutes(input.value, LONG_MIN, LONG_MAX, fallbackLong);
    call('SetLongBreakMinutes', n).then((s) => {
      if (s && s.longBreakMin !== undefined) input.value = String(s.longBreakMin);
      render(s);
    }, ignoreFailure);
  });
}

// Called by render with every State.
export function renderSet(s) {
  const every = whole(s.longBreakEvery);
  const done = Math.min(every, whole(s.setDone));
  const minutes = whole(s.longBreakMin) || 15;
  fallbackLong = minutes;

  const dots = $('set-dots');
  const key = `${every}/${done}`;
  if (key !== dotsKey) {
    dotsKey = key;
    dots.replaceChildren();
    for (let i = 0; i < every; i++) {
      const dot = document.createElement('span');
      dot.className = i < done ? 'set-dot on' : 'set-dot';
      dots.append(dot);
    }
    setAttr(dots, 'aria-label', every > 0 ? setSpoken(done, every) : '');
  }
  setClass(dots, 'hidden', every === 0);

  const select = $('sel-long-every');
  const value = String(LONG_EVERY_CHOICES.includes(every) ? every : 0);
  if (document.activeElement !== select && select.value !== value) select.value = value;
  setClass($('row-long-min'), 'hidden', every === 0);
  const input = $('in-long');
  if (document.activeElement !== input && input.value !== String(minutes)) input.value = String(minutes);
}

// The chime's switch and volume in the settings.
export function renderChime(s) {
  const on = s.chimeOn !== false;
  const sw = $('tg-chime');
  setClass(sw, 'on', on);
  setAttr(sw, 'aria-checked', String(on));
  const slider = $('in-chime');
  const v = Number(s.chimeVolume);
  const value = String(Math.round((Number.isFinite(v) ? v : 0.3) * 100));
  if (document.activeElement !== slider && slider.value !== value) slider.value = value;
  slider.disabled = !on;
}
