// English Literature in chromium against the real back end: an essay written and
// coached on the account route of the fake sync server (the draft kept through a
// reload), the annotated poem in its list and margin layouts either side of the
// wide width, notes placed on a pasted copy, and the poem sheet printed to A4.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chooseUsualSubjects, defer, freshDir, openBrowser, removeDir, root, startServe, createProfile } from "./harness.mjs";
import { startSyncServer } from "../fakes/sync-server.mjs";

const LINES = JSON.parse(readFileSync(join(root, "ui/test/fixtures/poem-lines.json"), "utf8"));
const PD = JSON.parse(readFileSync(join(root, "ui/test/fixtures/poem-pd.json"), "utf8"));
const SHOTS = process.env.ORVANE_BUILD || join(root, "build");

function coachReply(kind, body) {
  if (kind !== "coach") return { by: "claude", note: null };
  return {
    level: "Level 4 of 6", marks: 99, summary: "A clear, sustained response.",
    skills: [{ key: "AO2", band: 7, did_well: "You name the imagery.", next_step: "Zoom in on single words." },
      { key: "AO1", band: 3, did_well: "A clear argument.", next_step: "Embed shorter quotes." },
      { key: "AO9", band: 2, did_well: "x", next_step: "y" }],
    next_level: "Embed shorter quotes. Zoom in on single words. Link each point to context.",
    improved: { original: "Macbeth is bad.", rewrite: "Macbeth's ambition curdles into tyranny.", why: "It names the change." },
    by: "claude", note: null, echo: body.essay.length,
  };
}

async function openEnglish(t, sync) {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const server = await startServe(home, { extraEnv: { TZ: "Europe/London", ...(sync ? { ORVANE_SYNC_ORIGIN: sync.address } : {}) } });
  defer(t, () => server.stop());
  const context = await openBrowser(join(home, "chromium"));
  defer(t, () => context.close());
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(server.address);
  await createProfile(page);
  await chooseUsualSubjects(page);
  return { page, home, errors };
}

test("an essay written against the clock, kept through a reload, and levelled skill by skill", async (t) => {
  const sync = await startSyncServer({ origins: (o) => /^http:\/\/127\.0\.0\.1:\d+$/.test(o), aiReply: coachReply });
  defer(t, () => sync.close());
  const { page, errors } = await openEnglish(t, sync);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openSubject("englit"));
  await page.waitForSelector(".cocard");
  assert.match(await page.textContent(".cocard"), /Essay coach\s*Write an answer/);
  await page.click(".cocard [data-coach-open]");
  await page.waitForSelector(".copick");
  await page.fill("[data-co-own]", "How does Shakespeare present ambition in Macbeth?");
  await page.fill("[data-co-max]", "3");
  await page.click('[data-co="own"]');
  assert.match(await page.textContent(".coown"), /How many marks is it worth\?/);
  await page.fill("[data-co-max]", "30");
  await page.click('[data-co="own"]');
  await page.waitForSelector("[data-co-text]");
  assert.match(await page.textContent(".cowrite"), /About 45 minutes in the exam/);
  const essay = "Shakespeare presents ambition as a force that corrupts Macbeth from the first scene. ".repeat(6).trim();
  await page.fill("[data-co-text]", essay);
  await page.waitForFunction(() => /Saved/.test(document.querySelector("[data-co-saved]").textContent));
  assert.match(await page.textContent("[data-co-wc]"), /^78 words$/);

  // The draft survives a reload and the coach resumes it.
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  await page.evaluate(() => openCoach("englit"));
  await page.waitForSelector("[data-co-text]");
  assert.equal(await page.inputValue("[data-co-text]"), essay);

  // Signed in, the account route marks it; the verdict is held to its bounds.
  const who = sync.signIn("u1", "ada@example.test");
  await page.evaluate(({ token, user }) => {
    CLOUD.m = { token, user, key: "main" };
    renderSubjects();
  }, who);
  await page.click('[data-co="mark"]');
  await page.waitForSelector(".coresult");
  const result = await page.textContent("#view-subjects");
  assert.match(result, /Level 4 of 6/);
  assert.match(result, /30 \/ 30 · 100%/);
  assert.match(result, /band 3 of 4 AO1 Response and references[\s\S]*band 4 of 4 AO2 Language, form and structure/);
  assert.doesNotMatch(result, /AO9/);
  assert.equal(await page.locator(".coresult ~ section ol li").count(), 3);
  assert.match(result, /Your weakest paragraph, rewritten/);
  // The essay's own words stay on this device, out of the synced progress.
  const kept = await page.evaluate(() => ({ draft: !!(state.coachDraft || {}).englit, essays: state.essays.map((e) => [e.marks, e.max, e.level, "text" in e]),
    texts: coachTexts().map((e) => e.text.length) }));
  assert.deepEqual(kept, { draft: false, essays: [[30, 30, "Level 4 of 6", false]], texts: [essay.length] });
  await page.click('[data-co="done"]');
  await page.waitForSelector(".cocard");
  assert.match(await page.textContent(".cocard"), /Latest: Level 4 of 6 · 30\/30/);
  assert.deepEqual(errors, []);
});

// Every note's box and its words, in the card's coordinates.
function geometry() {
  const card = document.querySelector("[data-apcard]");
  return [...card.querySelectorAll(".apmargin .apnote")].map((n) => {
    const i = n.getAttribute("data-apn");
    const w = [...card.querySelectorAll("[data-apa]")].find((p) => (" " + p.getAttribute("data-apa") + " ").includes(" " + i + ":0 "));
    const r = n.getBoundingClientRect();
    const wr = w ? w.getClientRects()[0] : null;
    return { i, side: n.getAttribute("data-side"), top: r.top, bottom: r.bottom, left: r.left, right: r.right, words: wr ? { top: wr.top, bottom: wr.bottom, left: wr.left, right: wr.right } : null,
      leads: card.querySelectorAll('path.aplead[data-lead="' + i + '"]').length };
  });
}

test("an annotated poem: list layout at 779 px, margins at 780 px, and notes placed on a pasted copy", async (t) => {
  const { page, errors, home } = await openEnglish(t);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openPoem("englit:3.2.2a"));
  await page.waitForSelector("[data-apcard][data-mode]");
  // The heading's topic code keeps its case: in capitals "3.2.2a" would read as another code.
  assert.equal((await page.innerText(".appage .tthead .eyebrow")).trim(), "3.2.2a");
  const setInner = (w) => page.evaluate((w) => {
    const card = document.querySelector("[data-apcard]");
    const cs = getComputedStyle(card);
    card.style.boxSizing = "content-box";
    card.style.width = w + "px";
    void cs.width;
  }, w);
  await setInner(779);
  await page.waitForSelector('[data-apcard][data-mode="narrow"]');
  assert.equal(await page.locator(".apmargin .apnote").count(), 0);
  assert.ok(await page.locator(".apnum").count() >= 20, "numbered highlights in the narrow card");
  await page.locator(".apw[tabindex]").first().click();
  await page.waitForSelector("[data-apsheet]");
  assert.match(await page.textContent("[data-apsheet]"), /1 of \d+/);
  await page.keyboard.press("ArrowRight");
  assert.match(await page.textContent("[data-apsheet]"), /2 of \d+/);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("[data-apsheet]").count(), 0);

  await setInner(780);
  await page.waitForSelector('[data-apcard][data-mode="wide"]');
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(SHOTS, "english-poem-wide.png"), fullPage: true });
  const notes = await page.evaluate(geometry);
  assert.ok(notes.length >= 26);
  for (const side of ["left", "right"]) {
    const col = notes.filter((n) => n.side === side).sort((a, b) => a.top - b.top);
    for (let k = 1; k < col.length; k++) assert.ok(col[k].top >= col[k - 1].bottom + 11.5, `${side} notes ${col[k - 1].i} and ${col[k].i} keep 12 px apart`);
  }
  for (const n of notes.filter((x) => x.words)) {
    assert.ok(n.leads >= 1, `note ${n.i} has a leader`);
    assert.ok(n.side === "left" ? n.right < n.words.left : n.left > n.words.right, `note ${n.i} stands in its margin ${JSON.stringify(n)}`);
  }
  // The stress marks sit over the syllables of every scanned line.
  assert.ok(await page.locator(".apmark.st").count() >= 60);
  await page.screenshot({ path: join(SHOTS, "english-poem-wide.png"), fullPage: false });

  // A line-numbers-only poem: the list of notes until a copy is pasted, then every note on the copy.
  await page.evaluate((doc) => { POEM_CACHE["englit:3.2.2b"] = doc; return openPoem("englit:3.2.2b"); }, LINES);
  await page.waitForSelector(".apcopy textarea");
  assert.ok(await page.locator(".aplist li").count() === LINES.notes.length);
  const copy = ["The Keeper", "by Ann Test", "", ...PD.stanzas[0].lines.map((l) => l.text), "", ...PD.stanzas[1].lines.map((l, i) => l.text + (i === 0 ? "   5" : ""))].join("\n");
  await page.fill(".apcopy textarea", copy);
  await page.click('[data-ap="paste"]');
  await page.waitForSelector(".apcopy .small");
  assert.match(await page.textContent(".apcopy"), /Your copy · 8 lines · 8 of 8 notes placed · kept on this device only/);
  assert.ok(await page.locator(".apw").count() >= 8);
  const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("qv.poemcopy.")));
  assert.equal(stored.length, 1);
  assert.doesNotMatch(await page.evaluate(() => JSON.stringify(state)), /creeping in/, "the copy never enters the progress");
  void home;
  assert.deepEqual(errors, []);
});

test("every built-in poem with its text draws its notes in the margins at 780 px and as numbered words at 779 px", async (t) => {
  const { page, errors } = await openEnglish(t);
  await page.setViewportSize({ width: 1280, height: 900 });
  const codes = "abcdefghijklmno".split("").map((c) => "englit:3.2.2" + c);
  const withText = [];
  for (const id of codes) {
    const doc = await page.evaluate(async (id) => { await loadPoem(id); return POEM_CACHE[id]; }, id);
    if (doc && doc.publicDomain) withText.push([id, doc.notes.length]);
  }
  assert.ok(withText.length >= 2, "the table carries the public-domain poems");
  for (const [id, count] of withText) {
    await page.evaluate((id) => openPoem(id), id);
    await page.waitForSelector("[data-apcard][data-mode]");
    const setInner = (w) => page.evaluate((w) => {
      const card = document.querySelector("[data-apcard]");
      card.style.boxSizing = "content-box";
      card.style.width = w + "px";
    }, w);
    await setInner(779);
    await page.waitForSelector('[data-apcard][data-mode="narrow"]');
    assert.equal(await page.locator(".apmargin .apnote").count(), 0, `${id}: no margin notes when narrow`);
    assert.ok(await page.locator(".apnum").count() >= 1, `${id}: numbered words when narrow`);
    await setInner(780);
    await page.waitForSelector('[data-apcard][data-mode="wide"]');
    await page.evaluate(() => document.fonts.ready);
    const notes = await page.evaluate(geometry);
    assert.equal(notes.length, count, `${id}: every note stands in a margin`);
    for (const n of notes) {
      assert.ok(n.words, `${id}: note ${n.i} is joined to its words`);
      assert.ok(n.leads >= 1, `${id}: note ${n.i} has a leader`);
      assert.ok(n.side === "left" ? n.right < n.words.left : n.left > n.words.right, `${id}: note ${n.i} stands in its margin`);
    }
    for (const side of ["left", "right"]) {
      const col = notes.filter((n) => n.side === side).sort((a, b) => a.top - b.top);
      for (let k = 1; k < col.length; k++) assert.ok(col[k].top >= col[k - 1].bottom + 11.5, `${id}: ${side} notes ${col[k - 1].i} and ${col[k].i} keep 12 px apart`);
    }
  }
  assert.deepEqual(errors, []);
});

test("the poem sheet prints on A4 with every note on the page of its words", async (t) => {
  const { page, home, errors } = await openEnglish(t);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openPoem("englit:3.2.2a"));
  await page.waitForSelector('[data-apcard][data-mode="wide"]');
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => apPrintMode(true, true));
  const placed = await page.evaluate(() => [...document.querySelectorAll(".apstanza")].map((st) => [...st.querySelectorAll(".apmargin .apnote")].every((n) =>
    !!st.querySelector('.apline[data-apl="' + n.getAttribute("data-apline") + '"]'))));
  assert.ok(placed.every(Boolean), "every note stands in the piece holding its line");
  const file = join(home, "poem.pdf");
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true }));
  assert.match(execFileSync("pdfinfo", [file], { encoding: "utf8" }), /Page size:\s+59[45]\.\d+ x 84[12]\.\d+ pts \(A4\)/);
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))[1]);
  const text = Array.from({ length: pages }, (_, k) => execFileSync("pdftotext", ["-f", String(k + 1), "-l", String(k + 1), file, "-"], { encoding: "utf8" }).replace(/\s+/g, " "));
  const doc = await page.evaluate(() => POEM_CACHE["englit:3.2.2a"]);
  const all = text.join(" ");
  assert.match(all, /Ozymandias/);
  assert.doesNotMatch(all, /Annotated poem|Print|KEY only/, "the tool row and section headings are not printed");
  // A page break falls only where it parts no note from its words: each note's technique is printed
  // on a page that also holds the longest word of its phrase (lines wrap in the narrow print column).
  const cut = await page.evaluate(() => [...(AP_CUTS["englit:3.2.2a"] || [])]);
  assert.ok(pages >= 2 && cut.length >= 1, "the poem runs over a page and a stanza is cut");
  for (const n of doc.notes) {
    const tech = text.map((p, k) => (p.includes(n.tech) ? k : -1)).filter((k) => k >= 0);
    assert.ok(tech.length, `${n.tech} is printed`);
    const word = n.phrase.replace(/[^\p{L}\s'-]/gu, "").split(/\s+/).sort((a, b) => b.length - a.length)[0];
    const on = text.map((p, k) => (p.includes(word) ? k : -1)).filter((k) => k >= 0);
    assert.ok(tech.some((k) => on.includes(k)), `note "${n.tech}" (line ${n.line}) is printed on the page of "${word}"`);
  }
  await page.evaluate(() => apPrintMode(false));
  assert.equal(await page.evaluate(() => document.body.classList.contains("approw")), false);
  assert.equal(await page.locator(".apstanza.apcont").count(), 0, "back on screen the stanzas are whole");
  // A second print starts again from whole stanzas and finds the same cuts.
  const again = await page.evaluate(() => { apPrintMode(true, true); const c = [...AP_CUTS["englit:3.2.2a"]]; apPrintMode(false); return c; });
  assert.deepEqual(again, cut);
  assert.deepEqual(errors, []);
});

test("the quote bank: a quote added from the subject page, refused twice, and tested with its gaps", async (t) => {
  const { page, errors } = await openEnglish(t);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => openSubject("englit"));
  await page.click('[data-act="quotebank"]');
  await page.waitForSelector("[data-qbform]");
  assert.match(await page.textContent(".qbpage"), /No quotes yet\./);
  await page.selectOption('[data-qbf="text"]', "oz");
  await page.fill('[data-qbf="who"]', "line 11");
  await page.fill('[data-qbf="q"]', "“Look on my works, ye Mighty, and despair!”");
  await page.click('[data-qb="theme"][data-theme="Pride"]');
  await page.fill('[data-qbf="own"]', "irony");
  await page.click('[data-qb="addtheme"]');
  await page.fill('[data-qbf="note"]', "Imperative made ironic by the ruin.");
  await page.press('[data-qbf="note"]', "Enter");
  await page.waitForFunction(() => (state.quotes || []).length === 1);
  assert.deepEqual(await page.evaluate(() => [state.quotes[0].q, state.quotes[0].themes, state.quotes[0].who]),
    ["Look on my works, ye Mighty, and despair!", ["Pride", "irony"], "line 11"]);
  await page.fill('[data-qbf="q"]', "look on my works, ye mighty, and despair!");
  await page.click('[data-qb="save"]');
  await page.waitForSelector(".qbform .err");
  assert.equal(await page.evaluate(() => state.quotes.length), 1);
  assert.match(await page.textContent(".qbside"), /1 of 15 Power and Conflict poems have a quote/);

  await page.locator('[data-qb="test"]').first().click();
  await page.waitForSelector(".qbtest .qbgap");
  assert.match(await page.textContent(".qbtest"), /Quote test · fill the gaps\s*1 of 1/);
  await page.click('[data-qb="show"]');
  assert.equal(await page.locator(".qbtest .qbgap").count(), 0);
  await page.click('[data-qb="got"]');
  await page.waitForSelector(".qbend");
  assert.match(await page.textContent(".qbend"), /All of them[\s\S]*Every one right\./);
  assert.equal(await page.evaluate(() => state.quotes[0].ok), 1);
  // Another subject closes the bank.
  await page.evaluate(() => openSubject("englang"));
  assert.equal(await page.evaluate(() => qb), null);
  assert.deepEqual(errors, []);
});

test("printing cuts a stanza taller than a page into pieces that fit, and never a stanza of three lines", async (t) => {
  const { page, errors } = await openEnglish(t);
  await page.setViewportSize({ width: 1280, height: 900 });
  // One stanza of 60 lines with a note on every third, then a stanza of three.
  const long = JSON.parse(JSON.stringify(PD));
  const lines = PD.stanzas.flatMap((s) => s.lines);
  long.stanzas = [
    { label: "Long", summary: "", rhythm: "", lines: Array.from({ length: 60 }, (_, k) => ({ ...lines[k % 8], n: k + 1 })) },
    { label: "Short", summary: "", rhythm: "", lines: Array.from({ length: 3 }, (_, k) => ({ ...lines[k], n: 61 + k })) },
  ];
  long.notes = Array.from({ length: 21 }, (_, k) => ({ id: "m" + k, line: 1 + 3 * k, phrase: lines[(3 * k) % 8].text.split(" ")[1], occurrence: 1, cat: "sea", second: false,
    tech: "Note " + k, body: "A note long enough to take two lines in the margin of the card.", key: false, side: k % 2 ? "right" : "left" }));
  await page.evaluate((doc) => { POEM_CACHE["englit:3.2.2c"] = doc; return openPoem("englit:3.2.2c"); }, long);
  await page.waitForSelector('[data-apcard][data-mode="wide"]');
  const got = await page.evaluate(() => {
    apPrintMode(true, true);
    const pieces = [...document.querySelectorAll(".apstanza")].map((s) => ({ h: s.getBoundingClientRect().height, lines: s.querySelectorAll(".apline").length,
      orphan: [...s.querySelectorAll(".apmargin .apnote")].some((n) => !s.querySelector('.apline[data-apl="' + n.getAttribute("data-apline") + '"]')) }));
    const cuts = [...AP_CUTS["englit:3.2.2c"]];
    apPrintMode(false);
    return { pieces, cuts };
  });
  assert.ok(got.cuts.length >= 2, "the long stanza is cut");
  assert.ok(got.cuts.every((n) => n <= 60 - 1), "the three-line stanza is never cut");
  for (const p of got.pieces) {
    assert.ok(p.h <= 1030, `a piece of ${p.lines} lines fits a page (${p.h} px)`);
    assert.ok(p.lines >= 2 && !p.orphan);
  }
  assert.deepEqual(errors, []);
});
