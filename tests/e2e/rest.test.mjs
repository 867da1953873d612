// What the page does only when it must: boot with a local copy draws without waiting for the stored
// file, the sky's drift is moved in steps rather than drawn every frame, opening a map saves nothing,
// the Cards search filters the library in place, and the lesson's rail follows the reading.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openNewProfile, chooseUsualSubjects } from "./harness.mjs";

// The commands the page sent, by name, from the moment this is called.
function bridgeLog(page) {
  const sent = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && new URL(r.url()).pathname === "/bridge") {
      try {
        sent.push(JSON.parse(r.postData()).cmd);
      } catch {
        // not a command
      }
    }
  });
  return sent;
}

test("with a local copy, boot draws Today while load_state has not answered, then says Saved", async (t) => {
  const { page, server } = await openNewProfile(t);
  await chooseUsualSubjects(page, ["maths"]);
  await page.evaluate(() => {
    state.topics["maths:1.1"] = { done: true, mark: null, fixed: false };
    persist();
  });
  let release;
  const held = new Promise((r) => (release = r));
  await page.route(server.origin + "/bridge", async (route) => {
    const body = JSON.parse(route.request().postData() || "{}");
    if (body.cmd === "load_state") await held;
    await route.continue();
  });
  await page.reload();
  await page.waitForSelector("body[data-booted='1']", { timeout: 10000 });
  assert.equal(await page.evaluate(() => state.topics["maths:1.1"].done), true, "the local copy is used");
  assert.equal(await page.textContent("#sync"), "Loading…");
  assert.ok(await page.$("#view-today .card"), "Today is drawn");
  release();
  await page.waitForFunction(() => document.getElementById("sync").textContent === "Saved");
});

test("the sky's drift is held paused and moved every step, and reduced motion leaves it still", async (t) => {
  const { page } = await openNewProfile(t);
  const read = () => page.evaluate(() => {
    const a = qvDriftAnimation();
    return a && { state: a.playState, time: Number(a.currentTime), transform: getComputedStyle(document.body, "::before").transform };
  });
  const first = await read();
  assert.equal(first.state, "paused", "no frame is drawn between steps");
  await page.waitForTimeout((await page.evaluate(() => QV_DRIFT_STEP)) + 600);
  const second = await read();
  assert.equal(second.state, "paused");
  assert.ok(second.time > first.time + 2000, `the drift moved on: ${first.time} → ${second.time}`);
  assert.notEqual(second.transform, "none");
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.waitForFunction(() => getComputedStyle(document.body, "::before").transform === "none");
});
test("opening a map saves nothing, and the Cards search hides decks without redrawing the library", async (t) => {
  const { page } = await openNewProfile(t);
  await chooseUsualSubjects(page, ["maths", "phys", "chem"]);
  const id = await page.evaluate(() => {
    const m = mmNew("Forces", "phys", "");
    mmAdd(m, m.root, "Newton");
    persist();
    return m.id;
  });
  await page.waitForTimeout(500);
  const sent = bridgeLog(page);
  const stored = await page.evaluate(() => localStorage.getItem(LS));
  await page.evaluate((m) => mmOpen(m, false), id);
  await page.waitForSelector("#view-maps .mm-canvas .mm-idea");
  await page.waitForTimeout(600);
  assert.deepEqual(sent.filter((c) => c === "save_state"), []);
  assert.equal(await page.evaluate(() => localStorage.getItem(LS)), stored);

  // A deck for each subject, then the library's search.
  await page.evaluate(() => {
    ["maths:1.1", "phys:1.1", "chem:1.1"].forEach((tid) => {
      const topic = findTopic(tid) || SUBJECTS[tid.split(":")[0]].topics[0];
      state.cards[topic.id] = [{ f: "Front " + tid, b: "Back" }];
    });
    persist();
    showView("cards");
  });
  await page.waitForSelector("#view-cards .fcstack");
  const names = await page.$$eval("#view-cards .fcstack", (els) => els.map((e) => e.getAttribute("data-v")));
  assert.deepEqual(names.sort(), ["chem", "maths", "phys"]);
  await page.evaluate(() => { window.__lib = document.querySelector("#view-cards .fclib"); });
  await page.click("#fcq");
  await page.keyboard.type("phys");
  const shown = () => page.$$eval("#view-cards .fcstack:not([hidden])", (els) => els.map((e) => e.getAttribute("data-v")));
  assert.deepEqual(await shown(), ["phys"]);
  assert.equal(await page.evaluate(() => window.__lib === document.querySelector("#view-cards .fclib")), true, "the library was not redrawn");
  assert.equal(await page.evaluate(() => document.activeElement.id), "fcq");
  await page.keyboard.type("zzz");
  assert.deepEqual(await shown(), []);
  assert.equal(await page.textContent("#view-cards .fcnone:not([hidden])"), "No deck matches “physzzz”. Press Enter to search the cards themselves.");
  for (let i = 0; i < 7; i++) await page.keyboard.press("Backspace");
  assert.deepEqual((await shown()).sort(), ["chem", "maths", "phys"]);
  assert.equal(await page.$("#view-cards .fcnone:not([hidden])"), null);
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => FC.mode), "decks", "an empty search stays on the library");
});

test("the lesson's rail marks the first section on opening and follows the reading", async (t) => {
  const { page } = await openNewProfile(t);
  await chooseUsualSubjects(page, ["maths"]);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openLesson("maths:2.7b"));
  await page.waitForSelector("#view-subjects .lpage .lrail-item.on");
  const on = () => page.evaluate(() => {
    const items = [...document.querySelectorAll(".lrail-item[data-jump]")];
    return { at: items.findIndex((b) => b.classList.contains("on")), of: items.length, where: document.getElementById("lrail-where")?.textContent };
  });
  const opened = await on();
  assert.equal(opened.at, 0);
  assert.ok(opened.of > 2);
  assert.equal(opened.where, `Section 1 of ${opened.of}`);
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForFunction((n) => document.querySelectorAll(".lrail-item.on[data-jump]")[0] === [...document.querySelectorAll(".lrail-item[data-jump]")][n - 1], opened.of);
});
