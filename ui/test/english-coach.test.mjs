// The essay coach: exam timing, the verdict held to its bounds on either route,
// the draft saved as it is typed and resumed with its clock, the late result that
// must not delete newer writing, the bank's smallest marks and the kept essays.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";
import { practicePage } from "./support/practice-page.mjs";

const SCRIPTS = ["60-update.js", "68-sittings.js", "68-sittings-daily.js", "72-papers.js", "82-english-coach.js"];
const ESSAY = "Macbeth's ambition is shown as a sickness. ".repeat(8).trim();

function load(commands = {}) {
  const ctx = practicePage({ commands, extra: { confirm: () => true } });
  for (const name of SCRIPTS) vm.runInContext(readFileSync(new URL(`../src/scripts/${name}`, import.meta.url), "utf8"), ctx.page, { filename: name });
  ctx.page.settings = { apiKey: "sk-test" };
  return ctx;
}

const Q = { src: "t|englit:3.1.1a|0", label: "3.1.1a Ambition · topic test", q: ["How is ambition shown? (12)"], a: ["AO1 points"], max: 12 };

test("exam timing and pace: a 12-mark question is 18 minutes and about 250 words", () => {
  const { page } = load();
  assert.equal(page.coachMinutes(12), 18);
  assert.equal(page.coachTarget(12), 250);
  const cases = [[0, "Plenty of time", "18 min left", ""], [18 * 60 * 0.7, "Start concluding soon", "6 min left", "warn"],
    [18 * 60 * 0.95, "Time to conclude", "1 min left", "bad"], [18 * 60 + 61, "Over time", "2 min over", "bad"]];
  for (const [secs, word, left, cls] of cases) {
    const p = page.coachPace(secs, 12);
    assert.deepEqual([p.word, p.left, p.cls], [word, left, cls], `at ${secs}s`);
  }
});

test("a verdict is clamped: marks 0..max, bands 1..4, unknown and repeated skills dropped, board order kept", () => {
  const { page } = load();
  const v = page.coachClamp("englit", {
    level: "Level 5 of 6", marks: 41, summary: "s", next_level: "n", improved: { original: "o", rewrite: "r", why: "w" },
    skills: [{ key: "AO3", band: 0, next_step: "ctx" }, { key: "AO1", band: 9 }, { key: "AO1", band: 2 }, { key: "AO9", band: 3 }, { key: "ao2", band: 3 }],
  }, 30);
  assert.equal(v.marks, 30);
  assert.deepEqual(JSON.parse(JSON.stringify(v.skills.map((s) => [s.key, s.band]))), [["AO1", 4], ["AO3", 1]]);
  assert.equal(page.coachClamp("englit", { marks: -3, skills: [] }, 30).marks, 0);
  assert.throws(() => page.coachClamp("englit", { level: "L1" }, 30), /without a mark/);
});

test("advice of two to five sentences is a list; six is one paragraph", () => {
  const { page } = load();
  assert.deepEqual([...page.coachSentences("Quote more. Use \"fair is foul\" better! Why? Link context.")],
    ["Quote more.", "Use \"fair is foul\" better!", "Why?", "Link context."]);
  assert.equal(page.coachSentences("e.g. this is one. And two.").length, 2);
  page.coach = { subj: "englit", phase: "result", q: Q, result: { level: "L", marks: 5, max: 12, summary: "", skills: [], next_level: "A a. B b. C c.", improved: null } };
  assert.match(String(page.coachResultHtml(page.coach)), /<ol><li>A a\.<\/li>/);
  page.coach.result.next_level = "A a. B b. C c. D d. E e. F f.";
  assert.doesNotMatch(String(page.coachResultHtml(page.coach)), /<ol>/);
});

test("the draft saves 800 ms after typing and reopening resumes it with its clock", async () => {
  const { page, set } = load({ get_lesson: () => "" });
  page.openCoach("englit");
  page.coachStart(page.coach, Q);
  assert.deepEqual(JSON.parse(JSON.stringify(page.state.coachDraft.englit)), { q: Q, text: "", secs: 0 });
  set("2026-10-21T10:05:00");
  page.coachTyped(page.coach, "First paragraph.");
  assert.equal(page.state.coachDraft.englit.text, "");
  assert.equal(page.coach.saved, false);
  await new Promise((r) => setTimeout(r, 850));
  assert.equal(page.state.coachDraft.englit.text, "First paragraph.");
  assert.equal(page.state.coachDraft.englit.secs, 300);
  page.leaveCoach();
  assert.equal(page.coach, null);
  set("2026-10-22T09:00:00");
  page.openCoach("englit");
  assert.equal(page.coach.phase, "write");
  assert.equal(page.coach.text, "First paragraph.");
  assert.equal(page.coachSecs(page.coach), 300);
  assert.equal(page.sittingOpen(), true);
});

test("a late result records the essay but deletes only a draft that still matches what was sent", async () => {
  let reply;
  const { page } = load({ coach_essay: () => new Promise((r) => { reply = r; }) });
  const verdict = { level: "Level 4 of 6", marks: 20, summary: "ok", next_level: "More.", improved: null,
    skills: [{ key: "AO1", band: 3, next_step: "Quote." }] };
  for (const changed of [false, true]) {
    page.state.essays = [];
    page.coach = { subj: "englit", phase: "write", q: Q, text: ESSAY, started: Date.now(), own: {}, bank: [] };
    page.coachSaveDraft(page.coach);
    const done = page.coachMark(page.coach);
    page.leaveCoach();
    if (changed) page.state.coachDraft.englit.text = ESSAY + " A newer line.";
    await new Promise((r) => setTimeout(r, 0));
    reply(verdict);
    await done;
    assert.equal(page.state.essays.length, 1);
    assert.equal(page.state.essays[0].text, undefined, "the text stays on this device");
    assert.equal(page.coachTexts().at(-1).text, ESSAY);
    assert.deepEqual(JSON.parse(JSON.stringify(page.state.essays[0].skills)), { AO1: { band: 3, next_step: "Quote." } });
    assert.equal(!!page.state.coachDraft.englit, changed, changed ? "newer writing kept" : "sent draft deleted");
  }
});

test("a failed marking returns to writing with its sentence; the 81st essay drops the oldest", async () => {
  const { page } = load({ coach_essay: () => { throw new Error("That's too short to coach — write the answer out in full first."); } });
  page.coach = { subj: "englit", phase: "write", q: Q, text: "Short.", started: Date.now(), own: {}, bank: [] };
  await page.coachMark(page.coach);
  assert.equal(page.coach.phase, "write");
  assert.match(page.coach.err, /too short/);
  page.state.essays = Array.from({ length: 80 }, (_, i) => ({ d: "2026-10-01", subj: "englit", src: "s" + i, marks: 1, max: 12, skills: {} }));
  page.coachRecord(page.coach, Q, "x".repeat(25000), 60, page.coachClamp("englit", { marks: 3, skills: [] }, 12));
  assert.equal(page.state.essays.length, 80);
  assert.equal(page.state.essays[0].src, "s1");
  assert.equal(page.coachTexts().at(-1).text.length, 20000);
});

test("essay texts live on this device: new ones and ones already in the progress move there, and the progress stays small", () => {
  const { page } = load();
  const rec = (i, extra = {}) => ({ d: "2026-10-" + String(1 + (i % 28)).padStart(2, "0"), subj: "englit", src: "s" + i, title: "Q" + i, marks: 10, max: 30, level: "Level 3 of 6", skills: {}, words: 3000, secs: 2700, ...extra });
  // Eighty essays at the longest a record keeps, as an older version stored them.
  page.state.essays = Array.from({ length: 80 }, (_, i) => rec(i, { text: String(i % 10).repeat(20000) }));
  // The same essay once with its text and once without (a copy synced after the move elsewhere) is one essay.
  page.state.essays.push(rec(0));
  page.persist();
  assert.equal(page.state.essays.length, 80);
  assert.ok(page.state.essays.every((e) => !("text" in e)));
  assert.deepEqual(JSON.parse(JSON.stringify(page.state.essays[5])), rec(5));
  assert.ok(JSON.stringify(page.state).length < 100000, "far under what the sync uploads");
  const texts = page.coachTexts();
  assert.equal(texts.length, 80);
  assert.deepEqual(JSON.parse(JSON.stringify(texts[7])), { d: rec(7).d, subj: "englit", src: "s7", title: "Q7", text: "7".repeat(20000) });
  assert.ok(page.localStorage.getItem("qv.essaytexts.me"));
  // Moving again adds nothing twice; storage that refuses the texts leaves them in the record.
  page.state.essays.push(rec(90, { text: "kept" }));
  const setItem = page.localStorage.setItem;
  page.localStorage.setItem = function (k, v) { if (k === "qv.essaytexts.me") throw new Error("full"); return setItem.call(this, k, v); };
  page.persist();
  assert.equal(page.state.essays.at(-1).text, "kept");
  page.localStorage.setItem = setItem;
  page.persist();
  assert.equal(page.state.essays.at(-1).text, undefined);
  assert.equal(page.coachTexts().map((t) => t.src).slice(-2).join(), "s79,s90");
});

test("an own question needs its text and 4 to 60 marks", () => {
  const { page } = load({ get_lesson: () => "" });
  page.openCoach("bus");
  for (const [q, max, err] of [["", "12", "Type the question first."], ["Discuss.", "3", "How many marks is it worth?"], ["Discuss.", "12.5", "How many marks is it worth?"]]) {
    page.coach.own = { q, max };
    page.coachAct("own", { closest: () => null, getAttribute: () => null });
    assert.equal(page.coach.err, err);
    assert.equal(page.coach.phase, "pick");
  }
  page.coach.own = { q: "Discuss.", max: "9" };
  page.coachAct("own", { closest: () => null, getAttribute: () => null });
  assert.equal(page.coach.phase, "write");
  assert.equal(page.coach.q.src, "own|" + page.hashStr("Discuss."));
});

test("the bank keeps questions of the subject's smallest marks; the profile finds the weakest skill", async () => {
  const lessonText = "## Test\n\n**Q1.** Explain. (6)\n\n**Q2.** Discuss. (5)\n";
  const { page } = load({ get_lesson: () => lessonText });
  const S = page.SUBJECTS.bus || page.SUBJECTS[Object.keys(page.SUBJECTS)[0]];
  page.coach = { subj: "bus", phase: "pick", bank: null };
  const before = page.poolQuestions(lessonText).map((q) => q.max);
  const bank = await page.coachGather(page.coach);
  const lessons = S.topics.filter((t) => t.lesson).length;
  assert.equal(bank.length, lessons * before.filter((m) => m >= 6).length);
  page.state.essays = [
    { subj: "bus", skills: { AO1: { band: 4 }, AO2: { band: 2, next_step: "old" } } },
    { subj: "bus", skills: { AO1: { band: 3 }, AO2: { band: 2, next_step: "Use the case." } } },
  ];
  const prof = page.coachProfile("bus");
  assert.equal(prof.weakest.key, "AO2");
  assert.equal(prof.weakest.next, "Use the case.");
  assert.equal(prof.skills[0].avg, 3.5);
  assert.match(String(page.coachCard("bus")), /3\.5 of 4 · 2 essays[\s\S]*Holding you back\. Use the case\./);
  // The average is over the last five essays that assessed the skill: the sixth back and other subjects' do not count.
  page.state.essays = [1, 4, 4, 1, 1, 1].map((band) => ({ subj: "bus", skills: { AO1: { band } } }))
    .concat([{ subj: "econ", skills: { AO1: { band: 4 } } }, { subj: "bus", skills: { AO2: { band: 3 } } }]);
  const five = page.coachProfile("bus").skills[0];
  assert.deepEqual([five.avg, five.n], [2.2, 5]);
});

test("a draft written on two devices keeps both texts when merged", async () => {
  const { loadScripts } = await import("./load.mjs");
  const { QVMERGE } = loadScripts(["scripts/40-sync-merge.js"]);
  const base = { coachDraft: { englit: { q: Q, text: "Intro.", secs: 60 } } };
  const a = { coachDraft: { englit: { q: Q, text: "Intro. Here on the laptop.", secs: 300 } } };
  const b = { coachDraft: { englit: { q: Q, text: "Intro. Here on the tablet.", secs: 200 } } };
  const out = QVMERGE.merge("state", base, a, b, "remote");
  assert.match(out.coachDraft.englit.text, /laptop[\s\S]*tablet|tablet[\s\S]*laptop/);
});
