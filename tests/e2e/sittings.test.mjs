// Sittings on the page: a topic test sat from a lesson, and the daily question on Today.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, createProfile } from "./harness.mjs";

async function firstProfile(page) {
  await createProfile(page);
  await page.evaluate(async () => {
    const cfg = await invoke("get_config");
    cfg.subjects = (await invoke("subject_catalog")).filter((s) => s.id === "maths");
    await invoke("save_config", { config: cfg });
    await reloadPlan();
    CFG = await invoke("get_config");
  });
}

test("a topic test sat from a lesson: the clock ticks in place, a dropped mark is logged, leaving asks first", async (t) => {
  const { page } = await openPage(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await firstProfile(page);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openLesson("maths:2.8"));
  await page.waitForSelector("#view-subjects .lpage");
  assert.match(await page.textContent("#l-finish"), /End-of-topic test · closed book, \d+ questions, \d+ marks, \d+:\d\d on the clock/);

  // A card made in the notes lands in the panel's fold; deleting it redraws only the fold.
  await page.click('.ltools [data-lact="notes"]');
  await page.fill("#lnote", "Flip the sign — when dividing by a negative");
  await page.click('[data-lact="make-card"]');
  assert.match(await page.textContent("#l-notes .lcards summary"), /Your cards for this topic · 1/);
  await page.evaluate(() => document.querySelector(".lpage").setAttribute("data-probe", "1"));
  await page.click("#l-notes [data-ncdel='0']");
  assert.match(await page.textContent("#l-notes .lcards summary"), /Your cards for this topic · 0/);
  assert.equal(await page.getAttribute(".lpage", "data-probe"), "1");
  assert.equal(await page.evaluate(() => document.querySelector("#l-notes .lcards").open), true);
  assert.deepEqual(await page.evaluate(() => state.cards["maths:2.8"]), []);
  await page.click('.lnotes-head [data-lact="notes"]');
  await page.click('.ltools [data-lact="test"]');
  await page.waitForSelector(".ttpage");
  assert.match(await page.textContent(".ttrules"), /Closed book\. \d+ questions, \d+ marks, \d+:\d\d on the clock\./);
  assert.equal(await page.evaluate(() => updateSafeNow()), false, "the updater waits");

  // The clock repaints itself; the questions stay the same elements.
  const before = await page.evaluate(() => {
    document.querySelector(".ttq").setAttribute("data-probe", "1");
    return document.querySelector("[data-ttclock] b").textContent;
  });
  await page.waitForFunction((b) => document.querySelector("[data-ttclock] b").textContent !== b, before);
  assert.equal(await page.getAttribute(".ttq", "data-probe"), "1");

  // Back with nothing done leaves at once; a new test, marked, asks before leaving.
  await page.click('[data-tt="back"]');
  await page.waitForSelector("#view-subjects .lpage");
  await page.click('.ltools [data-lact="test"]');
  // Typed answers: the switch redraws with a box a question; typing patches the climb in place.
  await page.check("[data-typeans]");
  await page.waitForSelector('[data-typed="0"]');
  await page.evaluate(() => document.querySelector(".ttq").setAttribute("data-probe", "2"));
  await page.fill('[data-typed="0"]', "x is at least 6");
  assert.equal(await page.textContent('[data-tchip="0"]'), "Typed");
  assert.match(await page.textContent("[data-ttotal]"), /^1 of \d+ typed$/);
  assert.equal(await page.getAttribute(".ttq", "data-probe"), "2", "typing never redraws");
  await page.click('[data-tt="mark"]');
  assert.match(await page.textContent('.ttq[data-q="0"]'), /x is at least 6/);
  assert.match(await page.textContent('[data-tt="finish"]'), /^Mark all \d+ to finish$/);
  const n = await page.evaluate(() => lesson.test.qs.length);
  // Full marks everywhere but the last question, which gets none.
  for (let i = 0; i < n; i++) {
    const max = await page.evaluate((k) => lesson.test.qs[k].max, i);
    const v = i === n - 1 ? 0 : max;
    await page.click(`.ttq[data-q="${i}"] [data-mr="tt"][data-v="${max === 1 ? (v ? 1 : 0) : v}"]`);
  }
  await page.click('[data-tt="back"]');
  assert.match(await page.textContent(".ttask"), /Abandon this test\? Nothing is recorded\./);
  await page.click('.ttask [data-ask="no"]');
  assert.equal(await page.$(".ttask"), null);
  await page.click('[data-tt="finish"]');
  await page.waitForSelector(".ttresult");
  const after = await page.evaluate(() => ({ tests: state.topicTests["maths:2.8"], mistakes: state.mistakes["maths:2.8"] || null, last: lesson.test.qs[lesson.test.qs.length - 1], has: !!hostFn("addMistake") }));
  assert.equal(after.tests.length, 1);
  assert.equal(after.tests[0].s, after.tests[0].t - after.last.max);
  assert.match(await page.textContent(".ttresult"), /\d+%/);
  assert.match(await page.textContent("#view-subjects"), /Where the marks went/);
  if (after.has) {
    assert.equal(after.mistakes.length, 1);
    assert.match(after.mistakes[0].text, /^Topic test: /);
    assert.deepEqual(after.mistakes[0].ref, { t: "maths:2.8", q: after.last.src, fp: await page.evaluate((q) => questionPrint(q), after.last.q) });
  }
  assert.equal(await page.evaluate(() => updateSafeNow()), false, "still in the lesson");
  await page.click('[data-tt="lesson"]');
  await page.waitForSelector("#view-subjects .lpage");
  assert.match(await page.textContent("#l-finish"), /Last: \d+\/\d+/);
  // The dropped question is in the lesson's mistakes log.
  // Its maths is kept as source and typeset in the row, so the words before the maths are what read as stored.
  if (after.has) assert.ok((await page.textContent("#l-finish")).includes(after.mistakes[0].text.split("$")[0].slice(0, 40)));
  if (after.has && after.mistakes[0].text.includes("$")) assert.ok(await page.$("#l-finish .mtext .katex"), "the mistake's maths is typeset");
  await page.screenshot({ path: "/tmp/sittings-lesson.png" });
  assert.deepEqual(errors, []);
});

test("a topic test's typed answers survive a reload: the lesson offers Carry on, with the answers and the clock as they were", async (t) => {
  const { page } = await openPage(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await firstProfile(page);
  await page.setViewportSize({ width: 420, height: 900 });
  await page.evaluate(() => openLesson("maths:2.8"));
  await page.waitForSelector("#view-subjects .lpage");
  await page.click('.ltools [data-lact="test"]');
  await page.waitForSelector(".ttpage");
  await page.check("[data-typeans]");
  await page.waitForSelector('[data-typed="0"]');
  await page.fill('[data-typed="0"]', "x is at least 6");
  const kept = await page.evaluate(() => ({ started: lesson.test.started, order: lesson.test.qs.map((q) => q.src) }));
  await page.waitForTimeout(600);
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  await page.evaluate(() => openLesson("maths:2.8"));
  await page.waitForSelector(".ttresume");
  assert.match(await page.textContent(".ttresume"), /You have this topic's test part-done on this device/);
  await page.screenshot({ path: "/tmp/f-week/test-carry-on-420.png" });
  await page.click('.ttresume [data-lact="test-resume"]');
  await page.waitForSelector('[data-typed="0"]');
  assert.equal(await page.inputValue('[data-typed="0"]'), "x is at least 6");
  const back = await page.evaluate(() => ({ started: lesson.test.started, order: lesson.test.qs.map((q) => q.src) }));
  assert.deepEqual(back, kept);
  // Abandoning it forgets it: the lesson offers nothing more.
  await page.click('[data-tt="abandon"]');
  await page.click('.ttask [data-ask="yes"]');
  await page.waitForSelector("#view-subjects .lpage");
  assert.equal(await page.$(".ttresume"), null);
  assert.deepEqual(errors, []);
});

test("the daily question on Today: typed text survives re-renders and a reload, marking logs the dropped mark", async (t) => {
  const { page } = await openPage(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await firstProfile(page);
  await page.setViewportSize({ width: 1280, height: 900 });
  // One covered topic with questions, so the pick has somewhere to go.
  await page.evaluate(() => {
    T("maths:2.8").done = true;
    persist();
    showView("today");
  });
  await page.waitForSelector("#dailyans");
  const entry = await page.evaluate(() => state.daily[todayISO()]);
  assert.equal(entry.topic, "maths:2.8");
  assert.match(await page.textContent(".dailyq"), /Picked to keep a topic you have covered from going cold\. Closed book\./);

  // Listeners are bound once however often Today redraws: one click is one swap.
  await page.evaluate(() => { render(); render(); render(); });
  await page.click('[data-daily="swap"]');
  await page.waitForFunction(() => state.daily[todayISO()].swaps === 1 && !DAILY_PICKING);
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => state.daily[todayISO()].swaps), 1);
  const topic = await page.evaluate(() => state.daily[todayISO()].topic);
  await page.waitForSelector("#dailyans");

  // Typing, with Today re-rendered underneath (as the day card's reads do): text, focus and caret stay.
  await page.click("#dailyans");
  await page.keyboard.type("First line");
  await page.evaluate(() => render());
  await page.keyboard.type(" and more");
  await page.evaluate(() => {
    const box = document.getElementById("dailyans");
    box.setSelectionRange(5, 5);
    box.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true }));
    render();
  });
  const kept = await page.evaluate(() => {
    const box = document.getElementById("dailyans");
    return { value: box.value, focused: document.activeElement === box, caret: [box.selectionStart, box.selectionEnd], safe: updateSafeNow() };
  });
  assert.deepEqual(kept, { value: "First line and more", focused: true, caret: [5, 5], safe: false });

  // Stored as typed: a reload finds it without the box losing focus first.
  await page.waitForTimeout(600);
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  await page.evaluate(() => showView("today"));
  await page.waitForSelector("#dailyans");
  assert.equal(await page.inputValue("#dailyans"), "First line and more");

  await page.click('[data-daily="mark"]');
  const max = await page.evaluate(() => dailyQuestion(state.daily[todayISO()]).max);
  assert.equal(await page.isDisabled('[data-daily="done"]'), true);
  await page.click(`.dailyq [data-mr="daily"][data-v="0"]`);
  await page.click('[data-daily="done"]');
  await page.waitForSelector(".dailyq.done");
  const after = await page.evaluate((id) => ({ e: state.daily[todayISO()], m: (state.mistakes[id] || []).map((m) => m.text) }), topic);
  assert.equal(after.e.done, true);
  assert.deepEqual([after.e.got, after.e.max], [0, max]);
  assert.equal(after.m.length, 1);
  assert.match(after.m[0], max > 1 ? new RegExp(`^Daily question: .* \\(0/${max}\\)$`) : /^Daily question: /);
  assert.match(await page.textContent(".dailyq"), /The dropped marks are in the mistakes log; fix-it will bring this question back\./);
  await page.screenshot({ path: "/tmp/sittings-daily.png" });
  assert.deepEqual(errors, []);
});
