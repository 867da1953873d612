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
  assert.equal(built.sel, await page.evaluate(() => mmCur().root), "the central idea is selected on open");
  assert.ok(built.drawn >= 3);
  if (shot) await page.screenshot({ path: join(shot, "maps-editor-1280.png") });

  // Digits still switch views with nothing selected; coming back keeps the map open.
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => MM.sel), null);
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
    const id = m.n[m.root].k.at(-2);
    return { text: m.n[id].t, bold: !!document.querySelector(".mm-idea b"), steps: MM.undo.length };
  });
  assert.equal(added.text, "My <b>own</b> idea", "typed markup stays text");
  assert.equal(added.bold, false);
  // Enter opened the next idea; left empty, it goes with its step.
  assert.equal(added.steps, steps + 2);
  assert.ok(await page.$(".mm-idea.editing"));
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
  const m = mmNew("Causes of WW1 / Été 1914?", "", "");
  ["Alliances", "Militarism", "Imperialism", "Nationalism"].forEach((t) => mmAdd(m, m.root, t));
  persist();
  mmOpen(m.id, false);
  await new Promise((r) => setTimeout(r, 200));
  const result = await mmShareImage(m);
  return { phase: "saved", result, toast: document.querySelector(".mm-toast")?.textContent || "" };
`;

// In the real window: the first key after opening acts on the centre, a double-click edits an idea,
// and Enter while typing keeps the idea and opens exactly one next idea (the page's own keys stay out).
const gestures = `
  while (!document.body.hasAttribute("data-ready")) await new Promise((r) => setTimeout(r, 20));
  if (!document.body.hasAttribute("data-booted")) {
    remember(await invoke("create_profile", { name: "Ada", pin: null }));
    setTimeout(() => location.reload(), 0);
    return { phase: "profile" };
  }
  while (typeof SUBJECTS === "undefined") await new Promise((r) => setTimeout(r, 20));
  const cfg = await invoke("get_config");
  cfg.subjects = (await invoke("subject_catalog")).filter((s) => s.id === "maths");
  await invoke("save_config", { config: cfg });
  await reloadPlan();
  CFG = await invoke("get_config");
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const m = mmNew("Causes of WW1", "", "");
  ["Alliances", "Militarism"].forEach((t) => mmAdd(m, m.root, t));
  persist();
  showView("maps");
  mmOpen(m.id, false);
  await pause(300);
  const key = (target, k) => target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  const seen = { sel: MM.sel === m.root };
  key(document.body, "F2");
  seen.f2 = MM.edit && MM.edit.id === m.root;
  key(document.activeElement, "Escape");
  const el = document.querySelector('.mm-idea[data-idea="' + m.n[m.root].k[1] + '"] .t');
  const r = el.getBoundingClientRect();
  const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, pointerId: 1, pointerType: "mouse", isPrimary: true };
  for (const detail of [1, 2]) {
    el.dispatchEvent(new PointerEvent("pointerdown", at));
    el.dispatchEvent(new PointerEvent("pointerup", at));
    el.dispatchEvent(new MouseEvent("click", { ...at, detail }));
  }
  el.dispatchEvent(new MouseEvent("dblclick", { ...at, detail: 2 }));
  seen.dbl = { edit: MM.edit && m.n[MM.edit.id].t, count: Object.keys(m.n).length, auto: m.auto };
  for (const text of ["Arms race", "Naval race", "Schlieffen plan", ""]) {
    const span = document.querySelector(".mm-idea.editing .t");
    span.textContent = text;
    key(span, "Enter");
    await pause(50);
  }
  seen.mains = m.n[m.root].k.map((id) => m.n[id].t);
  seen.editing = !!MM.edit;
  return { phase: "done", seen };
`;

test("in the window, the editor's keys and double-click act as the hint says", async (t) => {
  const display = await startXvfb(t);
  const home = freshDir();
  defer(t, async () => {
    await stopProgramsFor(home);
    removeDir(home);
  });
  const env = { ...dataEnv(home), DISPLAY: display, NO_AT_BRIDGE: "1", ORVANE_JOURNEY: gestures };
  const child = spawn(program(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
  defer(t, () => child.kill("SIGTERM"));
  const line = await waitForLine(child, child.stderr, /orvane: journey (?:result \{.*"phase":"done".*|failed .*)\n/, { what: "the window's journey" });
  const body = String(Array.isArray(line) ? line[0] : line);
  assert.doesNotMatch(body, /journey failed/);
  const { seen } = JSON.parse(body.slice(body.indexOf("{")));
  assert.equal(seen.sel, true, "the centre is selected on open");
  assert.equal(seen.f2, true, "F2 edits the centre");
  assert.deepEqual(seen.dbl, { edit: "Militarism", count: 3, auto: true });
  assert.deepEqual(seen.mains, ["Alliances", "Arms race", "Naval race", "Schlieffen plan"]);
  assert.equal(seen.editing, false);
});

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
  assert.deepEqual(files, ["Causes-of-WW1-Été-1914-mind-map.png"], "accents kept, the slash and question mark gone");
  const png = readFileSync(join(downloads, files[0]));
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], "a PNG file");
  assert.ok(png.length > 2000);
  assert.equal(seen.result, "saved:" + join(downloads, files[0]));
  assert.equal(seen.toast, `Saved as a picture in ${join(downloads, files[0])}.`);
});

// Where an element is drawn, and whether a click at its middle reaches it.
const drawn = (page, selector) => page.evaluate((sel) => {
  const el = document.querySelector(sel);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  const c = document.querySelector(".mm-canvas").getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return { inCanvas: r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom, reached: !!hit && el.contains(hit) };
}, selector);
const settle = (page) => page.waitForTimeout(450);

test("the editor's gestures: the first key acts on the centre, a double-click edits, Enter runs on, new and revealed ideas stay in view", async (t) => {
  const { page } = await openNewProfile(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await chooseUsualSubjects(page, ["maths"]);
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.evaluate(() => {
    const m = mmNew("Causes of WW1", "", "");
    ["Alliances", "Militarism", "Imperialism", "Nationalism"].forEach((text) => mmAdd(m, m.root, text));
    persist();
    showView("maps");
  });
  await page.click(".mm-card [data-mm=open]");
  await page.waitForSelector(".mm-idea.d1");
  const map = () => page.evaluate(() => {
    const m = mmCur();
    return { auto: m.auto, count: Object.keys(m.n).length, mains: m.n[m.root].k.map((id) => m.n[id].t), centre: m.n[m.root].t, sel: MM.sel === m.root ? "centre" : MM.sel && m.n[MM.sel] ? m.n[MM.sel].t : MM.sel, edit: MM.edit && (MM.edit.id === m.root ? "centre" : m.n[MM.edit.id].t) };
  });

  // Straight after opening, F2 and typing act on the central idea.
  assert.equal((await map()).sel, "centre");
  await page.keyboard.press("F2");
  assert.equal((await map()).edit, "centre");
  await page.keyboard.press("Escape");
  await page.keyboard.type("W");
  assert.equal(await page.textContent(".mm-idea.editing .t"), "W");
  await page.keyboard.press("Escape");
  assert.equal((await map()).centre, "Causes of WW1", "a cancel keeps the old text");

  // A double-click on an idea edits it: no new idea, auto-arrange stays on.
  await settle(page);
  await page.dblclick('.mm-idea[data-idea]:has-text("Militarism") .t');
  const editing = await map();
  assert.deepEqual([editing.edit, editing.count, editing.auto], ["Militarism", 5, true]);
  await page.keyboard.press("Control+A");
  await page.keyboard.type("Arms race");
  // Enter keeps the text and opens the next idea beside it; three typed ideas stay three.
  for (const text of ["", "Schlieffen plan", "Naval race"]) {
    if (text) await page.keyboard.type(text);
    await page.keyboard.press("Enter");
  }
  await page.keyboard.press("Enter");
  const after = await map();
  assert.deepEqual(after.mains, ["Alliances", "Arms race", "Schlieffen plan", "Naval race", "Imperialism", "Nationalism"], "an empty Enter ends the run without a stray idea");
  assert.equal(after.edit, null);
  assert.equal(after.auto, true);

  // In a long run of ideas typed under one branch, each new one is in view while it is typed.
  await page.click('.mm-idea:has-text("Nationalism")');
  await page.keyboard.press("Tab");
  for (let i = 1; i <= 14; i++) {
    await page.keyboard.type("Point " + i);
    await settle(page);
    const at = await drawn(page, ".mm-idea.editing");
    assert.ok(at.inCanvas && at.reached, `idea ${i} is in view while typed: ${JSON.stringify(at)}`);
    await page.keyboard.press("Enter");
  }
  await page.keyboard.press("Escape");
  assert.equal((await map()).count, 21);

  // A double-click on the empty canvas still makes a main branch there (in free layout).
  const canvas = await page.$(".mm-canvas");
  const box = await canvas.boundingBox();
  await page.mouse.dblclick(box.x + 30, box.y + 30);
  await page.keyboard.type("Corner");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  assert.deepEqual([(await map()).auto, (await map()).mains.at(-1)], [false, "Corner"]);

  // The recall test: each revealed idea and its judgement sit inside the canvas, reachable.
  await page.click('[data-mma="test"]');
  await page.waitForSelector(".mm-ed.testing");
  await settle(page);
  const n = await page.evaluate(() => MM.recall.n);
  for (let i = 0; i < n; i++) {
    await page.click('[data-mma="next"]');
    await settle(page);
    const knew = await drawn(page, '[data-mma="knew"]');
    assert.ok(knew.inCanvas && knew.reached, `"Knew it" ${i + 1} of ${n}: ${JSON.stringify(knew)}`);
    await page.click('[data-mma="knew"]');
  }
  assert.equal(await page.evaluate(() => mmCur().last.k), n);
  assert.deepEqual(errors, []);
});

test("at phone width the editor and its test stay within the view", async (t) => {
  const { page } = await openNewProfile(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await chooseUsualSubjects(page, ["maths"]);
  await page.setViewportSize({ width: 420, height: 860 });
  await page.evaluate(() => {
    const m = mmNew("The causes of the First World War and the July Crisis", "", "");
    ["Alliances", "Militarism", "Imperialism", "Nationalism", "Assassination at Sarajevo"].forEach((text) => mmAdd(m, m.root, text));
    persist();
    mmOpen(m.id, false);
  });
  await page.waitForSelector(".mm-idea.d1");
  const within = () => page.evaluate(() => ({
    page: document.documentElement.scrollWidth <= innerWidth,
    off: [...document.querySelectorAll(".mm-ed button, .mm-ed input, .mm-ed p")].filter((el) => el.offsetParent && !el.closest(".mm-canvas"))
      .filter((el) => { const r = el.getBoundingClientRect(); return r.left < 0 || r.right > innerWidth; }).map((el) => el.textContent || el.value),
  }));
  assert.deepEqual(await within(), { page: true, off: [] });
  for (const theme of ["light", "dark"]) {
    await page.evaluate((name) => setTheme(name), theme);
    if (shot) await page.screenshot({ path: join(shot, `maps-editor-420-${theme}.png`), fullPage: true });
  }
  // Undo and More are reached by a real click.
  await page.keyboard.press("Tab");
  await page.keyboard.type("Franz Ferdinand");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await page.click('[data-mma="undo"]');
  await page.click('[data-mma="more"]');
  await page.waitForSelector(".mm-menu");
  const menu = await page.evaluate(() => { const r = document.querySelector(".mm-menu").getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; });
  assert.ok(menu, "the More menu opens within the view");
  await page.click('.mm-menu [data-mma="tidy"]');
  await page.click('[data-mma="test"]');
  await page.waitForSelector(".mm-ed.testing");
  await page.click('[data-mma="next"]');
  await settle(page);
  assert.deepEqual(await within(), { page: true, off: [] });
  const knew = await drawn(page, '[data-mma="knew"]');
  assert.ok(knew.inCanvas && knew.reached, JSON.stringify(knew));
  if (shot) await page.screenshot({ path: join(shot, "maps-test-420.png") });
  assert.deepEqual(errors, []);
});
