import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";

const source = readFileSync(new URL("../src/scripts/40-sync-merge.js", import.meta.url), "utf8");
const context = {};
runInNewContext(source + "\nglobalThis.QVMERGE = QVMERGE;", context);
const M = context.QVMERGE;
// Values made inside the script's context compare by content, not by prototype.
const plain = (v) => JSON.parse(JSON.stringify(v));
const merge = (...args) => plain(M.merge(...args));

test("canonical text and hash ignore key order", () => {
  assert.equal(M.canon({ b: 1, a: [1, undefined, { d: null, c: "x" }], u: undefined }), '{"a":[1,null,{"c":"x","d":null}],"b":1}');
  assert.equal(M.hash({ a: 1, b: 2 }), M.hash({ b: 2, a: 1 }));
  assert.match(M.hash("x"), /^[0-9a-z]+:3$/);
  // The hash's core is the published cyrb53 with seed 0; check it against the published values.
  const cyrb53 = runInNewContext(source.match(/function cyrb53[\s\S]*?\n  }\n/)[0] + "cyrb53;");
  assert.deepEqual(["a", "b", "revenge", "revenue"].map(cyrb53), [7929297801672961, 8684336938537663, 4051478007546757, 8309097637345594]);
  assert.equal(M.hash({ k: "é" }), cyrb53('{"k":"é"}').toString(36) + ":9");
  assert.ok(M.same({ a: 1, b: 2 }, { b: 2, a: 1 }));
});

test("topic ticks: kept, untick carries with a base, both edits carry", () => {
  const base = { topics: { t1: { done: true, mark: 1 } } };
  assert.deepEqual(merge("state", null, { topics: { t1: { done: true } } }, { topics: {} }, "remote").topics, { t1: { done: true } });
  const untick = merge("state", base, { topics: { t1: { done: false, mark: 1 } } }, { topics: { t1: { done: true, mark: 3 } } }, "local");
  assert.deepEqual(untick.topics.t1, { done: false, mark: 3 });
  const conflict = merge("state", { topics: {} }, { topics: { t1: { done: false } } }, { topics: { t1: { done: true } } }, "local");
  assert.equal(conflict.topics.t1.done, true);
});

test("cards: deletion, studied survivor, case-insensitive match, repeats in order", () => {
  const card = { f: "Mitosis", b: "cell division", reps: 1, due: "2026-01-01" };
  const base = { cards: { t: [card] } };
  assert.deepEqual(merge("state", base, { cards: { t: [] } }, { cards: { t: [card] } }, "remote").cards.t, []);
  const studied = { ...card, reps: 2, due: "2026-02-01", seen: 3 };
  assert.deepEqual(merge("state", base, { cards: { t: [] } }, { cards: { t: [studied] } }, "local").cards.t, [studied]);
  const one = merge("state", null, { cards: { t: [{ f: "Osmosis ", reps: 1 }] } }, { cards: { t: [{ f: "osmosis", reps: 4, due: "x" }] } }, "local");
  assert.equal(one.cards.t.length, 1);
  assert.equal(one.cards.t[0].f, "Osmosis ");
  assert.equal(one.cards.t[0].reps, 4);
  assert.equal(one.cards.t[0].due, "x");
  const twins = merge("state", null, { cards: { t: [{ f: "A", b: "1" }, { f: "a", b: "2" }] } },
                      { cards: { t: [{ f: "a", b: "1" }, { f: "A", b: "2" }] } }, "local");
  assert.deepEqual(twins.cards.t.map((c) => c.b), ["1", "2"]);
});

test("notes: both additions kept, unrelated notes joined with a blank line", () => {
  const base = { lessonNotes: { t: "Plan" } };
  assert.equal(merge("state", base, { lessonNotes: { t: "Plan A" } }, { lessonNotes: { t: "Plan B" } }, "local").lessonNotes.t, "Plan A B");
  assert.equal(merge("state", null, { lessonNotes: { t: "mine" } }, { lessonNotes: { t: "theirs" } }, "remote").lessonNotes.t, "theirs\n\nmine");
  assert.equal(merge("state", null, { lessonNotes: { t: "  " } }, { lessonNotes: { t: "theirs" } }, "local").lessonNotes.t, "theirs");
});

test("counters add both gains, equal gains and counts new on both sides included", () => {
  const stats = (fc) => ({ fcStats: fc });
  // [base, this device, the other, merged]
  const cases = [
    [stats({ xp: 100 }), stats({ xp: 130 }), stats({ xp: 150 }), { xp: 180 }],
    [stats({ xp: 100 }), stats({ xp: 130 }), stats({ xp: 130 }), { xp: 160 }],
    [stats({ xp: 100 }), stats({ xp: 100 }), stats({ xp: 150 }), { xp: 150 }],
    [stats({}), stats({ xp: 3 }), stats({ xp: 2 }), { xp: 5 }],
    [{}, stats({ xp: 3, days: { d1: 1 } }), stats({ xp: 3, days: { d1: 1 } }), { xp: 6, days: { d1: 2 } }],
    [stats({ xp: 1 }), stats({ xp: 1, days: { d1: 3 } }), stats({ xp: 1, days: { d1: 2 } }), { xp: 1, days: { d1: 5 } }],
    [stats({ days: { d1: 4 } }), stats({ days: { d1: 6, d2: 1 } }), stats({ days: { d1: 6, d2: 2 } }), { days: { d1: 8, d2: 3 } }],
    // Other fields are no counters: equal copies stay as they are.
    [stats({ xp: 1, mode: "x" }), stats({ xp: 2, mode: "y" }), stats({ xp: 2, mode: "y" }), { xp: 3, mode: "y" }],
    // Without a base the copies may share their gains: the larger count stands.
    [null, stats({ xp: 3, days: { d1: 2 } }), stats({ xp: 2, days: { d1: 2 } }), { xp: 3, days: { d1: 2 } }],
  ];
  for (const [base, mine, theirs, want] of cases) {
    assert.deepEqual(merge("state", base, mine, theirs, "local").fcStats, want, JSON.stringify([base, mine, theirs]));
  }
});

test("histories keep the newest within the cap", () => {
  const mine = Array.from({ length: 7 }, (_, i) => ({ d: `2026-01-${String(2 * i + 1).padStart(2, "0")}` }));
  const theirs = Array.from({ length: 6 }, (_, i) => ({ d: `2026-01-${String(2 * i + 2).padStart(2, "0")}` }));
  const tests = merge("state", null, { topicTests: { t: mine } }, { topicTests: { t: theirs } }, "local").topicTests.t;
  assert.equal(tests.length, 12);
  assert.equal(tests[0].d, "2026-01-02");
  assert.equal(tests[11].d, "2026-01-13");
});

test("mind maps: later edit wins whole, the other side's new map goes in front", () => {
  const base = { maps: [{ id: "m1", at: 1, t: "base" }] };
  const merged = merge("state", base, { maps: [{ id: "m1", at: 5, t: "mine" }] },
                       { maps: [{ id: "m2", at: 9 }, { id: "m1", at: 7, t: "theirs" }] }, "local");
  assert.deepEqual(merged.maps, [{ id: "m2", at: 9 }, { id: "m1", at: 7, t: "theirs" }]);
});

test("without a base nothing is deleted; merging with itself changes nothing; __proto__ dropped", () => {
  const a = JSON.parse('{"sessions":{"s1":true},"x":{"k":1},"__proto__":{"polluted":true}}');
  const b = { sessions: { s2: true }, y: 2 };
  const merged = merge("state", null, a, b, "local");
  assert.deepEqual(merged, { sessions: { s1: true, s2: true }, x: { k: 1 }, y: 2 });
  assert.equal({}.polluted, undefined);
  const doc = { topics: { t: { done: true } }, maps: [{ id: "1", at: 2 }], fcStats: { xp: 3 } };
  assert.deepEqual(merge("state", doc, doc, doc, "remote"), doc);
});

test("saved items: a star or a tag on either side stays, the rest from the newer copy", () => {
  const item = (extra) => ({ at: "2026-12-01T08:00:00.000Z", star: false, tags: [], item: { kind: "deadline", title: "Essay", due: "2026-12-18" }, ...extra });
  for (const [base, newer] of [[{ saved: { x: item() } }, "remote"], [{ saved: { x: item() } }, "local"], [null, "remote"], [null, "local"]]) {
    const starred = { saved: { x: item({ star: true }) } };
    const tagged = { saved: { x: item({ tags: ["Reply"], item: { kind: "deadline", title: "Essay", due: "2026-12-20" } }) } };
    const [a, b] = newer === "remote" ? [starred, tagged] : [tagged, starred];
    const out = merge("state", base, a, b, newer).saved.x;
    assert.deepEqual([out.star, out.tags], [true, ["Reply"]], `${newer}, ${base ? "with" : "without"} a base`);
    assert.equal(out.item.due, "2026-12-20", "the newer copy's item");
  }
});

test("card day, config subjects and preferences", () => {
  assert.deepEqual(merge("state", null, { cardDay: { date: "2026-03-01", n: 3 } }, { cardDay: { date: "2026-03-01", n: 5 } }, "local").cardDay, { date: "2026-03-01", n: 5 });
  assert.deepEqual(merge("state", null, { cardDay: { date: "2026-03-02", n: 1 } }, { cardDay: { date: "2026-03-01", n: 9 } }, "remote").cardDay, { date: "2026-03-02", n: 1 });
  const cfg = merge("config", { subjects: [{ id: "maths", h: 1 }, { id: "bio" }] },
                    { subjects: [{ id: "maths", h: 2 }], blocks: [1] }, { subjects: [{ id: "maths", h: 3 }, { id: "bio" }, { id: "chem" }], blocks: [2] }, "remote");
  assert.deepEqual(cfg, { subjects: [{ id: "maths", h: 3 }, { id: "chem" }], blocks: [2] });
  // One subject, two devices, different topics changed offline: both changes stay; a clash goes to the later.
  const t = (code, hours, extra = {}) => ({ code, title: "T" + code, hours, ...extra });
  const base = { subjects: [{ id: "maths", name: "Maths", topics: [t("1", 3), t("2", 3), t("3", 3)] }] };
  const here = { subjects: [{ id: "maths", name: "Maths", topics: [t("1", 12), t("2", 3), t("3", 4)] }] };
  const there = { subjects: [{ id: "maths", name: "Maths!", topics: [t("1", 3), t("2", 1.5), t("3", 5), t("4", 2)] }] };
  assert.deepEqual(merge("config", base, here, there, "remote").subjects,
                   [{ id: "maths", name: "Maths!", topics: [t("1", 12), t("2", 1.5), t("3", 5), t("4", 2)] }]);
  assert.deepEqual(merge("config", base, here, there, "local").subjects[0].topics.map((x) => x.hours), [12, 1.5, 4, 2]);
  // A topic deleted on one device and left alone on the other goes.
  assert.deepEqual(merge("config", base, { subjects: [{ id: "maths", name: "Maths", topics: [t("1", 3), t("3", 3)] }] }, here, "remote")
    .subjects[0].topics.map((x) => x.code), ["1", "3"]);
  assert.deepEqual(merge("settings", null, { theme: "dark" }, { theme: "light" }, "local"), { theme: "dark" });
  assert.deepEqual(merge("state", null, [1], { a: 1 }, "local"), { a: 1 });
  assert.equal(M.lastDay({ days: { "2026-01-02": true, "2026-01-05": false, "2026-01-03": 1 } }), "2026-01-03");
});

test("a front that looks like a repeat's suffix never collides with a real repeat", () => {
  const a = { cards: { t: [{ f: "x", b: "1" }, { f: "x", b: "2" }, { f: "x#2", b: "literal" }] } };
  const b = { cards: { t: [{ f: "x", b: "1" }, { f: "x", b: "2" }, { f: "x#2", b: "literal" }] } };
  assert.deepEqual(merge("state", null, a, b, "local").cards.t.map((c) => c.b), ["1", "2", "literal"]);
});

test("a card's schedule comes whole from the more-studied copy", () => {
  const base = { cards: { t: [{ f: "q", reps: 1, due: "d0", iv: 1, ez: 2.5 }] } };
  const mine = { cards: { t: [{ f: "q", reps: 3, due: "d3", iv: 6, ez: 2.6, seen: 5 }] } };
  // The other device only changed the ease; the more-studied copy still decides the whole schedule.
  const theirs = { cards: { t: [{ f: "q", reps: 1, due: "d0", iv: 1, ez: 2.1, seen: 2 }] } };
  const card = merge("state", base, mine, theirs, "remote").cards.t[0];
  assert.deepEqual([card.due, card.iv, card.ez, card.reps, card.seen], ["d3", 6, 2.6, 3, 5]);
});
