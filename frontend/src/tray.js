// "Close button hides to the notification area": with it on and the icon
// there to bring the card back, the card's × hides the card instead of
// quitting. Without the icon nothing could bring it back, so × quits and
// the row says why.
import { $, page, setAttr, setClass } from './page-state.js';

export function renderCloseToTray(s) {
  const sw = $('tg-close-tray');
  const on = s.closeToTray === true;
  const iconThere = s.trayShown === true;
  setClass(sw, 'on', on);
  setAttr(sw, 'aria-checked', String(on));
  setClass($('close-tray-note'), 'hidden', !on || iconThere);
  page.hideOnClose = on && iconThere;
}

export function closeMethod() {
  return page.hideOnClose ? 'HideCard' : 'Quit';
}
