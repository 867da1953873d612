// The page with a heavy profile in chromium against the program under --serve, two pages side by side
// in one run: each view or action from the call to the drawn frame (median and p95 of 9), the main
// thread a save holds, and boot. The "before" page is built from another checkout's ui/ (for example
// main's), the "after" page from this one; both run on this build's back end.
//   node bench/heavy-page.bench.mjs <before ui dir, built with node build.mjs --out DIR> [build dir]
// e.g.  git archive main ui | tar -x -C /tmp/main && ln -s $PWD/node_modules /tmp/main/ui/node_modules &&
//       node /tmp/main/ui/build.mjs --out /tmp/main-page && node bench/heavy-page.bench.mjs /tmp/main-page
import { join } from "node:path";
import { readFileSync } from "node:fs";
import { startServe, openBrowser, freshDir, chooseUsualSubjects, createProfile, removeDir, root } from "../../tests/e2e/harness.mjs";
import { loadHeavyProfile } from "./heavy-profile.mjs";

const beforeDir = process.argv[2];
if (!beforeDir) {
  console.error("usage: node bench/heavy-page.bench.mjs <before page dir> [build dir]");
  process.exit(2);
}
if (process.argv[3]) process.env.ORVANE_BUILD = process.argv[3];
const afterDir = join(process.env.ORVANE_BUILD || join(root, "build"), "ui");
const RUNS = 9;
const stat = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { med: s[Math.floor(s.length / 2)], p95: s[Math.min(s.length - 1, Math.ceil(s.length * 0.95) - 1)] };
};

const pages = {
  before: { html: readFileSync(join(beforeDir, "index.html")), digests: JSON.parse(readFileSync(join(beforeDir, "digests.json"), "utf8"))["/index.html"] },
  after: { html: readFileSync(join(afterDir, "index.html")), digests: JSON.parse(readFileSync(join(afterDir, "digests.json"), "utf8"))["/index.html"] },
};

// One row: `act` runs in the page (it may be async); the time is from its call to the next drawn frame.
const ROWS = [
  ["Today", `showView("today")`],
  ["Subjects grid", `showView("subjects")`],
  ["largest subject page", `openSubject(BIG_SUBJ)`],
  ["lesson, first open", `openLesson(BIG_TOPIC)`, { fresh: true }],
  ["lesson, again", `openLesson(BIG_TOPIC)`],
  ["Cards library", `showView("cards")`],
  ["a card rated Good (it saves)", `(function () { var c = state.cards[BIG_TOPIC][RUN % state.cards[BIG_TOPIC].length]; fcApply(c, 3); persist(); render(); })()`, { from: "cards" }],
  ["Maps library", `showView("maps")`],
  ["map editor, largest map", `(function () { showView("maps"); mmOpen(BIG_MAP, false); })()`],
  ["Progress", `showView("progress")`],
  ["plan editor", `showView("plan")`],
  ["ticking a topic (done box)", `(function () { var t = T(BIG_TOPIC); t.done = !t.done; markDay(); persist(); render(); })()`, { from: "subjects" }],
  ["persist() alone (the save's share of any change)", `persist()`],
];

async function measure(which) {
  const home = freshDir();
  const server = await startServe(home);
  const context = await openBrowser(join(home, "chromium"));
  const out = {};
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.setViewportSize({ width: 1280, height: 900 });
    // The server adds its bridge and nonces to the page it sends; the other page's scripts and style take
    // the places of this build's, and its script digests the places of this build's in the policy.
    if (which === "before") {
      const parts = (html) => [...html.toString("utf8").matchAll(/<(script|style)\b[^>]*>([\s\S]*?)<\/\1>/g)].map((m) => m[2]).filter((t) => t.length > 200);
      const mine = parts(pages.after.html);
      const theirs = parts(pages.before.html);
      if (mine.length !== theirs.length) throw new Error("the two pages differ in shape");
      await page.route(/\/(index\.html)?(\?.*)?$/, async (route) => {
        const response = await route.fetch();
        let body = await response.text();
        mine.forEach((text, i) => {
          const at = body.indexOf(text);
          if (at < 0) throw new Error("a part of the page was not found in what the server sent");
          body = body.slice(0, at) + theirs[i] + body.slice(at + text.length);
        });
        const headers = response.headers();
        let csp = headers["content-security-policy"] || "";
        pages.after.digests.forEach((d, i) => { csp = csp.replace(`'sha256-${d}'`, `'sha256-${pages.before.digests[i]}'`); });
        headers["content-security-policy"] = csp;
        delete headers["content-length"];
        delete headers["content-encoding"];
        await route.fulfill({ status: response.status(), headers, body });
      });
    }
    await page.goto(server.address);
    await createProfile(page, "Bench");
    await chooseUsualSubjects(page);
    const { bytes } = await loadHeavyProfile(page);
    out.bytes = bytes;
    // Boot: reload to the first drawn view.
    const boots = [];
    for (let i = 0; i < 5; i++) {
      await page.reload();
      await page.waitForSelector("body[data-booted]");
      boots.push(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)))));
    }
    out.boot = stat(boots);
    await page.evaluate(() => {
      let best = null;
      SUBJ_IDS.forEach((id) => { if (!best || SUBJECTS[id].topics.length > SUBJECTS[best].topics.length) best = id; });
      window.BIG_SUBJ = best;
      window.BIG_TOPIC = SUBJECTS.maths ? SUBJECTS.maths.topics[0].id : SUBJECTS[best].topics[0].id;
      let big = null;
      mmMaps().forEach((m) => { if (!big || Object.keys(m.n).length > Object.keys(big.n).length) big = m; });
      window.BIG_MAP = big.id;
    });
    for (const [name, act, opts = {}] of ROWS) {
      const times = [];
      const runs = opts.fresh ? 1 : RUNS;
      for (let run = 0; run < runs; run++) {
        // A string, so it runs as the debugger runs it: the page's policy allows no eval of its own.
        times.push(await page.evaluate(`(async () => {
          if (typeof MM !== "undefined") MM.open = null;
          showView(${JSON.stringify(opts.from || "today")});
          await new Promise((r) => setTimeout(r, 350));
          window.RUN = ${run};
          const t0 = performance.now();
          await ${act};
          void document.body.offsetHeight;
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          return performance.now() - t0;
        })()`));
      }
      out[name] = stat(times);
    }
    // The save path: what one change costs the main thread, and how long until page storage holds it.
    out.save = await page.evaluate(async () => {
      const blocked = [];
      for (let i = 0; i < 5; i++) {
        showView("today");
        await new Promise((r) => setTimeout(r, 2500));
        const t0 = performance.now();
        state.days["2000-01-0" + ((i % 9) + 1)] = true;
        persist();
        blocked.push(performance.now() - t0);
        // The save's own work when it runs (idle, or the timer), as long tasks after the change.
      }
      blocked.sort((a, b) => a - b);
      return { med: blocked[2], p95: blocked[4] };
    });
    // The focus timer running on Today: style recalculations a second, with motion allowed and reduced.
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const recalcs = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "RecalcStyleCount").value;
    for (const motion of ["no-preference", "reduce"]) {
      await page.emulateMedia({ reducedMotion: motion });
      await page.evaluate(`(async () => { showView("today"); await new Promise((r) => setTimeout(r, 300)); })()`);
      await page.evaluate(`(() => { if (TIMER) { timerStop(); render(); } })()`);
      const idle0 = await recalcs();
      await page.waitForTimeout(3000);
      const idle = ((await recalcs()) - idle0) / 3;
      // Today's first session, not done and open, with its timer started (as its Start button does).
      await page.evaluate(`(() => {
        const key = document.querySelector("#view-today [data-key]").getAttribute("data-key");
        const it = itemFromKey(key);
        state.sessions[key] = false;
        if (it && it.entry && it.entry.topic) T(it.entry.topic.id).done = false;
        openSess.add(key);
        timerStart(key);
        render();
      })()`);
      if (!(await page.$(".tarc"))) throw new Error("no running ring on Today");
      await page.waitForTimeout(1000);
      const r0 = await recalcs();
      await page.waitForTimeout(5000);
      const running = ((await recalcs()) - r0) / 5;
      await page.evaluate(`(() => { timerStop(); render(); })()`);
      out[`timer, motion ${motion}`] = { med: running, p95: idle };
    }
  } finally {
    await context.close();
    await server.stop();
    removeDir(home);
  }
  return out;
}

const before = await measure("before");
const after = await measure("after");
const f = (s) => `${s.med.toFixed(1).padStart(7)} / ${s.p95.toFixed(1).padStart(7)}`;
console.log(`heavy profile: ${(after.bytes / 1e6).toFixed(2)} MB of progress; 1280 px; ms from the call to the drawn frame, median / p95`);
console.log(`${"row".padEnd(52)} ${"before".padStart(17)}   ${"after".padStart(17)}   ratio`);
const rows = [["boot to the first drawn view", "boot"], ...ROWS.map(([n]) => [n, n]), ["a change's save on the main thread", "save"]];
const timers = ["no-preference", "reduce"].map((m) => `timer, motion ${m}`);
for (const [label, key] of rows) {
  if (!before[key] || !after[key]) continue;
  const b = before[key];
  const a = after[key];
  console.log(`${label.padEnd(52)} ${f(b)}   ${f(a)}   ${(a.med / b.med).toFixed(2)}`);
}
console.log("style recalculations a second on Today, timer running / at rest");
for (const key of timers) console.log(`${key.padEnd(52)} ${f(before[key])}   ${f(after[key])}   ${(after[key].med / before[key].med).toFixed(2)}`);
