// The quote bank: the gap-fill blanks the same words every time with their
// punctuation kept outside, saving strips quote marks and refuses a repeat,
// typed themes reuse an existing spelling, the test's levels and order, and the
// cards session's button starting a gap-fill test.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";
import { practicePage } from "./support/practice-page.mjs";

const plain = (v) => JSON.parse(JSON.stringify(v));

function load() {
  const listeners = {};
  const extra = {
    addEventListener: (name, fn) => (listeners[name] ??= []).push(fn),
    removeEventListener: (name, fn) => (listeners[name] = (listeners[name] || []).filter((f) => f !== fn)),
    print: () => (listeners.printed = (listeners.printed || 0) + 1),
  };
  const ctx = practicePage({ extra });
  ctx.listeners = listeners;
  for (const name of ["60-update.js", "82-english-quotes.js"]) {
    vm.runInContext(readFileSync(new URL(`../src/scripts/${name}`, import.meta.url), "utf8"), ctx.page, { filename: name });
  }
  return ctx;
}

const gaps = (markup) => [...String(markup).matchAll(/qbgap[^>]*>(_+)<\/span>([^<\s]*)/g)].map((m) => [m[1].length, m[2]]);

test("the gap-fill blanks the same words every time, a third of the long ones, at least one", () => {
  const { page } = load();
  const q = "Fair is foul, and foul is fair: hover through the fog";
  const first = String(page.qbCloze(q, false));
  assert.equal(String(page.qbCloze(q, false)), first);
  // Long words: Fair, foul, foul, fair, hover, through → two gaps.
  assert.equal(gaps(first).length, 2);
  const shown = String(page.qbCloze(q, true));
  assert.equal(shown.replace(/<[^>]+>/g, ""), q, "the reveal shows every word in place");
  assert.equal((shown.match(/<mark/g) || []).length, 2);
  // Two short words still get one gap, of at least three underscores.
  assert.deepEqual(gaps(page.qbCloze("to be", false)).map((g) => g[0]), [3]);
  // Punctuation stays outside the gap; an apostrophe counts as a letter.
  const one = String(page.qbCloze("Out, damned spot!", false));
  for (const [n, tail] of gaps(one)) assert.ok((n === 4 && tail === "!") || (n === 6 && tail === ""), `${n} ${tail}`);
  assert.deepEqual(gaps(page.qbCloze("o'er", false)), [[4, ""]]);
  assert.deepEqual(gaps(page.qbCloze("Macbeth’s", false)), [[9, ""]]);
  assert.deepEqual(gaps(page.qbCloze("spirits’", false)), [[8, ""]]);
});

test("saving strips quote marks, refuses the same words for the same text in other capitals, and edits in place", () => {
  const { page } = load();
  const form = { text: "mac", q: "  “Fair is foul”  ", who: " 1.1 Witches ", themes: ["The supernatural"], note: " Paradox. ", extra: [] };
  assert.equal(page.qbSave(form, null), "");
  assert.deepEqual(plain(page.state.quotes.map((q) => [q.q, q.who, q.note, q.ok, q.last])), [["Fair is foul", "1.1 Witches", "Paradox.", 0, ""]]);
  assert.match(page.state.quotes[0].id, /^q[0-9a-z]+$/);
  assert.equal(page.qbSave({ ...form, q: "'FAIR IS FOUL'" }, null), "twice");
  assert.equal(page.qbSave({ ...form, text: "oz", q: "fair is foul" }, null), "");
  assert.equal(page.qbSave({ ...form, q: "   " }, null), "empty");
  const id = page.state.quotes[0].id;
  assert.equal(page.qbSave({ ...form, q: "Fair is foul", note: "Edited" }, id), "", "the edited quote itself is no repeat");
  assert.equal(page.state.quotes.length, 2);
  assert.equal(page.state.quotes[0].note, "Edited");
});

test("a typed theme reuses an existing spelling and is selected and pinned", () => {
  const { page } = load();
  page.state.quotes = [{ id: "a", text: "oz", q: "x", themes: ["fear"], ok: 0, last: "" }];
  const form = { text: "mac", q: "", themes: [], extra: [] };
  // "Fear" is an expected theme of some texts, so its own spelling wins over the typed one.
  assert.equal(page.qbAddTheme(form, "  FEAR "), "Fear");
  assert.equal(page.qbAddTheme(form, "Blood   and  water"), "Blood and water");
  assert.equal(page.qbAddTheme(form, "blood and WATER"), "Blood and water");
  assert.deepEqual(plain(form.themes), ["Fear", "Blood and water"]);
  assert.deepEqual(plain(form.extra), ["Fear", "Blood and water"]);
});

test("three right in a row is solid and one miss is not yet; the test puts the least known first", () => {
  const { page } = load();
  page.state.quotes = [
    { id: "a", text: "mac", q: "Out, damned spot", themes: [], ok: 2, last: "2026-10-01" },
    { id: "b", text: "mac", q: "Fair is foul", themes: [], ok: 0, last: "" },
    { id: "c", text: "mac", q: "Is this a dagger", themes: [], ok: 0, last: "2026-09-01" },
  ];
  page.openQuoteBank(null);
  page.startQuoteQuiz("gap");
  assert.deepEqual(plain(page.qb.quiz.ids), ["b", "c", "a"]);
  page.qbAnswer(true);
  page.qbAnswer(false);
  page.qbAnswer(true);
  const by = Object.fromEntries(page.state.quotes.map((q) => [q.id, page.qbLevel(q).word]));
  assert.deepEqual(by, { a: "Solid", b: "Learning", c: "Not yet" });
  assert.equal(page.state.quotes.find((q) => q.id === "a").last, "2026-10-21");
  assert.deepEqual(plain(page.qb.quiz.wrong), ["c"]);
  assert.equal(page.sittingOpen(), false, "a finished test holds no update");
});

test("a recall check shows the text's quotes lowest first, gap-filled", () => {
  const { page } = load();
  page.state.quotes = [
    { id: "a", text: "mac", q: "Out, damned spot", ok: 3, last: "x" },
    { id: "b", text: "mac", q: "Fair is foul", ok: 0, last: "" },
    { id: "c", text: "oz", q: "Look on my works", ok: 0, last: "" },
  ];
  assert.deepEqual(plain(page.quotesForTopic("englit:3.1.1c").map((q) => q.id)), ["a", "b"]);
  assert.deepEqual(plain(page.quotesForTopic("englit:3.2.2a").map((q) => q.id)), ["c"]);
  const cards = String(page.quoteCards("englit:3.1.1a"));
  assert.ok(cards.indexOf("quote|b") < cards.indexOf("quote|a"));
  assert.match(cards, /qbgap/);
});

test("the cards session's button opens the bank and starts a gap-fill test", () => {
  const { page } = load();
  page.state.quotes = [{ id: "a", text: "mac", q: "Fair is foul", ok: 0, last: "" }];
  page.ACTIONS.quotebank({ getAttribute: (k) => (k === "data-quiz" ? "1" : null) });
  assert.equal(page.qb.quiz.mode, "gap");
  assert.equal(page.curSubj === undefined || page.curSubj === "englit", true);
  assert.equal(page.sittingOpen(), true);
});

test("the printed sheet follows the filters and is cleared after printing", () => {
  const ctx = load();
  const { page, listeners } = ctx;
  page.state.quotes = [
    { id: "a", text: "mac", q: "Fair is foul", who: "1.1 Witches", themes: ["The supernatural"], note: "Paradox.", ok: 0, last: "" },
    { id: "b", text: "oz", q: "Look on my works", who: "", themes: [], note: "", ok: 0, last: "" },
  ];
  page.openQuoteBank(null);
  page.qb.text = "mac";
  const sheet = String(page.qbSheetHtml());
  assert.match(sheet, /<h1>Quote bank · Macbeth<\/h1><h2>Macbeth Shakespeare<\/h2><p>“Fair is foul” — 1\.1 Witches<br><small>The supernatural — Paradox\.<\/small>/);
  assert.doesNotMatch(sheet, /Look on my works/);
  const classes = new Set();
  page.document.body.classList = { add: (c) => classes.add(c), remove: (c) => classes.delete(c), toggle() {}, contains: (c) => classes.has(c) };
  page.qbPrint();
  assert.equal(listeners.printed, 1);
  assert.equal(classes.has("qbprint"), true);
  listeners.afterprint.forEach((fn) => fn());
  assert.equal(classes.has("qbprint"), false);
});
