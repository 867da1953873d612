// Benchmarks of the two hosts: launch to the page's first paint, and the median
// round trip of get_settings from the page. Not a test; run by hand:
//   node tests/e2e/bench.mjs [build dir]
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { program, freshDir, dataEnv, startServe, openBrowser, waitForLine, stopProgramsFor } from "./harness.mjs";

if (process.argv[2]) process.env.ORVANE_BUILD = process.argv[2];
const RUNS = 7;
const CALLS = 500;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const roundTrips = `
  while (!document.body.hasAttribute("data-ready")) await new Promise((r) => setTimeout(r, 10));
  // Some engines coarsen performance.now(); the mean over all calls stands beside the median.
  const times = [];
  const first = performance.now();
  for (let i = 0; i < ${CALLS}; i++) {
    const start = performance.now();
    await window.OrvaneHost.invoke("get_settings", {});
    times.push(performance.now() - start);
  }
  const mean = (performance.now() - first) / ${CALLS};
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], mean };
`;

async function loopback() {
  const paints = [];
  let trip = null;
  for (let run = 0; run < RUNS; run++) {
    const home = freshDir();
    const context = await openBrowser(join(home, "chromium"));
    const page = context.pages()[0] || (await context.newPage());
    await page.goto("about:blank");
    const launched = Date.now();
    const server = await startServe(home);
    await page.goto(server.address);
    await page.waitForSelector("body[data-ready]");
    const painted = await page.evaluate(() => {
      const entry = performance.getEntriesByName("first-paint")[0] || performance.getEntriesByName("first-contentful-paint")[0];
      return performance.timeOrigin + entry.startTime;
    });
    paints.push(painted - launched);
    if (run === 0) trip = await page.evaluate(`(async () => { ${roundTrips} })()`);
    await context.close();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
  return { paint: median(paints), trip };
}

async function window() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  const [, number] = await waitForLine(xvfb, xvfb.stdio[3], /^(\d+)\n/, { what: "Xvfb" });
  const paints = [];
  let trip = null;
  try {
    for (let run = 0; run < RUNS; run++) {
      const home = freshDir();
      const env = { ...dataEnv(home), DISPLAY: `:${number}`, NO_AT_BRIDGE: "1", ORVANE_STARTUP_TRACE: "1" };
      if (run === 0) env.ORVANE_JOURNEY = roundTrips;
      const launched = Date.now();
      const child = spawn(program(), ["--window"], { env, stdio: ["ignore", "ignore", "pipe"] });
      await waitForLine(child, child.stderr, /orvane: first paint/);
      paints.push(Date.now() - launched);
      if (run === 0) trip = JSON.parse((await waitForLine(child, child.stderr, /orvane: journey result (\{.*\})\n/))[1]);
      child.kill("SIGTERM");
      await new Promise((r) => child.on("exit", r));
      stopProgramsFor(home);
      rmSync(home, { recursive: true, force: true });
    }
  } finally {
    xvfb.kill("SIGTERM");
  }
  return { paint: median(paints), trip };
}

const results = { loopback: await loopback(), window: await window() };
for (const [host, { paint, trip }] of Object.entries(results)) {
  console.log(`${host.padEnd(9)} launch to first paint: ${paint.toFixed(0)} ms (median of ${RUNS}); get_settings round trip: median ${trip.median.toFixed(3)} ms, mean ${trip.mean.toFixed(3)} ms (${CALLS} calls)`);
}
