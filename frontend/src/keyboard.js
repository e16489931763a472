import { call, ignoreFailure } from './bridge.js';
import { page, $ } from './page-state.js';
import { cancelPick, confirmSelection } from './picker.js';

export function initKeyboard(render) {
  window.addEventListener('keydown', (e) => {
    if (page.pickerShown) {
      // Only the main Enter key confirms; the keypad's has its own code.
      if (e.code === 'Escape') {
        e.preventDefault();
        cancelPick();
      } else if (e.code === 'Enter') {
        e.preventDefault();
        confirmSelection();
      }
      return;
    }
    if (e.code !== 'Space') return;
    const focused = document.activeElement;
    if (focused && focused.tagName === 'INPUT') return;
    e.preventDefault();
    const method = $('btn-start').classList.contains('on') ? 'Pause' : 'Start';
    call(method).then(render, ignoreFailure);
  });
}
