// A long random walk through the real program (`./dev soak`):
//   node soak.mjs [--steps N] [--seed S] [--shrink-minutes M]
// with DP_BUILD naming the Windows build folder. Prints steps per minute and
// the invariant checks made; a failing walk prints its seed and the shortest
// trace found that still fails, and exits 1.
import { soak } from './lib/soak.js';

const opts = { steps: 2000, seed: Date.now() % 1000000, shrinkMinutes: 10 };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  const v = Number(argv[i + 1]);
  if (argv[i] === '--steps') opts.steps = v;
  else if (argv[i] === '--seed') opts.seed = v;
  else if (argv[i] === '--shrink-minutes') opts.shrinkMinutes = v;
  else {
    console.error(`unknown option ${argv[i]}`);
    process.exit(2);
  }
  i++;
  if (!Number.isFinite(v)) {
    console.error(`${argv[i - 1]} needs a number`);
    process.exit(2);
  }
}

console.log(`walking ${opts.steps} steps from seed ${opts.seed}`);
const r = await soak({ seed: opts.seed, steps: opts.steps, shrinkBudgetMs: opts.shrinkMinutes * 60000 });
console.log(`${r.steps} steps, ${r.checks} invariant checks (${r.tornChecks} more set aside: the state moved on meanwhile), ${r.stepsPerMinute} steps per minute`);
if (r.failure) {
  console.log(`FAILED at step ${r.failure.step} (seed ${r.seed}):`);
  for (const v of r.failure.violations) console.log(`  ${v}`);
  console.log(`shortest failing trace (${r.failure.trace.length} actions; replay: ./dev soak --seed ${r.seed} --steps ${r.failure.step + 1}):`);
  r.failure.trace.forEach((t, i) => console.log(`  ${i}: ${t}`));
  console.log('its violations:');
  for (const v of r.failure.lastViolations) console.log(`  ${v}`);
  process.exit(1);
}
console.log(`${r.steps} random steps, 0 invariant violations`);
