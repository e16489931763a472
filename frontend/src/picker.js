import { call, ignoreFailure } from './bridge.js';
import { confirmText, placeholderLetter } from './format.js';
import { page, $, setClass } from './page-state.js';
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
      setClass(item, 'selected', page.selection.includes(item.dataset.hwnd));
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
    item.append(ph);
  }
  const label = document.createElement('span');
  label.className = 'picker-item-title';
  label.textContent = title;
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
    return;
  }
  grid.replaceChildren(...list.filter((e) => e && typeof e === 'object').map(pickerItem));
  updateConfirm();
}

export function confirmSelection() {
  if (page.selection.length === 0) return;
  call('SelectWindows', page.selection.slice()).then(renderFn, ignoreFailure);
}

export function cancelPick() {
  call('CancelPick').then(renderFn, ignoreFailure);
}
