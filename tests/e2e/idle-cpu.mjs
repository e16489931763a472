// Figures of the real program under Wine (not part of the test run):
//   start to first state  the launch until the page shows the first state
//   idle CPU              the program's own CPU time over 60 s, idle, with and
//                         without the overlay (the Unix process Wine runs it in)
// Usage: DP_BUILD=<build>/windows node tests/e2e/idle-cpu.mjs [seconds]
import { readFileSync } from 'node:fs';
import { Desktop, waitFor } from './lib/desktop.js';
import { startCard, pickByTitles, overlayShown, call, quitProgram } from './lib/card.js';

const seconds = Number(process.argv[2] || 60);
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat

function cpuSeconds(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS; // utime + stime
}

async function sample(pid, label) {
  const c0 = cpuSeconds(pid);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const used = cpuSeconds(pid) - c0;
  const wall = (Date.now() - t0) / 1000;
  console.log(`${label}: ${used.toFixed(2)} s CPU in ${wall.toFixed(0)} s = ${((100 * used) / wall).toFixed(2)} % of one core`);
}

const d = await Desktop.start();
try {
  d.resetFiles();
  const runs = [];
  for (let i = 0; i < 3; i++) {
    const t0 = Date.now();
    const card = await startCard(d);
    runs.push(Date.now() - t0);
    await quitProgram(card.host);
  }
  console.log(`start to first state (launch → window → page shows IDLE): ${runs.join(' ms, ')} ms`);

  const card = await startCard(d);
  const helper = await d.helperWindows();
  await helper.ask({ cmd: 'open', title: 'Mail', x: 80, y: 80, w: 500, h: 360 });
  await sample(card.host.pid, `idle, no overlay, ${seconds} s`);
  await call(card.page, 'SetMuteToasts', false);
  await pickByTitles(card.page, ['Mail']);
  await waitFor(() => overlayShown(d), { what: 'the overlay' });
  await sample(card.host.pid, `idle, overlay on, ${seconds} s`);
  await quitProgram(card.host);
} finally {
  await d.stop();
}
