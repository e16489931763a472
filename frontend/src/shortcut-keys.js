// Choosing a global shortcut's combination: the button beside each shortcut
// shows its combination; pressed, it waits for the new one, which is sent as
// text ("Ctrl+Alt+Space") for the native side to read, check and grab.
// Escape, or leaving the button, cancels. While it waits the native side
// lets the shortcuts go, so that a combination of ours reaches the page
// instead of acting.
import { call, ignoreFailure } from './bridge.js';
import { $, setAttr, setClass, setText } from './page-state.js';
import { announce } from './announce.js';

export const SHORTCUTS = [
  { id: 'startpause', name: 'Start / Pause', key: 'hotkeyStartPauseKeys', method: 'SetHotkeyStartPauseKeys', fallback: 'Ctrl+Alt+Space' },
  { id: 'dim', name: 'Dim on / off', key: 'hotkeyDimKeys', method: 'SetHotkeyDimKeys', fallback: 'Ctrl+Alt+D' },
];

// The keys the native side can grab, by the key's place on the keyboard
// (KeyboardEvent.code), so the same key is meant whatever the layout names it.
const NAMED = {
  Space: 'Space',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  End: 'End',
  Home: 'Home',
  ArrowLeft: 'Left',
  ArrowUp: 'Up',
  ArrowRight: 'Right',
  ArrowDown: 'Down',
  Insert: 'Insert',
  Delete: 'Delete',
};
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'AltGraph', 'Shift', 'Meta', 'OS', 'Super', 'Hyper']);

// The key's name as the settings file writes it, or '' for a key no shortcut
// may use. Letters follow the layout where it types a Latin letter (the
// native side grabs the key that types it: A on an AZERTY keyboard is where
// Q is on a US one); elsewhere (a Cyrillic layout) the key's place decides,
// as the system's own shortcuts do.
export function keyName(key, code) {
  if (typeof key === 'string' && /^[a-zA-Z]$/.test(key)) return key.toUpperCase();
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-2])$/.exec(code);
  if (m) return code;
  return NAMED[code] || '';
}

// Modifiers as the text writes them, in the one order the native side
// writes them back.
function modifierText(e, superName) {
  const mods = [];
  if (e.ctrlKey) mods.push('Ctrl');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (e.metaKey) mods.push(superName);
  return mods;
}

// Two texts for one combination ("Win" and "Super" are one key).
export const sameCombo = (a, b) =>
  String(a).toLowerCase().replace(/\bwin\b/g, 'super') === String(b).toLowerCase().replace(/\bwin\b/g, 'super');

// What a key-down means while a combination is awaited:
// { cancel } | { pending: 'Ctrl+Alt+' } | { refused: why } | { text }.
export function readCombo(e, { superName = 'Win', other = '', otherName = '' } = {}) {
  if (e.key === 'Escape' || e.code === 'Escape') return { cancel: true };
  const mods = modifierText(e, superName);
  if (MODIFIER_KEYS.has(e.key)) return { pending: mods.length ? `${mods.join('+')}+` : '' };
  const name = keyName(e.key, e.code);
  if (!name) return { refused: 'Use a letter, a digit, F1 to F12, Space, an arrow or an editing key' };
  if (!e.ctrlKey && !e.altKey && !e.metaKey) {
    return { refused: `Hold Ctrl, Alt or the ${superName === 'Win' ? 'Windows' : 'Super'} key with it` };
  }
  const text = [...mods, name].join('+');
  if (other && sameCombo(text, other)) return { refused: `${text} is already the ${otherName} shortcut` };
  return { text };
}

let capturing = null; // the shortcut whose combination is awaited
let lastState = {};

const superName = () => (lastState.desktop === 'windows' || !lastState.desktop ? 'Win' : 'Super');
const current = (sc) => (typeof lastState[sc.key] === 'string' && lastState[sc.key] ? lastState[sc.key] : sc.fallback);

function show(sc) {
  const btn = $(`hk-${sc.id}-keys`);
  const note = $(`hk-${sc.id}-keys-note`);
  if (!btn || !note) return;
  const waiting = capturing === sc;
  const keys = current(sc);
  if (!waiting) {
    setText(btn, keys);
    setText(note, '');
    setClass(note, 'hidden', true);
  }
  setClass(btn, 'capturing', waiting);
  setAttr(btn, 'aria-pressed', waiting ? 'true' : 'false');
  setAttr(
    btn,
    'aria-label',
    waiting ? `Press the new ${sc.name} shortcut, or Escape to cancel` : `Change the ${sc.name} shortcut, now ${keys}`,
  );
}

const hold = (on) => call('SetShortcutCapture', on).catch(ignoreFailure);

function stop(sc, spoken) {
  if (capturing !== sc) return;
  capturing = null;
  show(sc);
  hold(false);
  if (spoken) announce(spoken);
}

function note(sc, text) {
  const n = $(`hk-${sc.id}-keys-note`);
  setText(n, text);
  setClass(n, 'hidden', text === '');
}

export function initShortcutKeys(render) {
  for (const sc of SHORTCUTS) {
    const btn = $(`hk-${sc.id}-keys`);
    const other = SHORTCUTS.find((o) => o !== sc);
    btn.addEventListener('click', () => {
      if (capturing === sc) return;
      if (capturing) stop(capturing, '');
      capturing = sc;
      hold(true);
      show(sc);
      setText(btn, 'Press keys\u2026');
      note(sc, 'Esc cancels');
      announce(`Press the new ${sc.name} shortcut, or Escape to cancel`);
    });
    btn.addEventListener('keydown', (e) => {
      if (capturing !== sc) return;
      // Tab still moves on (and so cancels); nothing else reaches the card.
      if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      const r = readCombo(e, { superName: superName(), other: current(other), otherName: other.name });
      if (r.cancel) {
        stop(sc, `${sc.name} shortcut unchanged: ${current(sc)}`);
      } else if (r.pending !== undefined) {
        setText(btn, r.pending ? `${r.pending}\u2026` : 'Press keys\u2026');
      } else if (r.refused) {
        setText(btn, 'Press keys\u2026');
        note(sc, r.refused);
        announce(r.refused);
      } else {
        capturing = null;
        setText(btn, r.text);
        show(sc);
        // The new combination first, then the shortcuts back: the old one is
        // never grabbed again in between.
        call(sc.method, r.text)
          .then(() => call('SetShortcutCapture', false))
          .then((s) => {
            render(s);
            const now = s && typeof s[sc.key] === 'string' ? s[sc.key] : '';
            announce(sameCombo(now, r.text) ? `${sc.name} shortcut is now ${now}` : `${sc.name} shortcut unchanged: ${now}`);
          }, ignoreFailure);
      }
    });
    btn.addEventListener('blur', () => stop(sc, `${sc.name} shortcut unchanged: ${current(sc)}`));
  }
}

// Called with every State.
export function renderShortcutKeys(s) {
  lastState = s || {};
  for (const sc of SHORTCUTS) show(sc);
}

export function shortcutKeys(s, which) {
  const sc = SHORTCUTS.find((x) => x.id === which);
  return typeof s[sc.key] === 'string' && s[sc.key] ? s[sc.key] : sc.fallback;
}
