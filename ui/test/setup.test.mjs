import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";

process.env.TZ = "Europe/London";
const page = loadScripts(["12-html.js", "14-dates.js", "20-state.js", "30-plan.js", "23-subjects.js", "24-theme.js", "60-setup.js"]);

test("the summers offered follow the school year, which turns in August", () => {
  const cases = [
    [new Date(2026, 9, 15), [2027, 2028, 2029]],
    [new Date(2027, 6, 31, 23, 59), [2027, 2028, 2029]],
    [new Date(2027, 7, 1), [2028, 2029, 2030]],
  ];
  for (const [now, years] of cases) {
    const offered = plain(page.setupYears(now));
    assert.deepEqual(offered.map((y) => y.year), years, String(now));
    assert.deepEqual(offered.map((y) => y.label), ["Year 11 now", "Year 10 now", "Year 9 now"]);
    assert.equal(page.schoolYear(now) + 2, years[1], "the default is Year 10's summer");
  }
});

test("weeks to the first paper are whole weeks to 11 May, never below 0", () => {
  assert.equal(page.weeksTo(new Date(2028, 4, 11), 2028), 0);
  assert.equal(page.weeksTo(new Date(2028, 4, 1), 2028), 1);
  assert.equal(page.weeksTo(new Date(2028, 3, 6), 2028), 5);
  assert.equal(page.weeksTo(new Date(2028, 6, 1), 2028), 0);
});

test("a course's code, colour attribute and base", () => {
  assert.equal(page.entryCode("Mathematics A (Edexcel 4MA1)"), "4MA1");
  assert.equal(page.entryCode("Physics (AQA 8463) (Higher)"), "8463");
  assert.equal(page.entryCode("Latin"), "");
  for (const [full, code] of [["Pearson Edexcel International GCSE Mathematics A (4MA1) Higher", "4MA1"], ["Pearson Edexcel GCSE French (1FR1) Higher", "1FR1"],
    ["Cambridge IGCSE (9-1) Economics (0987)", "0987"], ["Media Studies (WJEC Eduqas C680QS)", "C680QS"]]) assert.equal(page.entryCode(full), code, full);
  assert.equal(page.entryCode("Odd ( )"), "");
  const cases = [
    [{ id: "maths_aqa", color: "var(--maths)" }, "maths_aqa", "maths"],
    [{ id: "my_lat", color: "var(--rs)" }, "rs", "rs"],
    [{ id: "phys", color: "var(--nosuch)" }, "phys", "phys"],
    [{ id: "own", color: "#ff0000" }, null, null],
  ];
  for (const [entry, attr, base] of cases) {
    assert.equal(page.entryAttr(entry), attr, entry.id);
    assert.equal(page.entryBase(entry), base, entry.id);
  }
});

test("choosing: one board per subject, pressing again unchooses", () => {
  const catalog = [
    { id: "maths", name: "Mathematics" }, { id: "maths_aqa", name: "Mathematics" }, { id: "phys", name: "Physics" },
  ];
  let chosen = [];
  chosen = page.toggleChoice(chosen, catalog, "maths");
  chosen = page.toggleChoice(chosen, catalog, "phys");
  chosen = page.toggleChoice(chosen, catalog, "maths_aqa");
  assert.deepEqual(plain(chosen), ["phys", "maths_aqa"]);
  chosen = page.toggleChoice(chosen, catalog, "phys");
  assert.deepEqual(plain(chosen), ["maths_aqa"]);
  assert.deepEqual(plain(page.toggleChoice(chosen, catalog, "nosuch")), ["maths_aqa"]);
});

test("the summary's list of names", () => {
  assert.equal(page.namesList([]), "");
  assert.equal(page.namesList(["Maths"]), "Maths");
  assert.equal(page.namesList(["Maths", "Physics"]), "Maths and Physics");
  assert.equal(page.namesList(["Maths", "Physics", "Biology"]), "Maths, Physics and Biology");
  assert.equal(page.namesList(["Maths", "Physics", "Biology", "History"]), "Maths, Physics and 2 more");
});

test("the blend and the sky show the first three distinct bases side by side", () => {
  page.SETUP.catalog = [
    { id: "maths", name: "Mathematics", color: "var(--maths)" },
    { id: "combsci_aqa", name: "Combined Science", color: "var(--chem)" },
    { id: "chem", name: "Chemistry", color: "var(--chem)" },
    { id: "bio", name: "Biology", color: "var(--bio)" },
    { id: "phys", name: "Physics", color: "var(--phys)" },
  ];
  page.SETUP.chosen = ["combsci_aqa", "chem", "maths", "bio", "phys"];
  const bases = page.setupPicks().map(page.entryBase);
  assert.deepEqual(bases, ["chem", "chem", "maths", "bio", "phys"]);
  assert.equal(page.setupBlend(["chem", "maths"]),
    "linear-gradient(90deg, var(--chem) 0.00%, var(--chem) 50.00%, var(--maths) 50.00%, var(--maths) 100.00%)");
  assert.equal(page.setupBlend(["chem", "maths", "bio"]).split("33.33%").length, 3);
  assert.equal(page.setupBlend([]), "");
  assert.deepEqual(plain(page.setupSky([])), [0, 1, 2].map(() => ({ h: 265, f: 0.25, a: 1 })));
  assert.deepEqual(plain(page.setupSky(["maths"])), [{ h: 258, f: 1, a: 1 }, { h: 270, f: 1, a: 1 }, { h: 246, f: 1, a: 1 }]);
  const two = plain(page.setupSky(["chem", "maths"]));
  assert.deepEqual(two.map((l) => [l.h, l.a]), [[216, 1], [258, 1], [265, 0]]);
  assert.equal(two[0].f, 0.55 + 0.5);
});

test("a first plan that cannot hold every topic says how many do not fit and what that means", () => {
  page.SUBJECTS = { maths: { pace: "ahead", topics: [1, 2, 3] }, bio: { pace: "school", topics: [1, 2] }, chem: { pace: "ahead", topics: [1] } };
  page.SUBJ_IDS = ["maths", "bio", "chem"];
  page.UNSCHEDULED = ["maths:3", "chem:1"];
  assert.deepEqual(plain(page.setupMisfit()), { n: 2, total: 4 }, "school-paced subjects are never scheduled, so they do not count");
  page.SETUP.fit = page.setupMisfit();
  assert.equal(page.setupHolding(), true);
  const card = String(page.setupFitCard()).replace(/<[^>]+>/g, "").replace(/\s+/g, " ");
  assert.match(card, /2 of 4 topics do not fit before your exams/);
  assert.match(card, /those topics get no study sessions, so Today never brings them up and they stay uncovered unless you make room\./);
  assert.match(card, /give a subject more hours a week in Plan, or tick the topics you already know in Subjects/);
  page.SETUP.fit = { n: 1, total: 4 };
  assert.match(String(page.setupFitCard()), /that topic gets no study sessions, so Today never brings it up and it stays uncovered/);
  page.SETUP.fit = null;
  assert.equal(page.setupHolding(), false);
});
