// Mind maps end to end: a map built from a real lesson, edited from the keyboard,
// tested, and in the real window saved as a picture that lands in Downloads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { openNewProfile, chooseUsualSubjects, program, freshDir, dataEnv, waitForLine, stopProgramsFor, defer, removeDir, startXvfb } from "./harness.mjs";


const shot = process.env.ORVANE_MAPS_SHOTS;

test("a map from a lesson, edited, tested, with folds kept as they were", async (t) => {
  const { page } = await openNewProfile(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await chooseUsualSubjects(page, ["maths"]);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openLesson("maths:2.8"));
  await page.waitForSelector("#view-subjects .lpage");
  await page.click('.ltools [data-lact="map"]');
  await page.waitForSelector("#view-maps .mm-canvas .mm-idea.d0");
  const built = await page.evaluate(() => {
    const m = mmCur();
    const root = m.n[m.root];
    return { title: m.title, branches: root.k.map((id) => m.n[id].t), sel: MM.sel, drawn: document.querySelectorAll("#view-maps .mm-idea").length };
  });
  assert.deepEqual(built.branches.slice(0, 2), ["Key terms", "How to answer"]);
  assert.equal(built.sel, null, "nothing is selected on open");
  assert.ok(built.drawn >= 3);
  if (shot) await page.screenshot({ path: join(shot, "maps-editor-1280.png") });

  // Digits still switch views with nothing selected; coming back keeps the map open.
  await page.keyboard.press("1");
  assert.equal(await page.evaluate(() => view), "today");
  await page.keyboard.press("4");
  await page.waitForSelector("#view-maps .mm-canvas");

  // An arrow selects the centre; Tab adds an idea under it; typing and Enter keep it.
  await page.click("#view-maps .mm-canvas", { position: { x: 5, y: 5 } });
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => MM.sel === mmCur().root), true);
  const steps = await page.evaluate(() => MM.undo.length);
  await page.keyboard.press("Tab");
  await page.waitForSelector(".mm-idea.editing");
  await page.keyboard.type("My <b>own</b> idea");
  await page.keyboard.press("Enter");
  const added = await page.evaluate(() => {
    const m = mmCur();
    const id = m.n[m.root].k.at(-1);
    return { text: m.n[id].t, bold: !!document.querySelector(".mm-idea b"), steps: MM.undo.length };
  });
  assert.equal(added.text, "My <b>own</b> idea", "typed markup stays text");
  assert.equal(added.bold, false);
  assert.equal(added.steps, steps + 1);
  // A new idea left empty goes with its step.
  await page.keyboard.press("Tab");
  await page.waitForSelector(".mm-idea.editing");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => MM.undo.length), steps + 1);
  assert.equal(await page.evaluate(() => mmCur().n[mmCur().root].k.length), built.branches.length + 1);

  // The recall test by keys: Space reveals, K and N judge, all the way through.
  const folded = await page.evaluate(() => Object.keys(mmCur().n).filter((id) => mmCur().n[id].col).sort());
  assert.ok(folded.length > 0);
  await page.click('[data-mma="test"]');
  await page.waitForSelector(".mm-ed.testing");
  const n = await page.evaluate(() => MM.recall.n);
  for (let i = 0; i < n; i++) {
    await page.keyboard.press("Space");
    if (i === 0) {
      assert.match(await page.textContent(".mm-ask"), /^Did you know “Key terms”\? Answer under the idea\.$/);
      assert.ok(await page.$(".mm-judge"));
      // Saved mid-test, the folds are the map's own.
      const saved = await page.evaluate(() => JSON.parse(localStorage.getItem(LS)).maps[0].n);
      assert.deepEqual(Object.keys(saved).filter((id) => saved[id].col).sort(), folded);
    }
    await page.keyboard.press(i % 3 ? "k" : "n");
  }
  const after = await page.evaluate(() => ({ last: mmCur().last, recall: MM.recall, toast: document.querySelector(".mm-toast")?.textContent, s: MM.v.s }));
  assert.equal(after.recall, null);
  assert.ok(after.s >= 0.2 && after.s <= 2.5, `the camera stayed within its zoom after quick keys: ${after.s}`);
  assert.equal(after.last.n, n);
  assert.equal(after.last.k, n - Math.ceil(n / 3));
  assert.match(after.toast, /from memory\. The \d+ you missed are ringed in red/);
  assert.ok((await page.$$(".mm-missed .chip")).length > 0);
  if (shot) await page.screenshot({ path: join(shot, "maps-tested-1280.png") });

  // Reloaded, the folds are as they were.
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  const reloaded = await page.evaluate(() => Object.keys(state.maps[0].n).filter((id) => state.maps[0].n[id].col).sort());
  assert.deepEqual(reloaded, folded);

  // The library, and the editor at phone width in the dark.
  await page.evaluate(() => showView("maps"));
  await page.waitForSelector(".mm-grid .mm-card");
  assert.match(await page.textContent(".mm-card"), /recall \d+\/\d+/);
  if (shot) await page.screenshot({ path: join(shot, "maps-library-1280.png") });
  await page.setViewportSize({ width: 420, height: 860 });
  await page.evaluate(() => setTheme("dark"));
  await page.click(".mm-card [data-mma], .mm-card [data-mm=open]");
  await page.waitForSelector(".mm-canvas");
  const scale = await page.evaluate(() => MM.v.s);
  assert.ok(scale >= 0.55, `phone-width zoom ${scale}`);
  if (shot) await page.screenshot({ path: join(shot, "maps-editor-420-dark.png") });
  assert.deepEqual(errors, []);
});

// In the real window: the picture is saved into the Downloads folder and the page says where.
const journey = `
  while (!document.body.hasAttribute("data-ready")) await new Promise((r) => setTimeout(r, 20));
  if (!document.body.hasAttribute("data-booted")) {
    remember(await invoke("create_profile", { name: "Ada", pin: null }));
    setTimeout(() => location.reload(), 0);
    return { phase: "profile" };
  }
  while (typeof SUBJECTS === "undefined") await new Promise((r) => setTimeout(r, 20));
  const cfg = await invoke("get_config");
  cfg.subjects = (await invoke("subject_catalog")).filter((s) => s.id === "hist" || s.id === "maths");
  await invoke("save_config", { config: cfg });
  await reloadPlan();
  CFG = await invoke("get_config");
  const m = mmNew("Causes of WW1 / part 1?", "", "");
  ["Alliances", "Militarism", "Imperialism", "Nationalism"].forEach((t) => mmAdd(m, m.root, t));
  persist();
  mmOpen(m.id, false);
  await new Promise((r) => setTimeout(r, 200));
  const result = await mmShareImage(m);
  return { phase: "saved", result, toast: document.querySelector(".mm-toast")?.textContent || "" };
`;

test("in the window, Share saves the picture into Downloads", async (t) => {
  const display = await startXvfb(t);
  const home = freshDir();
  defer(t, async () => {
    await stopProgramsFor(home);
    removeDir(home);
  });
  const downloads = join(home, "Downloads");
  mkdirSync(downloads, { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(join(home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const env = { ...dataEnv(home), DISPLAY: display, NO_AT_BRIDGE: "1", ORVANE_JOURNEY: journey };
  const child = spawn(program(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
  defer(t, () => child.kill("SIGTERM"));
  const line = await waitForLine(child, child.stderr, /orvane: journey (?:result \{.*"phase":"saved".*|failed .*)\n/, { what: "the window's journey" });
  const body = String(Array.isArray(line) ? line[0] : line);
  assert.doesNotMatch(body, /journey failed/);
  const seen = JSON.parse(body.slice(body.indexOf("{")));
  const files = readdirSync(downloads);
  assert.deepEqual(files, ["Causes-of-WW1-part-1-mind-map.png"]);
  const png = readFileSync(join(downloads, files[0]));
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], "a PNG file");
  assert.ok(png.length > 2000);
  assert.equal(seen.result, "saved:" + join(downloads, files[0]));
  assert.equal(seen.toast, `Saved as a picture in ${join(downloads, files[0])}.`);
});
