import { setAudioKind, setAudioVolume, setAudioRunning } from './audio/control.js';
import { call, ignoreFailure } from './bridge.js';
import { renderDurationRow, renderSwitcher } from './chips.js';
import { scheduleSizeCheck } from './fit.js';
import { capitalise, clockText, displayTitles, phaseLabel, targetRowText } from './format.js';
import { page, $, setAttr, setClass, setText } from './page-state.js';
import { gripHidden, showView } from './views.js';
import { renderFeatures } from './history.js';
import { renderSessionNotes } from './session.js';
import { renderLogin } from './login.js';
import { renderCloseToTray } from './tray.js';
import { renderSet, renderChime } from './sets.js';
import { chimeForState } from './audio/chime.js';
import { renderAway } from './away.js';
import { renderGoal } from './goal.js';
import { announce, phaseSpoken } from './announce.js';

const WORK_PRESETS = [25, 50];
const BREAK_PRESETS = [5, 10];

let el = null;

// Looked up once: render runs every second while the clock runs.
function elements() {
  if (el) return el;
  const ids = [
    'clock', 'phase', 'target', 'target-title', 'switcher', 'switcher-chips', 'btn-start',
    'btn-pause', 'row-durations', 'chips-work', 'chips-break', 'sound-section', 'sound-pick-row',
    'sound-vol-row', 'sound-label', 'snd-select', 'snd-volume', 'in-work', 'in-break',
    'tg-autofocus', 'tg-lift', 'tg-mute', 'resize-grip', 'view-timer',
  ];
  el = Object.fromEntries(ids.map((id) => [id, $(id)]));
  return el;
}

export function answerAndRender(promise) {
  return promise.then(render, ignoreFailure);
}

const setWork = (v) => answerAndRender(call('SetWorkMinutes', v));
const setBreak = (v) => answerAndRender(call('SetBreakMinutes', v));
const focusTarget = (i) => answerAndRender(call('FocusTarget', i));

// The phase last told to screen readers; null until the first state, which
// describes the card as it loads rather than a change.
let spokenPhase = null;

export function render(s) {
  if (!s || typeof s !== 'object') return;
  const e = elements();
  const running = s.running === true;
  const phase = s.phase;
  const focused = document.activeElement;

  renderSessionNotes(s);
  setText(e.clock, clockText(s.remainingSec));
  const label = phaseLabel(phase, running, s.longBreak);
  setText(e.phase, label.text);
  setClass(e.phase, 'work', label.cls === 'work');
  setClass(e.phase, 'break', label.cls === 'break');
  const spoken = phaseSpoken(phase, running, s.longBreak);
  if (spokenPhase !== null && spoken !== spokenPhase) announce(spoken);
  spokenPhase = spoken;

  const titles = displayTitles(s.targetTitles);

  setClass(e.target, 'active', s.hasTarget === true);
  setText(e['target-title'], targetRowText(titles));
  setAttr(e.target, 'title', titles.join('\n'));

  const soundChosen = s.sound !== 'none';
  setClass(e.target, 'hidden', running);
  setClass(e['row-durations'], 'hidden', running);
  setClass(e['sound-section'], 'hidden', running && !soundChosen);
  setClass(e['sound-pick-row'], 'hidden', running);
  setClass(e['sound-vol-row'], 'hidden', !soundChosen);

  setText(e['sound-label'], running && soundChosen ? capitalise(String(s.sound)) : 'Volume');

  page.lastPhase = phase;
  setClass(e['resize-grip'], 'hidden', gripHidden());

  renderSwitcher(e['switcher-chips'], titles, focusTarget);
  setClass(e.switcher, 'hidden', !(running && titles.length >= 2));

  setClass(e['btn-start'], 'on', running);
  setClass(e['btn-pause'], 'on', !running && phase !== 'idle');

  page.fallbackWork = s.workMin;
  page.fallbackBreak = s.breakMin;

  renderDurationRow(e['chips-work'], WORK_PRESETS, s.workMin, setWork);
  renderDurationRow(e['chips-break'], BREAK_PRESETS, s.breakMin, setBreak);

  setField(e['in-work'], s.workMin);
  setField(e['in-break'], s.breakMin);

  setClass(e['tg-autofocus'], 'on', s.autoFocus === true);
  setClass(e['tg-lift'], 'on', s.liftOnBreak === true);
  setClass(e['tg-mute'], 'on', s.muteToasts === true);
  setAttr(e['tg-autofocus'], 'aria-checked', String(s.autoFocus === true));
  setAttr(e['tg-lift'], 'aria-checked', String(s.liftOnBreak === true));
  setAttr(e['tg-mute'], 'aria-checked', String(s.muteToasts === true));
  renderLogin(s);
  renderCloseToTray(s);

  if (e['snd-select'].value !== s.sound) e['snd-select'].value = s.sound;
  if (document.activeElement !== e['snd-volume']) {
    const vol = String(Math.round(Number(s.soundVolume) * 100));
    if (e['snd-volume'].value !== vol) e['snd-volume'].value = vol;
  }

  renderFeatures(s);
  renderSet(s);
  renderChime(s);
  chimeForState(s);
  renderGoal(s);
  renderAway(s);

  setAudioKind(s.sound);
  setAudioVolume(s.soundVolume);
  setAudioRunning(running);

  if (!page.resizing && s.windowW > 0 && s.windowH > 0) {
    page.cardW = s.windowW;
    page.cardH = s.windowH;
  }

  // Start hides the chips, the kept-window row and the sound choice: had one
  // of them the keyboard focus, it would fall to the page; Pause stays.
  if (focused && focused !== document.body && e['view-timer'].contains(focused) && focused.closest('.hidden')) {
    e['btn-pause'].focus();
  }

  scheduleSizeCheck(s, render);

  if (s.picking === false && page.pickerShown) {
    showView('timer');
    // The native side refuses SetSettingsOpen while it is picking, so the close
    // of settings the picker covered is sent only now that it has stopped;
    // otherwise it would keep holding the card at its settings size.
    if (page.settingsUnderPicker) {
      page.settingsUnderPicker = false;
      answerAndRender(call('SetSettingsOpen', false));
    }
  }
}

// A field being typed into keeps what the user typed.
function setField(input, value) {
  if (document.activeElement === input) return;
  const text = String(value);
  if (input.value !== text) input.value = text;
}
