// Renders the card's three views at their card sizes into docs/screenshots/.
// Run after `npm run build`: node tools/screenshots.mjs
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { close, openPage, WEEK } from '../tests/helpers/browser.js';

const OUT = fileURLToPath(new URL('../../docs/screenshots/', import.meta.url));

const icon = (colour, letter) =>
  'data:image/svg+xml,' +
  encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" rx="7" fill="${colour}"/>` +
      `<text x="16" y="22" font-family="sans-serif" font-size="16" font-weight="700" fill="#fff" text-anchor="middle">${letter}</text></svg>`,
  );

const WINDOWS = [
  { id: '1001', title: 'Inbox — Mail', icon: icon('#3b6fb6', 'M') },
  { id: '1002', title: 'report-draft.md — Editor', icon: icon('#7a4fb0', 'E') },
  { id: '1003', title: 'Terminal', icon: '' },
  { id: '1004', title: 'Research notes — Browser', icon: icon('#c0643a', 'B') },
  { id: '1005', title: 'Calendar', icon: '' },
  { id: '1006', title: 'Music', icon: icon('#3a9a6a', '♪') },
];

async function shot(name, options, act) {
  const card = await openPage(options);
  await act(card);
  await card.page.mouse.move(0, 0);
  await card.settle();
  await card.page.screenshot({ path: `${OUT}${name}.png` });
  await card.close();
  console.log(`${name}.png`);
}

await mkdir(OUT, { recursive: true });
try {
  await shot(
    'timer',
    {
      viewport: { width: 300, height: 330 },
      state: {
        workMin: 30,
        targetTitles: ['report-draft.md — Editor'],
        hasTarget: true,
        sound: 'rain',
        soundVolume: 0.6,
        todayFocusSec: 5100,
        todayIntervals: 3,
        goalMin: 120,
        goalStreak: 4,
      },
    },
    async () => {},
  );
  await shot(
    'settings',
    { viewport: { width: 300, height: 500 }, state: { windowH: 500, muteToasts: true, workMin: 30, hotkeyDimTaken: true, week: WEEK, goalMin: 120 } },
    async (card) => {
      await card.page.click('#btn-settings');
    },
  );
  // The rest of the settings, as the user scrolls to them: time away, the
  // start at login, the shortcuts with their combinations.
  await shot(
    'settings-more',
    {
      viewport: { width: 300, height: 500 },
      state: { windowH: 500, week: WEEK, goalMin: 120, idleMin: 5, startAtLogin: true, startInTray: true, trayShown: true },
    },
    async (card) => {
      await card.page.click('#btn-settings');
      await card.page.evaluate(() => {
        const v = document.getElementById('view-settings');
        v.scrollTop = v.scrollHeight;
      });
    },
  );
  await shot('picker', { viewport: { width: 420, height: 460 }, state: { windowW: 420, windowH: 460 }, windows: WINDOWS }, async (card) => {
    await card.page.click('#target');
    await card.page.waitForSelector('.picker-item');
    await card.page.locator('.picker-item[data-hwnd="1002"]').click();
    await card.page.locator('.picker-item[data-hwnd="1004"]').click();
    await card.page.evaluate(() => document.activeElement.blur());
  });
} finally {
  await close();
}
