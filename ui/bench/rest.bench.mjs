// The page at rest and at start with the heavy profile, in both hosts, for several builds side by side:
// - idle CPU of every process (% of one core over 20 s, from /proc/<pid>/stat) on Today with nothing
//   changing: chromium's processes and the program under --serve; the window's program and its web processes;
// - the window's web process memory (VmRSS) over 800 tab switches, read after every 100 at rest;
// - heavy boot (to the first drawn view) against its floor, DOMContentLoaded plus the plan's round trip
//   from that page, in chromium and in the window.
// Not a test; run by hand:
//   node ui/bench/rest.bench.mjs <build dir> [other build dir ...]
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { freshDir, removeDir, dataEnv, program, startServe, openBrowser, waitForLine, stopProgramsFor, programsFor, createProfile, chooseUsualSubjects, watchBoot } from "../../tests/e2e/harness.mjs";
import { loadHeavyProfile } from "./heavy-profile.mjs";

const builds = process.argv.slice(2);
if (!builds.length) builds.push(join(process.cwd(), "build"));
const BOOTS = 5;
const IDLE_MS = 20000;
const SWITCHES = 800;
const BATCH = 100;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TICKS = 100; // clock ticks a second (USER_HZ)

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const rest = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) };
  } catch {
    return null;
  }
}
const pids = () => readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(Number);
const cmdline = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
  } catch {
    return [];
  }
};
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
};
function rss(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) / 1024 : null;
  } catch {
    return null;
  }
}
function descendants(root) {
  const all = pids().map((pid) => [pid, stat(pid)]).filter(([, s]) => s);
  const out = [root];
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, s] of all) if (!out.includes(pid) && out.includes(s.ppid)) out.push(pid), (grew = true);
  }
  return out;
}

// % of one core each process used over `ms`, labelled.
async function idleCpu(list, ms = IDLE_MS) {
  const before = new Map(list.map(({ pid }) => [pid, stat(pid)?.ticks]));
  await sleep(ms);
  return list.map(({ pid, name }) => {
    const a = before.get(pid);
    const b = stat(pid)?.ticks;
    return { name, pct: a === undefined || b === undefined ? null : (100 * (b - a)) / TICKS / (ms / 1000) };
  });
}

function chromiumProcesses(dir) {
  const roots = pids().filter((pid) => cmdline(pid).includes(`--user-data-dir=${dir}`));
  return [...new Set(roots.flatMap(descendants))]
    .map((pid) => {
      // Chromium rewrites its helpers' command lines into one text with spaces.
      const args = cmdline(pid).flatMap((a) => a.split(" "));
      const type = (args.find((a) => a.startsWith("--type=")) || "--type=browser").slice(7);
      const sub = (args.find((a) => a.startsWith("--utility-sub-type=")) || "").split(".").pop();
      return { pid, name: `chromium ${type}${sub ? " " + sub : ""}` };
    });
}

async function loopback(home) {
  const server = await startServe(home);
  const dir = join(home, "chromium");
  const context = await openBrowser(dir);
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.addInitScript(watchBoot);
    await page.goto(server.address);
    await createProfile(page, "Bench");
    await chooseUsualSubjects(page);
    const heavy = await loadHeavyProfile(page);
    const boots = [];
    for (let run = 0; run < BOOTS; run++) {
      await page.reload();
      await page.waitForFunction(() => window.__booted !== undefined);
      const [booted, dcl] = await page.evaluate(() => [window.__booted, performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd]);
      // The plan's round trip once boot's own later calls have settled; the median of three.
      const trip = await page.evaluate(async () => {
        await new Promise((r) => setTimeout(r, 2000));
        const times = [];
        for (let i = 0; i < 3; i++) {
          const start = performance.now();
          await window.OrvaneHost.invoke("get_plan", { catchUp: state.catchUp || null });
          times.push(performance.now() - start);
        }
        return times.sort((a, b) => a - b)[1];
      });
      boots.push({ booted, floor: dcl + trip });
    }
    await page.evaluate(() => showView("today"));
    await sleep(3000);
    const list = [...chromiumProcesses(dir), ...programsFor(home).map((pid) => ({ pid, name: "orvane --serve" }))];
    const cpu = await idleCpu(list);
    return { bytes: heavy.bytes, boot: median(boots.map((b) => b.booted)), floor: median(boots.map((b) => b.floor)), cpu };
  } finally {
    await context.close();
    await server.stop();
  }
}

// One run of the window on `home` with a journey; `during(child, finished)` runs while the journey does.
async function inWindow(display, home, journey, during = async () => {}) {
  const env = { ...dataEnv(home), DISPLAY: display, NO_AT_BRIDGE: "1", ORVANE_JOURNEY: journey };
  const child = spawn(program(), ["--window"], { env, stdio: ["ignore", "ignore", "pipe"] });
  let finished = false;
  const running = during(child, () => finished);
  try {
    const result = JSON.parse((await waitForLine(child, child.stderr, /orvane: journey result (.*)\n/))[1]);
    finished = true;
    return { result, seen: await running };
  } finally {
    child.kill("SIGTERM");
    await new Promise((r) => child.on("exit", r));
    await stopProgramsFor(home);
  }
}

const booted = `
  while (!document.body || !document.body.hasAttribute("data-booted")) await new Promise((r) => setTimeout(r, 5));
  const bootedAt = performance.now();`;

async function windowHost(home) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  const [, number] = await waitForLine(xvfb, xvfb.stdio[3], /^(\d+)\n/, { what: "Xvfb" });
  const display = `:${number}`;
  try {
    // The window's page storage is its own: the first run seeds it from the file and keeps a local copy.
    await inWindow(display, home, `${booted} persist(); await new Promise((r) => setTimeout(r, 1500)); return 1;`);
    const boots = [];
    for (let run = 0; run < BOOTS; run++) {
      const { result } = await inWindow(display, home, `${booted}
        const dcl = performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd;
        await new Promise((r) => setTimeout(r, 3000));
        const times = [];
        for (let i = 0; i < 3; i++) {
          const start = performance.now();
          await window.OrvaneHost.invoke("get_plan", { catchUp: state.catchUp || null });
          times.push(performance.now() - start);
        }
        return { booted: bootedAt, floor: dcl + times.sort((a, b) => a - b)[1] };`);
      boots.push(result);
    }
    // At rest on Today.
    const { seen: cpu } = await inWindow(display, home, `${booted}
      showView("today");
      await new Promise((r) => setTimeout(r, ${3000 + IDLE_MS + 2000}));
      return 1;`, async (child) => {
      await sleep(8000);
      const list = descendants(child.pid).map((pid) => ({ pid, name: pid === child.pid ? "orvane --window" : comm(pid) }));
      return idleCpu(list);
    });
    // Memory over the tab switches: each hundred, then a rest while the sample is taken.
    const views = ["today", "subjects", "cards", "maps", "progress", "important", "plan", "guide"];
    const samples = [];
    const { result: marks } = await inWindow(display, home, `${booted}
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const views = ${JSON.stringify(views)};
      const marks = [];
      await new Promise((r) => setTimeout(r, 3000));
      marks.push(Date.now());
      for (let i = 1; i <= ${SWITCHES}; i++) {
        document.querySelector('nav [role=tab][data-view="' + views[i % views.length] + '"]').click();
        await frame();
        if (i % ${BATCH} === 0) {
          marks.push(Date.now());
          await new Promise((r) => setTimeout(r, 2500));
        }
      }
      return marks;`, async (child, finished) => {
      let web = null;
      while (!finished()) {
        if (!web) web = descendants(child.pid).find((pid) => comm(pid).startsWith("WebKitWebProces"));
        if (web) samples.push([Date.now(), rss(web)]);
        await sleep(250);
      }
    });
    // The sample 2 s into each rest.
    const memory = marks.map((t) => {
      const after = samples.filter(([at]) => at >= t + 1800 && at <= t + 2500);
      return after.length ? after[after.length - 1][1] : null;
    });
    return { boot: median(boots.map((b) => b.booted)), floor: median(boots.map((b) => b.floor)), cpu, memory };
  } finally {
    xvfb.kill("SIGTERM");
  }
}

const results = [];
for (const build of builds) {
  process.env.ORVANE_BUILD = build;
  const home = freshDir("orvane-rest-");
  try {
    const chromium = await loopback(home);
    const win = await windowHost(home);
    results.push({ build, chromium, win });
  } finally {
    await stopProgramsFor(home);
    removeDir(home);
  }
}

const fmt = (x, d = 1) => (x === null || x === undefined ? "—" : x.toFixed(d));
const col = (rows) => rows.map((r, i) => (i ? r.padStart(10) : r.padEnd(34))).join("");
console.log(`heavy profile: ${(results[0].chromium.bytes / 1e6).toFixed(2)} MB of progress`);
console.log(col(["", ...results.map((r, i) => `build ${i + 1}`)]));
for (const [label, pick] of [
  ["chromium boot ms", (r) => fmt(r.chromium.boot, 0)],
  ["  floor ms", (r) => fmt(r.chromium.floor, 0)],
  ["  ratio", (r) => fmt(r.chromium.boot / r.chromium.floor, 2)],
  ["window boot ms", (r) => fmt(r.win.boot, 0)],
  ["  floor ms", (r) => fmt(r.win.floor, 0)],
  ["  ratio", (r) => fmt(r.win.boot / r.win.floor, 2)],
]) console.log(col([label, ...results.map(pick)]));
console.log("idle CPU, % of a core over 20 s (each process):");
for (const host of ["chromium", "win"]) {
  const names = [...new Set(results.flatMap((r) => r[host].cpu.map((c) => c.name)))];
  for (const name of names) {
    console.log(col([`  ${name}`.slice(0, 34), ...results.map((r) => fmt(r[host].cpu.filter((c) => c.name === name).reduce((s, c) => s + (c.pct || 0), 0)))]));
  }
}
console.log(`window web process memory (MB), after every ${BATCH} tab switches:`);
for (let i = 0; i <= SWITCHES / BATCH; i++) console.log(col([`  ${i * BATCH}`, ...results.map((r) => fmt(r.win.memory[i], 0))]));
results.forEach((r, i) => console.log(`build ${i + 1}: ${r.build}`));
