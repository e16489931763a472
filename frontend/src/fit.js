import { call, ignoreFailure } from './bridge.js';
import { page, $ } from './page-state.js';

const FIT_EXTRA_PX = 2;
const GROW_COOLDOWN_MS = 300;

// How far the timer view's content reaches past its visible height, or null
// while the view is not laid out (hidden behind the settings, say).
function timerOverflow() {
  const view = $('view-timer');
  if (!view) return null;
  const visible = view.clientHeight;
  if (visible <= 0) return null;
  return view.scrollHeight - visible;
}

// The card's size is in device-independent pixels, the page's in CSS pixels;
// they part when the page is zoomed. The card fills the window, so the ratio
// of its known width to the page's width is the zoom.
function toCardPx(cssPx) {
  const w = window.innerWidth;
  const zoom = w > 0 && page.cardW > 0 ? page.cardW / w : 1;
  return Math.ceil(cssPx * (zoom >= 0.25 && zoom <= 5 ? zoom : 1));
}

function takeSize(answer) {
  if (answer && answer.windowW > 0 && answer.windowH > 0) {
    page.cardW = answer.windowW;
    page.cardH = answer.windowH;
  }
}

// The first time a card has no saved size, it grows once to show all of the
// timer view.
export function startupFit(s) {
  if (page.fitDone || !s.autoFitCard || s.running || page.pickerShown) return;
  const overflow = timerOverflow();
  if (overflow === null) return;
  page.fitDone = true;
  if (overflow > 0) {
    call('SetCardSize', page.cardW, page.cardH + toCardPx(overflow) + FIT_EXTRA_PX).then(takeSize, ignoreFailure);
  }
}

// While running the card is compact; when its content no longer fits (a sound
// row appears, the switcher shows), ask native code for the missing height.
export function growWhileRunning(s, render) {
  if (!s.running || page.pickerShown || page.settingsShown || page.growthBusy) return;
  const overflow = timerOverflow();
  if (overflow === null || overflow < 1) return;
  page.growthBusy = true;
  call('GrowCompact', toCardPx(overflow))
    .then(render, ignoreFailure)
    .finally(() => {
      setTimeout(() => {
        page.growthBusy = false;
      }, GROW_COOLDOWN_MS);
    });
}

let latest = null;
let checkQueued = false;

// Measuring the overflow forces a layout. Doing it in the next animation frame,
// once for however many states arrived, keeps a render free of layout work: the
// frame lays the card out anyway to paint it.
export function scheduleSizeCheck(s, render) {
  latest = s;
  if (checkQueued) return;
  checkQueued = true;
  requestAnimationFrame(() => {
    checkQueued = false;
    const state = latest;
    latest = null;
    if (!state) return;
    startupFit(state);
    growWhileRunning(state, render);
  });
}

export { takeSize };
