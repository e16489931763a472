import { call, ignoreFailure } from './bridge.js';
import { confirmText, placeholderLetter } from './format.js';
import { page, $, setAttr, setClass } from './page-state.js';

const UNTITLED = '(untitled window)';
import { showView } from './views.js';

let renderFn = () => {};

export function initPicker(render) {
  renderFn = render;
  $('btn-picker-confirm').addEventListener('click', confirmSelection);
  $('btn-picker-cancel').addEventListener('click', cancelPick);
}

export function updateConfirm() {
  const n = page.selection.length;
  const btn = $('btn-picker-confirm');
  if (btn.disabled !== (n === 0)) btn.disabled = n === 0;
  const text = confirmText(n);
  if (btn.textContent !== text) btn.textContent = text;
  for (const item of $('picker-grid').children) {
    if (item.classList.contains('picker-item')) {
      const chosen = page.selection.includes(item.dataset.hwnd);
      setClass(item, 'selected', chosen);
      setAttr(item, 'aria-pressed', chosen ? 'true' : 'false');
    }
  }
}

function pickerItem(info) {
  const id = String(info.id ?? '');
  const title = typeof info.title === 'string' ? info.title : '';
  const item = document.createElement('button');
  item.className = 'picker-item';
  item.title = title;
  item.dataset.hwnd = id;
  if (typeof info.icon === 'string' && info.icon !== '') {
    const img = document.createElement('img');
    img.className = 'picker-icon';
    img.alt = '';
    img.draggable = false;
    img.src = info.icon;
    item.append(img);
  } else {
    const ph = document.createElement('div');
    ph.className = 'picker-icon-placeholder';
    ph.textContent = placeholderLetter(title);
    // A stand-in for the icon: the title that follows already names the item.
    ph.setAttribute('aria-hidden', 'true');
    item.append(ph);
  }
  const label = document.createElement('span');
  label.className = 'picker-item-title';
  // The same words the kept-window row uses for a window without a title.
  label.textContent = title.trim() === '' ? UNTITLED : title;
  item.append(label);
  item.addEventListener('click', () => {
    const at = page.selection.indexOf(id);
    if (at >= 0) page.selection.splice(at, 1);
    else page.selection.push(id);
    updateConfirm();
  });
  item.addEventListener('dblclick', () => {
    call('SelectWindows', [id]).then(renderFn, ignoreFailure);
  });
  return item;
}

export function showPicker(list) {
  // The native side may open the picker over the settings view (Space, or a
  // break ending with auto-dim on); it hears that the settings are gone once
  // the picker is left (see render).
  if (page.settingsShown) page.settingsUnderPicker = true;
  showView('picker');
  page.selection = [];
  const grid = $('picker-grid');
  if (!Array.isArray(list) || list.length === 0) {
    grid.innerHTML = '<div class="picker-empty">No other windows found</div>';
    updateConfirm();
    $('btn-picker-cancel').focus();
    return;
  }
  grid.replaceChildren(...list.filter((e) => e && typeof e === 'object').map(pickerItem));
  updateConfirm();
  const first = grid.querySelector('.picker-item');
  (first || $('btn-picker-cancel')).focus();
}

export function confirmSelection() {
  if (page.selection.length === 0) return;
  call('SelectWindows', page.selection.slice()).then(renderFn, ignoreFailure);
}

export function cancelPick() {
  call('CancelPick').then(renderFn, ignoreFailure);
}
