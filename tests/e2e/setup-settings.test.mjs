// A new student from the welcome form through first-time setup to a plan, and
// the Settings page against the real back end: theme and tint, the key field,
// the Outlook and organiser switches, and a save the back end refuses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startServe, openBrowser, freshDir, freePort, defer, removeDir } from "./harness.mjs";

// One run of the program and a browser on the same profile folder; `stop` ends both.
async function visit(home, port) {
  const server = await startServe(home, { port });
  const context = await openBrowser(join(home, "chromium"));
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.address);
  await page.waitForSelector("body[data-ready]");
  return {
    page, errors,
    async stop() {
      await context.close();
      await server.stop();
    },
  };
}

// True when this build has the plan's commands, which setup and boot need.
async function hasPlan(page) {
  return page.evaluate(() => window.OrvaneHost.invoke("subject_catalog").then(() => true, () => false));
}

// Creates a profile from the welcome form and builds a plan of two subjects through setup.
async function newStudent(page, name) {
  await page.waitForSelector("#picker:not([hidden]) #pkname");
  await page.fill("#pkname", name);
  await Promise.all([page.waitForNavigation(), page.click('[data-act="create"]')]);
  await page.waitForSelector("body[data-ready]");
  await page.waitForSelector("body.setup .stgrid");
  assert.match(await page.textContent(".stwelcome"), new RegExp(`^Welcome, ${name}$`));
  assert.equal(await page.isDisabled('[data-setup="build"]'), true);
  await page.click('[data-pick="maths"]');
  await page.click('[data-pick="phys"]');
  assert.match(await page.textContent(".stsummary"), /^Maths and Physics · Summer \d{4}$/);
  await page.click('[data-setup="build"]');
  await page.waitForFunction(() => !document.body.classList.contains("setup") && view === "today");
}

test("a new student goes from the welcome form through setup to a built plan on Today", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const run = await visit(home, await freePort());
  try {
    if (!(await hasPlan(run.page))) return t.skip("this build has no plan commands yet");
    await newStudent(run.page, "Ada");
    const after = await run.page.evaluate(() => ({
      subjects: CFG.subjects.map((s) => s.id),
      weeks: WEEKS.length,
      nav: getComputedStyle(document.querySelector("nav.nav")).display,
      ctx: qvCtx.mode,
    }));
    assert.deepEqual(after.subjects, ["maths", "phys"]);
    assert.ok(after.weeks > 10, `weeks: ${after.weeks}`);
    assert.notEqual(after.nav, "none");
    assert.notEqual(after.ctx, "neutral");
    // A plan subject of its own that wears biology's colours gets a generated rule the page's policy lets in.
    const custom = await run.page.evaluate(() => {
      SUBJECTS.own_bio = { name: "Own", color: "var(--bio)", topics: [] };
      SUBJ_IDS.push("own_bio");
      qvSync(true);
      const probe = document.createElement("i");
      probe.setAttribute("data-subj", "own_bio");
      document.body.appendChild(probe);
      const hue = getComputedStyle(probe).getPropertyValue("--h").trim();
      probe.remove();
      return { hue, rule: document.getElementById("qv-subj").textContent };
    });
    assert.equal(custom.hue, "142");
    assert.match(custom.rule, /^\[data-subj="own_bio"\]\{--h:142;/);
    assert.deepEqual(run.errors, []);
  } finally {
    await run.stop();
  }
});

test("a Year 11 first plan that cannot hold every topic says in setup how many do not fit, then opens Plan to give more hours", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const run = await visit(home, await freePort());
  try {
    if (!(await hasPlan(run.page))) return t.skip("this build has no plan commands yet");
    const { page } = run;
    await page.waitForSelector("#picker:not([hidden]) #pkname");
    await page.fill("#pkname", "Maya");
    await Promise.all([page.waitForNavigation(), page.click('[data-act="create"]')]);
    await page.waitForSelector("body.setup .stgrid");
    await page.click(".styr >> nth=0");
    for (const id of ["maths_aqa", "bio_aqa", "chem_aqa", "phys_aqa", "bus", "econ", "cs", "geog", "hist", "rs"]) await page.click(`[data-pick="${id}"]`);
    await page.click('[data-setup="build"]');
    await page.waitForSelector(".stfit");
    const shown = await page.evaluate(() => ({ text: document.querySelector(".stfit").textContent.replace(/\s+/g, " "), misfit: UNSCHEDULED.length, setup: document.body.classList.contains("setup") }));
    assert.ok(shown.misfit > 0, "a Year 11 plan of ten subjects leaves topics out");
    assert.match(shown.text, new RegExp(`${shown.misfit} of \\d+ topics do not fit before your exams`));
    assert.match(shown.text, /no study sessions, so Today never brings them up/);
    assert.equal(shown.setup, true);
    await page.click('[data-setup="plan"]');
    await page.waitForFunction(() => !document.body.classList.contains("setup") && view === "plan");
    assert.deepEqual(run.errors, []);
  } finally {
    await run.stop();
  }
});

test("Settings: theme and tint survive a restart; the key and switches round-trip through settings.json", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const port = await freePort();
  const file = join(home, "config", "app.orvane.studyplanner", "settings.json");
  let run = await visit(home, port);
  let outlook;
  try {
    if (!(await hasPlan(run.page))) return t.skip("this build has no plan commands yet");
    await newStudent(run.page, "Ben");
    const { page } = run;
    await page.click('nav [data-view="guide"]');
    await page.waitForSelector("#g-look");
    assert.equal(await page.getAttribute("html", "data-qv"), "neutral");
    await page.click('[data-theme-pick="dark"]');
    await page.click('[data-tint="bold"]');
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    await page.fill("#apikey", "  sk-ant-test-key  ");
    await page.click("#apisave");
    await page.waitForFunction(() => document.getElementById("apisave").textContent === "Saved ✓");
    outlook = await page.isChecked("#outlookon");
    await page.click('label:has(#outlookon)');
    await page.click('label:has(#aion)');
    await page.waitForFunction((was) => settings.outlook === !was && settings.aiOrganise === true, outlook);
    await page.waitForTimeout(200);
    const saved = JSON.parse(readFileSync(file, "utf8"));
    assert.equal(saved.outlook, !outlook);
    assert.equal(saved.aiOrganise, true);
    assert.ok(!readFileSync(file, "utf8").includes("sk-ant-test-key"), "the key is never written in the clear");
    if (outlook) assert.equal(await page.textContent("#outpill"), "Off");
    // The key is not in the page's markup, only in the field.
    assert.ok(!(await page.content()).includes("sk-ant-test-key"));
  } finally {
    await run.stop();
  }
  run = await visit(home, port);
  try {
    const { page } = run;
    await page.waitForFunction(() => document.body.getAttribute("data-booted") === "1");
    await page.click('nav [data-view="guide"]');
    await page.waitForSelector("#apikey");
    const seen = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      tint: qvTint,
      key: document.getElementById("apikey").value,
      outlook: document.getElementById("outlookon").checked,
      organise: document.getElementById("aion").checked,
      tintChecked: document.querySelector('[data-tint="bold"]').getAttribute("aria-checked"),
      themeChecked: document.querySelector('[data-theme-pick="dark"]').getAttribute("aria-checked"),
    }));
    assert.deepEqual(seen, { theme: "dark", tint: "bold", key: "sk-ant-test-key", outlook: !outlook, organise: true, tintChecked: "true", themeChecked: "true" });
    assert.deepEqual(run.errors, []);
  } finally {
    await run.stop();
  }
});

test("Settings: a save the back end refuses reads Failed, and a refused switch goes back", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const run = await visit(home, await freePort());
  try {
    if (!(await hasPlan(run.page))) return t.skip("this build has no plan commands yet");
    await newStudent(run.page, "Cy");
    const { page } = run;
    await page.route("**/bridge", async (route) => {
      const body = route.request().postDataJSON();
      if (body && body.cmd === "set_settings") {
        return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: "The disk is full." }) });
      }
      return route.continue();
    });
    await page.click('nav [data-view="guide"]');
    await page.fill("#apikey", "sk-ant-other");
    await page.click("#apisave");
    await page.waitForFunction(() => document.getElementById("apisave").textContent === "Failed");
    const outlook = await page.isChecked("#outlookon");
    await page.click('label:has(#outlookon)');
    await page.waitForSelector("#outlookonmsg:not([hidden])");
    assert.equal(await page.textContent("#outlookonmsg"), "Couldn't save: The disk is full.");
    assert.equal(await page.isChecked("#outlookon"), outlook);
    assert.equal(await page.evaluate(() => settings.outlook), outlook);
  } finally {
    await run.stop();
  }
});
