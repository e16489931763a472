// The settings' footer names the program's version, the one set in CMake.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { close, openPage } from './helpers/browser.js';

after(close);

test('the settings footer shows the version the build was made with', async () => {
  const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
  const version = /project\(duskpane VERSION ([0-9.]+)/.exec(cmake)[1];
  const card = await openPage();
  await card.page.click('#btn-settings');
  const footer = card.page.locator('#settings-footer');
  await footer.waitFor({ state: 'visible' });
  assert.equal(await footer.textContent(), `DuskPane ${version} \u00b7 MIT License`);
});
