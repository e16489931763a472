// The card's one polite live region. Screen readers hear what is written here
// once; everything else on the card (the clock above all, which changes every
// second) stays silent.
import { $ } from './page-state.js';

let last = '';

export function announce(text) {
  const region = $('announce');
  if (!region || !text) return;
  // A live region speaks only when its text changes: the same message twice
  // in a row (a shortcut taken again) is told apart by a trailing no-break space.
  const next = text === last.replace(/\u00a0$/, '') && !last.endsWith('\u00a0') ? `${text}\u00a0` : text;
  last = next;
  region.textContent = next;
}

// What is said when the phase changes; the visible label stays as it is.
export function phaseSpoken(phase, running, longBreak = false) {
  if (phase === 'work') return running ? 'Focus' : 'Focus paused';
  if (phase === 'break') {
    const name = longBreak === true ? 'Long break' : 'Break';
    return running ? name : `${name} paused`;
  }
  return 'Idle';
}
