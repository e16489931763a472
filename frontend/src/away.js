// Away from the desk: the card's word on why the interval waits (a lock of
// the session, or no input for a while, with how long the user was away),
// and the two settings.
import { call, ignoreFailure } from './bridge.js';
import { $, setAttr, setClass, setText } from './page-state.js';

export const IDLE_CHOICES = [0, 3, 5, 10, 15, 20, 30];

// "9 min", "1 h 5 min", "less than a minute".
export function awayText(sec) {
  const m = Math.floor((Number.isFinite(sec) && sec > 0 ? sec : 0) / 60);
  if (m < 1) return 'less than a minute';
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  return m % 60 ? `${h} h ${m % 60} min` : `${h} h`;
}

// What the card says for a state; empty when the interval waits for no
// reason of the desk's.
export function awayNote(s) {
  if (s.running === true) return '';
  if (s.away === 'locked') return 'Paused while the screen was locked';
  if (s.away !== 'idle') return '';
  const span = awayText(Number(s.awaySec));
  return s.awayBack === true
    ? `You were away for ${span}; that time is not counted as focus`
    : `Paused: no input for ${span}`;
}

function optionText(n) {
  return n === 0 ? 'Off' : `After ${n} min`;
}

export function initAway(render) {
  const select = $('sel-idle');
  for (const n of IDLE_CHOICES) {
    const opt = document.createElement('option');
    opt.value = String(n);
    opt.textContent = optionText(n);
    select.append(opt);
  }
  select.addEventListener('change', () => {
    call('SetIdleMinutes', Number(select.value)).then(render, ignoreFailure);
  });
  const sw = $('tg-lock');
  sw.addEventListener('click', () => {
    call('SetPauseOnLock', !sw.classList.contains('on')).then(render, ignoreFailure);
  });
}

// Called by render with every State.
export function renderAway(s) {
  const note = $('away-note');
  const text = awayNote(s);
  setText(note, text);
  setClass(note, 'hidden', text === '');

  const on = s.pauseOnLock !== false;
  const sw = $('tg-lock');
  setClass(sw, 'on', on);
  setAttr(sw, 'aria-checked', String(on));

  const select = $('sel-idle');
  const n = Number.isInteger(s.idleMin) && s.idleMin > 0 ? s.idleMin : 0;
  // A value set elsewhere (a hand-edited file) is shown as it is.
  if (!IDLE_CHOICES.includes(n) && !select.querySelector(`option[value="${n}"]`)) {
    const opt = document.createElement('option');
    opt.value = String(n);
    opt.textContent = optionText(n);
    select.append(opt);
  }
  if (document.activeElement !== select && select.value !== String(n)) select.value = String(n);
  // Under XWayland the native side sees no input but its own: no idle time.
  const wayland = s.desktop === 'wayland';
  select.disabled = wayland;
  setClass($('idle-session-note'), 'hidden', !wayland);
}
