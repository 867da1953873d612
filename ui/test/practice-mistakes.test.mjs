import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { practicePage } from "./support/practice-page.mjs";

process.env.TZ = "Europe/London";

const el = (attrs, extra = {}) => ({ getAttribute: (k) => (k in attrs ? String(attrs[k]) : null), tagName: "BUTTON", ...extra });

test("addMistake: an empty text or one already open under the key is refused; once fixed it may be logged again", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  assert.equal(page.addMistake("maths:1.1", "   "), false);
  assert.equal(page.addMistake("maths:1.1", "  Sign slip "), true);
  assert.equal(page.addMistake("maths:1.1", "Sign slip", "test"), false);
  assert.equal(page.addMistake("maths:1.2", "Sign slip"), true, "another key is another log");
  page.state.mistakes["maths:1.1"][0].fixed = true;
  assert.equal(page.addMistake("maths:1.1", "Sign slip", "test", { t: "maths:1.1", q: 3, fp: "abc" }), true);
  assert.deepEqual(plain(page.state.mistakes["maths:1.1"]), [
    { t: "2026-10-21", text: "Sign slip", src: "manual", fixed: true },
    { t: "2026-10-21", text: "Sign slip", src: "test", fixed: false, ref: { t: "maths:1.1", q: 3, fp: "abc" } },
  ]);
  assert.equal(page.openMistakeCount(), 2);
  page.state.mistakes["maths:1.1"][1].stage = 2;
  assert.deepEqual([page.openMistakeCount(), page.reviewMistakeCount()], [1, 1]);
  assert.match(String(page.mistakeBlock("maths:1.1")), /<span class="chip">1 holding<\/span>/);
  assert.match(String(page.mistakeBlock("maths:1.2")), /<details class="mistakes" data-mblock="maths:1.2" open><summary>Mistakes <span class="chip">1 open/);
  assert.match(String(page.mistakeBlock("maths:1.3")), /data-mblock="maths:1.3"><summary>Mistakes <span class="chip">none/);
  assert.match(String(page.mistakeBlock("maths:1.3")), /at 1, 3, 8 and 21 days\./);
});

test("a mistake keeps a question's maths as its source and its row typesets it; one stored without maths reads as stored", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00", extra: { katex: { renderToString: (src) => "<span class=\"katex\">" + src + "</span>" } } });
  for (const [lines, max, want] of [
    [["Prove that $0.\\dot{4}\\dot{5} = \\frac{5}{11}$ **exactly**. (3)"], 150, "Prove that $0.\\dot{4}\\dot{5} = \\frac{5}{11}$ exactly. (3)"],
    // A cut never lands inside the maths: the span is kept whole, or left out when far too long.
    [["Solve $x^2 = 9$ now"], 9, "Solve $x^2 = 9$"],
    [["Solve $" + "x+".repeat(60) + "1$ now"], 9, "Solve"],
    [["A price of £5 and a\\b"], 150, "A price of £5 and a\\b"],
  ]) assert.equal(page.questionQuote(lines, max), want, lines[0]);
  page.addMistake("maths:1.1", "Topic test: Prove that $\\frac{5}{11} < 1$ (2/3)", "test");
  page.state.mistakes["maths:1.1"].push({ t: "2026-10-01", text: "Write dfrac{2 + sqrt{5}}{3 - sqrt{5}} <b>", src: "test", fixed: false });
  const block = String(page.mistakeBlock("maths:1.1"));
  assert.match(block, /<span class="mtext">Topic test: Prove that <span class="katex">\\frac\{5\}\{11\} < 1<\/span> \(2\/3\)<\/span>/);
  assert.match(block, /<span class="mtext">Write dfrac\{2 \+ sqrt\{5\}\}\{3 - sqrt\{5\}\} &lt;b&gt;<\/span>/);
  assert.match(String(page.lastTimeBlock("maths:1.1")), /<li>Topic test: Prove that <span class="katex">/);
});

test("the past-paper book: the question's q, the marks clamped, the topic or the subject's own log, the first re-test in 14 days", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  const log = (form) => {
    page.PP_FORM.maths = { paper: "June 2024 P2", q: "q7b", marks: "2", topic: "", note: "Needed the units", open: true, msg: "", ...form };
    const ok = page.logPastPaper("maths");
    return ok ? "ok" : page.PP_FORM.maths.msg;
  };
  assert.equal(log({ marks: "0" }), "ok");
  const m = page.state.mistakes["subj:maths"][0];
  assert.deepEqual(plain(m), {
    t: "2026-10-21", text: "June 2024 P2 Q7b: Needed the units (−1)", src: "pastpaper", fixed: false,
    ref: { pp: 1, subj: "maths", paper: "June 2024 P2", q: "7b", note: "Needed the units", marks: 1 }, first: "2026-11-04",
  });
  assert.deepEqual(plain(page.PP_FORM.maths), { paper: "June 2024 P2", q: "", marks: "1", topic: "", note: "", open: true, msg: "" });
  for (const [form, want] of [
    [{ q: "Q3", marks: "45", topic: "maths:1.1" }, "ok"],
    [{ q: "4", marks: "abc", note: "x" }, "ok"],
    [{ q: "q7b", marks: "0" }, "That one is already logged."],
    [{ paper: " " }, "Say which paper and which question."],
    [{ q: "q" }, "Say which paper and which question."],
    [{ note: "  " }, "Write what the answer needed — that is what you re-test against."],
  ]) assert.equal(log(form), want, JSON.stringify(form));
  assert.equal(page.state.mistakes["maths:1.1"][0].text, "June 2024 P2 Q3: Needed the units (−30)");
  assert.equal(page.state.mistakes["subj:maths"][1].text, "June 2024 P2 Q4: x (−1)");
  const labels = plain(page.subjectMistakes("maths").map((x) => x.label));
  assert.deepEqual(labels.sort(), ["1.1 Integers", "Tests and papers", "Tests and papers"].sort());
  assert.match(String(page.pastPaperCard("maths")), /<span class="chip">3 open · 3 logged<\/span>/);
  // Not due before its first re-test, whatever its stage.
  assert.equal(page.fixDueOn(m), "2026-11-04");
  assert.equal(page.fixNote(m), " · back in 14 days");
});

test("rows are changed only while they are the one drawn; deleting the last mistake removes its key", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  page.addMistake("maths:1.1", "First");
  page.addMistake("maths:1.1", "Second");
  const row = (i, text) => ({ "data-mact": "mdel", "data-mkey": "maths:1.1", "data-mi": i, "data-mt": "2026-10-21", "data-mh": page.textPrint(text) });
  // A row drawn before "First" was deleted elsewhere still names index 1: it must not delete anything.
  page.state.mistakes["maths:1.1"].splice(0, 1);
  page.mistakeAct(page.document.body, el(row(1, "Second")));
  assert.deepEqual(plain(page.state.mistakes["maths:1.1"].map((m) => m.text)), ["Second"]);
  page.mistakeAct(page.document.body, el({ ...row(0, "Second"), "data-mact": "mfix" }, { checked: true, tagName: "INPUT" }));
  assert.deepEqual(plain([page.state.mistakes["maths:1.1"][0].fixed, page.state.mistakes["maths:1.1"][0].fixedAt]), [true, "2026-10-21"]);
  assert.equal(page.addMistake("maths:1.1", "Second"), true);
  page.mistakeAct(page.document.body, el(row(0, "Second")));
  page.mistakeAct(page.document.body, el(row(0, "Second")));
  assert.equal(page.state.mistakes["maths:1.1"], undefined);
});

test("the re-test ladder's dates and the row's schedule", () => {
  const { page } = practicePage({ now: "2027-03-05T10:00:00" });
  const ref = { t: "maths:1.1", q: 0 };
  for (const [m, due, note] of [
    [{ t: "2027-03-01", ref }, "2027-03-02", " · due for re-test"],
    [{ t: "2027-03-01", ref, tried: "2027-03-03", stage: 1 }, "2027-03-06", " · held 1 of 4 · back in 1 day"],
    [{ t: "2027-03-01", ref, tried: "2027-03-04", stage: 7 }, "2027-03-25", " · held 7 of 4 · back in 20 days"],
    [{ t: "2027-03-01", ref, tried: "2027-03-04", first: "2027-03-15", stage: 0 }, "2027-03-05", " · due for re-test"],
    [{ t: "2027-03-01" }, "2027-03-02", ""],
    [{ t: "2027-03-01", ref, fixed: true }, "2027-03-02", ""],
  ]) {
    assert.equal(page.fixDueOn(m), due, JSON.stringify(m));
    assert.equal(page.fixNote(m), note, JSON.stringify(m));
  }
  // Across the October clock change the ladder still counts calendar days.
  assert.equal(page.fixDueOn({ t: "2027-10-23", tried: "2027-10-23", stage: 3 }), "2027-11-13");
});

test("a question reference is found by its fingerprint when the pool has moved, and is gone when the question is", () => {
  const { page } = practicePage();
  const prints = ["What is 2 + 2?", "Factorise $x^2 - 1$.", "Define a prime."].map((q) => page.questionPrint([q]));
  const fp = page.questionPrint(["Factorise  $x^2 - 1$."]);
  assert.equal(fp, prints[1], "spacing does not change the fingerprint");
  for (const [ref, pool, want] of [
    [{ q: 1, fp }, prints, 1],
    [{ q: 1, fp }, [prints[2], prints[0], prints[1]], 2],
    [{ q: 1, fp }, [prints[0], prints[2]], -1],
    [{ q: 1 }, prints, 1],
    [{ q: 5 }, prints, -1],
  ]) assert.equal(page.findRefQuestion(ref, pool), want, JSON.stringify([ref.q, !!ref.fp, pool.length]));
});

test("the report link: hidden without a tracker; title and body encoded, each text cut to 700 with an ellipsis", () => {
  assert.equal(String(practicePage().page.reportLink("Where", ["Q"], ["A"])), "");
  const { page } = practicePage({ extra: { ORVANE_ISSUE_TRACKER: "https://tracker.example/org/app/issues/new" } });
  const question = ["Line one & two", "x".repeat(900)];
  const link = String(page.reportLink("1.1 Integers (maths:1.1) · test question 3", question, "Answer?"));
  const href = /href="([^"]+)"/.exec(link)[1].replace(/&amp;/g, "&");
  const url = new URL(href);
  assert.equal(url.origin + url.pathname, "https://tracker.example/org/app/issues/new");
  assert.deepEqual([...url.searchParams.keys()], ["title", "body"]);
  assert.equal(url.searchParams.get("title"), "Content: 1.1 Integers (maths:1.1) · test question 3");
  const body = url.searchParams.get("body");
  const cut = ("Line one & two\n" + "x".repeat(900)).slice(0, 700) + " …";
  assert.equal(body, "**Where:** 1.1 Integers (maths:1.1) · test question 3\n\n**What's wrong, and what it should be:**\n\n\n**The question:**\n" + cut +
    "\n\n**The answer in the app:**\nAnswer?");
  assert.match(link, /title="Opens a new issue with this question filled in">Report a mistake ↗<\/a>/);
  assert.ok(!/GitHub/i.test(link));
  const plainOnly = practicePage({ extra: { ORVANE_ISSUE_TRACKER: "javascript:alert(1)" } }).page;
  assert.equal(String(plainOnly.reportLink("W", "Q", "A")), "", "only an https address is taken");
});
