// Flashcards: the scheduler and card states, pools, answer similarity, quiz
// options, sessions in their modes and the deck shared as text.
process.env.TZ = "Europe/London";
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";
import { defaultPlan, testClock } from "./support/plan-fixture.mjs";

const SCRIPTS = ["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "32-days.js", "34-cards.js",
  "45-lesson-format.js", "74-flashcards.js", "74-flashcards-study.js", "74-flashcards-view.js"];

// A page on the default plan with a clock the test moves, showing the Cards view.
function cardsPage(now = "2027-03-27T23:30:00", commands = {}) {
  const { clock, FakeDate, set } = testClock(now);
  const browser = fakeBrowser({ save_state: () => null, ...commands });
  const page = loadScripts(SCRIPTS, { ...browser.globals, Date: FakeDate, Math: Object.create(Math), subjAttr: () => "", tracker: { save: async () => null }, alert() {} });
  page.applyPlan(defaultPlan());
  page.view = "cards";
  return { page, set, clock };
}

const card = (f, b, extra = {}) => ({ f, b, ...extra });

test("the scheduler: intervals, ease, the cap and the floor", () => {
  const { page } = cardsPage();
  const cases = [
    // [interval, ease, grade] -> [interval, ease]
    [undefined, undefined, 3, 1, 2.5], [undefined, undefined, 4, 4, 2.65], [undefined, undefined, 2, 1, 2.35], [undefined, undefined, 1, 0, 2.3],
    [10, 2.5, 2, 12, 2.35], [10, 2.5, 3, 25, 2.5], [10, 2.5, 4, 34, 2.65],
    [300, 2.5, 3, 365, 2.5], [364, 1.3, 4, 365, 1.45],
    // Halves go up: 30 × 2.05 = 61.5, and 100 × 1.55 × 1.3 = 201.5.
    [30, 2.05, 3, 62, 2.05], [100, 1.4, 4, 202, 1.55], [5, 2.5, 2, 6, 2.35], [1, 1.3, 3, 2, 1.3],
    [2, 1.35, 1, 0, 1.3], [2, 1.3, 2, 3, 1.3],
  ];
  for (const [iv, ez, g, wantIv, wantEz] of cases) {
    assert.deepEqual(plain(page.fcNext({ f: "x", b: "y", iv, ez }, g)), { iv: wantIv, ez: wantEz }, `${iv} ${ez} grade ${g}`);
  }
  const c = card("x", "y");
  for (let k = 0; k < 12; k++) Object.assign(c, page.fcNext(c, 1));
  assert.equal(c.ez, 1.3);
  // Every rounding, checked in whole numbers against the rule as written.
  for (let i = 1; i <= 200; i++) {
    for (let e = 130; e <= 300; e += 5) {
      const good = page.fcNext({ iv: i, ez: e / 100 }, 3).iv;
      assert.equal(good, Math.min(365, Math.max(i + 1, Math.floor((2 * i * e + 100) / 200))), `good ${i} ${e}`);
      const easy = page.fcNext({ iv: i, ez: e / 100 }, 4).iv;
      assert.equal(easy, Math.min(365, Math.max(i + 2, Math.floor((2 * i * (e + 15) * 13 + 1000) / 2000))), `easy ${i} ${e}`);
    }
  }
});

test("due dates are calendar days across both clock changes", () => {
  const { page, set } = cardsPage();
  const rows = [
    ["2027-03-27T23:30:00", {}, 3, "2027-03-28"],
    ["2027-03-27T23:30:00", {}, 4, "2027-03-31"],
    ["2027-03-28T00:30:00", { due: "2027-03-28", iv: 1, ez: 2.5 }, 3, "2027-03-31"],
    ["2027-10-30T23:30:00", {}, 3, "2027-10-31"],
    ["2027-10-31T23:30:00", { due: "2027-10-31", iv: 10, ez: 2.5 }, 3, "2027-11-25"],
    ["2027-10-30T23:30:00", {}, 1, "2027-10-30"],
  ];
  for (const [now, fields, grade, due] of rows) {
    set(now);
    page.state.cardDay = { date: "2000-01-01", n: 5 };
    const c = card("a", "b", fields);
    page.fcApply(c, grade);
    assert.equal(c.due, due, `${now} grade ${grade}`);
    assert.equal(c.reps, 1);
    assert.equal(c.lapses, grade === 1 ? 1 : undefined);
    assert.deepEqual(plain(page.state.cardDay), fields.due ? { date: "2000-01-01", n: 5 } : { date: now.slice(0, 10), n: 1 });
  }
  set("2027-03-28T12:00:00");
  assert.equal(page.fcDueLabel({ due: "2027-03-28" }), "due now");
  assert.equal(page.fcDueLabel({ due: "2027-03-29" }), "due tomorrow");
  assert.equal(page.fcDueLabel({ due: "2027-04-05" }), "due in 8 days");
  assert.deepEqual([0, 1, 12, 40, 200, 365].map(page.fcIvLabel), ["this session", "1 day", "12 days", "1 months", "7 months", "1 year"]);
});

test("states, counts and the new-card allowance across midnight", () => {
  const { page, set } = cardsPage("2027-01-10T22:00:00");
  const strengths = [
    [card("n", "b"), "new"],
    [card("a", "b", { due: "2027-01-01", seen: 3, wrong: 1, iv: 5 }), "learning"],
    [card("a", "b", { due: "2027-01-01", seen: 2, wrong: 1, iv: 30 }), "weak"],
    [card("a", "b", { due: "2027-01-01", seen: 9, lapses: 1, iv: 3 }), "learning"],
    [card("a", "b", { due: "2027-01-01", seen: 9, lapses: 1, iv: 2 }), "weak"],
    [card("a", "b", { due: "2027-02-01", seen: 9, iv: 21 }), "strong"],
  ];
  for (const [c, want] of strengths) assert.equal(page.fcStrength(c), want, JSON.stringify(c));
  page.state.cards = { "maths:1.1": strengths.map((s) => s[0]) };
  assert.deepEqual(plain(page.fcCounts(page.fcAll())), { total: 6, due: 4, nw: 1, weak: 2, strong: 1, learning: 2, mastered: 17 });
  page.state.cards = { "maths:1.1": Array.from({ length: 25 }, (_, i) => card("f" + i, "b" + i)) };
  assert.equal(page.fcDueCount(), 20);
  for (const c of page.state.cards["maths:1.1"].slice(0, 20)) page.fcApply(c, 3);
  assert.equal(page.fcNewLeft(), 0);
  assert.equal(page.fcPool({ kind: "all", arg: "" }, "due").length, 0);
  assert.equal(page.fcDueCount(), 0);
  set("2027-01-11T00:01:00");
  assert.equal(page.fcNewLeft(), 20);
  // The 20 rated yesterday are due today, and the 5 left new come too.
  assert.equal(page.fcPool({ kind: "all", arg: "" }, "due").length, 25);
  assert.equal(page.fcDueCount(), 25);
});

test("pools: due weak first, then due, then the day's new cards in order", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  const due = [0, 1, 2, 3, 4].map((i) => card("d" + i, "b", { due: "2027-01-0" + (i + 1), iv: 5, seen: 4, wrong: i < 2 ? 2 : 0 }));
  const fresh = Array.from({ length: 30 }, (_, i) => card("n" + i, "b"));
  page.state.cards = { "maths:1.1": due.slice(0, 3).concat(fresh.slice(0, 10)), "bio:1.1": due.slice(3).concat(fresh.slice(10)), "bio:1.2": [card("later", "b", { due: "2027-02-01", iv: 30 })] };
  const pool = page.fcPool({ kind: "all", arg: "" }, "due").map((e) => e.c.f);
  assert.equal(pool.length, 25);
  assert.deepEqual(plain(pool.slice(0, 2)).sort(), ["d0", "d1"]);
  assert.deepEqual(plain(pool.slice(2, 5)).sort(), ["d2", "d3", "d4"]);
  assert.deepEqual(plain(pool.slice(5)), fresh.slice(0, 20).map((c) => c.f));
  assert.deepEqual(plain(page.fcPool({ kind: "subj", arg: "bio" }, "due").map((e) => e.c.f).slice(0, 2)).sort(), ["d3", "d4"]);
  assert.equal(page.fcPool({ kind: "topic", arg: "bio:1.2" }, "due").length, 0);
  assert.equal(page.fcPool({ kind: "topics", arg: "maths:1.1,bio:1.2" }, "weak").length, 2);
  const all = page.fcPool({ kind: "all", arg: "" }, "all").map((e) => e.c.f);
  assert.equal(all.length, 36);
  assert.deepEqual(plain(all.slice(0, 2)).sort(), ["d0", "d1"]);
  page.state.cards["bio:1.2"][0].st = true;
  assert.deepEqual(plain(page.fcPool({ kind: "all", arg: "" }, "star").map((e) => e.c.f)), ["later"]);
});

test("answer similarity", () => {
  const { page } = cardsPage();
  const long = "Osmosis is the movement of water molecules across a partially permeable membrane";
  const rows = [
    ["Élan Vital", "elan vital", 1], ["", "anything", 0], ["anything", "", 0],
    ["x²", "x³", 0.5], ["Ω", "Ω", 1], ["+", "−", 0], ["∞", "∞", 1], ["Straße", "strasse", 1 - 2 / 7],
    ["photosynthesis", "photosynthesis!", 1], ["kitten", "sitting", 1 - 3 / 7],
    // "moving" does not begin "movem"; "membranes" begins "membr".
    ["water molecules moving across partially permeable membranes", long, 6 / 8],
    ["water moves", long, 1 / 8],
    ["movements of water", long, 2 / 8],
  ];
  for (const [attempt, model, want] of rows) assert.ok(Math.abs(page.fcSim(attempt, model) - want) < 1e-9, `${attempt} → ${page.fcSim(attempt, model)}`);
  assert.equal(page.fcSim("the of and", "the of and to in on at is are be it its for"), 0);
  assert.equal(page.fcSim("cells", "Plants are made from many different kinds of cell"), 0);
  assert.equal(page.fcSim("plants cellular", "Plants are made from many different kinds of cell"), 1 / 6);
  assert.deepEqual([1, 0.85, 0.84, 0.8, 0.6, 0.59, 0.35, 0.34, 0].map(page.fcGradeOf), [4, 4, 3, 3, 3, 2, 2, 1, 1]);
});

test("quiz options come from the scope's subject, then from every card", () => {
  const { page } = cardsPage();
  page.state.cards = {
    "maths:1.1": [card("a", "One"), card("b", "two"), card("c", "TWO!"), card("d", "three")],
    "bio:1.1": [card("e", "cell"), card("f", "tissue"), card("g", "organ")],
  };
  const a = page.state.cards["maths:1.1"][0];
  for (let k = 0; k < 20; k++) {
    const opts = plain(page.fcQuizOpts(a, "maths"));
    assert.equal(opts.length, 4);
    assert.ok(opts.includes("One"));
    assert.equal(opts.filter((o) => /two/i.test(o)).length, 1);
    assert.equal(opts.filter((o) => ["cell", "tissue", "organ"].includes(o)).length, 1);
  }
  page.state.cards = { "maths:1.1": [card("a", "One"), card("b", "two"), card("c", "three")] };
  assert.equal(page.fcQuizOpts(page.state.cards["maths:1.1"][0], "maths").length, 3);
  page.state.cards = { "maths:1.1": [card("a", "One"), card("b", "constructor"), card("c", "__proto__"), card("d", "toString")] };
  assert.equal(page.fcQuizOpts(page.state.cards["maths:1.1"][0], "maths").length, 4, "backs an object already has as names are options");
});

test("a flash session requeues Again; a quiz does not; answers count in the statistics", () => {
  const { page, set } = cardsPage("2027-01-10T10:00:00");
  page.state.cards = { "maths:1.1": [card("a", "A"), card("b", "B")], "maths:1.2": [card("c", "C"), card("d", "D")] };
  page.Math.random = () => 0.999;
  assert.equal(page.fcStart("subj", "maths", "due", "flash", "all"), true);
  const s = page.FC.study;
  assert.equal(s.queue.length, 4);
  const first = s.queue[0].c;
  page.fcReveal();
  set("2027-01-10T10:00:09");
  page.fcRate(1);
  assert.equal(s.queue.length, 5);
  assert.equal(s.queue[4].c, first);
  assert.equal(first.lapses, 1);
  assert.deepEqual(plain(first.last), { d: "2027-01-10", g: 1, note: "" });
  for (const g of [3, 4, 2, 3]) {
    page.fcReveal();
    page.fcRate(g);
  }
  assert.equal(page.FC.mode, "done");
  assert.equal(first.reps, 2);
  assert.deepEqual([s.right, s.wrong], [4, 1]);
  const stats = plain(page.state.fcStats);
  // Confidence: Again 0, Good 66.7, Easy 100, Hard 33.3, Good 66.7.
  assert.equal(Math.round(stats.confSum * 10), 2667);
  assert.deepEqual({ ...stats, days: undefined, confSum: undefined }, { xp: 43, correct: 4, seen: 5, confN: 5, secs: 9, days: undefined, confSum: undefined });
  assert.deepEqual(stats.days, { "2027-01-10": 5 });
  assert.deepEqual(plain(page.state.fcSessions.at(-1)), { at: "2027-01-10", label: "Maths", mode: "flash", n: 5, pct: 80, kind: "subj", arg: "maths" });
  assert.equal(page.state.days["2027-01-10"], true);

  const before = JSON.stringify(page.state.cards);
  page.fcStart("subj", "maths", "all", "quiz", "20");
  const q = page.FC.study;
  page.fcRenderStudy();
  const right = q.opts[0].indexOf(q.queue[0].c.b);
  page.fcPickQuiz(right === 0 ? 1 : 0);
  page.fcPickQuiz(right);
  assert.deepEqual([q.right, q.wrong], [0, 1]);
  page.fcNextCard();
  assert.equal(q.queue.length, 4);
  const sched = (c) => JSON.stringify({ due: c.due, iv: c.iv, ez: c.ez, reps: c.reps });
  assert.deepEqual(JSON.parse(JSON.stringify(page.state.cards))["maths:1.1"].map(sched), JSON.parse(before)["maths:1.1"].map(sched));
});

test("the session's keys", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  page.state.cards = { "maths:1.1": [card("a", "A"), card("b", "B"), card("c", "C"), card("d", "D")] };
  const key = (k) => page.fcKey({ key: k, preventDefault() {} });
  page.fcStart("all", "", "due", "flash", "all");
  // A number the card cannot use yet is held, so the view keys never leave the session mid-card.
  assert.equal(key("3"), true);
  assert.equal(page.FC.study.flip, false);
  assert.equal(key("x"), false);
  assert.equal(key(" "), true);
  assert.equal(page.FC.study.flip, true);
  assert.equal(key("4"), true);
  assert.equal(page.FC.study.at, 1);
  page.fcStart("all", "", "all", "quiz", "10");
  page.fcRenderStudy();
  assert.equal(key("Enter"), false);
  assert.equal(key("4"), true);
  assert.notEqual(page.FC.study.pick, null);
  const picked = page.FC.study.pick;
  assert.equal(key("1"), true, "1 after answering stays in the quiz");
  assert.deepEqual([page.FC.study.pick, page.FC.study.at, page.view], [picked, 0, "cards"]);
  assert.equal(key("Enter"), true);
  assert.equal(page.FC.study.at, 1);
  page.fcStart("all", "", "all", "mock", "10");
  assert.equal(key(" "), false);
  assert.equal(key("2"), true);
});

test("a mock is timed, marked by wording, and finishes by itself", () => {
  const { page, set } = cardsPage("2027-01-10T10:00:00");
  page.state.cards = { "maths:1.1": Array.from({ length: 12 }, (_, i) => card("f" + i, "answer number " + i)) };
  page.fcStart("subj", "maths", "all", "mock", "10");
  const s = page.FC.study;
  assert.equal(s.limit, 450);
  assert.equal(page.fcClockText(s).text, "07:30");
  s.typed = s.queue[0].c.b;
  page.fcMockNext();
  s.typed = "nonsense";
  page.fcMockNext();
  set("2027-01-10T10:07:00");
  assert.equal(page.fcClockText(s).low, true);
  page.view = "today";
  set("2027-01-10T10:08:00");
  page.fcTick();
  assert.equal(page.FC.mode, "study");
  page.view = "cards";
  page.fcTick();
  assert.equal(page.FC.mode, "mockres");
  assert.deepEqual(plain(s.marks), [true, false, false, false, false, false, false, false, false, false]);
  page.FC_ACTS.mark({ getAttribute: () => "1" });
  page.fcSaveMock();
  assert.equal(page.FC.mode, "done");
  assert.deepEqual(plain(page.state.fcSessions.at(-1)), { at: "2027-01-10", label: "Maths", mode: "mock", n: 10, pct: 20, kind: "subj", arg: "maths" });
  assert.equal(page.state.fcStats.secs, 200);
  assert.equal(page.state.fcStats.confSum, 160);
  assert.equal(page.state.cards["maths:1.1"].filter((c) => c.due).length, 0);
});

test("a card deleted while the session waits is never mistaken for another", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  page.state.cards = { "maths:1.1": [card("a", "A"), card("b", "B"), card("c", "C")] };
  page.Math.random = () => 0.999;
  page.fcStart("topic", "maths:1.1", "due", "flash", "all");
  page.view = "today";
  const list = page.state.cards["maths:1.1"];
  const gone = page.FC.study.queue[0].c;
  list.splice(list.indexOf(gone), 1);
  page.view = "cards";
  assert.equal(page.fcCur().face.prompt, "(deleted card)");
  page.fcReveal();
  page.fcRate(4);
  assert.deepEqual(list.map((c) => c.due), [undefined, undefined]);
  assert.equal(page.state.fcStats.seen, 1);
  // The sync may swap the topic's cards for copies: the session follows the front.
  const next = page.FC.study.queue[1].c;
  page.state.cards["maths:1.1"] = list.map((c) => ({ ...c }));
  page.fcReveal();
  page.fcRate(3);
  const copy = page.state.cards["maths:1.1"].find((c) => c.f === next.f);
  assert.equal(copy.due, "2027-01-11");
  assert.equal(next.due, undefined);
  // A quiz card deleted before it shows offers the other backs, none of them right, and is answered and counted.
  const key = (k) => page.fcKey({ key: k, preventDefault() {} });
  for (const others of [["B", "C"], []]) {
    page.state.cards = { "maths:1.1": [card("a", "A"), ...others.map((b) => card(b.toLowerCase(), b))] };
    page.state.fcStats = {};
    page.fcStart("topic", "maths:1.1", "all", "quiz", "all");
    const q = page.FC.study;
    const at = q.queue.findIndex((e) => e.c.f === "a");
    q.at = at;
    q.opts = {};
    page.state.cards["maths:1.1"].splice(0, 1);
    const drawn = String(page.fcRenderStudy());
    assert.match(drawn, /\(deleted card\)/);
    assert.deepEqual(plain(q.opts[at]).sort(), others);
    assert.equal(/data-fc="pick"/.test(drawn), true, "something to answer it with");
    assert.equal(key(others.length ? "1" : "Enter"), true);
    assert.deepEqual([q.right, q.wrong, page.state.fcStats.seen], [0, 1, 1]);
    assert.match(String(page.fcRenderStudy()), /data-fc="next"/);
    assert.equal(key("Enter"), true);
    assert.equal(q.at, at + 1);
  }
});

test("the deck as text, and reading it back", () => {
  const { page } = cardsPage();
  const cards = [card("x - y", "a minus"), card("War — what is it good for", "absolutely — nothing"), card("Ratio:  parts", "a\tb  c"), card("=", "equals"),
    card("ends –", "a dash"), card("a - – b", "two")];
  const text = page.fcShareText("Maths · 1.1 Integers", cards);
  assert.equal(text.split("\n")[0], "Orvane flashcards: Maths · 1.1 Integers");
  assert.match(text, /\n\(6 cards\. To add them to Orvane: share this message to the Orvane app, or paste it into Flashcards → Import\.\)$/);
  assert.deepEqual(plain(page.fcParse(text)), [
    card("x - y", "a minus"), card("War — what is it good for", "absolutely — nothing"), card("Ratio: parts", "a b c"), card("=", "equals"),
    card("ends –", "a dash"), card("a - – b", "two"),
  ]);
  assert.match(page.fcShareText("Bio", [card("a", "b")]), /\(1 card\./);
  const rows = [
    ["3. cell - the unit of life", [card("cell", "the unit of life")]],
    ["• Osmosis: water — across a membrane", [card("Osmosis: water", "across a membrane")]],
    ["Mitochondria: where respiration happens - mostly", [card("Mitochondria: where respiration happens", "mostly")]],
    ["well-known", []],
    ["Mean\tthe average", [card("Mean", "the average")]],
    ["Speed=distance/time", [card("Speed", "distance/time")]],
    ["Cell: one\ncell: two\nCELL: three", [card("Cell", "one")]],
    ["front: ", []],
    ["(12 cards. To add them", []],
    ["orvane FLASHCARDS: x — y", []],
    [`${"f".repeat(250)} — ${"b".repeat(700)}`, [card("f".repeat(200), "b".repeat(600))]],
    // The cap falls inside an emoji: the whole emoji is kept, never half of it.
    [`${"f".repeat(199)}😀x — ${"b".repeat(599)}😀😀`, [card("f".repeat(199) + "😀", "b".repeat(599) + "😀")]],
    // The first spaced dash of any kind splits, and only plain spaces make it spaced.
    ["Term - a definition — with an aside", [card("Term", "a definition — with an aside")]],
    ["Term – a definition - more", [card("Term", "a definition - more")]],
    ["Term\u00a0—\u00a0definition", []],
    ["Area\u00a0- of a circle: pi r squared", [card("Area - of a circle", "pi r squared")]],
    // Fronts an empty object already has as names are fronts like any other.
    ["constructor — builds it\n__proto__ — the link\nToString — text\nhasOwnProperty: own", [card("constructor", "builds it"), card("__proto__", "the link"), card("ToString", "text"), card("hasOwnProperty", "own")]],
  ];
  for (const [input, want] of rows) assert.deepEqual(plain(page.fcParse(input)), want, input);
  const many = Array.from({ length: 1005 }, (_, i) => `front ${i} — back`).join("\n");
  const info = page.fcParseInfo(many);
  assert.equal(info.cards.length, 1000);
  assert.equal(info.cut, true);
  assert.equal(page.fcParseInfo("a".repeat(300 * 1024) + " — b").cut, true);
  assert.equal(page.fcParseInfo("a — b").cut, false);
});

test("guessing the topic of a shared deck", () => {
  const { page } = cardsPage();
  const rows = [
    ["Orvane flashcards: Maths · 1.2 Fractions", "maths:1.2"],
    ["hello\norvane flashcards: Biology · Nothing like it", page.SUBJECTS.bio.topics[0].id],
    ["Orvane flashcards: integers", "maths:1.1"],
    ["Orvane flashcards: Knitting", ""],
    ["front — back", ""],
  ];
  const t = page.SUBJECTS.maths.topics[1];
  assert.equal(t[0] + " " + t[1], "1.2 Fractions");
  for (const [text, want] of rows) assert.equal(page.fcGuessTopic(text), want, text);
});

test("importing a shared deck: the guessed topic, fronts already there in any case, and names objects have", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  page.render = () => {};
  const [t1, t2] = page.SUBJECTS.maths.topics;
  // The screen starts on the topic the header names, else the open topic deck, and follows the header until one is picked.
  page.FC.mode = "deck";
  page.FC.deck = { kind: "topic", arg: t1.id };
  page.FC_ACTS.import();
  assert.equal(page.FC.importing.topic, t1.id);
  page.qvReceiveText("Orvane flashcards: Maths · 1.2 Fractions\n\nhalf — one of two equal parts");
  assert.equal(page.FC.importing.topic, t2.id);
  assert.match(String(page.fcRenderImport()), new RegExp(`<option value="${t2.id}" selected>`));
  const rows = [
    // [cards already in the topic, text imported, message, fronts after]
    [[], "constructor — builds it\n__proto__ — the link\nvalueOf — a number", "3 cards imported", ["constructor", "__proto__", "valueOf"]],
    [[card("constructor", "x")], "Constructor — builds it", "You already had all of those cards.", ["constructor"]],
    [[card("Cell", "x")], "CELL — the unit\ntoString — text", "1 cards imported (1 you already had)", ["Cell", "toString"]],
  ];
  for (const [have, text, msg, fronts] of rows) {
    page.state.cards = have.length ? { [t2.id]: have.map((c) => ({ ...c })) } : {};
    page.FC.importing = page.fcImportState(text, "");
    page.FC.importing.topic = t2.id;
    page.fcImportGo();
    assert.equal(page.FC.msg, msg, text);
    assert.deepEqual(plain(page.state.cards[t2.id].map((c) => c.f)), fronts, text);
  }
  // Key terms: a lesson's terms are cards unless the topic has the front already.
  page.state.cards = { [t1.id]: [card("Prototype", "x")] };
  const terms = [{ t: "constructor", d: "a" }, { t: "prototype", d: "b" }, { t: "hasOwnProperty", d: "c" }];
  assert.deepEqual(plain(page.uncardedTerms(t1.id, terms)).map((x) => x.t), ["constructor", "hasOwnProperty"]);
});

test("key terms of a subject's lessons become cards: 80 characters of the term, 300 of its meaning, fronts already there skipped", async () => {
  const lesson = ["::: terms", `- **${"T".repeat(90)}**: ${"d".repeat(320)}`, "- **constructor**: makes it", "- **Mean**: the average", ":::"].join("\n");
  const { page } = cardsPage("2027-01-10T10:00:00", { get_lesson: () => lesson });
  page.render = () => {};
  page.SUBJECTS.maths.topics.forEach((x, i) => { x.lesson = i === 0; });
  const t = page.SUBJECTS.maths.topics[0];
  page.state.cards = { [t.id]: [card("MEAN", "old")] };
  await page.fcImportTerms("maths");
  assert.deepEqual(plain(page.state.cards[t.id]), [card("MEAN", "old"), card("T".repeat(80), "d".repeat(300)), card("constructor", "makes it")]);
});

test("streaks, levels and pace", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  page.state.fcStats = { xp: 250, correct: 0, seen: 20, confSum: 0, confN: 0, secs: 400, days: { "2027-01-09": 3, "2027-01-08": 1, "2027-01-01": 2, "2027-01-02": 2, "2027-01-03": 2, "2027-01-04": 1, "2027-01-06": 0 } };
  assert.deepEqual(plain(page.fcStreaks()), { current: 2, best: 4 });
  assert.deepEqual(plain(page.fcLevel()), { level: 3, xp: 50 });
  assert.equal(page.fcPace(), 20);
  assert.equal(page.fcMins(10, 2), 7);
  page.state.fcStats.seen = 9;
  assert.equal(page.fcPace(), 15);
  page.state.fcStats.days = {};
  assert.deepEqual(plain(page.fcStreaks()), { current: 0, best: 0 });
});

test("the exam countdown says it properly", () => {
  const { page } = cardsPage("2027-05-01T10:00:00");
  page.state.examDates = { maths: "2027-05-11" };
  const n = (total, strong) => ({ total, strong });
  assert.equal(page.fcExamLine("maths", n(35, 5)), "10 days to go: master 3 cards a day to have all 35 strong in time.");
  assert.equal(page.fcExamLine("maths", n(6, 5)), "10 days to go: master 1 card a day to have all 6 strong in time.");
  assert.equal(page.fcExamLine("maths", n(29, 5)), "10 days to go: master 3 cards a day to have all 29 strong in time.", "24 in 10 days is 2.4 a day: 3");
  assert.equal(page.fcExamLine("maths", n(5, 5)), "All 5 cards are strong already: keep them that way with what falls due.");
  page.state.examDates = { maths: "2027-05-02" };
  assert.equal(page.fcExamLine("maths", n(9, 0)), "1 day to go: master 9 cards a day to have all 9 strong in time.");
  page.state.examDates = { maths: "2027-04-30" };
  assert.equal(page.fcExamLine("maths", n(9, 0)), "The exam date has passed.");
  assert.equal(page.fcExamLine("bio", n(9, 0)), "");
});

test("drawn text is escaped", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  const evil = '<img src=x onerror="alert(1)">';
  page.state.cards = { "maths:1.1": [card(evil, evil)], "x<y:1": [card("a", "b")] };
  page.FC.importing = { text: evil + " — " + evil, topic: "" };
  const drawn = [String(page.cardBlock(page.findTopic("maths:1.1"))), String(page.fcRenderImport())];
  page.FC.importing = null;
  drawn.push(String(page.fcRenderDecks()));
  page.FC.deck = { kind: "subj", arg: "maths" };
  page.FC.tab = "cards";
  drawn.push(String(page.fcRenderDeck()));
  page.FC.q = evil;
  drawn.push(String(page.fcRenderSearch()));
  page.fcStart("subj", "maths", "all", "flash", "all");
  drawn.push(String(page.fcRenderStudy()));
  for (const out of drawn) {
    assert.ok(!out.includes("<img"), out.slice(0, 200));
    assert.ok(!out.includes("<y"));
  }
});

test("decks: plan order, topics out of the plan last, a subject out of the plan kept", () => {
  const { page } = cardsPage("2027-01-10T10:00:00");
  const [t1, t2] = page.SUBJECTS.maths.topics;
  page.state.cards = {
    "music:1": [card("a", "b")],
    "maths:gone": [card("c", "d", { due: "2027-03-01", iv: 30, seen: 2 })],
    [t2.id]: [card("e", "f")],
    "bio:1a": [card("g", "h")],
    [t1.id]: [card("i", "j")],
  };
  const tally = page.fcTally();
  assert.deepEqual(plain(page.fcDeckIds(tally)), ["maths", "bio", "music"]);
  assert.deepEqual(plain(page.fcSubdecks("maths")), [t1.id, t2.id, "maths:gone"]);
  assert.equal(page.fcRange(page.fcSubdecks("maths")), "1.1–gone");
  assert.deepEqual(plain(tally.subj.maths), { total: 3, due: 0, nw: 2, weak: 0, strong: 1, learning: 0, mastered: 33 });
  assert.deepEqual(plain(tally.share), { music: 1, maths: 2, bio: 1 });
  const lib = String(page.fcRenderDecks());
  assert.match(lib, /5 cards in 3 decks · 4 due now/);
  assert.match(lib, /data-v="music"[\s\S]*?0%[\s\S]*?<span class="tag">New<\/span>/);
  page.FC.deck = { kind: "subj", arg: "music" };
  assert.match(String(page.fcRenderDeck()), /1 card · 0% mastered/);
  assert.equal(page.fcShareText(page.fcDeckLabel({ kind: "topic", arg: t1.id }), []).split("\n")[0], `Orvane flashcards: Maths · ${t1[0]} ${t1[1]}`);
});

test("a session holds the sync's pulls only while it is on screen", () => {
  const browser = fakeBrowser({ save_state: () => null });
  const page = loadScripts(["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "40-sync-merge.js", "42-sync.js",
    "74-flashcards.js", "74-flashcards-study.js"], { ...browser.globals, pick: null, tracker: { save: async () => null } });
  page.FC.study = { queue: [] };
  const cases = [["study", "cards", true], ["study", "today", false], ["mockres", "cards", true], ["mockres", "subjects", false], ["deck", "cards", false]];
  for (const [mode, view, busy] of cases) {
    page.FC.mode = mode;
    page.view = view;
    assert.equal(page.qvcBusy(), busy, `${mode} on ${view}`);
  }
});
