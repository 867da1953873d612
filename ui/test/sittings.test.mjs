import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

const block = (kind, q, a) => `::: ${kind}\n${q}${a === undefined ? "" : "\n---\n" + a}\n:::`;

function sittings(extra = {}) {
  const browser = fakeBrowser({ save_state: () => null });
  const page = loadScripts(["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "30-plan.js", "34-cards.js", "45-lesson-format.js",
    "22-views.js", "32-days.js", "47-lesson-page.js", "60-update.js", "64-practice-review.js", "68-sittings.js", "68-sittings-test.js"], { ...browser.globals, tracker: { save: async () => null }, ...extra });
  return { page, browser };
}

test("the pool: own test blocks win over practice questions; a block without --- is all question", () => {
  const { page } = sittings();
  const text = [block("q", "P1", "a"), block("test", "T1 (3)", "x"), block("q", "P2", "b"), block("test", "T2")].join("\n\n");
  const pool = page.testPool(text);
  assert.equal(pool.own, true);
  assert.equal(pool.blocks.length, 2);
  assert.deepEqual(plain(page.poolQuestions(text)), [{ q: ["T1 (3)"], a: ["x"], max: 3, src: 0 }, { q: ["T2"], a: [], max: 1, src: 1 }]);
  assert.equal(page.testPool(block("q", "P", "a")).own, false);
  assert.equal(page.testPool("## Only prose").blocks.length, 0);
  for (const [q, want] of [["Solve it. (12)", 12], ["Solve it (4)  ", 4], ["(3) then more", 1], ["Worth (0)", 1], ["Three digits (100)", 1], ["$x$ (2)", 2]]) {
    assert.equal(page.qMarks([q]), want, q);
  }
});

test("the clock and the order", () => {
  const { page } = sittings();
  assert.equal(page.testSecs([12]), 1080);
  assert.equal(page.testLimit([12]), 1080);
  assert.equal(page.testSecs([1, 1, 1]), 225);
  assert.equal(page.testLimit([1, 1, 1]), 300);
  assert.equal(page.testSecs([4, 11]), 300 + 825);
  const text = [block("test", "Long (6)"), block("test", "A (1)"), block("test", "Mid (3)"), block("test", "B (1)"), block("test", "C (1)")].join("\n");
  const keys = [0.9, 0.5, 0.1, 0.7, 0.3];
  let k = 0;
  const built = page.buildTopicTest(text, () => keys[k++]);
  // Marks climb; within one mark level the random keys decide.
  assert.deepEqual(plain(built.qs.map((q) => q.q[0])), ["C (1)", "A (1)", "B (1)", "Mid (3)", "Long (6)"]);
  assert.deepEqual(plain(built.qs.map((q) => q.src)), [4, 1, 3, 2, 0]);
  assert.equal(built.total, 12);
  assert.equal(built.limit, 75 * 3 + 75 * 6 + 75 * 3);
  assert.equal(page.fmtSecs(247), "4:07");
  assert.equal(page.testBand(80), "secure");
  assert.equal(page.testBand(79), "nearly");
  assert.equal(page.testBand(59), "notyet");
});

test("finishing records the attempt, caps the history and logs each dropped mark", () => {
  const logged = [];
  const { page } = sittings({ addMistake: (...args) => logged.push(args), aiMissNote: (X, i) => (i === 1 ? " — missed: the units" : "") });
  page.applyPlan({ subjects: [{ id: "maths", name: "Maths", topics: [{ id: "maths:1.1", code: "1.1", title: "T", hours: 1, subj: "maths", idx: 0, lesson: true }] }],
    weeks: [], tests: [], topicDue: {}, reviewGaps: [], examStart: "", unscheduled: [] });
  const long = "Explain " + "why ".repeat(60) + "(3)";
  const text = [block("test", "One mark (1)", "a"), block("test", long, "b"), block("test", "Two (2)", "c")].join("\n");
  page.state.topicTests["maths:1.1"] = Array.from({ length: 12 }, (_, i) => ({ d: "2026-01-" + String(i + 1).padStart(2, "0"), s: 1, t: 2, pct: 50, secs: 60 }));
  page.lesson = { topicId: "maths:1.1", text, test: null };
  page.render = () => {};
  page.startTopicTest();
  const t = page.lesson.test;
  assert.equal(page.sittingOpen(), true, "an open test holds off the updater");
  assert.equal(page.updateSafeNow(), false);
  // The clock running out goes to marking with the time-up line; the finish button waits for every mark.
  page.toMarking(t, true);
  const topic = page.findTopic("maths:1.1");
  assert.match(String(page.testMarkHtml(topic, t)), /<b>Time ran out<\/b> — mark what you have; anything unanswered scores 0\./);
  assert.match(String(page.testMarkHtml(topic, t)), /data-tt="finish" disabled>Mark all 3 to finish</);
  t.finished = t.started + 61400;
  t.qs.forEach((q, i) => { t.marks[i] = { 1: 0, 3: 2, 2: 2 }[q.max]; });
  page.finishTopicTest(page.findTopic("maths:1.1"));
  const list = page.state.topicTests["maths:1.1"];
  assert.equal(list.length, 12);
  assert.equal(list[0].d, "2026-01-02", "the thirteenth attempt drops the first");
  assert.deepEqual(plain(list[11]), { d: page.todayISO(), s: 4, t: 6, pct: 67, secs: 61 });
  const three = t.qs.findIndex((q) => q.max === 3);
  assert.deepEqual(plain(logged), [
    ["maths:1.1", "Topic test: One mark (1)", "test", { t: "maths:1.1", q: 0 }],
    ["maths:1.1", "Topic test: " + page.plainText([long]).slice(0, 150) + " (2/3)" + (three === 1 ? " — missed: the units" : ""), "test", { t: "maths:1.1", q: 1 }],
  ]);
  assert.equal(t.phase, "done");
  assert.equal(page.sittingOpen(), false);
});

test("ticking the topic after a secure test does what the Solid tap does: done, marked and due for recall", () => {
  const { page } = sittings();
  page.applyPlan({ subjects: [{ id: "maths", name: "Maths", topics: [{ id: "maths:1.1", code: "1.1", title: "Integers", hours: 1, subj: "maths", idx: 0, lesson: true }] }],
    weeks: [], tests: [], topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [] });
  page.render = () => {};
  page.renderLessonKeep = () => {};
  page.lesson = { topicId: "maths:1.1", text: block("test", "One (1)", "a"), test: null };
  page.startTopicTest();
  page.toMarking(page.lesson.test, false);
  page.lesson.test.marks[0] = 1;
  page.finishTopicTest(page.findTopic("maths:1.1"));
  page.testAct("tick");
  const rec = page.state.topics["maths:1.1"];
  assert.deepEqual([rec.done, rec.mark], [true, "got"]);
  const solid = page.dateAfter(null, 21);
  assert.deepEqual(plain(page.state.reviews["t:maths:1.1"]), { stage: 1, label: "Maths: Integers", due: solid, conf: "got" });
});

test("a test part-done is kept on this device: after a reload the lesson offers Carry on, with its order, typing, marks and clock", () => {
  const text = [block("test", "Long (6)", "x"), block("test", "A (1)", "a"), block("test", "Mid (3)", "m")].join("\n");
  const plan = { subjects: [{ id: "maths", name: "Maths", topics: [{ id: "maths:1.1", code: "1.1", title: "T", hours: 1, subj: "maths", idx: 0, lesson: true }] }],
    weeks: [], tests: [], topicDue: {}, reviewGaps: [], examStart: "", unscheduled: [] };
  const first = sittings();
  first.page.applyPlan(plan);
  first.page.lesson = { topicId: "maths:1.1", text, test: null };
  first.page.render = () => {};
  first.page.startTopicTest();
  const t = first.page.lesson.test;
  t.typed = { 0: "x = 4", 2: "half of it" };
  first.page.saveTestDraft(t);
  first.page.toMarking(t, false);
  first.page.testAct("mr", { getAttribute: (k) => ({ "data-i": "1", "data-v": "2" })[k] });
  // The reload: a fresh page over the same storage.
  const again = sittings({ localStorage: first.browser.globals.localStorage });
  const page = again.page;
  page.applyPlan(plan);
  page.lesson = { topicId: "maths:1.1", text, test: null };
  assert.match(String(page.testResumeCard("maths:1.1")), /You have this topic's test part-done on this device.*· marking.*data-lact="test-resume">Carry on<.*data-lact="test">Start again</s);
  page.render = () => {};
  page.renderLessonKeep = () => {};
  page.offerTopicTest();
  assert.equal(page.lesson.test, null, "a row's test button offers the kept test rather than starting over");
  page.resumeTopicTest();
  const back = page.lesson.test;
  assert.deepEqual(plain(back.qs.map((q) => q.src)), plain(t.qs.map((q) => q.src)));
  assert.deepEqual(plain({ phase: back.phase, typed: back.typed, marks: back.marks, started: back.started, total: back.total }),
    plain({ phase: "mark", typed: t.typed, marks: { 1: 2 }, started: t.started, total: 10 }));
  // Leaving (or finishing) forgets it; a lesson whose questions changed offers nothing.
  page.lesson.test = back;
  page.leaveTopicTest();
  assert.equal(String(page.testResumeCard("maths:1.1")), "");
  first.page.saveTestDraft(t);
  page.lesson = { topicId: "maths:1.1", text: text.replace("Mid (3)", "Middle (3)"), test: null };
  assert.equal(String(page.testResumeCard("maths:1.1")), "", "a changed question is never carried on in its place");
  page.lesson.text = text;
  assert.notEqual(String(page.testResumeCard("maths:1.1")), "");
  page.state.topicTests = {};
  page.resumeTopicTest();
  page.lesson.test.qs.forEach((q, i) => { page.lesson.test.marks[i] = 0; });
  page.finishTopicTest(page.findTopic("maths:1.1"));
  assert.equal(String(page.testResumeCard("maths:1.1")), "");
});

test("a lesson without questions offers no test and starts none", () => {
  const { page } = sittings();
  assert.equal(page.lessonTestable("## Just prose"), false);
  assert.equal(page.lessonTestable(block("q", "P", "a")), true);
  page.lesson = { topicId: "maths:1.1", text: "## Just prose", test: null };
  page.render = () => { throw new Error("no redraw"); };
  page.startTopicTest();
  assert.equal(page.lesson.test, null);
});

test("shared sitting pieces", () => {
  const { page } = sittings();
  assert.deepEqual(["", 0, 2, 3, undefined].map((g) => page.ttStat(g, 3)), ["none", "zero", "part", "full", "none"]);
  const one = String(page.markRow("tt", 0, 1, 0));
  assert.match(one, /Did you get it\?/);
  assert.match(one, /class="btn small on bad"[^>]*data-v="0"/);
  assert.equal((String(page.markRow("tt", 2, 12, undefined)).match(/data-v="\d+"/g) || []).length, 13);
  assert.match(String(page.markRow("tt", 2, 13, 9)), /data-mkin="2".*Set.*✓ 9/s);
  for (const [left, cls, words] of [[125, "", "2 minutes left"], [60, " low", "1 minute left"], [59, " low", "Under a minute left"], [10, " low final", "Under a minute left"]]) {
    const clock = String(page.ttTimer("answer", left, 600));
    assert.match(clock, new RegExp(`class="tttimer${cls}"`), String(left));
    assert.match(clock, new RegExp(words), String(left));
  }
  assert.match(String(page.ttTimer("closed")), /closed book/);
  assert.match(String(page.ttTimer("done", 0, 0, 75)), /1:15/);
  assert.match(String(page.ttBub(3, 20, "has", 2)), /width:44px/);
  assert.match(String(page.ttSteps(1)), /<li class="past">Answer<\/li><li class="on" aria-current="step">Mark<\/li><li class="">Results<\/li>/);
  const bar = String(page.ttBar([{ max: 2 }, { max: 4 }], { 0: 1 }));
  assert.match(bar, /flex-grow:2"><i style="width:50%/);
  assert.match(bar, /flex-grow:4"><i style="width:0%/);
});
