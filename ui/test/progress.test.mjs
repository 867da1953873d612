import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

const SCRIPTS = ["60-update.js", "72-papers.js", "80-progress.js", "80-progress-real.js"];
const BOUNDS = [[9, 80], [8, 70], [7, 60], [6, 50], [5, 40], [4, 30]];

// A page with one made-up subject of n topics, its mock papers and no mistakes code unless a test adds it.
function subjectPage({ topics = 40, papers = ["x/p1", "x/p2"], now } = {}) {
  const ctx = planPage({ scripts: SCRIPTS, ...(now ? { now } : {}) });
  const { page } = ctx;
  const list = Array.from({ length: topics }, (_, i) => Object.assign([String(i + 1), "Topic " + (i + 1), 1], { id: "x:" + (i + 1), subj: "x" }));
  page.SUBJECTS.x = { name: "Made-up", color: "var(--maths)", topics: list, pace: "ahead" };
  page.SUBJ_IDS.push("x");
  page.PAPER_LIST = papers.map((id) => ({ id, subject: "x", title: id, boundaries: BOUNDS }));
  return ctx;
}

test("readiness from papers, topic tests and mistakes", () => {
  const cases = [
    {
      name: "one mock sat twice, 5 then 7",
      papers: { "x/p1": [{ d: "2026-11-01", g: 5 }, { d: "2026-12-01", g: 7 }] },
      want: { grade: 7, trend: [5, 7], sat: 1, sittings: 2 }, trend: "5 › 7 ▲", verdict: "Solid — the 8–9 questions decide it",
    },
    {
      name: "10 of 40 done, nothing sat",
      done: 10, want: { grade: null, sat: 0, done: 10 }, ready: 0.15, word: "Shaky", verdict: "No paper sat yet", trend: "no grade yet",
    },
    {
      name: "two real sittings of one component: only the later counts; each paper once",
      papers: { "x/p1": [{ d: "2026-10-01", g: 8 }] },
      real: [{ subj: "x", comp: "1", d: "2026-11-02", g: 4 }, { subj: "x", comp: "1", d: "2026-11-09", g: 6 }, { subj: "x", comp: "2", d: "2026-11-09", g: null }],
      want: { grade: 7, trend: [8, 4, 6], sat: 2, sittings: 3 }, trend: "8 › 4 › 6 ▲",
    },
    {
      name: "same date: the order of entry decides the latest",
      real: [{ subj: "x", comp: "1", d: "2026-11-09", g: 6 }, { subj: "x", comp: "1", d: "2026-11-09", g: 3 }],
      want: { grade: 3, trend: [6, 3] }, trend: "6 › 3 ▼", verdict: "Below grade 4 — back to the lessons",
    },
    {
      name: "topic tests: latest per topic, below 60 is shaky",
      tests: { "x:1": [{ pct: 90 }, { pct: 40 }], "x:2": [{ pct: 80 }], "x:3": [] },
      want: { tested: 2, testAvg: 60, shaky: 1 }, ready: 0.4 * (2 / 40) * 0.6,
    },
    {
      name: "a subject without topics counts as one",
      topics: 0, papers: { "x/p1": [{ d: "2026-12-01", g: 9 }] }, want: { n: 0, grade: 9 }, ready: 0.5, word: "Okay",
    },
  ];
  for (const c of cases) {
    const { page } = subjectPage({ topics: c.topics ?? 40 });
    page.state.papers = c.papers || {};
    page.state.realPapers = c.real || [];
    page.state.topicTests = c.tests || {};
    for (let i = 1; i <= (c.done || 0); i++) page.state.topics["x:" + i] = { done: true };
    const r = page.subjectReadiness("x");
    for (const [k, v] of Object.entries(c.want)) assert.deepEqual(plain(r[k]), v, `${c.name}: ${k}`);
    if (c.ready !== undefined) assert.ok(Math.abs(page.readiness(r) - c.ready) < 1e-9, `${c.name}: readiness ${page.readiness(r)}`);
    if (c.word) assert.equal(page.readinessWord(page.readiness(r)), c.word, c.name);
    if (c.verdict) assert.equal(page.gradeVerdict(r.grade), c.verdict, c.name);
    if (c.trend) assert.equal(page.progTrendText(r), c.trend, c.name);
  }
});

test("readiness words, grade verdicts and quarter hours at their edges", () => {
  const { page } = subjectPage();
  assert.deepEqual([0, 0.079, 0.08, 0.339, 0.34, 0.669, 0.67, 1].map(page.readinessWord),
    ["Cold", "Cold", "Shaky", "Shaky", "Okay", "Okay", "Solid", "Solid"]);
  assert.deepEqual([8, 6, 7, 5, 4, 3, 0].map(page.gradeVerdict), ["On track for 8–9", "Solid — the 8–9 questions decide it",
    "Solid — the 8–9 questions decide it", "Foundations in; climb the bands", "Foundations in; climb the bands",
    "Below grade 4 — back to the lessons", "Below grade 4 — back to the lessons"]);
  assert.deepEqual([90, 20, 7, 0].map(page.quarterHours), [1.5, 0.25, 0, 0]);
  assert.equal(page.gradeText(0), "U");
});

test("mistakes, the weakest band, the next paper and calendar days to the subject's exam", () => {
  const { page } = subjectPage({ now: "2027-03-20T23:30:00" });
  const held = { text: "b", stage: 2 };
  page.subjectMistakes = () => [{ m: { text: "a" } }, { m: held }, { m: { text: "c" } }];
  page.inReview = (m) => m === held;
  page.fixDueList = () => [{}];
  page.state.papers = { "x/p2": [{ d: "2027-03-01", g: 6, b: { "4-5": 100, "6-7": 55, "8-9": 70 } }] };
  // Across the clock change: ten calendar days, whatever the hour.
  page.state.examDates = { x: "2027-03-30" };
  const r = page.subjectReadiness("x");
  assert.deepEqual([r.open, r.hold, r.due, r.days], [2, 1, 1, 10]);
  assert.deepEqual(plain(r.weakBand), { band: "6-7", pct: 55 });
  assert.equal(r.nextPaper.id, "x/p1", "a paper never sat comes first");
  const row = String(page.progReadyRow({ id: "x", r, v: 0.5 }));
  assert.match(row, /2 open mistakes · 1 holding · 1 due for re-test/);
  assert.match(row, /last paper weakest on Grades 6–7 \(55%\)/);
  assert.match(row, /data-act="fixit" data-subj="x">Re-test 1</);
  assert.match(row, /data-paper="x\/p1">Sit a paper</);
  page.state.papers["x/p1"] = [{ d: "2027-03-10", g: 5 }];
  assert.equal(page.subjectReadiness("x").nextPaper.id, "x/p2", "else the one sat longest ago");
  assert.match(String(page.progReadyRow({ id: "x", r: page.subjectReadiness("x"), v: 0.5 })), /data-paper="x\/p2">Sit again</);
});

test("the readiness card sorts by grade, ungraded first, then by open mistakes", () => {
  const { page } = subjectPage();
  page.PAPER_LIST = [{ id: "maths/p1", subject: "maths", boundaries: BOUNDS }, { id: "fpm/p1", subject: "fpm", boundaries: BOUNDS }];
  page.state.papers = { "maths/p1": [{ d: "2026-12-01", g: 8 }], "fpm/p1": [{ d: "2026-12-01", g: 4 }] };
  page.subjectMistakes = (id) => (id === "bus" ? [{ m: {} }, { m: {} }] : []);
  const order = [...String(page.progReadinessCard()).matchAll(/<div class="prrow" role="row"[^>]*data-subj="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(order[0], "bus");
  assert.deepEqual(order.slice(-2), ["fpm", "maths"]);
  assert.match(String(page.progReadinessCard()), /2 papers sat across your 11 subjects/);
});

test("where this week's hours went: by subject, tests and cards apart, skipped pieces out", () => {
  const { page } = planPage({ scripts: SCRIPTS });
  const w = page.WEEKS[page.todayWeek() - 1];
  const days = page.buildDays(w);
  const items = days.flatMap((d) => d.items).filter((it) => it.key);
  const first = items.find((it) => it.subj);
  const skipped = items.find((it) => it.subj && it.key !== first.key);
  page.state.sessions[first.key] = true;
  page.state.skips = { [skipped.key]: true };
  const h = page.hoursWent(w);
  const planned = items.filter((it) => it.key !== skipped.key).reduce((n, it) => n + page.sessMins(it), 0);
  assert.equal(h.planned, planned);
  assert.equal(h.done, page.sessMins(first));
  assert.equal(h.sessions, 1);
  const other = h.subjects.find((x) => x.key === "");
  assert.ok(other, "the week's tests and cards have a line of their own");
  assert.equal(h.days.reduce((n, d) => n + d.total, 0), planned);
  const card = String(page.progHoursCard());
  assert.match(card, new RegExp(`${page.quarterHours(page.sessMins(first))} h so far across 1 session\\.`));
  assert.match(card, /Tests and cards/);
  page.state.skips = Object.fromEntries(items.map((it) => [it.key, true]));
  assert.match(String(page.progHoursCard()), /Nothing is planned this week\./);
});

test("tests coming up and recent, and no more tests", () => {
  const { page, set } = planPage({ scripts: SCRIPTS, now: "2026-12-16T10:00:00" });
  const card = String(page.progTestsCard());
  assert.match(card, /Coming up/);
  assert.match(card, /in 3 days/, "Saturday of this week");
  set("2029-01-01T10:00:00");
  page.TODAY_WEEK = { weeks: null };
  assert.match(String(page.progTestsCard()), /No more tests\./);
});

test("coverage squares: done filled, known lighter and titled so, shaky red, overdue outlined", () => {
  const { page } = subjectPage({ topics: 4 });
  page.state.topics = { "x:1": { done: true }, "x:2": { done: true, known: true }, "x:3": { done: true, mark: "shaky" } };
  page.isBehind = (id) => id === "x:4";
  const [t1, t2, t3, t4] = page.SUBJECTS.x.topics;
  const sq = (t) => plain(page.progSquare(t, false));
  assert.deepEqual([t1, t2, t3, t4].map(sq), [
    { done: true, known: false, shaky: false, late: false }, { done: true, known: true, shaky: false, late: false },
    { done: true, known: false, shaky: true, late: false }, { done: false, known: false, shaky: false, late: true },
  ]);
  assert.deepEqual([t1, t2, t4].map((t) => page.progSquareTitle(t, page.progSquare(t, false))), ["Topic 1", "Topic 2 (known)", "Topic 4 (overdue)"]);
  assert.match(String(page.progCoverageCard()), /aria-label="3 of 4 topics done, 1 known, 1 overdue"/);
  // Painted: a known square at the lighter strength, the others full.
  const alphas = [];
  const ctx = { scale() {}, fillRect() { alphas.push(this.globalAlpha); }, strokeRect() {}, set fillStyle(v) {}, set strokeStyle(v) {}, globalAlpha: 1 };
  const cv = { getContext: () => ctx, getAttribute: (k) => (k === "data-cover" ? "x" : null), setAttribute() {}, style: {} };
  page.getComputedStyle = () => ({ getPropertyValue: () => "#123456", paddingLeft: "0", paddingRight: "0" });
  page.progPaintCover({ querySelectorAll: () => [cv] });
  // Each square fills its ground at 1, then its state.
  assert.deepEqual(alphas, [1, 1, 1, 0.45, 1, 1, 1]);
});

test("the Progress view draws every part, and the Flashcards tab in its place when chosen", () => {
  const { page } = subjectPage();
  page.renderProgress();
  const out = page.document.getElementById("view-progress").innerHTML;
  for (const text of ["Topics done", "Days to exams", "Streak", "Sessions done", "Exam readiness · weakest first", "Where your hours went",
    "Falling behind", "Coverage · most behind first", "Coming up"]) assert.ok(out.includes(text), text);
  page.PROG_TAB = "cards";
  let drawn = 0;
  page.fcRenderProgress = () => { drawn++; };
  page.progTabs = () => "<div>tabs</div>";
  page.renderProgress();
  assert.equal(drawn, 1);
  const tab = page.document.getElementById("view-progress").innerHTML;
  assert.match(tab, /tabs/);
  assert.doesNotMatch(tab, /Exam readiness/);
});
