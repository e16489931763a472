// The daily focus goal: its settings row, the thin bar under today's focus
// with its figures, and the days in a row it was met. The native side counts
// the streak from the history; the page only shows it.
import { call, ignoreFailure } from './bridge.js';
import { announce } from './announce.js';
import { $, setAttr, setClass, setText } from './page-state.js';

// Off, then half an hour to eight hours; a goal the file holds that is not
// one of these still shows as itself.
export const GOAL_CHOICES = [0, 30, 45, 60, 90, 120, 150, 180, 210, 240, 300, 360, 420, 480];

const whole = (v) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Math.trunc(Number(v)) : 0);

// "1 h 30 m", "45 m", "2 h": the card's own short form of minutes.
export function minutesShort(min) {
  const m = whole(min);
  const h = Math.trunc(m / 60);
  const r = m % 60;
  if (h === 0) return `${r} m`;
  return r === 0 ? `${h} h` : `${h} h ${r} m`;
}

// "1 hour 30 minutes", "45 minutes", "0 minutes".
export function minutesSpoken(min) {
  const m = whole(min);
  const h = Math.trunc(m / 60);
  const r = m % 60;
  const hours = h > 0 ? `${h} ${h === 1 ? 'hour' : 'hours'}` : '';
  const mins = r > 0 || h === 0 ? `${r} ${r === 1 ? 'minute' : 'minutes'}` : '';
  return [hours, mins].filter(Boolean).join(' ');
}

export function goalChoiceText(min) {
  return min === 0 ? 'Off' : `${minutesShort(min)} a day`;
}

export function streakText(days) {
  const n = whole(days);
  return n === 0 ? '' : `${n} ${n === 1 ? 'day' : 'days'} in a row`;
}

// Everything the timer view shows of the goal, from one State. Today's
// focus is taken in whole minutes as the card shows it elsewhere; "met"
// follows the seconds, as the native streak does.
export function goalView(s) {
  const goal = whole(s.goalMin);
  if (goal === 0) return null;
  const sec = whole(s.todayFocusSec);
  const met = sec >= goal * 60;
  const doneMin = Math.trunc(sec / 60);
  const part = Math.min(1, sec / (goal * 60));
  const figures = `${minutesShort(doneMin)} of ${minutesShort(goal)}`;
  const spoken = `${minutesSpoken(doneMin)} of ${minutesSpoken(goal)}${met ? ', goal met' : ''}`;
  return { goal, sec, met, part, figures, spoken, streak: streakText(s.goalStreak) };
}

let wasMet = null;

export function initGoal(render) {
  const select = $('sel-goal');
  for (const n of GOAL_CHOICES) select.append(goalOption(n));
  select.addEventListener('change', () => {
    call('SetDailyGoal', Number(select.value)).then(render, ignoreFailure);
  });
}

function goalOption(n) {
  const opt = document.createElement('option');
  opt.value = String(n);
  opt.textContent = goalChoiceText(n);
  return opt;
}

// Called by render with every State.
export function renderGoal(s) {
  const v = goalView(s);
  setClass($('goal'), 'hidden', v === null);
  if (v) {
    const bar = $('goal-bar');
    setAttr(bar, 'aria-valuemax', String(v.goal * 60));
    setAttr(bar, 'aria-valuenow', String(Math.min(v.sec, v.goal * 60)));
    setAttr(bar, 'aria-valuetext', v.spoken);
    $('goal-fill').style.width = `${(v.part * 100).toFixed(1)}%`;
    setClass(bar, 'met', v.met);
    setText($('goal-figures'), v.figures);
    setText($('goal-streak'), v.streak);
    setClass($('goal-streak'), 'hidden', v.streak === '');
    // Told once as it happens, never for a day already met when the card opens.
    if (v.met && wasMet === false) announce(`Daily goal of ${minutesSpoken(v.goal)} met`);
  }
  wasMet = v ? v.met : null;

  const select = $('sel-goal');
  const goal = whole(s.goalMin);
  if (![...select.options].some((o) => o.value === String(goal))) {
    const later = [...select.options].find((o) => Number(o.value) > goal);
    select.insertBefore(goalOption(goal), later || null);
  }
  if (document.activeElement !== select && select.value !== String(goal)) select.value = String(goal);
}
