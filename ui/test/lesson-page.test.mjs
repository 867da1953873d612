import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

const LESSON = [
  "## What it is", "", "Words.",
  "::: terms", "- **Mean**: the total divided by the count", "- **Mode**: the most common value", ":::",
  "::: example One", "Q?", "", "step 1", "", "step 2", ":::",
  "::: q", "Find the mean of 2 and 4. (2)", "---", "3", ":::",
  "::: q", "Find the mode.", "---", "x", ":::",
  "::: q", "Third", "---", "y", ":::",
].join("\n");

function lessonPage({ lessons = { "maths:1.2": LESSON }, extra = {} } = {}) {
  const browser = fakeBrowser({
    save_state: () => null,
    get_lesson: ({ topicId }) => {
      if (!lessons[topicId]) throw new Error(`No lesson written for ${topicId} yet`);
      return lessons[topicId];
    },
  });
  const alerts = [];
  const page = loadScripts(["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "32-days.js",
    "34-cards.js", "45-lesson-format.js", "47-lesson-page.js", "66-subjects-checklist.js", "66-subjects.js"],
  // The profiles area is not loaded: its file mirror stands still, so a late save timer finds it.
  { ...browser.globals, tracker: { save: async () => null }, alert: (m) => alerts.push(m), innerWidth: 1280, innerHeight: 800, scrollY: 0, print() { page.printed = plain([...page.lesson.open]); }, ...extra });
  const topic = (i, lesson) => ({ id: `maths:1.${i}`, code: `1.${i}`, title: `T${i}`, hours: 1, subj: "maths", idx: i, lesson,
    videos: [{ id: "abcdefghijk", title: "Good", by: "Chan" }, { id: "bad\"id", title: "Bad" }] });
  page.applyPlan({
    subjects: [{ id: "maths", name: "Maths", color: "var(--maths)", topics: [topic(1, false), topic(2, true), topic(3, false), topic(4, true)] }],
    weeks: [], tests: [], topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [],
  });
  return { page, browser, alerts };
}

test("card text from the notebook", () => {
  const { page } = lessonPage();
  const cases = [
    ["Mean — the total: then divide", { f: "Mean", b: "the total then divide" }],
    // A spaced hyphen is a minus, not a dash.
    ["ratio - a comparison", { f: "ratio - a comparison", b: "(write the answer on the card)" }],
    ["Discriminant — b^2 - 4ac: tells you how many roots", { f: "Discriminant", b: "b^2 - 4ac tells you how many roots" }],
    ["Speed : distance over time", { f: "Speed", b: "distance over time" }],
    ["just a front", { f: "just a front", b: "(write the answer on the card)" }],
    ["x".repeat(90) + ": " + "y".repeat(250), { f: "x".repeat(80), b: "y".repeat(200) }],
  ];
  for (const [text, want] of cases) assert.deepEqual(plain(page.splitCard(text)), want, text);
  const notes = "\n• first line\n  - second: two\n";
  assert.equal(page.pickCardText(notes, 3, 8), "first");
  assert.equal(page.pickCardText(notes, 16, 16), "second: two");
  assert.equal(page.pickCardText(notes, 0, 0), "first line");
  assert.equal(page.pickCardText("  \n", 0, 0), "");
});

test("layout breakpoints and videos", () => {
  const { page } = lessonPage();
  for (const [w, notes, side] of [[1179, false, false], [1180, false, true], [1300, true, false], [1400, true, true]]) assert.equal(page.lessonSideFits(w, notes), side, `${w} ${notes}`);
  assert.equal(page.lessonPeekFits(1400, false, false), true);
  assert.equal(page.lessonPeekFits(1400, true, false), false);
  assert.equal(page.lessonPeekFits(1400, false, true), false);
  assert.equal(page.lessonPeekFits(1399, false, false), false);
  assert.deepEqual(plain(page.lessonVideos(page.findTopic("maths:1.2"))).map((v) => v.id), ["abcdefghijk"]);
});

test("opening a lesson: cached, refused, failing", async () => {
  const { page, browser, alerts } = lessonPage();
  await page.openLesson("maths:1.1");
  assert.equal(page.lesson, null, "a topic without a lesson is not opened");
  await page.openLesson("maths:9.9");
  assert.equal(page.lesson, null);
  await page.openLesson("maths:1.4");
  assert.deepEqual(alerts, ["No lesson written for maths:1.4 yet"]);
  assert.equal(page.lesson, null);
  await page.openLesson("maths:1.2");
  await page.openLesson("maths:1.2");
  assert.equal(browser.calls.filter((c) => c.cmd === "get_lesson" && c.args.topicId === "maths:1.2").length, 1, "fetched once");
  assert.equal(page.view, "subjects");
  const html = page.document.getElementById("view-subjects").innerHTML;
  assert.match(html, /T2/);
  assert.match(html, /youtube-nocookie|i\.ytimg\.com\/vi\/abcdefghijk\/hqdefault\.jpg/);
  assert.doesNotMatch(html, /bad&quot;id|bad"id/);
  assert.match(html, /60 min in the plan · 1 worked examples · 3 practice questions/);
  assert.match(html, /Next lesson: 1\.4 ›/);
  assert.doesNotMatch(html, /‹ /, "no earlier topic with a lesson");
});

test("practice marks, ticking, covering and cards", async () => {
  const logged = [];
  const { page } = lessonPage({ extra: { addMistake: (key, text, src) => (logged.push([key, text, src]), true) } });
  await page.openLesson("maths:1.2");
  page.lessonAct("show", 2);
  assert.deepEqual(plain([...page.lesson.open]), [2]);
  page.lessonAct("notyet", 2);
  page.lessonAct("got", 0);
  assert.deepEqual(plain(page.state.lessonQ["maths:1.2"]), { 0: true, 2: false }, "questions numbered from 0");
  assert.deepEqual(logged, [["maths:1.2", "Lesson Q3: Third", "lesson"]]);
  assert.deepEqual(plain([...page.lesson.open]), []);
  page.lessonAct("reset", 2);
  assert.deepEqual(plain(page.state.lessonQ["maths:1.2"]), { 0: true });
  assert.equal(page.state.days[page.todayISO()], true);

  page.lessonAct("tick");
  assert.equal(page.T("maths:1.2").done, true);
  Object.assign(page.T("maths:1.2"), { mark: "got", fixed: true, known: true });
  page.lessonAct("tick");
  assert.deepEqual(plain(page.T("maths:1.2")), { done: false, mark: null, fixed: false });

  page.lessonAct("cover");
  page.lessonAct("next-step", 0);
  assert.match(page.document.getElementById("view-subjects").innerHTML, /1 of 2 steps/);
  page.lessonAct("all-steps", 0);
  assert.equal(page.lesson.steps[0], 99);
  page.lessonAct("cover");
  assert.deepEqual(plain(page.lesson.steps), {});

  page.state.cards["maths:1.2"] = [{ f: "MEAN", b: "old" }];
  page.lessonAct("terms-cards");
  assert.deepEqual(plain(page.state.cards["maths:1.2"]), [{ f: "MEAN", b: "old" }, { f: "Mode", b: "the most common value" }]);
  assert.match(page.document.getElementById("view-subjects").innerHTML, /All 2 are in your cards/);
  // A long term makes a card of its first 80 characters, its definition of the first 300.
  const text = page.lesson.text;
  page.lesson.text = ["::: terms", `- **${"T".repeat(90)}**: ${"d".repeat(320)}`, ":::"].join("\n");
  page.lessonAct("terms-cards");
  assert.deepEqual(plain(page.state.cards["maths:1.2"].at(-1)), { f: "T".repeat(80), b: "d".repeat(300) });
  page.lesson.text = text;
});

test("print opens every answer and uncovers the working, then puts them back", async () => {
  const { page } = lessonPage();
  await page.openLesson("maths:1.2");
  page.lessonAct("show", 1);
  page.lessonAct("cover");
  page.lessonAct("print");
  assert.deepEqual(plain([...page.lesson.open]), [0, 1, 2]);
  assert.equal(page.lesson.cover, false);
  await new Promise((r) => setTimeout(r, 80));
  assert.deepEqual(page.printed, [0, 1, 2]);
  assert.deepEqual(plain([...page.lesson.open]), [1]);
  assert.equal(page.lesson.cover, true);
});

test("the lesson bar, chip and notes block", async () => {
  const { page } = lessonPage();
  const t = page.findTopic("maths:1.2");
  assert.match(String(page.lessonBar(t)), /intro video, explanation, worked examples, practice questions with answers<\/span>/);
  // A topic without its lesson yet says so on its row and in Today's card.
  const none = page.findTopic("maths:1.1");
  assert.match(String(page.lessonBar(none)), /<b>No lesson for this topic in the app yet<\/b> · use your class notes or textbook/);
  assert.match(String(page.lessonChip(none)), /<span class="lchip none"[^>]*>No lesson yet<\/span>/);
  assert.doesNotMatch(String(page.lessonBar(none)), /data-lesson=/);
  await page.openLesson("maths:1.2");
  page.state.lessonQ["maths:1.2"] = { 0: true, 1: false };
  page.state.lessonNotes["maths:1.2"] = "my <note>";
  assert.match(String(page.lessonBar(t)), /1 of 3 practice questions right, and your notes/);
  assert.match(String(page.lessonChip(t)), />Lesson · 1\/3</);
  assert.match(String(page.lessonNoteBlock("maths:1.2")), /<pre>my &lt;note&gt;<\/pre>/);
  assert.equal(String(page.lessonNoteBlock("maths:1.4")), "");
});

test("a section's lessons on a revision session", () => {
  const { page } = lessonPage();
  page.SUBJECTS.maths.sections = ["1.2 Number", "1.3 Algebra", "1.4 Shape"];
  const out = String(page.sectionLessons("maths", "1.2 Number"));
  assert.match(out, /Lessons in this section/);
  assert.match(out, /data-lesson="maths:1\.2">1\.2 T2</);
  assert.doesNotMatch(out, /maths:1\.3|maths:1\.4/, "only topics with a lesson in that section");
  assert.equal(String(page.sectionLessons("maths", "1.3 Algebra")), "", "a section without lessons");
});
