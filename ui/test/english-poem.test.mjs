// Annotated poems: finding a note's words (quotes folded, whole words first, the
// normalised fallback), a pasted copy split to its lines, notes that follow an
// extra line in the copy, side switching, KEY only, the kept copy per profile,
// and the syllables the stress marks sit over.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";
import { practicePage } from "./support/practice-page.mjs";

const PD = JSON.parse(readFileSync(new URL("./fixtures/poem-pd.json", import.meta.url), "utf8"));
const LINES = JSON.parse(readFileSync(new URL("./fixtures/poem-lines.json", import.meta.url), "utf8"));
const TEXT = PD.stanzas.flatMap((s) => s.lines.map((l) => l.text));
const plain = (v) => JSON.parse(JSON.stringify(v));

function load() {
  const ctx = practicePage({ extra: { confirm: () => true } });
  for (const name of ["82-english-poem.js", "82-english-poem-layout.js"]) {
    vm.runInContext(readFileSync(new URL(`../src/scripts/${name}`, import.meta.url), "utf8"), ctx.page, { filename: name });
  }
  return ctx;
}

test("normalising keeps letters and digits, drops apostrophes, and maps back to the text", () => {
  const { page } = load();
  const n = page.apNorm("Tho’ night,  IS 2nd!");
  assert.equal(n.t, "tho night is 2nd");
  assert.equal("Tho’ night,  IS 2nd!"[n.map[n.t.indexOf("is")]], "I");
});

test("a phrase is found by occurrence, whole words first, quotes folded, then loosely", () => {
  const { page } = load();
  const line1 = TEXT[0];
  const cases = [
    // [text, phrase, occurrence, fuzzy, expected words or null]
    [line1, "the", 2, false, "the"],
    [line1, "the", 3, false, "the"],
    ["And o'er the sand", "o’er", 1, false, "o'er"],
    ["“Look on my works”", "\"Look", 1, false, "“Look"],
    ["Tho night has come", "tho'", 1, true, "Tho"],
    ["Tho night has come", "tho'", 1, false, null],
    ["THE GULLS", "the gulls", 1, false, "THE GULLS"],
    ["the gulls", "cry", 1, true, null],
  ];
  for (const [text, phrase, k, fuzzy, want] of cases) {
    const hit = page.apFind(text, phrase, k, fuzzy);
    assert.equal(hit ? text.slice(hit.s, hit.e) : null, want, `${phrase} #${k} in ${text}`);
  }
  // The second "the" is the one after "boats", not the one inside "other".
  const second = page.apFind(line1, "the", 2, false);
  assert.equal(second.s, line1.indexOf("the lamp"));
});

test("a pasted copy loses its title, poet, line numbers and stanza breaks", () => {
  const { page } = load();
  const clean = TEXT;
  const messy = ["The Keeper", "by Ann Test", "", ...clean.slice(0, 4).map((l, i) => (i === 4 - 1 ? l : l)), "", ...clean.slice(4)]
    .map((l, i) => (i === 7 ? l + "    5" : l));
  assert.deepEqual(plain(page.apSplitCopy(messy.join("\r\n"), PD)), clean);
  const numbered = clean.map((l, i) => `${i + 1}. ${l}`).join("\n");
  assert.deepEqual(plain(page.apSplitCopy(numbered, PD)), clean);
  // A number that is not a multiple of five is part of the line.
  assert.deepEqual(plain(page.apSplitCopy("Line one 7\n10\nLine two", PD)), ["Line one 7", "Line two"]);
});

test("the notes are placed on a copy as on the built-in text, and follow an extra line near the top", () => {
  const { page } = load();
  page.POEM_CACHE["englit:3.2.2y"] = LINES;
  const pdModel = page.apModel("englit:3.2.2z", PD);
  const where = (m) => m.notes.map((n) => (n.ok ? [n.at[0].line, n.at[0].s] : null));
  assert.equal(pdModel.notes.every((n) => n.ok), true);
  assert.equal(page.apModel("englit:3.2.2y", LINES).hasText, false);
  assert.equal(page.apSaveCopy("englit:3.2.2y", "The Keeper\n\n" + TEXT.join("\n")).ok, true);
  assert.deepEqual(plain(where(page.apModel("englit:3.2.2y", LINES))), plain(where(pdModel)));
  const extra = [TEXT[0], "A line the anthology does not have,", ...TEXT.slice(1)];
  page.apSaveCopy("englit:3.2.2y", extra.join("\n"));
  const m = page.apModel("englit:3.2.2y", LINES);
  assert.equal(m.notes.find((n) => n.id === "n6").at[0].line, 9, "the last line's note moved down one line");
  assert.equal(m.notes.every((n) => n.ok), true);
  assert.equal(m.stanzas[1].lines.at(-1).n, 9, "the extra copy line is numbered on in the last stanza");
  // Two extra lines are as far as a copy may drift and still keep its notes.
  page.apSaveCopy("englit:3.2.2y", [TEXT[0], "One extra line,", "and another,", ...TEXT.slice(1)].join("\n"));
  const two = page.apModel("englit:3.2.2y", LINES);
  assert.equal(two.notes.find((n) => n.id === "n6").at[0].line, 10);
  assert.equal(two.notes.every((n) => n.ok), true);
});

test("a note whose words end a long line moves to the other margin; far words get the number", () => {
  const { page } = load();
  const m = page.apModel("englit:3.2.2z", PD);
  const n4 = m.notes.find((n) => n.id === "n4");
  assert.equal(n4.side, "right");
  assert.equal(m.notes.find((n) => n.id === "n2").side, "left");
  const n5 = m.notes.find((n) => n.id === "n5");
  assert.deepEqual(plain(n5.far), [false, false, true]);
  // Reading order by line, then place on the line.
  assert.deepEqual(plain(m.order.map((n) => n.id)), ["n1", "n2", "n7", "n8", "n3", "n5", "n4", "n6"]);
  assert.deepEqual(plain(m.order.map((n) => n.num)), [1, 2, 3, 4, 5, 6, 7, 8]);
});

test("KEY only hides the other notes, their highlights and their counts in the legend", () => {
  const { page } = load();
  page.POEM_CACHE["englit:3.2.2z"] = PD;
  const all = page.apCardHtml("englit:3.2.2z", false);
  page.apUi("englit:3.2.2z").key = true;
  const key = page.apCardHtml("englit:3.2.2z", false);
  const counts = (h) => [...h.matchAll(/apcount">(\d+)</g)].map((x) => Number(x[1]));
  assert.deepEqual(counts(all), [2, 4, 2]);
  assert.deepEqual(counts(key), [1, 1, 0]);
  assert.equal((key.match(/data-apw=/g) || []).length < (all.match(/data-apw=/g) || []).length, true);
  assert.doesNotMatch(key, /data-apw="[^"]*\b1\b/, "the elision on line 2 is not highlighted");
});

test("the second note on words is wavy; the revision sections draw every kind", () => {
  const { page } = load();
  page.POEM_CACHE["englit:3.2.2z"] = PD;
  const html = page.apCardHtml("englit:3.2.2z", false);
  assert.match(html, /class="apw h-pink wv-blue"[^>]*>gulls cry out</);
  const rev = String(page.apRevHtml(PD));
  assert.match(rev, /<ul><li>One\.<\/li><li>Two\.<\/li><\/ul>/);
  assert.match(rev, /class="apscan">- \/ - \//);
  assert.match(rev, /<i>The Keeper<\/i> rhymes/);
  assert.match(rev, /apchain h-blue/);
  assert.equal((rev.match(/class="apgroup"/g) || []).length, 2);
  assert.match(rev, /Model thesis sentence/);
});

test("the copy is kept per profile, capped, and refused with a sentence when storage is full", () => {
  const { page } = load();
  page.PROFILE = { id: "p1" };
  page.apSaveCopy("englit:3.2.2y", "one line");
  assert.equal(page.localStorage.getItem("qv.poemcopy.p1.englit:3.2.2y"), "one line");
  page.PROFILE = { id: "p2" };
  assert.equal(page.apCopyRaw("englit:3.2.2y"), null);
  const long = page.apSaveCopy("englit:3.2.2y", Array(301).fill("x").join("\n"));
  assert.equal(long.ok, false);
  assert.match(long.msg, /300 lines/);
  assert.equal(page.apSaveCopy("englit:3.2.2y", "x".repeat(20001)).ok, false);
  page.localStorage.setItem = () => { throw new Error("QuotaExceededError"); };
  const full = page.apSaveCopy("englit:3.2.2y", "one line");
  assert.equal(full.ok, false);
  assert.match(full.msg, /storage is full/);
});

test("a poem without the public-domain flag has no lines", () => {
  const { page } = load();
  const doc = plain(PD);
  delete doc.publicDomain;
  assert.equal(page.apModel("englit:3.2.2x", doc).hasText, false);
  // Without lines the card is the notes as a list, stanza by stanza, with the box to paste a copy.
  page.POEM_CACHE["englit:3.2.2x"] = doc;
  const card = page.apCardHtml("englit:3.2.2x", false);
  assert.equal((card.match(/<li class="h-/g) || []).length, PD.notes.length);
  assert.match(card, /Add your copy of the poem[\s\S]*Paste the poem here/);
  assert.doesNotMatch(card, /class="apline"/);
});

test("syllables are matched along the line; a misspelt one is left unmarked and the rest still are", () => {
  const { page } = load();
  const text = "And o'er the sand";
  const r = page.apSylRanges(text, ["And", "o'er", "thee", "sand"]);
  assert.deepEqual(plain(r.map((x) => (x ? text.slice(x.s, x.e) : null))), ["And", "o'er", null, "sand"]);
  const joined = page.apSylRanges("traveller", ["trav", "~eller"]);
  assert.deepEqual(plain(joined), [{ s: 0, e: 4 }, { s: 4, e: 9 }]);
});

test("the lesson's section tracker names the poem's two sections by the ids they are drawn with", () => {
  const { page } = load();
  vm.runInContext(readFileSync(new URL("../src/scripts/47-lesson-page.js", import.meta.url), "utf8"), page, { filename: "47-lesson-page.js" });
  page.POEM_CACHE["maths:1.1"] = PD;
  const topic = page.findTopic("maths:1.1");
  const text = "## What it is\nA poem.\n\n::: terms\n- **Volta**: the turn\n:::\n";
  const ids = page.lessonSections(topic, text).map((s) => s[0]);
  assert.ok(ids.includes("l-poem") && ids.includes("l-poemrev"));
  const drawn = String(page.lessonHtml(topic.id, text));
  for (const id of ids) assert.match(drawn, new RegExp(`id="${id}"`), id);
});
