// Everything the page remembers between renders. Native state is never kept
// here: only what the card needs to decide how to draw the next one.
export const page = {
  pickerShown: false,
  settingsShown: false,
  resizing: false,
  cardW: 300,
  cardH: 330,
  fallbackWork: 25,
  fallbackBreak: 5,
  selection: [],
  fitDone: false,
  growthBusy: false,
  pendingSize: null,
  frameQueued: false,
  // The picker was shown over the settings view, and the native side has not
  // yet been told that the settings are closed.
  settingsUnderPicker: false,
  // The last rendered phase, so a view change can decide the grip at once.
  lastPhase: 'idle',
};

export const $ = (id) => document.getElementById(id);

// Class and attribute writes that leave the DOM alone when nothing changes, so
// an unchanged state costs no style work.
export function setClass(el, cls, on) {
  if (el.classList.contains(cls) !== on) el.classList.toggle(cls, on);
}

export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

export function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}
