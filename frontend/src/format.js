function pad2(n) {
  return String(n).padStart(2, '0');
}

export function clockText(seconds) {
  const s = Math.max(0, Math.trunc(Number(seconds) || 0));
  return `${pad2(Math.trunc(s / 60))}:${pad2(s % 60)}`;
}

// Label text and accent class of the phase element.
export function phaseLabel(phase, running, longBreak = false) {
  if (phase === 'work') return { text: running ? 'WORK' : 'WORK \u00b7 PAUSED', cls: 'work' };
  if (phase === 'break') {
    const name = longBreak === true ? 'LONG BREAK' : 'BREAK';
    return { text: running ? name : `${name} \u00b7 PAUSED`, cls: 'break' };
  }
  return { text: 'IDLE', cls: '' };
}

export function displayTitles(targetTitles) {
  const list = Array.isArray(targetTitles) ? targetTitles : [];
  return list.map((t) => (typeof t === 'string' && t !== '' ? t : '(untitled window)'));
}

export function targetRowText(titles) {
  if (titles.length === 0) return 'No windows picked \u2014 click to choose';
  if (titles.length === 1) return titles[0];
  return `${titles.length} windows: ${titles.join(', ')}`;
}

export function confirmText(n) {
  if (n === 0) return 'Select windows';
  if (n === 1) return 'Keep 1 window';
  return `Keep ${n} windows`;
}

// A typed length: nearest whole number (halves up), clamped; anything that is
// not a positive number falls back to the last rendered length.
export function commitMinutes(text, min, max, fallback) {
  const raw = typeof text === 'string' && text.trim() === '' ? NaN : Number(text);
  const n = Math.floor(raw + 0.5);
  if (!Number.isFinite(n) || n <= 0) return fallback;
  return Math.min(max, Math.max(min, n));
}

export function capitalise(word) {
  return word ? word[0].toUpperCase() + word.slice(1) : word;
}

export function placeholderLetter(title) {
  const t = typeof title === 'string' ? title.trim() : '';
  if (!t) return '?';
  return String.fromCodePoint(t.codePointAt(0)).toUpperCase();
}
