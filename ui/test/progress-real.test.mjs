import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

const SCRIPTS = ["60-update.js", "72-papers.js", "80-progress.js", "80-progress-real.js"];

function realPage(now = "2026-12-15T10:00:00") {
  const ctx = planPage({ scripts: SCRIPTS, now, globals: { confirm: () => true } });
  // Maths (100-mark components) with a mock paper whose 7 needs 69%; Further Maths with none.
  ctx.page.PAPER_LIST = [{ id: "maths/p1", subject: "maths", boundaries: [[9, 80], [8, 75], [7, 69], [6, 60], [5, 50], [4, 40]] }];
  ctx.page.PP_FORM = {};
  return ctx;
}

test("every course of the table has a board, a first year and components", () => {
  const { page } = realPage();
  const rows = Object.entries(page.REAL_PAPERS);
  assert.equal(rows.length, 41);
  for (const [id, r] of rows) {
    assert.ok(page.RP_BOARDS[r.board], id);
    assert.ok(r.comps.length >= 1 && r.comps.every((c) => c.length === 4 && c[2] > 0 && c[3] > 0), id);
    assert.match(r.url, /^https:\/\/(www\.)?(aqa\.org\.uk|ocr\.org\.uk|eduqas\.co\.uk|cambridgeinternational\.org|qualifications\.pearson\.com)\//, id);
  }
  assert.deepEqual(plain(page.REAL_PAPERS.englit.comps[0]), ["1", "Paper 1 (the set play and the novel)", 64, 105]);
  assert.deepEqual(plain(page.REAL_PAPERS.englit_edq.comps[0]), ["1", "Component 1 (the set play and poetry)", 80, 120]);
});

test("series: a sitting is offered from the 28th of its month, newest first, down to the first year", () => {
  const cases = [
    ["fre", "2026-06-27T23:00:00", ["Specimen", "School mock"]],
    ["fre", "2026-06-28T00:30:00", ["June 2026", "Specimen", "School mock"]],
    ["econ", "2021-04-01T10:00:00", ["March 2021", "November 2020", "June 2020", "March 2020", "Specimen", "School mock"]],
    ["maths_aqa", "2017-12-01T10:00:00", ["November 2017", "June 2017", "Specimen", "School mock"]],
    ["hist", "2019-02-01T10:00:00", ["June 2018", "Specimen", "School mock"]],
  ];
  for (const [id, now, want] of cases) {
    const { page } = realPage(now);
    assert.deepEqual(plain(page.rpSeries(id)), want, `${id} on ${now}`);
  }
});

test("durations in words", () => {
  const { page } = realPage();
  assert.deepEqual([45, 60, 90, 120, 135, 12].map(page.rpMins), ["45 min", "60 min", "1 h 30 min", "2 h", "2 h 15 min", "12 min"]);
});

test("logging a score: refusals, the exact-share grade, the mistakes book opened with the paper", () => {
  const { page } = realPage();
  const f = (v) => Object.assign(page.rpForm("maths"), v);
  f({ series: "", mark: "50" });
  assert.equal(page.rpLog("maths"), false);
  assert.equal(page.RP_MSG.maths.text, "Pick which series the paper is from.");
  for (const mark of ["", "abc", "-1", "101"]) {
    f({ series: "June 2026", mark });
    assert.equal(page.rpLog("maths"), false, mark);
    assert.equal(page.RP_MSG.maths.text, "Enter your total out of 100.");
  }
  assert.equal(page.state.realPapers, undefined, "nothing is stored on a refusal");
  // 69 of 100 is exactly the 7's 69%.
  f({ comp: "1H", series: "Specimen", mark: "69" });
  assert.equal(page.rpLog("maths"), true);
  const rec = page.state.realPapers[0];
  assert.deepEqual({ subj: rec.subj, comp: rec.comp, name: rec.name, series: rec.series, s: rec.s, t: rec.t, pct: rec.pct, g: rec.g, d: rec.d },
    { subj: "maths", comp: "1H", name: "Paper 1H", series: "Specimen", s: 69, t: 100, pct: 69, g: 7, d: "2026-12-15" });
  assert.equal(page.RP_MSG.maths.text, "Logged Specimen Paper 1H: 69/100 (69%), grade 7. Now log each question you dropped marks on in the mistakes book — it is open with this paper filled in.");
  assert.deepEqual(plain(page.PP_FORM.maths), { paper: "Specimen Paper 1H", q: "", marks: "1", topic: "", note: "", open: true, msg: "" });
  assert.deepEqual(plain(page.RP_FORM.maths), { comp: "1H", series: "", mark: "" });
  assert.equal(page.state.days["2026-12-15"], true);
  // The grade is decided on the exact share, not the rounded percentage.
  assert.equal(page.rpGrade("maths", 68.6, 100), 6);
  assert.equal(page.rpGrade("maths", 137, 199), 6, "68.84% rounds to 69% but falls short of it");
  assert.equal(page.rpPctText("maths", { s: 137, t: 199, pct: 69 }), "68.8%", "shown as the grade has it");
  assert.equal(page.rpPctText("maths", { s: 69, t: 100, pct: 69 }), "69%");
  // Full marks are a score like any other.
  f({ comp: "1H", series: "Specimen", mark: "100" });
  assert.equal(page.rpLog("maths"), true);
  assert.equal(page.state.realPapers.at(-1).g, 9);
  page.state.realPapers.pop();
  // A course without a mock paper logs without a grade.
  page.rpForm("fpm").series = "Specimen";
  page.rpForm("fpm").mark = "40";
  assert.equal(page.rpLog("fpm"), true);
  assert.equal(page.state.realPapers[1].g, null);
  assert.doesNotMatch(String(page.realPapersCard("fpm")), /Grade /);
});

test("a logged real paper becomes a grade in the readiness; the ninth score folds the oldest away", () => {
  const { page } = realPage();
  page.state.realPapers = [];
  for (let i = 0; i < 9; i++) {
    Object.assign(page.rpForm("maths"), { comp: i % 2 ? "2H" : "1H", series: "Specimen", mark: String(62 + i) });
    assert.ok(page.rpLog("maths"));
  }
  const r = page.subjectReadiness("maths");
  assert.equal(r.sat, 2, "each component counts once");
  assert.equal(r.grade, 7);
  const card = String(page.realPapersCard("maths"));
  assert.equal((card.match(/data-rpact="del"/g) || []).length, 8);
  assert.match(card, /\+1 older\./);
  assert.match(card, /Last: 70\/100 \(70%\)/);
  assert.match(card, /href="https:\/\/qualifications\.pearson\.com\/en\/qualifications\/edexcel-international-gcses\/international-gcse-mathematics-a-2016\.html">Pearson Edexcel past papers/);
  assert.doesNotMatch(card, /not set/);
  assert.equal(page.realPapersCard("nope"), "");
  page.state.realPapers[0].id = "first";
  assert.equal(page.rpDelete("first"), true);
  assert.equal(page.state.realPapers.length, 8);
  assert.ok(!page.state.realPapers.some((x) => x.id === "first"));
});
