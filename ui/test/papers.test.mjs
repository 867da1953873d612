// Mock papers and fix-it: the grade and the marks to the next one, the questions
// a paper's text gives, the attempt and the mistakes a sitting leaves, the kept
// sitting, the printed sheets, and the re-test ladder over every copy of a question.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";
import { practicePage } from "./support/practice-page.mjs";

const SCRIPTS = ["60-update.js", "68-sittings.js", "72-papers.js", "72-papers-fixit.js"];
const BOUNDS = [[9, 85], [8, 71], [7, 58], [6, 46], [5, 34], [4, 22]];
const P1 = readFileSync(new URL("../../curriculum/papers/maths/p1.md", import.meta.url), "utf8");

// The practice page with the paper scripts run on top, in the same context.
function load(opts = {}) {
  const listeners = {};
  const printed = [];
  const extra = {
    addEventListener: (name, fn) => (listeners[name] ??= []).push(fn),
    removeEventListener: (name, fn) => (listeners[name] = (listeners[name] || []).filter((f) => f !== fn)),
    print: () => printed.push(1),
    alert: (text) => printed.push(text),
    confirm: () => true,
  };
  const ctx = practicePage({ ...opts, extra });
  for (const name of SCRIPTS) vm.runInContext(readFileSync(new URL(`../src/scripts/${name}`, import.meta.url), "utf8"), ctx.page, { filename: name });
  ctx.page.PAPER_LIST = [{ id: "maths/p1", subject: "maths", title: "Maths mock paper 1", time: 75, marks: 53, questions: 13, intro: "Go", boundaries: BOUNDS }];
  return { ...ctx, listeners, printed };
}

const info = (boundaries = BOUNDS) => ({ id: "maths/p1", subject: "maths", title: "T", time: 60, boundaries });

test("a grade comes from the exact share; the marks to the next grade are whole", () => {
  const { page } = load();
  assert.equal(page.paperGrade(info(), 58), 7);
  assert.equal(page.paperGrade(info(), 21), 0);
  assert.equal(page.paperGrade(info(), 100), 9);
  assert.equal(page.paperGrade(info([]), 100), 0);
  // 30 of 52 is 57.7%: it rounds to 58 but has not reached a 58% boundary.
  assert.equal(page.paperGrade(info(), 30, 52), 6);
  assert.equal(page.paperGrade(info(), 29, 50), 7);
  assert.equal(page.gradeName(0), "U");
  assert.equal(page.gradeName(7), "7");
  // 38 of 86 is 44%, grade 5; grade 6 at 46% needs ceil(46 × 86 / 100) = 40 marks.
  assert.deepEqual({ ...page.paperNextGrade(info(), 38, 86) }, { grade: 6, min: 46, points: 2, marks: 2 });
  // 28% of 50 is exactly 14 marks (a floating product would make it 15).
  assert.equal(page.paperNextGrade(info([[5, 40], [4, 28]]), 10, 50).marks, 4);
  assert.equal(page.paperNextGrade(info(), 86, 100), null);
  // Just under a boundary that the rounded figure already shows.
  assert.deepEqual({ ...page.paperNextGrade(info(), 30, 52) }, { grade: 7, min: 58, points: 0, marks: 1 });
});

test("a paper's questions: bands, known topics only, and the question as shown", () => {
  const { page } = load();
  const text = "title: T\n\n::: q 8-9 1.2 9.9\n**3.** Work it out. (4)\n---\nScheme\n:::\n\n::: q\n(a) One (2)\n\n(b) Two (3)\n\n(5)\n---\nA\n:::\n";
  const p = page.buildPaper(info(), text);
  assert.equal(p.qs.length, 2);
  assert.deepEqual([...p.qs[0].topics], ["maths:1.2"]);
  assert.equal(p.qs[0].band, "8-9");
  assert.equal(p.qs[1].band, "4-5");
  assert.deepEqual([...p.qs[1].topics], []);
  assert.equal(p.total, 9);
  assert.equal(p.limit, 3600);
  assert.deepEqual([...page.paperQBody(p.qs[0])], ["Work it out."]);
  assert.deepEqual([...page.paperQBody(p.qs[1])], ["(a) One (2)", "", "(b) Two (3)", ""]);
  assert.equal(page.paperQLabel(p.qs[0], 2), "Mock paper Q3 (Grades 8–9): Work it out.");
  // The maths stays as its source, backslashes and all, for the mistakes log to typeset.
  const maths = page.buildPaper(info(), "::: q 8-9\n**2.** Write $\\dfrac{2 + \\sqrt{5}}{3 - \\sqrt{5}}$ in the form $a + b\\sqrt{5}$. (4)\n---\nS\n:::\n");
  assert.equal(page.paperQLabel(maths.qs[0], 1), "Mock paper Q2 (Grades 8–9): Write $\\dfrac{2 + \\sqrt{5}}{3 - \\sqrt{5}}$ in the form $a + b\\sqrt{5}$.");
  assert.equal(page.paperBandPos("8-9", []), 2);
  assert.equal(page.paperBandPos("1-3", ["7-9", "1-3"]), 1);
  const real = page.buildPaper(page.PAPER_LIST[0], P1);
  assert.equal(real.qs.length, 13);
  assert.equal(real.total, 53);
});

function sat(page, marks) {
  page.paper = page.buildPaper(page.PAPER_LIST[0], P1);
  page.startPaper();
  page.paperToMarking(page.paper, false);
  page.paper.qs.forEach((q, i) => (page.paper.marks[i] = marks(q, i)));
  page.finishPaper();
  return page.paper;
}

test("finishing a paper keeps the attempt and logs each dropped question under its topics", () => {
  const { page } = load();
  const p = sat(page, (q, i) => (i === 0 ? 1 : i === 6 ? 0 : q.max));
  assert.equal(p.score, 53 - 3 - 6);
  assert.equal(p.pct, 83);
  assert.equal(p.grade, 8);
  const a = page.state.papers["maths/p1"][0];
  assert.equal(a.s, 44);
  assert.equal(a.g, 8);
  assert.equal(a.b["4-5"], Math.round((100 * 13) / 16));
  const m = page.state.mistakes["maths:1.6"][0];
  assert.match(m.text, /^Mock paper Q1 \(Grades 4–5\): A coat costs £80\. In a sale its price is reduced by \$15\\%\$\. \(1\/4\)$/, "the maths kept as its source");
  assert.equal(m.ref.p, "maths/p1");
  assert.equal(m.ref.q, 0);
  // A question of two topics is logged under both, as one question.
  assert.equal(page.state.mistakes["maths:2.7a"][0].ref.q, 6);
  assert.equal(page.state.mistakes["maths:2.7b"][0].ref.q, 6);
  assert.equal(page.refKey(page.state.mistakes["maths:2.7a"][0].ref), page.refKey(page.state.mistakes["maths:2.7b"][0].ref));
  // 18 of 53 is 33.96%: grade 4, so the screen says 33.9%, never the rounded 34% of grade 5's pill.
  let left = 18;
  const low = sat(page, (q) => { const m = Math.min(q.max, left); left -= m; return m; });
  assert.deepEqual([low.score, low.grade, low.pct], [18, 4, 34]);
  const done = String(page.paperDoneHtml(low, page.SUBJECTS.maths));
  assert.match(done, /<p class="muted">33\.9% · /);
  assert.match(done, /Under 1 percentage point \(1 mark\) from grade 5\./);
  assert.match(done, /<span class="pppill next">Grade 5 · 34%<\/span>/);
  assert.match(String(page.papersCard("maths")), /Last: 18\/53 \(33\.9%\)/);
  assert.deepEqual([[44, 53], [45, 53], [18, 53], [30, 52], [0, 53], [53, 53]].map(([sc, t]) => page.paperPctText(info(), sc, t)), ["83%", "84.9%", "33.9%", "57.6%", "0%", "100%"]);
  for (let k = 0; k < 12; k++) sat(page, (q) => q.max);
  assert.equal(page.state.papers["maths/p1"].length, 12);
  assert.equal(page.state.papers["maths/p1"][11].g, 9);
});

test("a sitting in progress is kept on this device and offered back", () => {
  const { page, set } = load();
  page.PROFILE = { id: "p7" };
  page.paper = page.buildPaper(page.PAPER_LIST[0], P1);
  page.startPaper();
  page.paper.typed[2] = "x = 8";
  page.paper.flags[4] = true;
  page.savePaperDraft(page.paper);
  const kept = JSON.parse(page.localStorage.getItem("qv.papersit.p7.maths/p1"));
  assert.equal(kept.typed[2], "x = 8");
  assert.equal(page.state.paperDraft, undefined);
  set("2026-10-21T10:20:00");
  const again = page.buildPaper(page.PAPER_LIST[0], P1);
  again.draft = page.readPaperDraft("maths/p1");
  assert.ok(again.draft);
  assert.equal(page.readPaperDraft("maths/p2"), null);
  // Starting another paper keeps this one's sitting.
  page.paper = page.buildPaper({ ...page.PAPER_LIST[0], id: "maths/p2" }, P1);
  page.startPaper();
  assert.ok(page.readPaperDraft("maths/p1"));
  page.paper = again;
  page.resumePaper();
  assert.equal(page.paper.phase, "answer");
  assert.equal(page.paper.typed[2], "x = 8");
  assert.equal(page.paper.flags[4], true);
  assert.equal(Math.round(page.paperLeft(page.paper)), 75 * 60 - 20 * 60);
  // Finishing (or abandoning) drops it.
  page.paperToMarking(page.paper, false);
  page.paper.qs.forEach((q, i) => (page.paper.marks[i] = q.max));
  page.finishPaper();
  assert.equal(page.localStorage.getItem("qv.papersit.p7.maths/p1"), null);
});

test("the clock warns from ten minutes left, more strongly from five, and says when time is up", () => {
  const { page, set } = load();
  page.paper = page.buildPaper(page.PAPER_LIST[0], P1);
  page.startPaper();
  const at = (secs) => {
    set(new Date(page.paper.started + (page.paper.limit - secs) * 1000).toISOString());
    return String(page.paperClock(page.paper));
  };
  assert.doesNotMatch(at(601), /minutes? left|ppwarnbar/);
  assert.match(at(600), /ppwarnbar" aria-hidden.*10 minutes left/s);
  assert.match(at(299), /ppwarnbar strong.*5 minutes left/s);
  assert.match(at(60), /1 minute left/);
  assert.match(at(61), /2 minutes left/);
  assert.match(at(0), /Time up/);
  assert.match(at(4500), /75:00.*left of 75:00/s);
});

test("the question sheet carries no mark scheme, and the mode clears only after printing", () => {
  const { page, listeners, printed } = load();
  page.paper = page.buildPaper(page.PAPER_LIST[0], P1);
  const subject = page.SUBJECTS.maths;
  const q = String(page.paperSheetHtml(page.paper, subject, "q"));
  const s = String(page.paperSheetHtml(page.paper, subject, "s"));
  assert.doesNotMatch(q, /M1|A1|Mark scheme/);
  assert.match(q, /Answer in the space provided/);
  assert.match(q, /Total for this question: 4 marks/);
  assert.match(q, /pshlines" style="--n:3"/);
  assert.match(q, /grade boundaries 4: 22% · 5: 34%/);
  assert.match(s, /M1/);
  assert.doesNotMatch(s, /pshlines|Answer in the space provided|Total for this question/);
  assert.equal(String(page.paperSheetHtml(page.paper, subject, null)).includes("Amir"), false);
  page.doPrintPaper("q");
  assert.equal(printed.length, 1);
  // The dialog has returned but printing may still be laying out: the mode holds until afterprint.
  assert.equal(page.PAPER_PRINT, "q");
  listeners.afterprint.forEach((fn) => fn());
  assert.equal(page.PAPER_PRINT, null);
});

// A mistake with a past-paper reference, due `first` (its first re-test date).
function ppMistake(page, key, q, first, extra = {}) {
  page.state.mistakes[key] = page.state.mistakes[key] || [];
  page.state.mistakes[key].push({ t: "2026-10-01", text: "Q" + q, src: "pastpaper", fixed: false, first,
    ref: { pp: 1, subj: "maths", paper: "June 2024", q: String(q), note: "n", marks: 3 }, ...extra });
}

test("the fix-it ladder: due dates, a clean re-test up, part marks down one, a blank back to the start", () => {
  const { page } = load({ now: "2026-03-06T09:00:00" });
  assert.equal(page.fixDueOn({ t: "2026-03-01" }), "2026-03-02");
  assert.equal(page.fixDueOn({ t: "2026-03-01", tried: "2026-03-03", stage: 1 }), "2026-03-06");
  assert.equal(page.fixDueOn({ t: "2026-03-06", first: "2026-03-20" }), "2026-03-20");
  assert.equal(page.fixIn({ t: "2026-03-01", tried: "2026-03-03", stage: 1 }), 0);
  const cases = [
    [3, 3, 3, { stage: 4, fixed: true, held: 1, tries: undefined }],
    [3, 1, 3, { stage: 2, fixed: false, held: undefined, tries: 1 }],
    [3, 0, 3, { stage: 0, fixed: false, held: undefined, tries: 1 }],
    [0, 2, 3, { stage: 0, fixed: false, held: undefined, tries: 1 }],
    [1, 3, 3, { stage: 2, fixed: false, held: 1, tries: undefined }],
    // Held at 1, 3 and 8 days is three holds: it comes back at 21 before it is ticked off.
    [2, 3, 3, { stage: 3, fixed: false, held: 1, tries: undefined }],
  ];
  for (const [stage, got, max, want] of cases) {
    page.state.mistakes = {};
    ppMistake(page, "maths:1.1", 7, "2026-03-01", { stage });
    const retired = page.fixitApply("pp|maths|June 2024|7", got, max);
    const m = page.state.mistakes["maths:1.1"][0];
    assert.deepEqual({ stage: m.stage, fixed: m.fixed, held: m.held, tries: m.tries }, want, `stage ${stage}, ${got}/${max}`);
    assert.equal(m.tried, "2026-03-06");
    assert.equal(retired, want.fixed);
    if (want.fixed) assert.equal(m.fixedAt, "2026-03-06");
  }
});

test("fix-it goes by identity: one re-test for two copies, twelve at a time", async () => {
  const { page, printed } = load({ now: "2026-03-06T09:00:00" });
  page.state.mistakes = {};
  // One mock-paper question logged under two topics, and a copy already fixed by hand.
  for (const key of ["maths:2.7a", "maths:2.7b"]) {
    page.state.mistakes[key] = [{ t: "2026-03-01", text: "Mock Q7", src: "test", fixed: false, ref: { p: "maths/p1", q: 6 } }];
  }
  page.state.mistakes["maths:2.7b"].unshift({ t: "2026-02-01", text: "Old", src: "test", fixed: true, ref: { p: "maths/p1", q: 6 } });
  const list = page.fixables("maths");
  assert.equal(list.length, 1);
  assert.equal(list[0].id, "p|maths/p1|6");
  assert.equal(page.fixitApply(list[0].id, 6, 6), false);
  assert.equal(page.state.mistakes["maths:2.7a"][0].stage, 1);
  assert.equal(page.state.mistakes["maths:2.7b"][1].stage, 1);
  assert.equal(page.state.mistakes["maths:2.7b"][0].stage, undefined);
  assert.equal(page.fixDueList("maths").length, 0);
  assert.match(String(page.fixitButton("maths")), /disabled[^>]*>1 dropped question · next in 3 days</);

  page.state.mistakes = {};
  for (let q = 1; q <= 13; q++) ppMistake(page, "maths:1.1", q, q === 13 ? "2026-03-05" : "2026-03-0" + (q % 4 + 1));
  // Deleting a mistake ahead of another never moves a re-test onto the wrong one.
  page.state.mistakes["maths:1.1"].splice(0, 0, { t: "2026-03-01", text: "note", src: "manual", fixed: false });
  assert.match(String(page.fixitButton("maths")), /Re-test 13 dropped questions/);
  page.showView = () => {};
  await page.startFixit("maths");
  assert.equal(page.fixit.items.length, 12);
  assert.equal(page.fixit.items.some((it) => it.label === "June 2024 · Q13"), false);
  page.fixit.phase = "mark";
  page.fixit.items.forEach((it, i) => (page.fixit.marks[i] = it.max));
  const first = page.fixit.items[0].key;
  page.state.mistakes["maths:1.1"].splice(0, 1);
  page.finishFixit();
  assert.equal(page.fixit.fixed, 12);
  const byQ = Object.fromEntries(page.state.mistakes["maths:1.1"].map((m) => [m.ref.q, m.stage]));
  assert.equal(byQ["13"], undefined);
  assert.equal(byQ[first.split("|")[3]], 1);
  assert.equal(Object.values(byQ).filter((s) => s === 1).length, 12);

  page.state.mistakes = {};
  await page.startFixit("maths");
  assert.match(printed.at(-1), /^Nothing due for a re-test yet\. .*1, 3, 8 and 21 days/);
});

test("the lessons to reopen after a paper are only topics that have a lesson", () => {
  const { page } = load();
  const p = sat(page, () => 0);
  const topics = [...new Set(p.qs.flatMap((q) => q.topics))];
  assert.ok(topics.length >= 2);
  topics.forEach((id, k) => { page.findTopic(id).lesson = k === 0; });
  const done = String(page.paperDoneHtml(p, page.SUBJECTS[p.info.subject] || { name: "Maths" }));
  const listed = [...done.matchAll(/<ul class="pplessons">([\s\S]*?)<\/ul>/g)].map((m) => m[1]).join("");
  assert.equal((listed.match(/<li>/g) || []).length, 1);
  assert.match(listed, new RegExp(`data-lesson="${topics[0]}"`));
  assert.match(done, /reopen the lessons below, fix those/);
  topics.forEach((id) => { page.findTopic(id).lesson = false; });
  const none = String(page.paperDoneHtml(p, page.SUBJECTS[p.info.subject] || { name: "Maths" }));
  assert.doesNotMatch(none, /Lessons to reopen|reopen the lessons/);
  assert.match(none, /under its topic; fix those, then sit the paper again/);
});
