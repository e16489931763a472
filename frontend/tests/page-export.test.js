// "Export history" in the settings: one call per press, the outcome said
// beside the button, and the page never names a path.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { close, openPage } from './helpers/browser.js';

after(close);

test('export says how it went, and a press while the dialog is open sends nothing more', async () => {
  const card = await openPage({ viewport: { width: 300, height: 500 }, state: { windowH: 500 }, hold: ['ExportHistory'] });
  await card.page.click('#btn-settings');
  await card.settle();
  const note = () => card.page.$eval('#export-note', (n) => n.textContent);

  await card.page.click('#btn-export');
  await card.page.click('#btn-export', { force: true });
  await card.settle();
  const calls = await card.calls('ExportHistory');
  assert.deepEqual(calls.map((c) => c.args), [[]], 'no arguments: the dialog chooses the path');
  assert.equal(await card.page.$eval('#btn-export', (b) => b.getAttribute('aria-disabled')), 'true');
  await card.release();
  await card.settle();
  assert.equal(await note(), 'Saved to duskpane-history.csv');
  assert.equal(await card.page.$eval('#announce', (a) => a.textContent), 'Saved to duskpane-history.csv');

  for (const [answer, text] of [
    [{ outcome: 'cancelled', file: '', error: '' }, ''],
    [{ outcome: 'failed', file: '', error: 'rename failed, error 5' }, 'Could not save: rename failed, error 5'],
    [{ outcome: 'busy', file: '', error: '' }, ''],
  ]) {
    await card.page.evaluate((a) => { window.__exportAnswer = a; }, answer);
    await card.page.click('#btn-export');
    await card.settle();
    await card.release();
    await card.settle();
    assert.equal(await note(), text, answer.outcome);
  }
  assert.equal((await card.calls('ExportHistory')).length, 4);
  assert.deepEqual(card.errors, []);
  await card.close();
});
