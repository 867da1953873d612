// The Subjects view as a student uses it: the grid, a subject page, ticking a section as known,
// a lesson opened from the topic list, a walk through a subject, and all of it still there after a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openNewProfile, chooseUsualSubjects } from "./harness.mjs";

test("subjects: grid, subject page, known ticks, a lesson from the list, the walk, a reload", async (t) => {
  const { page } = await openNewProfile(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width: 1280, height: 900 });
  await chooseUsualSubjects(page);

  // Ctrl+K from Today opens the grid with the search box focused.
  await page.keyboard.press("Control+k");
  await page.waitForSelector("#view-subjects .sgcard");
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), "findbox");
  assert.equal((await page.$$("#view-subjects .sgcard")).length, 10);
  assert.match(await page.textContent("#view-subjects .sghead h2"), /All ten subjects/);

  // The hero follows the card under the pointer.
  const main = await page.getAttribute("#view-subjects [data-hero]", "data-hero");
  const other = main === "econ" ? "cs" : "econ";
  await page.hover(`.sgcard[data-subj="${other}"]`);
  await page.waitForSelector(`#view-subjects [data-hero="${other}"]`);
  assert.match(await page.textContent("#view-subjects .sghero .eyebrow"), /Previewing/);

  // Search, then open Maths from its card.
  await page.fill("#findbox", "(");
  assert.match(await page.textContent("#view-subjects .sgres"), /match|Nothing matches/);
  await page.fill("#findbox", "");
  await page.click('.sgcard[data-subj="maths"]');
  await page.waitForSelector("#view-subjects .slist");
  assert.match(await page.textContent("#view-subjects .shero h1"), /Maths/);

  // Tick the first section as known: school-paced, so nothing to re-pour.
  await page.click('[data-act="sknowmode"]');
  await page.click('.ssec[data-sec="1"] [data-act="sknowsec"]');
  const known = await page.evaluate(() => SUBJECTS.maths.topics.filter((t) => sectionOf(SUBJECTS.maths, t[0]) === "1").map((t) => !!(state.topics[t.id] || {}).known));
  assert.ok(known.length > 1 && known.every(Boolean), "the whole section known");
  assert.equal(await page.evaluate(() => state.knownDirty || 0), 0);
  assert.match(await page.textContent('.ssec[data-sec="1"] [data-act="sknowsec"]'), /Untick section/);
  await page.click('[data-act="sknowmode"]');

  // A lesson from the topic list, and back to the subject page.
  await page.click('.trow[data-row="maths:2.1"] [data-act="sexpand"]');
  await page.click('.trow[data-row="maths:2.1"] .lbar [data-lesson="maths:2.1"]');
  await page.waitForSelector("#view-subjects .lpage");
  assert.equal(await page.evaluate(() => curSubj), "maths");
  await page.click('[data-lact="back"]');
  await page.waitForSelector("#view-subjects .slist");

  // Pin a revision page to the topic: the row then links to it.
  await page.click('.trow[data-row="maths:2.1"] [data-act="sexpand"]');
  await page.click('.trow[data-row="maths:2.1"] [data-act="pin"]');
  await page.fill(".trow #pinbox", "  https://example.org/symbols  ");
  await page.click('.trow [data-act="pinsave"]');
  await page.waitForSelector('.trow[data-row="maths:2.1"] .trhead a[href="https://example.org/symbols"]');

  // Walk Business: two topics known, then "Not yet".
  await page.click('[data-act="sback"]');
  await page.click('.sgcard[data-subj="bus"]');
  await page.click('.shero [data-act="walk"]');
  await page.waitForSelector("#view-subjects .wcard");
  await page.click('[data-step="done"]');
  await page.click('[data-step="done"]');
  await page.click('[data-step="not"]');
  assert.match(await page.textContent(".wcard"), /2 topics before this are ticked as known[\s\S]*once the plan is poured again: press Re-pour the plan/);
  await page.click('[data-step="end"]');
  await page.waitForSelector("#view-subjects .slist");
  assert.match(await page.textContent("#view-subjects .repour"), /2 topics ticked as known are still in the schedule/);

  await page.reload();
  await page.waitForSelector("body[data-booted]");
  await page.click('nav [data-view="subjects"]');
  await page.waitForSelector("#view-subjects .sgcard");
  assert.match(await page.textContent("#view-subjects .repour"), /2 topics ticked as known/);
  const after = await page.evaluate(() => ({
    bus: SUBJECTS.bus.topics.slice(0, 3).map((t) => !!(state.topics[t.id] || {}).known),
    maths: !!(state.topics["maths:1.1"] || {}).known,
    review: !!(state.reviews || {})["t:maths:1.1"] || typeof scheduleReview !== "function",
  }));
  assert.deepEqual(after, { bus: [true, true, false], maths: true, review: true });
  await page.click('.sgcard[data-subj="bus"]');
  await page.click('[data-act="slater"]');
  assert.equal(await page.$("#view-subjects .repour"), null);
  assert.deepEqual(errors, []);
});

test("the English Literature page's side cards keep to their column at 1280 and 1000 px", async (t) => {
  const { page } = await openNewProfile(t);
  await chooseUsualSubjects(page, ["englit", "maths"]);
  for (const width of [1280, 1000]) {
    await page.setViewportSize({ width, height: 900 });
    await page.evaluate(() => { showView("subjects"); curSubj = "englit"; render(); });
    await page.waitForSelector("#view-subjects .sside > *");
    const fit = await page.evaluate(() => {
      const column = document.querySelector("#view-subjects .sside").getBoundingClientRect();
      const wide = [...document.querySelectorAll("#view-subjects .sside > *")].filter((card) => card.getBoundingClientRect().right > column.right + 1).map((card) => card.className);
      return { page: document.documentElement.scrollWidth, wide };
    });
    assert.deepEqual(fit, { page: width, wide: [] }, `at ${width} px`);
  }
});
