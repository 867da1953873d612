import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage, defaultPlan } from "./support/plan-fixture.mjs";
import { loadScripts } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";
import { practicePage } from "./support/practice-page.mjs";
import { readFileSync } from "node:fs";
import { runInContext } from "node:vm";

const SUBJECT_SCRIPTS = ["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "32-days.js",
  "34-cards.js", "38-catchup.js", "66-subjects-checklist.js", "66-subjects.js", "66-subjects-walk.js"];

// A page with a small plan of its own: each subject {id, pace, codes, sections, specRefs, spec}.
function smallPage(subjects, { stored = {} } = {}) {
  const browser = fakeBrowser({ save_state: () => null });
  Object.entries(stored).forEach(([k, v]) => browser.globals.localStorage.setItem(k, v));
  const page = loadScripts(SUBJECT_SCRIPTS, { ...browser.globals, tracker: { save: async () => null } });
  page.applyPlan({
    subjects: subjects.map((s) => ({
      id: s.id, name: s.name || s.id, full: s.full || "", pace: s.pace || "ahead", sections: s.sections || [], specRefs: s.specRefs || [],
      spec: s.spec || "", contentEndsWeek: 0,
      topics: s.codes.map((code, i) => ({ id: `${s.id}:${code}`, code, title: s.titles ? s.titles[i] : `Topic ${code}`, hours: 1, subj: s.id, idx: i,
        statements: s.statements ? s.statements[i] || [] : [] })),
    })),
    weeks: [], tests: [], topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [],
  });
  page.view = "subjects";
  return page;
}

// A fake recall ladder: new reviews start at stage 0.
function withReviews(page) {
  page.scheduleReview = (key, label) => {
    const old = page.state.reviews[key];
    page.state.reviews[key] = { stage: old ? old.stage : 0, label, due: "2027-01-01" };
  };
  return page;
}

const view = (page) => String(page.document.getElementById("view-subjects").innerHTML);

test("which references a topic code covers, and which section it sits under", () => {
  const page = smallPage([{ id: "x", codes: ["1"] }]);
  const covers = [
    ["3.1.1", "3.1.1", true], ["3.1.1a", "3.1.1", true], ["3.1.1ab", "3.1.1", true], ["3.1.10", "3.1.1", false],
    ["1.2a", "1.2", true], ["1.2", "1.2a", false], ["1.2.a", "1.2", false],
    ["N1-3", "N1", true], ["N1-3", "N3", true], ["N1-3", "N4", false], ["N1-3", "A2", false],
    ["N13-16", "N14", true], ["N13-16", "N1", false], ["N13-16b", "N16", true], ["N13-16", "N14a", false],
  ];
  for (const [code, ref, want] of covers) assert.equal(page.coversRef(code, ref), want, `${code} covers ${ref}`);

  const subject = { sections: ["3.1 Forces", "3.1.2 Motion", "N Number", "A Algebra", "N1 Odd one", "Starting words here"] };
  const sections = [
    ["3.1.2b", "3.1.2"], ["3.1.2", "3.1.2"], ["3.1.5", "3.1"], ["3.1", "3.1"], ["3.10", null],
    ["N13-16", "N"], ["N1", "N1"], ["N1a", "N1"], ["A2", "A"], ["AB2", null], ["4.1", null],
  ];
  for (const [code, want] of sections) assert.equal(page.sectionOf(subject, code), want, `section of ${code}`);
  // On a tie the first label wins.
  assert.equal(page.sectionOf({ sections: ["2 One", "2 Two"] }, "2.1"), "2");
  const groups = plain(page.grouped({ sections: ["Starting words", "More words"], topics: [{ 0: "1.1", id: "a" }, { 0: "1.2", id: "b" }] }));
  assert.deepEqual(groups.map((g) => [g.key, g.label, g.topics.length]), [["", "Topics", 2]], "word labels give one group");
  const labelled = plain(page.grouped({ sections: ["2 Algebra", "1 Number"], topics: [{ 0: "1.1" }, { 0: "2.1" }, { 0: "1.2" }, { 0: "9" }] }));
  assert.deepEqual(labelled.map((g) => [g.key, g.label, g.topics.length]), [["1", "1 Number", 2], ["2", "2 Algebra", 1], ["", "Topics", 1]]);
  const named = plain(page.grouped({ sections: ["constructor words", "toString"], topics: [{ 0: "constructor" }, { 0: "valueOf" }] }));
  assert.deepEqual(named.map((g) => [g.key, g.label, g.topics.length]), [["constructor", "constructor words", 1], ["", "Topics", 1]]);
});

test("ticking a finished, rated topic as known and back gives back what it had", () => {
  const page = withReviews(smallPage([{ id: "bus", name: "Business", codes: ["1", "2"] }]));
  const rec = page.T("bus:1");
  Object.assign(rec, { done: true, mark: "shaky", fixed: true });
  const ladder = { stage: 2, label: "Business: Topic 1", due: "2027-03-01" };
  page.state.reviews["t:bus:1"] = { ...ladder };
  const before = plain(page.state.topics["bus:1"]);

  page.setKnown("bus:1", true);
  let now = plain(page.state.topics["bus:1"]);
  assert.equal(now.done, true);
  assert.equal(now.known, true);
  assert.equal(now.mark, null);
  assert.equal(now.fixed, false);
  assert.match(now.knownAt, /^\d{4}-\d{2}-\d{2}$/);
  assert.equal(page.state.reviews["t:bus:1"].label, "Business: Topic 1");
  page.setKnown("bus:1", false);
  assert.deepEqual(plain(page.state.topics["bus:1"]), before, "done, mark and fixed restored, nothing of the tick left");
  assert.deepEqual(plain(page.state.reviews["t:bus:1"]), ladder, "the recall ladder restored");

  // A topic that was new goes back to new, and its recall check goes.
  page.setKnown("bus:2", true);
  assert.ok(page.state.reviews["t:bus:2"]);
  page.setKnown("bus:2", false);
  now = plain(page.state.topics["bus:2"]);
  assert.equal(now.done, false);
  assert.equal(now.known, undefined);
  assert.equal(page.state.reviews["t:bus:2"], undefined);
});

test("the re-pour count follows net changes of subjects the planner paces", () => {
  const page = withReviews(smallPage([
    { id: "maths", pace: "school", codes: ["1.1", "1.2", "1.3"], sections: ["1 Number"] },
    { id: "bus", codes: ["1.1", "1.2", "1.3"], sections: ["1 Start"] },
  ]));
  page.curSubj = "maths";
  const tickSection = () => page.ACTIONS.sknowsec({ getAttribute: () => "1" });
  tickSection();
  assert.equal(page.state.knownDirty || 0, 0, "school-paced: unchanged");
  assert.equal(page.state.topics["maths:1.2"].known, true);

  page.curSubj = "bus";
  page.setKnown("bus:1.1", true);
  assert.equal(page.state.knownDirty, 1);
  tickSection();
  assert.equal(page.state.knownDirty, 3, "rises by the topics changed, not the section's size");
  page.setKnown("bus:1.3", false);
  assert.equal(page.state.knownDirty, 2, "tick then untick is no change");

  // After a re-pour a topic known at the pour counts when unticked, and ticking it again cancels that.
  page.state.catchUp = { fromWeek: 3, done: ["bus:1.1", "bus:1.2"], at: "2027-01-04" };
  page.state.knownDirty = 0;
  page.setKnown("bus:1.1", false);
  assert.equal(page.state.knownDirty, 1);
  page.setKnown("bus:1.1", true);
  assert.equal(page.state.knownDirty, 0);
});

test("sections fold only past 16 topics", () => {
  const codes = (n) => Array.from({ length: n }, (_, i) => `${i < 8 ? 1 : 2}.${i + 1}`);
  for (const [n, open] of [[16, ["1", "2"]], [17, ["1"]]]) {
    const page = smallPage([{ id: "bus", codes: codes(n), sections: ["1 First", "2 Second"] }]);
    page.WEEKS = [{ n: 1, start: new Date(2026, 8, 7), plan: {}, type: "term" }];
    page.curSubj = "bus";
    page.render();
    const html = view(page);
    const shown = [...html.matchAll(/<section class="ssec open[^"]*" data-sec="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(shown, open, `${n} topics`);
    assert.equal(/data-act="ssec"/.test(html), n > 16, `${n} topics: foldable`);
    if (n === 17) {
      // The next topic moves on, and so does the open section; a toggle then holds.
      for (let i = 1; i <= 8; i++) page.T(`bus:1.${i}`).done = true;
      page.render();
      assert.match(view(page), /<section class="ssec open[^"]*" data-sec="2"/);
      assert.doesNotMatch(view(page), /<section class="ssec open[^"]*" data-sec="1"/);
      page.ACTIONS.ssec({ getAttribute: () => "1" });
      assert.match(view(page), /<section class="ssec open[^"]*" data-sec="1"/);
      page.knowMode = true;
      page.render();
      assert.equal([...view(page).matchAll(/class="ssec open/g)].length, 2, "tick mode opens every section");
    }
  }
});

test("the walkthrough's states", () => {
  const ids = ["w:1", "w:2", "w:3"];
  const cases = [
    // [pace, known before, steps, idx, stopped, known after, text on screen]
    ["ahead", [], ["done", "done"], 2, false, ["w:1", "w:2"], /3 of 3/],
    ["ahead", [], ["skip", "undo"], 0, false, [], /1 of 3/],
    ["ahead", ["w:1"], ["undo"], 0, false, ["w:1"], /Topic 2|1 of 3/],
    ["ahead", ["w:2"], ["done", "done", "undo"], 1, false, ["w:1", "w:2"], /2 of 3/],
    ["ahead", ["w:1", "w:2", "w:3"], [], 3, false, ["w:1", "w:2", "w:3"], /That's the whole course[\s\S]*3 of 3 topics ticked as known[\s\S]*Re-pour the plan/],
    ["school", [], ["not"], 0, true, [], /0 topics before this are ticked as known[\s\S]*stays unticked — tick them as school gets there\./],
    ["ahead", [], ["done", "not"], 1, true, ["w:1"], /1 topic before this is ticked[\s\S]*once the plan is poured again: press Re-pour the plan on the subject page\./],
    // Only known topics before the one asked about count.
    ["ahead", ["w:3"], ["not"], 0, true, ["w:3"], /0 topics before this are ticked/],
    // "Not yet" on a topic already known says so, and leaves it known.
    ["ahead", ["w:2"], ["done", "not"], 1, true, ["w:1", "w:2"], /1 topic before this is ticked as known[^<]*This one is ticked as known already, and everything after it stays as it is and the schedule/],
    ["ahead", [], ["skip", "skip", "not", "keep"], 3, false, [], /That's the whole course/],
    ["ahead", [], ["done", "done", "done"], 3, false, ids, /3 of 3 topics ticked/],
  ];
  for (const [pace, known, steps, idx, stopped, after, text] of cases) {
    const label = `${pace} ${known} ${steps}`;
    const page = withReviews(smallPage([{ id: "w", pace, codes: ["1", "2", "3"] }]));
    known.forEach((id) => page.setKnown(id, true));
    page.startWalk("w");
    steps.forEach((s) => page.walkStep(s));
    assert.equal(page.walk.idx, idx, label);
    assert.equal(page.walk.stopped, stopped, label);
    assert.deepEqual(ids.filter((id) => (page.state.topics[id] || {}).known), after, label);
    page.render();
    assert.match(view(page), text, label);
    if (pace === "school") assert.doesNotMatch(view(page), /Re-pour/, label);
  }
  // A reload that shortens the list clamps the walk; "end" closes it.
  const page = withReviews(smallPage([{ id: "w", codes: ["1", "2", "3"] }]));
  page.startWalk("w");
  page.walk.idx = 9;
  page.render();
  assert.equal(page.walk.idx, 3);
  page.walkStep("end");
  assert.equal(page.walk, null);
  assert.equal(page.curSubj, "w", "back to the subject page");
});

test("search matches by position and never by pattern", () => {
  const page = smallPage([{ id: "m", name: "Maths", codes: ["1.2", "3.4"], titles: ["Sets (and <b>Venn</b>)", "Powers [a-z]+ 1.2x"] }]);
  page.WEEKS = [{ n: 1, start: new Date(2026, 8, 7), plan: {}, type: "term" }];
  const draw = (q) => {
    page.query = q;
    page.render();
    return view(page);
  };
  let out = draw("  (AND <b>  ");
  assert.match(out, /1 topic matches/);
  assert.match(out, /Sets <mark>\(and &lt;b&gt;<\/mark>Venn&lt;\/b&gt;\)/, "the match marked, the markup escaped");
  assert.doesNotMatch(out, /<b>Venn/);
  out = draw("[a-z]+");
  assert.match(out, /Powers <mark>\[a-z\]\+<\/mark> 1\.2x/);
  assert.match(draw("1.2"), /2 topics match/, "codes and titles both searched");
  page.SUBJECTS.m.topics[1].objectives = ["Estimate a Square root"];
  page.SEARCH_INDEX = { subjects: null, rows: [] };
  assert.match(draw("square ROOT"), /1 topic matches[\s\S]*Powers/, "objectives searched too");
  assert.match(draw("<img src=x>"), /Nothing matches “&lt;img src=x&gt;”\./);
});

test("figures: strength, pace, board and code, stored order, coverage and exam days", () => {
  const page = smallPage([
    { id: "econ", full: "Cambridge IGCSE (9-1) Economics (0987)", codes: ["1", "2", "3"], specRefs: ["1", "2", "9"], spec: "javascript:alert(1)" },
    { id: "maths", full: "Pearson Edexcel International GCSE Mathematics A (4MA1) Higher", codes: ["1"], specRefs: ["1"], spec: "https://example.org/spec" },
  ], { stored: { "qv.subjsort": "alphabet" } });
  assert.equal(page.subjSort, "spectrum");
  assert.deepEqual(plain(page.subjBoard("econ")), { code: "0987", board: "Cambridge", tier: "" });
  assert.deepEqual(plain(page.subjBoard("maths")), { code: "4MA1", board: "Pearson Edexcel", tier: "Higher tier" });

  assert.equal(page.subjStrength("econ"), null);
  page.T("econ:1").mark = "got";
  page.T("econ:2").mark = "shaky";
  page.state.topicTests = { "econ:2": [{ pct: 10 }, { pct: 60 }] };
  const st = plain(page.subjStrength("econ"));
  assert.equal(st.pct, 75);
  assert.equal(st.word, "Solid");

  const cover = String(page.coverageCard("econ"));
  assert.match(cover, /2 of 3 content references in the <span>official specification ↗<\/span> are covered by a topic — 1 are not\. 0 finished so far\./);
  assert.match(cover, /class="ref gap" title="No topic covers this">9</);
  assert.match(String(page.coverageCard("maths")), /All 1 content references in the <a href="https:\/\/example.org\/spec">/);
  assert.doesNotMatch(String(page.coverageCard("maths")), /are not/);

  // This week's minutes follow the skips themselves, not their count.
  page.WEEKS = [{ n: 1, start: new Date(2026, 8, 7), type: "term", plan: { econ: [{ kind: "topic", topic: page.SUBJECTS.econ.topics[0], hours: 1, final: true },
    { kind: "topic", topic: page.SUBJECTS.econ.topics[1], hours: 2, final: true }], maths: [] } }];
  page.TOTAL = 1;
  assert.equal(page.subjWeekMins().econ, 180);
  page.state.skips = { "s:1:econ:0": true };
  assert.equal(page.subjWeekMins().econ, 120);
  page.state.skips = { "s:1:econ:1": true };
  assert.equal(page.subjWeekMins().econ, 60, "one skip swapped for another");

    // Exam days count calendar days: the same answer in the morning and the evening.
  const exam = "2027-06-10";
  assert.equal(page.examDays(exam, new Date(2027, 5, 1, 8)), 9);
  assert.equal(page.examDays(exam, new Date(2027, 5, 1, 23, 30)), 9);
  assert.equal(page.examDays(exam, new Date(2027, 5, 12)), 0);
  assert.equal(page.examDays("", new Date()), null);
});

test("the default plan's grid and subject pages", () => {
  const browser = fakeBrowser({ save_state: () => null });
  const page = withReviews(loadScripts(SUBJECT_SCRIPTS, { ...browser.globals, tracker: { save: async () => null } }));
  page.applyPlan(defaultPlan());
  page.view = "subjects";
  page.openLesson = async () => {};
  page.SUBJECTS.maths.topics.forEach((t) => { t.lesson = true; });
  page.renderSubjects();
  let out = view(page);
  assert.match(out, /All ten subjects/);
  assert.equal([...out.matchAll(/class="sgcard /g)].length, 10);
  assert.match(out, /0 of 316 topics done/);

  // Pace: done against the topics due before this week.
  const now = page.todayWeek();
  const bus = page.SUBJECTS.bus.topics;
  const due = (n) => bus.forEach((t, i) => { page.TOPIC_DUE[t.id] = i < n ? now - 1 : now + 5; });
  for (const [dueN, doneN, word, cls] of [[0, 2, "Ahead", "ahead"], [2, 1, "On track", "track"], [4, 2, "2 behind", "slip"], [5, 2, "3 behind", "behind"]]) {
    due(dueN);
    bus.forEach((t, i) => { page.T(t.id).done = i < doneN; });
    const p = page.subjPace("bus");
    assert.deepEqual([p.word, p.cls], [word, cls], `${doneN} done, ${dueN} due`);
  }
  assert.equal(page.subjPace("maths").word, "School-paced");

  page.openSubject("maths");
  out = view(page);
  assert.match(out, /class="btn primary" data-act="walk"[^>]*>Where am I up to\?<\/button><button type="button" class="btn" data-lesson="maths:1\.1">Start: 1\.1 /);
  page.setKnown("maths:1.1", true);
  page.T("maths:1.1").done = true;
  page.renderSubjects();
  assert.match(view(page), /class="btn primary" data-lesson="maths:1\.2">Continue: 1\.2 [^<]*<\/button><button type="button" class="btn" data-act="walk"/);
  assert.doesNotMatch(view(page), /still in the schedule/, "a school-paced tick leaves the count alone");

  page.openSubject("bus");
  page.setKnown(bus[0].id, true);
  page.renderSubjects();
  out = view(page);
  assert.match(out, /1 topic ticked as known is still in the schedule/);
  assert.match(out, /All content done by week \d+ \(/);
  page.ACTIONS.slater();
  assert.equal(page.state.knownDirty, 0);
});

test("with the practice area on the page: the known tick's recall check and the subject's open mistakes", () => {
  const { page } = practicePage({ now: "2027-01-12T10:00:00" });
  for (const f of ["66-subjects-checklist.js", "66-subjects.js", "66-subjects-walk.js"]) {
    runInContext(readFileSync(new URL(`../src/scripts/${f}`, import.meta.url), "utf8"), page, { filename: f });
  }
  page.view = "subjects";
  const id = page.SUBJECTS.bus.topics[0].id;
  page.setKnown(id, true);
  const review = plain(page.state.reviews[`t:${id}`]);
  assert.equal(review.label, `Business: ${page.SUBJECTS.bus.topics[0][1]}`);
  assert.equal(review.due, "2027-01-19", "first recall check after the first gap");
  page.setKnown(id, false);
  assert.equal(page.state.reviews[`t:${id}`], undefined);

  page.addMistake(id, "Mixed up <revenue> and profit", "manual");
  page.curSubj = "bus";
  page.renderSubjects();
  const out = view(page);
  assert.match(out, /Open mistakes · 1/);
  assert.match(out, /Mixed up &lt;revenue&gt; and profit/);
});

test("the statement checklist and the objectives", () => {
  const page = smallPage([
    { id: "bio", codes: ["2.1", "2.2"], spec: "https://example.org/bio", statements: [[{ code: "2.1", label: "Cells <and> tissues" }, { code: "2.1B", label: "Stem cells" }]] },
    { id: "geog", codes: ["1"], statements: [[{ code: "1a", label: "Rivers" }]] },
  ]);
  const [t1, t2] = page.SUBJECTS.bio.topics;
  assert.equal(String(page.stmtBlock(t2)), "", "no statements, no checklist");
  let out = String(page.stmtBlock(t1));
  assert.match(out, /Specification checklist <span class="chip">0 of 2<\/span>/);
  assert.match(out, /Cells &lt;and&gt; tissues/);
  assert.match(out, /A B suffix marks separate-science-only content[\s\S]*<a href="https:\/\/example.org\/bio">official specification ↗<\/a>/);
  assert.match(String(page.stmtBlock(page.SUBJECTS.geog.topics[0])), /A B, C or P suffix/);

  const tick = (code, checked) => page.ACTIONS.stmt({ checked, getAttribute: (k) => ({ "data-topic": t1.id, "data-code": code })[k] });
  tick("2.1", true);
  tick("2.1B", true);
  assert.deepEqual(plain(page.stmtCounts(t1)), { done: 2, total: 2 });
  assert.match(String(page.stmtBlock(t1)), /<details class="stmts" data-stmts="bio:2.1" open>[\s\S]*chip complete">2 of 2/, "kept open, styled complete");
  tick("2.1", false);
  tick("2.1B", false);
  assert.deepEqual(plain(page.state.stmts), {}, "no key left behind");

  t1.objectives = ["Name the parts", "Compare <them>"];
  t1.watch = "";
  page.T(t1.id).gaps = [1];
  out = String(page.objBlock(t1));
  assert.match(out, /By the end you should be able to/);
  assert.match(out, /Name the parts<\/li><li>Compare &lt;them&gt; <span class="tag gap">gap<\/span>/);
  assert.doesNotMatch(out, /Watch out/);
  assert.equal(String(page.objBlock(t2)), "");
});
