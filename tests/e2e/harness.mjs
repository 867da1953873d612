// What every journey needs: the program under --serve in a fresh data folder,
// and Debian's chromium driven by playwright-core with no outside traffic.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync, writeFileSync, chmodSync, readdirSync, readFileSync, readlinkSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import net from "node:net";

const here = dirname(fileURLToPath(import.meta.url));
export const root = join(here, "..", "..");
const require = createRequire(join(root, "ui", "package.json"));
export const { chromium } = require("playwright-core");

export const program = () => {
  const build = process.env.ORVANE_BUILD || join(root, "build");
  return resolve(build, "backend", "lib", "orvane");
};

export const CHROMIUM = process.env.ORVANE_CHROMIUM || "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// A loopback port free at the moment of asking, so a restarted program can keep its address.
export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A temporary folder; `removeDir` takes it away.
export function freshDir(prefix = "orvane-e2e-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Removes a temporary folder. One that a process still writes into is left behind: a stray
// folder under /tmp must not fail a journey or stop the clean-up after it.
export function removeDir(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  } catch {
    // left for the system's own clean-up
  }
}

// A journey's clean-up, run when it ends in the reverse order of registering (the browser
// before the program it talks to, both before their folder). Every step runs even when
// one before it fails, so nothing is left running to keep the test process alive.
const cleanups = new WeakMap();
export function defer(t, step) {
  let steps = cleanups.get(t);
  if (!steps) {
    steps = [];
    cleanups.set(t, steps);
    t.after(async () => {
      let first = null;
      while (steps.length) {
        try {
          await steps.pop()();
        } catch (error) {
          first ??= error;
        }
      }
      if (first) throw first;
    });
  }
  steps.push(step);
}

// The environment of a program whose every data folder is under `home`.
export function dataEnv(home, extra = {}) {
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"), ...extra };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// A fake xdg-open first on PATH that writes its arguments (one a line) to `log`.
export function fakeOpener(home, log) {
  const bin = join(home, "bin");
  mkdirSync(bin, { recursive: true });
  const script = join(bin, "xdg-open");
  writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> '${log}'\n`);
  chmodSync(script, 0o755);
  return `${bin}:${process.env.PATH}`;
}

// How long a wait on a program may last in all, and without any sign of progress. A slow, busy
// machine takes its time, so waits follow the program's own progress instead of a fixed clock.
export const WAIT_LIMIT_MS = Number(process.env.ORVANE_E2E_WAIT_LIMIT_MS) || 240000;
export const STALL_MS = 60000;

// The processor time (in clock ticks) used so far by the processes `roots` and everything they
// started, reaped children included.
export function processorTicks(roots) {
  const parents = new Map();
  const ticks = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), fields.slice(11, 15).reduce((sum, f) => sum + Number(f), 0));
    } catch {
      // gone meanwhile
    }
  }
  const wanted = new Set(roots.filter(Boolean));
  let total = 0;
  for (const [pid, used] of ticks) {
    for (let at = pid, hops = 0; at > 1 && hops < 64; at = parents.get(at), hops++) {
      if (wanted.has(at)) {
        total += used;
        break;
      }
    }
  }
  return total;
}

// Waits while a program works until `until(text)` (all it printed so far on `streams`) gives a
// value, and resolves with it. Fails at once when the program ends first, when neither it nor
// anything it started (nor, given `home`, a copy it restarted into) printed or used the processor
// for STALL_MS, or after `limitMs` in all.
export function waitOnProgram(child, { streams = [child.stdout, child.stderr], until, home, limitMs = WAIT_LIMIT_MS, what = "the program" }) {
  return new Promise((resolve, reject) => {
    let text = "";
    const started = Date.now();
    let lastProgress = started;
    let lastTicks = -1;
    let over = false;
    const finish = (error, value) => {
      if (over) return;
      over = true;
      clearInterval(timer);
      for (const stream of streams) stream?.off("data", onData);
      child.off("exit", onExit);
      if (error) reject(new Error(`${error}; saw: ${text.slice(-4000)}`));
      else resolve(value);
    };
    const check = () => {
      let value;
      try {
        value = until(text);
      } catch (error) {
        return finish(error);
      }
      if (value) finish(null, value);
    };
    function onData(chunk) {
      text += chunk.toString();
      lastProgress = Date.now();
      check();
    }
    function onExit(code, signal) {
      // A copy that restarted into another keeps the wait going on the new one.
      if (home && programsFor(home).length) return;
      setImmediate(() => finish(`${what} ended (code ${code}, signal ${signal}) before it was done`));
    }
    const timer = setInterval(() => {
      const ticks = processorTicks([child.pid, ...(home ? programsFor(home) : [])]);
      if (ticks !== lastTicks) {
        lastTicks = ticks;
        lastProgress = Date.now();
      }
      check();
      if (Date.now() - started > limitMs) finish(`${what} was not done within ${limitMs} ms`);
      else if (Date.now() - lastProgress > STALL_MS) finish(`${what} made no progress for ${STALL_MS} ms`);
    }, 1000);
    for (const stream of streams) stream?.on("data", onData);
    child.on("exit", onExit);
    if (child.exitCode !== null || child.signalCode !== null) return onExit(child.exitCode, child.signalCode);
    check();
  });
}

// Waits for a line matching `pattern` on one of `child`'s streams; resolves with the match.
export function waitForLine(child, stream, pattern, options = {}) {
  return waitOnProgram(child, { ...options, streams: [stream], until: (text) => text.match(pattern) });
}

// The program's processes whose data folder is `home` (a restarted copy among them).
export function programsFor(home) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== program()) continue;
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (env.includes(`XDG_CONFIG_HOME=${join(home, "config")}`)) found.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function signal(pids, name) {
  for (const pid of pids) {
    try {
      process.kill(pid, name);
    } catch {
      // already gone
    }
  }
}

// Ends every copy of the program that runs on `home`: asked first, then killed.
export async function stopProgramsFor(home) {
  signal(programsFor(home), "SIGTERM");
  for (let i = 0; i < 50 && programsFor(home).length; i++) await sleep(100);
  signal(programsFor(home), "SIGKILL");
}

// The processes whose command line names `--user-data-dir=<dir>` (a browser and its helpers).
function browserProcessesFor(dir) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").includes(`--user-data-dir=${dir}`)) found.push(Number(pid));
    } catch {
      // gone
    }
  }
  return found;
}

// Starts `orvane --serve` with its data in `home`; resolves once it prints its address.
export async function startServe(home, { port, extraEnv = {}, args = [] } = {}) {
  const argv = ["--serve", ...(port ? ["--port", String(port)] : []), ...args];
  const child = spawn(program(), argv, { env: dataEnv(home, extraEnv), stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  // Everything the program (and any copy it restarts into) prints, kept so no line is missed.
  let stdout = "";
  const waiters = new Set();
  child.stdout.on("data", (d) => {
    stdout += d;
    for (const check of waiters) check();
  });
  const addresses = /Open (http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+) in a browser/g;
  // Resolves with the `n`th address printed (0 for this copy's, 1 for a restarted copy's), as long
  // as the program (or the copy it restarted into) works towards it.
  function address(n) {
    return new Promise((resolve, reject) => {
      let settled = false;
      const found = () => [...stdout.matchAll(addresses)][n]?.[1];
      const check = () => {
        const url = found();
        if (url && !settled) {
          settled = true;
          waiters.delete(check);
          resolve(url);
        }
      };
      waiters.add(check);
      waitOnProgram(child, { streams: [], home, what: `the program's address ${n}`, until: () => found() }).then(check, (error) => {
        waiters.delete(check);
        if (!settled) reject(new Error(`${error.message} ${stdout} ${stderr}`));
      });
      check();
    });
  }
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const first = await address(0);
  const url = new URL(first);
  let key = null;
  // The bridge's key, traded for the launch token as the page does.
  async function bridgeKey() {
    if (key) return key;
    const answer = await fetch(`${url.origin}/bridge/key`, {
      method: "POST",
      headers: { Origin: url.origin, "X-Orvane-Token": url.searchParams.get("token") },
    });
    if (!answer.ok) throw new Error(`the launch token was refused: HTTP ${answer.status}`);
    key = (await answer.json()).key;
    return key;
  }
  return {
    bridgeKey,
    // One bridge message from a plain client: the answer as the page would get it, {ok, value|error}.
    async call(message) {
      const answer = await fetch(`${url.origin}/bridge`, {
        method: "POST",
        headers: { Origin: url.origin, "X-Orvane-Key": await bridgeKey(), "Content-Type": "application/json" },
        body: JSON.stringify(message),
      });
      return answer.json();
    },
    child,
    address: first,
    restartedAddress: () => address(1),
    origin: url.origin,
    port: Number(url.port),
    token: url.searchParams.get("token"),
    exited,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      if (!(await Promise.race([exited, sleep(10000).then(() => null)]))) {
        child.kill("SIGKILL");
        await exited;
      }
      await stopProgramsFor(home);
      child.stdout.destroy();
      child.stderr.destroy();
    },
  };
}

// A chromium of its own, with its profile in `userDataDir`. Closing it is bounded: a browser
// that does not close within 15 s is killed, so a journey's clean-up never waits for ever.
export async function openBrowser(userDataDir) {
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: WAIT_LIMIT_MS,
  });
  // A busy machine is slow, not wrong: every wait in the page gets the generous limit.
  context.setDefaultTimeout(WAIT_LIMIT_MS);
  const close = context.close.bind(context);
  context.close = async () => {
    const closed = await Promise.race([close().then(() => true, () => true), sleep(15000).then(() => false)]);
    if (!closed) signal(browserProcessesFor(userDataDir), "SIGKILL");
  };
  return context;
}

// A program and a browser of their own in a fresh folder, all three taken away when the journey ends;
// `before(page)` runs before the page first loads (init scripts, a fixed clock, listeners).
export async function startBoth(t, { before, ...options } = {}) {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const server = await startServe(home, options);
  defer(t, () => server.stop());
  const context = await openBrowser(join(home, "chromium"));
  defer(t, () => context.close());
  const page = context.pages()[0] || (await context.newPage());
  if (before) await before(page);
  await page.goto(server.address);
  return { home, server, context, page };
}

// Opens the page of a running server in a fresh browser.
export async function openPage(t, { port, extraEnv } = {}) {
  const both = await startBoth(t, { port, extraEnv });
  await both.page.waitForSelector("body[data-ready]");
  return both;
}

// From the welcome form: a new profile of that name (and PIN), created and booted.
export async function createProfile(page, name = "Ada", pin = "") {
  await page.waitForSelector("#pkname");
  await page.fill("#pkname", name);
  if (pin) await page.fill("#pknewpin", pin);
  await Promise.all([page.waitForEvent("load"), page.click("[data-act=create]")]);
  await page.waitForSelector("body[data-booted]");
}

// A program and a browser of their own, with one new profile called Ada open and booted.
export async function openNewProfile(t, extraEnv = {}) {
  const { home, server, context, page } = await startBoth(t, { extraEnv });
  await createProfile(page);
  return { home, server, context, page };
}

// What first-time setup does for a student taking the usual ten subjects (or the ones given): the
// configuration saved with them from the catalogue, the plan reloaded and this week shown.
export async function chooseUsualSubjects(page, ids = ["maths", "fpm", "bus", "econ", "cs", "englit", "englang", "bio", "chem", "phys"]) {
  await page.evaluate(async (usual) => {
    const config = await invoke("get_config");
    const catalogue = await invoke("subject_catalog");
    config.subjects = usual.map((id) => catalogue.find((s) => s.id === id)).filter(Boolean);
    await invoke("save_config", { config });
    await reloadPlan();
    CFG = await invoke("get_config");
    cur = todayWeek();
    curDay = null;
    render();
  }, ids);
}

// An X server of its own for a journey in the real window; resolves with its display name.
export async function startXvfb(t) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  defer(t, () => xvfb.kill("SIGTERM"));
  const [, number] = await waitForLine(xvfb, xvfb.stdio[3], /^(\d+)\n/, { what: "Xvfb" });
  return `:${number}`;
}

// A page init script that notes, in the page's own clock, when the page says it has booted.
export const watchBoot = () => {
  new MutationObserver((_, observer) => {
    if (document.body && document.body.hasAttribute("data-booted")) {
      window.__booted = performance.now();
      observer.disconnect();
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-booted"] });
};
