import { call, ignoreFailure } from './bridge.js';
import { page, $ } from './page-state.js';
import { takeSize } from './fit.js';

// Pointer moves come far faster than the window can resize; only the latest
// size of each animation frame is sent.
function askSize(w, h) {
  page.pendingSize = { w, h };
  if (page.frameQueued) return;
  page.frameQueued = true;
  requestAnimationFrame(() => {
    page.frameQueued = false;
    const size = page.pendingSize;
    if (!size) return;
    page.pendingSize = null;
    call('SetCardSize', Math.round(size.w), Math.round(size.h)).then(takeSize, ignoreFailure);
  });
}

export function initGrip() {
  const grip = $('resize-grip');
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    page.resizing = true;
    try {
      grip.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the drag still works.
    }
    const startX = e.clientX;
    const startY = e.clientY;
    const startW = page.cardW;
    const startH = page.cardH;
    const move = (ev) => askSize(startW + (ev.clientX - startX), startH + (ev.clientY - startY));
    const up = () => {
      page.resizing = false;
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    // A cancelled pointer never sends its up; without this the card would
    // stop following the sizes native code reports.
    window.addEventListener('pointercancel', up);
  });
}
