import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

const q = (text, kind = "test") => `::: ${kind}\n${text}\n---\nanswer\n:::`;
const LESSONS = {
  "maths:1": [q("Short (1)"), q("Two (2)"), q("Three (3)"), q("Long (12)")].join("\n"),
  "maths:2": [q("Big (10)"), q("Bigger (12)")].join("\n"),
  "maths:3": [q("P (2)", "q")].join("\n"),
  "maths:4": "## No questions",
};

function daily({ lessons = LESSONS, today = "2026-03-10", failing = [] } = {}) {
  const browser = fakeBrowser({
    save_state: () => null,
    get_lesson: ({ topicId }) => {
      if (failing.includes(topicId)) throw new Error("No lesson written for " + topicId + " yet");
      return lessons[topicId];
    },
  });
  const logged = [];
  const page = loadScripts(["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "34-cards.js",
    "45-lesson-format.js", "60-update.js", "68-sittings.js", "68-sittings-daily.js"],
  { ...browser.globals, tracker: { save: async () => null }, addMistake: (...a) => { logged.push(a); return true; } });
  const topics = Object.keys(lessons).map((id, i) => ({ id, code: `1.${i + 1}`, title: `T${i + 1}`, hours: 1, subj: "maths", idx: i, lesson: true }));
  page.applyPlan({ subjects: [{ id: "maths", name: "Maths", topics }], weeks: [], tests: [], reviewGaps: [], examStart: "", unscheduled: [],
    topicDue: Object.fromEntries(topics.map((t) => [t.id, 1])) });
  page.todayISO = () => today;
  page.render = () => {};
  page.view = "other";
  return { page, browser, logged };
}

test("hashStr is 32-bit FNV-1a", () => {
  const { page } = daily();
  assert.equal(page.hashStr(""), 2166136261);
  assert.equal(page.hashStr("a"), 0xe40c292c);
  assert.equal(page.hashStr("foobar"), 0xbf9cf968);
});

test("the same progress and date pick the same question; picks come from the pools in order", async () => {
  const picks = [];
  for (let run = 0; run < 2; run++) {
    const { page } = daily();
    await page.pickDaily([]);
    picks.push(plain(page.state.daily["2026-03-10"]));
  }
  assert.deepEqual(picks[0], picks[1]);
  assert.ok(["maths:1", "maths:2", "maths:3"].includes(picks[0].topic), "a topic with questions");
  // Over many days: never a lesson without questions, never more than 8 marks where a fitting question exists.
  const { page } = daily();
  for (let d = 1; d <= 28; d++) {
    const date = `2026-02-${String(d).padStart(2, "0")}`;
    page.todayISO = () => date;
    const got = await page.dailyPickFor(date, []);
    const qs = page.poolQuestions(LESSONS[got.topic]);
    assert.notEqual(got.topic, "maths:4");
    if (got.topic === "maths:1") assert.ok(qs[got.q].max >= 2 && qs[got.q].max <= 8, date);
    // Only over-8 questions: the last pool (any) still gives one.
    if (got.topic === "maths:2") assert.ok(qs[got.q].max > 8);
  }
});

test("three days in four go to a topic that needs it; the fourth to any topic by weight", async () => {
  const { page } = daily();
  page.state.topics["maths:1"] = { done: true, mark: "shaky" };
  let needyDays = 0;
  let others = 0;
  for (let d = 0; d < 120; d++) {
    const date = new Date(Date.UTC(2026, 0, 1 + d)).toISOString().slice(0, 10);
    const got = await page.dailyPickFor(date, []);
    if (page.hashStr(date + "need") % 4 !== 0) {
      needyDays++;
      assert.equal(got.topic, "maths:1", date);
    } else if (got.topic !== "maths:1") others++;
  }
  assert.ok(needyDays > 75 && needyDays < 105, `${needyDays} of 120 days`);
  assert.ok(others > 0, "the fourth day can go elsewhere");
});

test("weights: need, a topic asked in the last five calendar days, used questions", () => {
  const { page } = daily();
  page.state.topics["maths:1"] = { done: true, mark: "shaky" };
  page.state.topicTests["maths:2"] = [{ d: "2026-03-01", s: 5, t: 10, pct: 50, secs: 1 }];
  page.state.mistakes = { "maths:3": [{ text: "a", fixed: false }, { text: "b", fixed: false, stage: 1 }, { text: "c", fixed: true }] };
  assert.deepEqual(plain(page.dailyReasons("maths:2")).map((r) => [r.w, r.why]), [[4, "last topic test 50%"]]);
  assert.deepEqual(plain(page.dailyReasons("maths:3")).map((r) => [r.w, r.why]), [[1.5, "1 open mistake"]]);
  const w = (exclude = []) => Object.fromEntries(plain(page.dailyWeights("2026-03-10", exclude)).map((c) => [c.id, c.weight]));
  assert.deepEqual(w(), { "maths:1": 7, "maths:2": 5, "maths:3": 2.5, "maths:4": 1 });
  page.state.daily = { "not a date": { topic: "maths:2", q: 0 }, "2026-03-09": { topic: "maths:1", q: 1 }, "2026-03-05": { topic: "maths:2", q: 0 }, "2026-03-06": { topic: "maths:3", q: 0 } };
  const later = w(["maths:4"]);
  assert.equal(later["maths:1"].toFixed(2), "0.70", "yesterday: ten times less likely");
  assert.equal(later["maths:2"], 5, "five days ago: full weight");
  assert.equal(later["maths:3"], 0.25, "four days ago");
  assert.equal(later["maths:4"], undefined, "excluded");
});

test("swaps: a new pick excludes what was seen, two at most; a swap that finds nothing keeps the question", async () => {
  const { page } = daily({ lessons: { "maths:1": LESSONS["maths:1"], "maths:2": LESSONS["maths:2"] } });
  await page.pickDaily([]);
  const first = plain(page.state.daily["2026-03-10"]);
  page.dailyAct("swap");
  await new Promise((r) => setTimeout(r, 10));
  const second = plain(page.state.daily["2026-03-10"]);
  assert.notEqual(second.topic, first.topic);
  assert.equal(second.swaps, 1);
  assert.deepEqual(second.seen, [first.topic]);
  page.dailyAct("swap");
  await new Promise((r) => setTimeout(r, 10));
  const third = plain(page.state.daily["2026-03-10"]);
  assert.deepEqual([third.topic, third.q, third.swaps], [second.topic, second.q, 2], "nothing left: the question stays");
  assert.match(page.DAILY_NOTE, /this question stays/);
  assert.doesNotMatch(String(page.dailyCard()), /A different question/);
  page.dailyAct("swap");
  assert.equal(page.state.daily["2026-03-10"].swaps, 2);
  // The next day starts at 0 again.
  page.todayISO = () => "2026-03-11";
  await page.pickDaily([]);
  assert.equal(page.state.daily["2026-03-11"].swaps, 0);
  assert.match(String(page.dailyCard()), /A different question/);
});

test("nothing to pick stores none; a failing lesson moves to the next try; a skipped day shows no card", async () => {
  const none = daily({ lessons: { "maths:4": "## No questions" } });
  await none.page.pickDaily([]);
  assert.deepEqual(plain(none.page.state.daily["2026-03-10"]), { none: true });
  assert.equal(String(none.page.dailyCard()), "");
  const failing = daily({ failing: ["maths:1", "maths:2"] });
  await failing.page.pickDaily([]);
  assert.equal(failing.page.state.daily["2026-03-10"].topic, "maths:3");
  failing.page.dailyAct("skip");
  assert.equal(String(failing.page.dailyCard()), "");
  failing.page.todayISO = () => "2026-03-11";
  assert.match(String(failing.page.dailyCard()), /Picking one…/);
});

test("marking: a dropped mark is logged with its question; the card and the two-week line", async () => {
  const { page, logged } = daily({ lessons: { "maths:3": LESSONS["maths:3"], "maths:5": q("One mark only (1)") } });
  page.state.daily = { "2026-03-10": { topic: "maths:5", q: 0, marks: {}, typed: { 0: "my go" }, ai: { 0: { busy: true } }, swaps: 0, seen: [], phase: "answer" },
    "2026-03-01": { topic: "maths:3", q: 0, done: true, got: 2, max: 2 }, "2026-02-20": { topic: "maths:3", q: 0, done: true, got: 0, max: 2 } };
  page.LESSON_CACHE["maths:5"] = q("One mark only (1)");
  const card = String(page.dailyCard());
  assert.match(card, /1\.2<\/span> <span class="muted">Maths · T2 · 1 mark · about 3 min/);
  assert.match(card, /Picked from a topic the plan has already reached\. Closed book\./);
  assert.match(card, /rows="3"[^>]*>my go<\/textarea>/);
  assert.equal(page.state.daily["2026-03-10"].ai[0], undefined, "a busy mark from an earlier run is dropped");
  assert.equal(page.sittingOpen(), true, "an answer under way holds off the updater");
  page.dailyAct("mark");
  page.dailyAct("mr", { getAttribute: () => "0" });
  page.dailyAct("done");
  assert.deepEqual(plain(logged), [["maths:5", "Daily question: One mark only (1)", "test", { t: "maths:5", q: 0 }]]);
  const done = String(page.dailyCard());
  assert.match(done, /0 \/ 1<\/b> The dropped marks are in the mistakes log; fix-it will bring this question back\./);
  assert.match(done, /Last two weeks: 2 daily questions, 67% of the marks\./, "the one on 20 February is more than 14 days back");
  page.state.daily["2026-02-25"] = { topic: "maths:3", q: 0, done: true, got: 1, max: 2 };
  assert.match(String(page.dailyCard()), /Last two weeks: 3 daily questions, 60% of the marks\./);
  assert.equal(page.sittingOpen(), false);
});
