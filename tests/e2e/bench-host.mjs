// Benchmarks of the loopback host with a ten-subject plan: get_plan's round trip from the page
// in chromium against the same call from a plain client that asks for no compression, and boot
// to the first drawn view in chromium (beside DOMContentLoaded + the plan's round trip) and in
// the window under Xvfb. Several builds can be measured side by side in one run. Not a test:
//   node tests/e2e/bench-host.mjs [build dir ...]
import { spawn } from "node:child_process";
import http from "node:http";
import { join } from "node:path";
import { freshDir, removeDir, dataEnv, program, startServe, openBrowser, waitForLine, stopProgramsFor, createProfile, watchBoot } from "./harness.mjs";

const builds = process.argv.slice(2);
if (!builds.length) builds.push(process.env.ORVANE_BUILD || join(process.cwd(), "build"));
const RUNS = 7;
const CALLS = 20;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// One bridge call from a plain client, without Accept-Encoding; resolves with milliseconds taken.
function plainCall(server, credential, body) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const req = http.request(
      { host: "127.0.0.1", port: server.port, method: "POST", path: "/bridge", headers: { Origin: server.origin, "Content-Type": "application/json", ...credential }, agent: false },
      (res) => {
        let n = 0;
        res.on("data", (d) => (n += d.length));
        res.on("end", () => (res.statusCode === 200 && n > 1000 ? resolve(performance.now() - start) : reject(new Error(`HTTP ${res.statusCode}, ${n} bytes`))));
      }
    );
    req.on("error", reject);
    req.end(body);
  });
}

// The credential a plain client sends: the bridge's key where the build has one, else the launch cookie.
async function credentialFor(server) {
  try {
    return { "X-Orvane-Key": await server.bridgeKey() };
  } catch {
    return { Cookie: `orvane_${server.port}=${server.token}` };
  }
}

async function loopback(home) {
  const server = await startServe(home);
  const context = await openBrowser(join(home, "chromium"));
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.addInitScript(watchBoot);
    await page.goto(server.address);
    await createProfile(page, "Bench");
    await page.evaluate(async () => {
      const usual = ["maths", "fpm", "bus", "econ", "cs", "englit", "englang", "bio", "chem", "phys"];
      const catalogue = await window.OrvaneHost.invoke("subject_catalog");
      const config = await window.OrvaneHost.invoke("get_config");
      config.subjects = usual.map((id) => catalogue.find((s) => s.id === id)).filter(Boolean);
      await window.OrvaneHost.invoke("save_config", { config });
    });
    const boots = [];
    const loaded = [];
    for (let run = 0; run < RUNS; run++) {
      await page.reload();
      await page.waitForFunction(() => window.__booted !== undefined);
      const [booted, dcl] = await page.evaluate(() => [window.__booted, performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd]);
      boots.push(booted);
      loaded.push(dcl);
    }
    const browser = await page.evaluate(async (calls) => {
      const times = [];
      for (let i = 0; i < calls; i++) {
        const start = performance.now();
        await window.OrvaneHost.invoke("get_plan", { catchUp: null });
        times.push(performance.now() - start);
      }
      return times;
    }, CALLS);
    const credential = await credentialFor(server);
    const body = JSON.stringify({ kind: "invoke", cmd: "get_plan", args: { catchUp: null } });
    const plain = [];
    for (let i = 0; i < CALLS; i++) plain.push(await plainCall(server, credential, body));
    return { boot: median(boots), dcl: median(loaded), browserPlan: median(browser), plainPlan: median(plain) };
  } finally {
    await context.close();
    await server.stop();
  }
}

// The window on the same data folder: boot to the first drawn view, as the page's own clock tells it.
async function windowBoot(home) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  const [, number] = await waitForLine(xvfb, xvfb.stdio[3], /^(\d+)\n/, { what: "Xvfb" });
  const journey = `
    const seen = () => document.body && document.body.hasAttribute("data-booted");
    if (seen()) return null;
    await new Promise((resolve) => new MutationObserver((_, o) => { if (seen()) { o.disconnect(); resolve(); } })
      .observe(document, { subtree: true, attributes: true, attributeFilter: ["data-booted"] }));
    return performance.now();`;
  const boots = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const env = { ...dataEnv(home), DISPLAY: `:${number}`, NO_AT_BRIDGE: "1", ORVANE_JOURNEY: journey };
      const child = spawn(program(), ["--window"], { env, stdio: ["ignore", "ignore", "pipe"] });
      const result = JSON.parse((await waitForLine(child, child.stderr, /orvane: journey result (.*)\n/))[1]);
      if (typeof result === "number") boots.push(result);
      child.kill("SIGTERM");
      await new Promise((r) => child.on("exit", r));
      await stopProgramsFor(home);
    }
  } finally {
    xvfb.kill("SIGTERM");
  }
  return boots.length ? median(boots) : null;
}

for (const build of builds) {
  process.env.ORVANE_BUILD = build;
  const home = freshDir();
  try {
    const r = await loopback(home);
    const win = await windowBoot(home);
    console.log(`${build}`);
    console.log(`  get_plan round trip: chromium ${r.browserPlan.toFixed(1)} ms, plain client ${r.plainPlan.toFixed(1)} ms, ratio ${(r.browserPlan / r.plainPlan).toFixed(2)} (medians of ${CALLS})`);
    console.log(`  boot to first drawn view, loopback in chromium: ${r.boot.toFixed(0)} ms; DOMContentLoaded ${r.dcl.toFixed(0)} ms + plan ${r.browserPlan.toFixed(0)} ms = ${(r.dcl + r.browserPlan).toFixed(0)} ms, ratio ${(r.boot / (r.dcl + r.browserPlan)).toFixed(2)} (medians of ${RUNS})`);
    console.log(`  boot to first drawn view, window under Xvfb: ${win === null ? "not seen" : win.toFixed(0) + " ms"}`);
  } finally {
    await stopProgramsFor(home);
    removeDir(home);
  }
}
