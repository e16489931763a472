import './style.css';
import { primeAudio } from './audio/control.js';
import { call, on, ignoreFailure } from './bridge.js';
import { commitMinutes } from './format.js';
import { initGrip } from './grip.js';
import { initKeyboard } from './keyboard.js';
import { CARD_MARKUP, SOUND_CHOICES } from './markup.js';
import { page, $ } from './page-state.js';
import { initPicker, showPicker } from './picker.js';
import { render, answerAndRender } from './render.js';
import { closeMethod } from './tray.js';
import { showView } from './views.js';
import { initSets } from './sets.js';
import { initExport } from './export.js';
import { initShortcutKeys } from './shortcut-keys.js';
import { playChime } from './audio/chime.js';
import { initGoal } from './goal.js';
import { initAway } from './away.js';

function act(method, ...args) {
  return answerAndRender(call(method, ...args));
}

function bindNumberField(input, setter, min, max, fallback) {
  const key = setter === 'SetWorkMinutes' ? 'workMin' : 'breakMin';
  input.addEventListener('change', () => {
    const n = commitMinutes(input.value, min, max, fallback());
    call(setter, n).then((s) => {
      if (s && s[key] !== undefined) input.value = String(s[key]);
      render(s);
    }, ignoreFailure);
  });
}

function bindSwitch(id, setter) {
  const sw = $(id);
  sw.addEventListener('click', () => act(setter, !sw.classList.contains('on')));
}

function attachHandlers() {
  $('btn-start').addEventListener('click', () => {
    primeAudio();
    act('Start');
  });
  $('btn-pause').addEventListener('click', () => act('Pause'));
  $('btn-stop').addEventListener('click', () => act('Stop'));
  const pick = () => call('PickWindow').then(showPicker, ignoreFailure);
  $('target').addEventListener('click', pick);
  $('target').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.repeat) pick();
  });
  bindNumberField($('in-work'), 'SetWorkMinutes', 1, 180, () => page.fallbackWork);
  bindNumberField($('in-break'), 'SetBreakMinutes', 1, 60, () => page.fallbackBreak);
  initSets(render);
  initExport();
  initGoal(render);
  initAway(render);
  bindSwitch('tg-autofocus', 'SetAutoFocus');
  bindSwitch('tg-lift', 'SetLiftOnBreak');
  bindSwitch('tg-mute', 'SetMuteToasts');
  bindSwitch('tg-chime', 'SetChimeOn');
  $('in-chime').addEventListener('input', (e) => act('SetChimeVolume', Number(e.target.value) / 100));
  // Heard at the level let go at, so the user knows what an end will sound like.
  $('in-chime').addEventListener('change', (e) => playChime(Number(e.target.value) / 100));
  bindSwitch('tg-login', 'SetStartAtLogin');
  bindSwitch('tg-login-tray', 'SetStartInTray');
  bindSwitch('tg-close-tray', 'SetCloseToTray');
  $('btn-clear-target').addEventListener('click', () => act('ClearTargets'));
  bindSwitch('tg-hk-startpause', 'SetHotkeyStartPause');
  bindSwitch('tg-hk-dim', 'SetHotkeyDim');
  initShortcutKeys(render);
  // Every movement reaches the overlay at once while it shows.
  $('in-dim').addEventListener('input', (e) => {
    $('dim-value').textContent = `${e.target.value} %`;
    act('SetDimStrength', Number(e.target.value));
  });
  $('snd-select').addEventListener('change', (e) => {
    primeAudio(true);
    act('SetSound', e.target.value);
  });
  $('snd-volume').addEventListener('input', (e) => {
    primeAudio();
    act('SetSoundVolume', Number(e.target.value) / 100);
  });
  $('btn-settings').addEventListener('click', () => {
    if (page.pickerShown) return;
    showView('settings');
    act('SetSettingsOpen', true);
  });
  const back = () => {
    showView('timer');
    act('SetSettingsOpen', false);
  };
  $('btn-back').addEventListener('click', back);
  $('btn-back').addEventListener('keydown', (e) => {
    if (e.code !== 'Enter') return;
    // The focus moves to the gear at once; left to go on, this Enter would
    // press the gear and open the settings again.
    e.preventDefault();
    back();
  });
  $('btn-quit').addEventListener('click', () => {
    call(closeMethod()).catch(ignoreFailure);
  });
  initPicker(render);
  initKeyboard(render);
  initGrip();
}

function start() {
  $('app').innerHTML = CARD_MARKUP;
  const select = $('snd-select');
  for (const [value, label] of SOUND_CHOICES) {
    const opt = document.createElement('option');
    opt.value = value;
    opt.textContent = label;
    select.append(opt);
  }
  document.addEventListener('pointerdown', () => primeAudio(), { once: true, capture: true });
  on('state', render);
  on('open-picker', showPicker);
  call('GetState').then(render, ignoreFailure);
  // A page started again (its process ended and the host loaded it anew) may
  // have been waiting for a new shortcut: the native side then still holds
  // the shortcuts back. A fresh page waits for nothing, so it says so.
  call('SetShortcutCapture', false).catch(ignoreFailure);
  attachHandlers();
}

start();
