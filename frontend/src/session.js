// What the desktop the card runs on allows. Under a Wayland session the card
// runs through XWayland: only X11 programs can be listed, kept and dimmed
// around, and the shortcuts are heard only while an X11 window has the focus.
// The page says so where the user meets it: the picker and the settings.
import { $, setClass } from './page-state.js';

export function waylandSession(s) {
  return !!s && s.desktop === 'wayland';
}

export function renderSessionNotes(s) {
  const wayland = waylandSession(s);
  for (const id of ['picker-session-note', 'settings-session-note']) setClass($(id), 'hidden', !wayland);
}
