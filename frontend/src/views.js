import { page, $, setClass } from './page-state.js';

const VIEWS = { timer: 'view-timer', settings: 'view-settings', picker: 'view-picker' };

export function gripHidden() {
  return page.lastPhase !== 'idle' || page.pickerShown || page.settingsShown;
}

export function showView(name) {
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
}
