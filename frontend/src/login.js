// Starting with the session. The switch shows the system's own record (the
// Run value under Windows, the autostart entry on Linux), so it reads off
// when the user turned the entry off elsewhere. Under Windows, Task Manager's
// "Disabled" is the user's choice: the switch cannot override it and says
// where to undo it.
import { $, setAttr, setClass, setText } from './page-state.js';

export function loginLabel(s) {
  return s && s.desktop === 'windows' ? 'Start with Windows' : 'Start at login';
}

export function renderLogin(s) {
  const sw = $('tg-login');
  const on = s.startAtLogin === true;
  const blocked = s.startAtLoginBlocked === true;
  setText($('login-label'), loginLabel(s));
  setClass(sw, 'on', on);
  setAttr(sw, 'aria-checked', String(on));
  // A switch that would only snap back is offered as what it is: unavailable.
  if (sw.disabled !== blocked) {
    const hadFocus = document.activeElement === sw;
    sw.disabled = blocked;
    if (hadFocus && blocked) $('tg-mute').focus();
  }
  setClass($('login-note'), 'hidden', !blocked);
  if (blocked) {
    setAttr(sw, 'aria-describedby', 'login-note');
  } else if (sw.hasAttribute('aria-describedby')) {
    sw.removeAttribute('aria-describedby');
  }
}
