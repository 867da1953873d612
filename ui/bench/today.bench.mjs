// Speed of the day builder and of drawing Today on the default plan.
//   node bench/today.bench.mjs
// buildDays runs over every week of the plan; renderToday draws this week's
// Tuesday with a progress document of a student half-way through the plan.
import { performance } from "node:perf_hooks";
import { planPage } from "../test/support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

function measure(name, runs, fn) {
  for (let i = 0; i < Math.min(20, runs); i++) fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(3);
  console.log(`${name}: median ${at(0.5)} ms, p95 ${at(0.95)} ms over ${runs} runs`);
}

const { page } = planPage({ now: "2027-09-14T10:00:00" });
// Half the plan ticked, some moves and skips, a few weeks of studied days.
page.WEEKS.slice(0, 50).forEach((w) => page.buildDays(w).forEach((d) => d.items.forEach((it, i) => {
  if (!it.key) return;
  if (i % 3 === 0) page.state.sessions[it.key] = true;
  if (i % 7 === 1) page.state.skips[it.key] = true;
  if (i % 11 === 2) page.state.moves[it.key] = { week: w.n + 1, day: 0 };
})));
for (let i = 0; i < 300; i++) page.state.days[page.iso(page.addDays(new Date(), -i))] = i % 5 !== 0;

measure(`buildDays over all ${page.WEEKS.length} weeks`, 200, () => page.WEEKS.forEach((w) => page.buildDays(w)));
page.cur = page.todayWeek();
measure("renderToday (narrow)", 500, () => page.renderToday());
page.WIDE = { matches: true };
measure("renderToday (wide, with the side column)", 500, () => page.renderToday());
