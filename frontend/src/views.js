import { page, $, setClass } from './page-state.js';

const VIEWS = { timer: 'view-timer', settings: 'view-settings', picker: 'view-picker' };

export function gripHidden() {
  return page.lastPhase !== 'idle' || page.pickerShown || page.settingsShown;
}

// Where the keyboard focus goes when a view is left for another, so that it
// never falls to the page. The picker places it itself once its list is in.
function focusAfter(from, to) {
  let target = null;
  if (to === 'settings') target = $('btn-back');
  else if (to === 'timer' && from === 'settings') target = $('btn-settings');
  else if (to === 'timer' && from === 'picker') {
    // While running the kept-window row is hidden.
    target = $('target').classList.contains('hidden') ? $('btn-pause') : $('target');
  }
  if (target) target.focus();
}

export function showView(name) {
  const from = page.pickerShown ? 'picker' : page.settingsShown ? 'settings' : 'timer';
  for (const [view, id] of Object.entries(VIEWS)) setClass($(id), 'hidden', view !== name);
  page.pickerShown = name === 'picker';
  page.settingsShown = name === 'settings';
  // Otherwise the grip would keep the previous view's visibility until the
  // next state arrives, which while idle may be a long time.
  setClass($('resize-grip'), 'hidden', gripHidden());
  // The picker is left only through the native side (a confirm or a cancel):
  // opening the settings from it would leave the native side picking.
  const gear = $('btn-settings');
  if (gear.disabled !== page.pickerShown) gear.disabled = page.pickerShown;
  if (from !== name) focusAfter(from, name);
}
