// The plan editor and Progress against the real back end: a subject added from the
// catalogue, hours changed and a term block added, saved, with Today re-poured and its
// ticks kept; then the readiness line after a mock paper, and a real past paper logged
// on the subject page opening its mistakes book.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startBoth, chooseUsualSubjects, createProfile } from "./harness.mjs";

const NOW = new Date("2026-12-15T10:00:00Z");

async function openPlanned(t) {
  const errors = [];
  const { page } = await startBoth(t, {
    extraEnv: { TZ: "UTC" },
    before: async (page) => {
      page.on("pageerror", (e) => errors.push(e.message));
      await page.clock.install({ time: NOW });
    },
  });
  await createProfile(page);
  await chooseUsualSubjects(page);
  return { page, errors };
}

const showView = (page, v) => page.evaluate((name) => showView(name), v);

test("editing the plan: a catalogue subject, new hours and a term block, saved with Today's ticks kept", async (t) => {
  const { page, errors } = await openPlanned(t);
  const before = await page.evaluate(() => ({ total: TOTAL, ids: SUBJ_IDS.slice() }));
  assert.ok(!before.ids.includes("geog"));
  // A session ticked on Today before the edit.
  const key = await page.evaluate(() => {
    const it = buildDays(WEEKS[cur - 1]).flatMap((d) => d.items).find((x) => x.subj === "maths" && x.key);
    return it.key;
  });
  await page.evaluate((k) => { const w = WEEKS[cur - 1]; curDay = buildDays(w).findIndex((d) => d.items.some((x) => x.key === k)); render(); }, key);
  await page.click(`.sess[data-key="${key}"] [data-act=tick]`);

  await page.click('nav [data-view="plan"]');
  await page.waitForSelector("#view-plan .psave");
  await page.click('#view-plan [data-pact="catalog"]');
  await page.waitForSelector('#view-plan [data-pact="addcat"][data-id="geog"]');
  await page.click('#view-plan [data-pact="addcat"][data-id="geog"]');
  assert.match(await page.textContent("#view-plan .psave"), /added — save the plan to schedule it/);
  assert.equal(await page.$('#view-plan [data-pact="addcat"][data-id="geog"]'), null, "a configured subject leaves the list");
  // Business's hours, dragged on its slider.
  const bus = await page.evaluate(() => CFG.subjects.findIndex((s) => s.id === "bus"));
  await page.$eval(`#view-plan input[type=range][data-path^="subjects.${bus}.rates."]`, (el) => {
    el.value = "4";
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
  assert.equal(await page.textContent(`#view-plan [data-hours="${bus}"]`), "4 h");
  assert.match(await page.textContent("#view-plan .psave"), /Unsaved changes/);
  await page.click('#view-plan [data-pact="add"][data-kind="block"]');
  const added = await page.evaluate(() => CFG.blocks[CFG.blocks.length - 1]);
  const last = await page.evaluate(() => CFG.blocks[CFG.blocks.length - 2]);
  const end = new Date(last.start + "T00:00:00Z");
  end.setUTCDate(end.getUTCDate() + 7 * last.weeks);
  assert.equal(added.start, end.toISOString().slice(0, 10), "the new block starts after the last one ends");
  // Leaving the view keeps the edits; coming back shows them unsaved.
  await showView(page, "today");
  await showView(page, "plan");
  assert.match(await page.textContent("#view-plan .psave"), /Unsaved changes/);

  await page.click('#view-plan [data-pact="save"]');
  await page.waitForFunction(() => /Saved — the schedule has been rebuilt/.test(document.querySelector("#view-plan .psave").textContent));
  const after = await page.evaluate(() => ({ total: TOTAL, ids: SUBJ_IDS.slice(), dirty, bus: CFG.subjects.find((s) => s.id === "bus").rates }));
  assert.ok(after.ids.includes("geog"));
  assert.equal(after.total, before.total + 1);
  assert.equal(after.dirty, false);
  assert.ok(after.bus.some((r) => r.term === 4));
  await showView(page, "today");
  assert.equal(await page.evaluate((k) => state.sessions[k], key), true);
  assert.equal(await page.evaluate((k) => itemDone(itemFromKey(k)), key), true, "the tick is kept");
  const subjects = await page.evaluate(() => buildDays(WEEKS[cur - 1]).flatMap((d) => d.items).map((x) => x.subj));
  assert.ok(subjects.includes("geog") || (await page.evaluate(() => Object.keys(TOPIC_DUE).some((id) => id.startsWith("geog:")))), "the new subject is poured");
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  assert.ok(await page.evaluate(() => SUBJ_IDS.includes("geog")), "saved for the next start");
  // On a phone the save bar rides above the bottom navigation, Save plan in reach from the top of the page.
  await page.setViewportSize({ width: 420, height: 860 });
  await showView(page, "plan");
  await page.evaluate(() => window.scrollTo(0, 0));
  // The plan view draws after its configuration is read: ask once it is laid out.
  const save = await page.waitForFunction(() => {
    const b = document.querySelector('#view-plan [data-pact="save"]');
    const r = b ? b.getBoundingClientRect() : null;
    return !!r && r.width > 0 && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
  }, null, { timeout: 15000 }).then(() => true, () => false);
  assert.equal(save, true, "Save plan is not under the navigation");
  assert.deepEqual(errors, []);
});

test("Progress shows the readiness line after a mock paper, and a real paper logged on the subject page", async (t) => {
  const { page, errors } = await openPlanned(t);
  const paperId = await page.evaluate(() => (PAPER_LIST.find((p) => p.subject === "maths") || {}).id);
  if (!paperId) return t.skip("this build has no mock papers");
  // The attempt a finished mock paper leaves in the progress.
  await page.evaluate((id) => {
    state.papers[id] = [{ d: "2026-12-14", s: 60, t: 80, pct: 75, g: 7, secs: 3600, b: { "4-5": 90, "6-7": 70, "8-9": 40 } }];
    persist();
  }, paperId);
  await page.click('nav [data-view="progress"]');
  await page.waitForSelector("#view-progress .preadiness");
  const row = await page.textContent('#view-progress .prrow[data-subj="maths"]');
  assert.match(row, /Solid — the 8–9 questions decide it/);
  assert.match(row, /1 paper sat/);
  assert.match(row, /last paper weakest on Grades 8–9 \(40%\)/);
  assert.match(await page.textContent("#view-progress .preadiness h3"), /1 paper sat across your 10 subjects/);
  // The row's Open goes to the subject page, where the real past papers card stands.
  await page.click('#view-progress .prrow[data-subj="maths"] [data-act="progopen"]');
  await page.waitForSelector('#view-subjects [data-rpcard="maths"]');
  const series = await page.$$eval('#view-subjects [data-rpcard="maths"] [data-rp="series"] option', (els) => els.map((e) => e.value));
  assert.equal(series[0], "");
  assert.ok(series.includes("June 2026") && series.includes("Specimen"));
  await page.selectOption('#view-subjects [data-rpcard="maths"] [data-rp="series"]', "June 2026");
  await page.fill('#view-subjects [data-rpcard="maths"] [data-rp="mark"]', "101");
  await page.press('#view-subjects [data-rpcard="maths"] [data-rp="mark"]', "Enter");
  assert.match(await page.textContent('#view-subjects [data-rpcard="maths"]'), /Enter your total out of 100\./);
  await page.fill('#view-subjects [data-rpcard="maths"] [data-rp="mark"]', "72");
  await page.click('#view-subjects [data-rpcard="maths"] [data-rpact="log"]');
  assert.match(await page.textContent('#view-subjects [data-rpcard="maths"]'), /Logged June 2026 Paper 1H: 72\/100 \(72%\)/);
  assert.equal(await page.inputValue('#view-subjects .ppbook [data-pp="paper"]'), "June 2026 Paper 1H", "the mistakes book is open with the paper");
  const logged = await page.evaluate(() => state.realPapers.map((r) => [r.comp, r.s, r.t, r.g === null ? null : typeof r.g]));
  assert.deepEqual(logged, [["1H", 72, 100, "number"]]);
  await showView(page, "progress");
  assert.match(await page.textContent('#view-progress .prrow[data-subj="maths"]'), /2 papers sat/);
  assert.deepEqual(errors, []);
});
