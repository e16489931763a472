// A short random walk with a fixed seed: the real program must hold its
// invariants through random calls, desktop changes, phase ends and restarts,
// under Wine and on Linux (X11) alike.
// `./dev soak` walks longer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { soak } from './lib/soak.js';
import { LINUX } from './lib/platform.js';

const SEED = 15;
const STEPS = Number(process.env.DP_SOAK_STEPS || (LINUX ? 200 : 250));

test(`a ${STEPS}-step random walk from seed ${SEED} breaks no invariant`, { timeout: 15 * 60000 }, async () => {
  const r = await soak({ seed: SEED, steps: STEPS, shrinkBudgetMs: 120000, log: () => {} });
  console.log(`soak: ${r.steps} steps, ${r.checks} invariant checks (${r.tornChecks} set aside), ${r.stepsPerMinute} steps per minute`);
  const f = r.failure;
  if (f) assert.fail([`seed ${SEED}, step ${f.step}:`, ...f.violations, 'shortest failing trace:',
    ...f.trace.map((t, i) => `  ${i}: ${t}`), 'its violations:', ...f.lastViolations].join('\n'));
  assert.ok(r.checks > 0);
});
