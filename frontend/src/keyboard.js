import { call, ignoreFailure } from './bridge.js';
import { page, $ } from './page-state.js';
import { cancelPick, confirmSelection } from './picker.js';

export function initKeyboard(render) {
  window.addEventListener('keydown', (e) => {
    if (page.pickerShown) {
      // In the picker only Escape and the main Enter act (the keypad's Enter
      // has a code of its own). Every other key is held back so that Space or
      // the keypad Enter cannot press a focused item or button; Tab still moves
      // the focus, and Alt combinations stay with the system.
      if (e.code === 'Tab' || e.altKey) return;
      e.preventDefault();
      if (e.repeat) return;
      if (e.code === 'Escape') cancelPick();
      else if (e.code === 'Enter') confirmSelection();
      return;
    }
    if (e.code !== 'Space') return;
    const focused = document.activeElement;
    if (focused && focused.tagName === 'INPUT') return;
    e.preventDefault();
    // A held Space repeats its key-down; only the first press toggles.
    if (e.repeat) return;
    const method = $('btn-start').classList.contains('on') ? 'Pause' : 'Start';
    call(method).then(render, ignoreFailure);
  });
}
