// Mind maps: a map built from a lesson, the recall test, map to cards, the layout
// and the fit, undo and delete, the two-device merge, and the picture's scale and name.
process.env.TZ = "Europe/London";
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";
import { testClock } from "./support/plan-fixture.mjs";

const SCRIPTS = ["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "32-days.js",
  "40-sync-merge.js", "45-lesson-format.js", "78-maps.js", "78-maps-editor.js", "78-maps-picture.js"];

const terms = Array.from({ length: 15 }, (_, i) => `- **Term ${i + 1}**: the meaning of term number ${i + 1}, which goes on and on well past seventy characters`);
const LESSON = [
  "## What it is", "", "Words.",
  "::: terms", ...terms, ":::",
  "::: method",
  "1. **Read the question**: underline the command word and the marks",
  "  2. **Plan** - jot the points",
  "3. Write a long answer step that has no bold head at all and runs on beyond sixty characters",
  ":::",
  "::: example Find the $x$ value", "Q", ":::",
  "::: example", "untitled", ":::",
].join("\n");

function mapsPage({ lessons = { "maths:1.2": LESSON }, now = "2027-03-10T12:00:00" } = {}) {
  const { clock, FakeDate, set } = testClock(now);
  const browser = fakeBrowser({
    save_state: () => null,
    get_lesson: ({ topicId }) => {
      if (!lessons[topicId]) throw new Error("No lesson");
      return lessons[topicId];
    },
  });
  const page = loadScripts(SCRIPTS, { ...browser.globals, Date: FakeDate, crypto: globalThis.crypto, Uint8Array, tracker: { save: async () => null },
    alert() {}, confirm: () => true });
  const stmts = Array.from({ length: 10 }, (_, i) => ({ code: `S${i}`, label: `Statement ${i}` }));
  const topic = (i, lesson) => ({ id: `maths:1.${i}`, code: `1.${i}`, title: `Topic ${i}`, hours: 1, subj: "maths", idx: i, lesson, statements: i === 2 ? stmts : [] });
  page.applyPlan({
    subjects: [{ id: "maths", name: "Maths", color: "var(--maths)", topics: [topic(1, false), topic(2, true), topic(3, true)] }],
    weeks: [], tests: [], topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [],
  });
  page.view = "maps";
  return { page, clock, calls: browser.calls, set };
}

// A small map: centre C with branches A (a1, a2 (a2x)) and B (b1).
function small(page) {
  const m = page.mmNew("C", "maths", "maths:1.1");
  const A = page.mmAdd(m, m.root, "A");
  const a1 = page.mmAdd(m, A, "a1");
  const a2 = page.mmAdd(m, A, "a2");
  const a2x = page.mmAdd(m, a2, "a2x");
  const B = page.mmAdd(m, m.root, "B");
  const b1 = page.mmAdd(m, B, "b1");
  return { m, A, a1, a2, a2x, B, b1 };
}
const texts = (m, ids) => plain(ids.map((id) => m.n[id].t));

test("a map built from a lesson: terms, method steps, worked examples and statements", async () => {
  const { page, calls } = mapsPage();
  await page.mmForTopic(page.findTopic("maths:1.2"));
  const m = page.state.maps[0];
  assert.equal(m.title, "Topic 2");
  assert.equal(m.topic, "maths:1.2");
  const root = m.n[m.root];
  assert.equal(root.t, "Topic 2");
  assert.deepEqual(texts(m, root.k), ["Key terms", "How to answer", "Worked examples", "What the spec asks"]);
  const [keyTerms, how, worked, board] = root.k.map((id) => m.n[id]);
  assert.equal(keyTerms.k.length, 12, "only the first 12 of 15 terms");
  const t1 = m.n[keyTerms.k[0]];
  assert.equal(t1.t, "Term 1");
  assert.equal(t1.col, true);
  assert.equal(m.n[t1.k[0]].t, "the meaning of term number 1, which goes on and on well past seventy…");
  assert.deepEqual(texts(m, how.k), ["Read the question", "Plan", "Write a long answer step that has no bold head at all and…"]);
  assert.equal(m.n[how.k[0]].col, true);
  assert.deepEqual(texts(m, m.n[how.k[0]].k), ["underline the command word and the marks"]);
  assert.deepEqual(texts(m, m.n[how.k[1]].k), ["jot the points"]);
  assert.deepEqual(plain(m.n[how.k[2]].k), []);
  assert.equal(worked.col, true);
  assert.deepEqual(texts(m, worked.k), ["Find the x value"], "untitled examples are left out; maths keeps its content");
  assert.equal(board.col, true);
  assert.equal(board.k.length, 8);
  assert.equal(page.MM.open, m.id);
  assert.equal(page.state.days[page.todayISO()], true);

  // The lesson page's button opens that same map next time; a topic whose lesson cannot be fetched gets a blank map.
  page.MM.open = null;
  await page.mmForTopic(page.findTopic("maths:1.2"));
  assert.equal(page.state.maps.length, 1);
  assert.equal(page.MM.open, m.id);
  await page.mmForTopic(page.findTopic("maths:1.3"));
  assert.equal(page.state.maps.length, 2);
  assert.deepEqual(plain(page.state.maps[0].n[page.state.maps[0].root].k), []);
  assert.equal(calls.filter((c) => c.cmd === "get_lesson").length, 2, "the first lesson came from the cache");
});

test("labels: plain text and cutting", () => {
  const { page } = mapsPage();
  const cases = [
    ["**Bold** and __under__ with `code` and $x^2$ and [a link](https://x.y) \\ end", 200, "Bold and under with code and x^2 and a link end"],
    ["short", 10, "short"],
    ["one two three four five six", 12, "one two thre…"],
    ["one two three four", 10, "one two…"],
    ["abcdefghijklmnop", 10, "abcdefghij…"],
    ["alpha beta, gamma", 11, "alpha beta…"],
    ["aaaa bbbbbbbbbbbbbbbb", 10, "aaaa bbbbb…"],
  ];
  for (const [text, n, want] of cases) assert.equal(page.mmShort(text, n), want, text);
});

test("a title or idea cut at its cap keeps a whole emoji", () => {
  const { page } = mapsPage();
  const m = page.mmNew("t".repeat(79) + "😀 more", "", "");
  assert.equal(m.title, "t".repeat(79) + "😀");
  const idea = page.mmAdd(m, m.root, "i".repeat(page.MM_TEXT_MAX - 1) + "😀😀");
  assert.equal(m.n[idea].t, "i".repeat(page.MM_TEXT_MAX - 1) + "😀");
  assert.ok(JSON.stringify(plain(m)).isWellFormed());
});

test("the recall test: order, ancestors first, one at a time, completion and early stops", () => {
  const { page, set, clock } = mapsPage();
  const { m, A, a1, a2, a2x, B, b1 } = small(page);
  m.n[A].col = true;
  page.MM.open = m.id;
  const empty = page.mmNew("Lonely", "", "");
  assert.equal(page.mmTestStart(empty), false);
  assert.equal(page.MM.toast.text, "Add some ideas first, then test yourself on them.");
  assert.equal(page.MM.recall, null);

  assert.equal(page.mmTestStart(m), true);
  const r = page.MM.recall;
  assert.deepEqual(plain(r.order), [A, a1, a2, a2x, B, b1]);
  assert.deepEqual(plain(page.mmVisible(m)), [m.root, A, a1, a2, a2x, B, b1], "a folded branch shows during the test");
  // The folds as saved stay folded throughout.
  page.persist();
  assert.equal(JSON.parse(page.localStorage.getItem(page.LS)).maps.find((x) => x.id === m.id).n[A].col, true);
  // Tapping a grandchild reveals its topmost hidden ancestor.
  assert.equal(page.mmTestReveal(m, a2x), A);
  assert.equal(page.mmTestReveal(m), null, "nothing else while an idea waits");
  page.mmTestJudge(m, true);
  assert.equal(page.mmTestReveal(m, a2x), a2);
  page.mmTestJudge(m, false);
  for (const knew of [true, true, true]) {
    page.mmTestReveal(m);
    assert.equal(page.mmTestJudge(m, knew), false);
  }
  assert.equal(page.mmTestReveal(m), b1);
  assert.equal(page.mmTestJudge(m, false), true, "the last judgement completes the test");
  assert.equal(page.MM.recall, null);
  assert.deepEqual(plain(m.last), { at: clock.now, k: 4, n: 6 });
  assert.equal(m.n[A].col, true, "folds come back");
  assert.deepEqual(texts(m, page.mmMissed(m)), ["a2", "b1"]);
  assert.equal(page.MM.toast.text, "4 of 6 from memory. The 2 you missed are ringed in red — go over them, then test again tomorrow.");

  // Stopping early keeps the judgements given and records no result.
  set("2027-03-12T12:00:00");
  page.mmTestStart(m);
  page.mmTestReveal(m);
  page.mmTestJudge(m, true);
  page.mmTestEnd(m, false);
  assert.equal(m.last.n, 6);
  assert.equal(m.last.k, 4);
  assert.equal(m.n[A].r, "k");
  assert.equal(m.n[A].col, true);
});

test("cooling and ages", () => {
  const { page, clock } = mapsPage({ now: "2027-03-20T09:00:00" });
  const m = page.mmNew("x", "", "");
  assert.equal(page.mmCooling(m), false);
  m.last = { at: new Date("2027-03-10T21:00:00").getTime(), k: 1, n: 1 };
  assert.equal(page.mmCold(m), 10);
  assert.equal(page.mmCooling(m), true);
  m.last.at = new Date("2027-03-11T08:00:00").getTime();
  assert.equal(page.mmCooling(m), false);
  const now = clock.now;
  const cases = [[now - 59 * 60000, "just now"], [now - 5 * 3600000, "5 h ago"], [now - 30 * 3600000, "yesterday"], [now - 12 * 86400000, "12 days ago"],
    [new Date("2027-01-02T10:00:00").getTime(), "2 Jan"]];
  for (const [at, want] of cases) assert.equal(page.mmAgo(at), want);
});

test("map to cards: paths as fronts, children as backs, duplicates skipped", () => {
  const { page } = mapsPage();
  const { m, A } = small(page);
  page.state.cards["maths:1.1"] = [{ f: "c › b", b: "old" }];
  assert.equal(page.mmMakeCards(m), 2);
  assert.deepEqual(plain(page.state.cards["maths:1.1"]), [
    { f: "c › b", b: "old" },
    { f: "C › A", b: "a1; a2" },
    { f: "A › a2", b: "a2x" },
  ]);
  assert.equal(page.mmCardsMessage(m, 2), "2 cards added to Topic 1 — they're in Cards.");
  assert.equal(page.mmCardsMessage(m, 1), "1 card added to Topic 1 — they're in Cards.");
  assert.equal(page.mmMakeCards(m), 0);
  assert.equal(page.mmCardsMessage(m, 0), "Every branch is already a card.");
  m.n[A].t = "a".repeat(100);
  page.mmMakeCards(m);
  assert.equal(page.state.cards["maths:1.1"].at(-2).f.length, 80);
  // A map without branches leaves its topic without a card list.
  const bare = page.mmNew("Bare", "maths", "maths:1.3");
  assert.equal(page.mmMakeCards(bare), 0);
  assert.equal("maths:1.3" in page.state.cards, false);
  assert.equal(page.mmMakeCards(page.mmNew("Own", "", "")), 0, "a map without a topic makes none");
});

test("the layout: splits, sides and stacking", () => {
  const { page } = mapsPage();
  const cases = [
    [[58], 1], [[58, 58], 1], [[58, 58, 58], 2], [[58, 58, 58, 58], 2], [[3 * 58 + 24, 58, 58, 58], 1], [[10, 10, 10, 10, 100], 4],
    [[58, 58, 58, 58, 58], 2],
  ];
  for (const [weights, right] of cases) assert.equal(page.mmSplit(weights), right, weights.join(","));

  const m = page.mmNew("C", "", "");
  const ids = ["one", "two", "three", "four"].map((t) => page.mmAdd(m, m.root, t));
  page.mmLayout(m);
  const [one, two, three, four] = ids.map((id) => m.n[id]);
  assert.ok(one.x > 0 && two.x > 0 && three.x < 0 && four.x < 0);
  assert.equal(one.x, 60 + 54 * 1.25 + 60);
  assert.ok(one.y < two.y, "the right side reads downwards");
  assert.ok(three.y > four.y, "the left side reads upwards");
  assert.equal(one.y + two.y, 0, "the stack is centred");
  // Children stack beside their parent; a folded parent keeps them at its own place.
  const k1 = page.mmAdd(m, ids[0], "k1");
  const k2 = page.mmAdd(m, ids[0], "k2");
  page.mmLayout(m);
  assert.equal(m.n[k1].x, m.n[ids[0]].x + 60 + 54 + 60);
  assert.equal(m.n[k2].y - m.n[k1].y, 34 + 12);
  m.n[ids[0]].col = true;
  page.mmLayout(m);
  assert.deepEqual([m.n[k1].x, m.n[k1].y], [m.n[ids[0]].x, m.n[ids[0]].y]);
  // A stored map with a cycle still lays out and walks.
  m.n[k1].k = [ids[0]];
  m.n[ids[0]].col = false;
  page.mmLayout(m);
  assert.equal(page.mmVisible(m).length, 7);
});

test("fitting the camera, and the narrow canvas", () => {
  const { page } = mapsPage();
  const box = { x0: -1000, x1: 1000, y0: -400, y1: 400 };
  const wide = page.mmFitView(box, 1200, 700, { x: 0, y: 0 });
  assert.equal(wide.s, 0.54);
  assert.equal(wide.x, 60 + (1080 - 2000 * 0.54) / 2 + 1000 * 0.54);
  const phone = page.mmFitView(box, 400, 700, { x: 0, y: 0 });
  assert.deepEqual(plain(phone), { x: 200, y: 350, s: 0.55 });
  const tiny = page.mmFitView({ x0: -10, x1: 10, y0: -5, y1: 5 }, 1200, 700);
  assert.equal(tiny.s, 1.15);
  assert.equal(page.mmFitView({ x0: -9000, x1: 9000, y0: -10, y1: 10 }, 1200, 700).s, 0.25);
});

test("a glide stays between where ideas were and where they go, whatever time its frames carry", () => {
  const { page } = mapsPage();
  const frames = [];
  page.requestAnimationFrame = (fn) => frames.push(fn);
  // Frames are stamped when they begin, which can be before the glide was asked for.
  page.performance = { now: () => 10000 };
  const { m, A, b1 } = small(page);
  page.MM.open = m.id;
  page.mmLayout(m);
  const ids = page.mmVisible(m);
  const within = (v, a, b) => v >= Math.min(a, b) - 1e-9 && v <= Math.max(a, b) + 1e-9;
  for (let glide = 0; glide < 12; glide++) {
    ids.forEach((id, i) => { page.MM.disp[id] = { x: m.n[id].x + 40 * (i % 3), y: m.n[id].y - 25 }; });
    const from = JSON.parse(JSON.stringify(page.MM.disp));
    page.MM.v = { x: 0, y: 0, s: 1 };
    page.MM.vTo = { x: 100, y: -50, s: 2 };
    page.mmAnimate(260);
    for (const at of [9700, 9650, 9800, 10100]) {
      frames.shift()(at);
      for (const id of ids) {
        assert.ok(within(page.MM.disp[id].x, from[id].x, m.n[id].x) && within(page.MM.disp[id].y, from[id].y, m.n[id].y), `idea ${id} at ${at}`);
      }
      assert.ok(within(page.MM.v.s, 1, 2), `scale ${page.MM.v.s} at ${at}`);
    }
    assert.equal(frames.length, 0, "the glide ends once its time is up");
    assert.deepEqual(plain(page.MM.disp[A]), { x: m.n[A].x, y: m.n[A].y });
    assert.deepEqual(plain(page.MM.disp[b1]), { x: m.n[b1].x, y: m.n[b1].y });
    assert.deepEqual(plain(page.MM.v), { x: 100, y: -50, s: 2 });
  }
});

test("undo keeps 80 steps with the layout switch; a delete selects the sibling in its place", () => {
  const { page } = mapsPage();
  const m = page.mmNew("C", "", "");
  page.MM.open = m.id;
  const id = page.mmAdd(m, m.root, "0");
  for (let i = 1; i <= 81; i++) page.mmDo((map) => { map.n[id].t = String(i); });
  assert.equal(page.MM.undo.length, 80);
  page.mmDo((map) => { map.auto = false; });
  page.mmUndo(false);
  assert.equal(m.auto, true, "a snapshot holds the layout switch");
  for (let i = 0; i < 100; i++) page.mmUndo(false);
  assert.equal(m.n[id].t, "2", "81 edits reach back 80 of them");
  page.mmUndo(true);
  assert.equal(m.n[id].t, "3");

  const kids = ["x", "y", "z"].map((t) => page.mmAdd(m, id, t));
  page.mmAdd(m, kids[1], "under y");
  page.MM.sel = kids[1];
  page.mmDelete();
  assert.equal(page.MM.sel, kids[2], "the middle of three selects the third");
  assert.equal(Object.keys(m.n).length, 4);
  page.mmDelete();
  assert.equal(page.MM.sel, kids[0], "then the last sibling");
  page.mmDelete();
  assert.equal(page.MM.sel, id, "then the parent");
  page.MM.sel = m.root;
  page.mmDelete();
  assert.ok(m.n[m.root], "never the central idea");
  page.mmUndo(false);
  assert.deepEqual(texts(m, m.n[id].k), ["x"]);
});

test("a map holds at most 500 ideas", () => {
  const { page } = mapsPage();
  const m = page.mmNew("C", "", "");
  for (let i = 0; i < 500; i++) assert.ok(page.mmAdd(m, m.root, "i" + i));
  assert.equal(page.mmAdd(m, m.root, "one too many"), null);
  page.MM.open = m.id;
  page.MM.sel = m.root;
  page.mmAddChild();
  assert.equal(Object.keys(m.n).length, 501);
  assert.equal(page.MM.undo.length, 0, "a refused idea leaves no step");
  assert.equal(page.MM.toast.text, "A map holds at most 500 ideas. Start another map for the rest.");
});

test("one map edited on two devices keeps both devices' new ideas", () => {
  const { page } = mapsPage();
  const idea = (t, p, k = [], extra = {}) => ({ t, p, k, x: 0, y: 0, ...extra });
  const base = { id: "m1", title: "T", root: "r", at: 100, auto: true,
    n: { r: idea("C", null, ["a", "b", "c"]), a: idea("A", "r"), b: idea("B", "r"), c: idea("Cc", "r") } };
  const copy = () => JSON.parse(JSON.stringify(base));
  const mine = copy();
  mine.at = 200;
  mine.n.x = idea("mine", "a");
  mine.n.a.k = ["x"];
  mine.n.b.t = "B edited here";
  delete mine.n.c;
  mine.n.r.k = ["a", "b"];
  const theirs = copy();
  theirs.at = 300;
  theirs.title = "T2";
  theirs.n.y = idea("theirs", "r");
  theirs.n.r.k = ["a", "b", "c", "y"];
  const merged = page.QVMERGE.merge("state", { maps: [base] }, { maps: [mine] }, { maps: [theirs] }, "remote").maps;
  assert.equal(merged.length, 1);
  const m = merged[0];
  assert.equal(m.title, "T2");
  assert.equal(m.at, 300);
  assert.deepEqual(Object.keys(m.n).sort(), ["a", "b", "r", "x", "y"], "c went: deleted here, untouched there");
  assert.equal(m.n.b.t, "B edited here");
  assert.deepEqual(plain(m.n.r.k), ["a", "b", "y"]);
  assert.deepEqual(plain(m.n.a.k), ["x"]);

  // Moves that cross make a cycle: both ideas still hang under the centre.
  const left = copy(), right = copy();
  left.at = 200;
  right.at = 300;
  left.n.a.p = "b"; left.n.b.k = ["a"]; left.n.r.k = ["b", "c"];
  right.n.b.p = "a"; right.n.a.k = ["b"]; right.n.r.k = ["a", "c"];
  const crossed = page.QVMERGE.merge("state", { maps: [base] }, { maps: [left] }, { maps: [right] }, "remote").maps[0];
  const seen = [];
  const walk = (id) => { if (seen.includes(id)) return; seen.push(id); crossed.n[id].k.forEach(walk); };
  walk("r");
  assert.deepEqual(seen.sort(), ["a", "b", "c", "r"]);
  for (const id of ["a", "b", "c"]) assert.equal(Object.values(crossed.n).filter((n) => n.k.includes(id)).length, 1, id);
});

test("the picture's scale and its file name", () => {
  const { page } = mapsPage();
  const big = page.mmPicScale(10000 - 96, 300);
  assert.equal(big.scale, 4096 / 10000);
  assert.equal(big.w, 4096);
  assert.equal(big.h, Math.round((300 + 96 + 78 + 40) * 4096 / 10000));
  const small = page.mmPicScale(500, 200);
  assert.equal(small.scale, 2);
  assert.deepEqual([small.w, small.h], [1192, 828]);
  const names = [["Causes of WW1", "Causes-of-WW1"], ["?!…", "orvane"], ["", "orvane"], [null, "orvane"], ["  a  b_c-d ", "a-b_c-d"], ["x".repeat(70), "x".repeat(60)],
    ["Électricité & magnétisme", "Électricité-magnétisme"], ["E\u0301te\u0301 à Paris", "Été-à-Paris"], ["Ваша карта", "Ваша-карта"],
    ["a/b\\c:d*e\u0000f\u202eg.png", "abcdefgpng"], ["é".repeat(59) + "\u{1D49C}x", "é".repeat(59) + "\u{1D49C}"]];
  for (const [text, want] of names) assert.equal(page.safeName(text), want, String(text));
  assert.deepEqual(plain(page.mmMix([255, 0, 100], [0, 200, 200], 0.9)), [230, 20, 110]);
});
