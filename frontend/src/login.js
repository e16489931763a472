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
  renderStartInTray(s, on);
}

// What the switch under it does is only ever asked of a start at login, and
// only when the notification icon is there to bring the card back: while
// the session does not start the program it is unavailable, and either way
// the note under it says why.
export function startInTrayNote(s, atLogin) {
  if (!atLogin) return 'Applies when DuskPane starts at login.';
  if (s.startInTray === true && s.trayShown !== true) {
    return 'No notification icon on this desktop now, so at login the card shows as usual.';
  }
  return '';
}

function renderStartInTray(s, atLogin) {
  const sw = $('tg-login-tray');
  const on = s.startInTray === true;
  setClass(sw, 'on', on);
  setAttr(sw, 'aria-checked', String(on));
  if (sw.disabled === atLogin) {
    const hadFocus = document.activeElement === sw;
    sw.disabled = !atLogin;
    if (hadFocus && !atLogin) $('tg-login').focus();
  }
  const note = startInTrayNote(s, atLogin);
  setText($('login-tray-note'), note);
  setClass($('login-tray-note'), 'hidden', note === '');
  if (note) {
    setAttr(sw, 'aria-describedby', 'login-tray-note');
  } else if (sw.hasAttribute('aria-describedby')) {
    sw.removeAttribute('aria-describedby');
  }
}
