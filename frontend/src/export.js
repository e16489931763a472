// "Export history": the native side asks where with the system's own dialog
// and writes the CSV; the page only says how it went.
import { announce } from './announce.js';
import { call } from './bridge.js';
import { $ } from './page-state.js';

// The note beside the button for an answer of ExportHistory.
export function exportNote(r) {
  if (!r || typeof r !== 'object') return '';
  if (r.outcome === 'saved') return `Saved to ${r.file}`;
  if (r.outcome === 'failed') return `Could not save: ${r.error}`;
  return ''; // cancelled, or a dialog already open
}

export function initExport() {
  const btn = $('btn-export');
  const note = $('export-note');
  let busy = false;
  btn.addEventListener('click', () => {
    // The button keeps the focus while the dialog is open; a second press
    // waits for the first.
    if (busy) return;
    busy = true;
    btn.setAttribute('aria-disabled', 'true');
    note.textContent = '';
    call('ExportHistory')
      .then(
        (r) => exportNote(r),
        () => 'Could not export the history',
      )
      .then((text) => {
        note.textContent = text;
        if (text) announce(text);
      })
      .finally(() => {
        busy = false;
        btn.removeAttribute('aria-disabled');
      });
  });
}
