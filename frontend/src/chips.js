import { setAttr, setClass } from './page-state.js';

// A duration row: the presets plus one remembered custom length. The row is
// only rebuilt when its set of values changes; otherwise just the `on` marks move.
export function renderDurationRow(row, presets, value, onPick) {
  const v = Number(value);
  if (!presets.includes(v) && row.dataset.custom !== String(v)) row.dataset.custom = String(v);
  const custom = Number(row.dataset.custom || 0);
  const values = presets.slice();
  if (custom > 0 && !presets.includes(custom)) values.push(custom);
  values.sort((a, b) => a - b);
  const key = values.join(',');
  if (row.dataset.key !== key) {
    const chips = values.map((n) => {
      const chip = document.createElement('button');
      chip.className = 'chip';
      // Shown as "25m", read as "25 minutes": the name is the chip's own
      // text, so speech control finds it by the number it shows.
      const unit = document.createElement('span');
      unit.setAttribute('aria-hidden', 'true');
      unit.textContent = 'm';
      const spoken = document.createElement('span');
      spoken.className = 'sr-only';
      spoken.textContent = ' minutes';
      chip.append(String(n), unit, spoken);
      chip.dataset.value = String(n);
      chip.addEventListener('click', () => onPick(n));
      return chip;
    });
    row.replaceChildren(...chips);
    row.dataset.key = key;
  }
  for (const chip of row.children) {
    const chosen = Number(chip.dataset.value) === v;
    setClass(chip, 'on', chosen);
    setAttr(chip, 'aria-pressed', chosen ? 'true' : 'false');
  }
}

// One numbered chip per kept window; the key joins the titles with NUL, which
// no window title can contain.
export function renderSwitcher(row, titles, onPick) {
  const key = titles.join('\u0000');
  if (row.dataset.key === key) return;
  const chips = titles.map((title, i) => {
    const chip = document.createElement('button');
    chip.className = 'chip';
    chip.textContent = String(i + 1);
    chip.title = title;
    // The name begins with the number shown, so speech control can say it.
    chip.setAttribute('aria-label', `${i + 1}: ${title}`);
    chip.addEventListener('click', () => onPick(i));
    return chip;
  });
  row.replaceChildren(...chips);
  row.dataset.key = key;
}

