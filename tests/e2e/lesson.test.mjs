// A real lesson on the page: drawn with its maths and diagrams, practice marks kept, notes kept, print opening every answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, createProfile, chooseUsualSubjects } from "./harness.mjs";

async function firstProfile(page) {
  await createProfile(page);
  // The plan with Mathematics from the built-in catalogue, as setup leaves it.
  await chooseUsualSubjects(page, ["maths"]);
}

async function openReal(page, topicId) {
  await page.evaluate((id) => openLesson(id), topicId);
  await page.waitForSelector("#view-subjects .lpage");
}

test("a lesson draws, marks and logs its practice questions, keeps notes and prints every answer", async (t) => {
  const { page } = await openPage(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await firstProfile(page);
  await page.setViewportSize({ width: 1280, height: 900 });
  await openReal(page, "maths:2.8");

  assert.match(await page.textContent(".ltitle"), /\S/);
  assert.ok((await page.$$("#view-subjects .katex")).length > 10, "maths typeset by KaTeX");
  assert.ok((await page.$$("#view-subjects .ldiagram svg")).length >= 1, "diagrams drawn");
  assert.equal(await page.$("#view-subjects .ldiagram script, #view-subjects .ldiagram foreignObject"), null);

  await page.click('#l-try [data-lact="show"][data-n="0"]');
  await page.click('#l-try [data-lact="got"][data-n="0"]');
  await page.click('#l-try [data-lact="show"][data-n="1"]');
  await page.click('#l-try [data-lact="notyet"][data-n="1"]');
  assert.deepEqual(await page.evaluate(() => state.lessonQ["maths:2.8"]), { 0: true, 1: false });
  assert.match(await page.textContent('#l-try .lq[data-q="1"]'), /Not yet — in the mistakes log, it comes back/);
  assert.match(await page.textContent("#l-try .lscore"), /^1 of \d+/);

  await page.click('.ltools [data-lact="notes"]');
  await page.fill("#lnote", "Flip the sign — when dividing by a negative");
  await page.waitForFunction(() => document.getElementById("lnote-status").textContent === "Saved");
  await page.click('[data-lact="make-card"]');
  assert.deepEqual(await page.evaluate(() => state.cards["maths:2.8"]), [{ f: "Flip the sign", b: "when dividing by a negative" }]);

  const printed = await page.evaluate(async () => {
    let seen = null;
    window.print = () => {
      seen = { open: document.querySelectorAll("#l-try .lq-ans").length, all: document.querySelectorAll("#l-try .lq").length };
    };
    document.querySelector('.ltools [data-lact="print"]').click();
    await new Promise((r) => setTimeout(r, 200));
    return { seen, after: document.querySelectorAll("#l-try .lq-ans").length };
  });
  assert.equal(printed.seen.open, printed.seen.all);
  assert.equal(printed.after, 0);

  await page.reload();
  await page.waitForSelector("body[data-booted]");
  await openReal(page, "maths:2.8");
  assert.equal(await page.evaluate(() => lessonNote("maths:2.8")), "Flip the sign — when dividing by a negative");
  assert.deepEqual(await page.evaluate(() => state.lessonQ["maths:2.8"]), { 0: true, 1: false });
  assert.deepEqual(errors, []);
});

test("the video box falls back offline, the rail jumps, and a selection goes into the notes", async (t) => {
  const { page } = await openPage(t);
  await firstProfile(page);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => {
    findTopic("maths:2.7b").videos = [{ id: "abcdefghijk", title: "Solving <b>", by: "A channel" }, { id: "javascript:x", title: "Bad" }];
  });
  await openReal(page, "maths:2.7b");
  assert.match(await page.textContent("#l-video .eyebrow"), /Start here · watch first · A channel · plays in YouTube's player/);
  assert.equal(await page.getAttribute("#l-video img", "src"), "https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg");
  // No outside network here: the still picture fails and the box says so.
  await page.waitForSelector("#l-video .lvid-off:not([hidden])");
  assert.match(await page.textContent("#l-video .lvid-title"), /Solving <b>/);

  await page.click('.lrail [data-jump="l-try"]');
  await page.waitForFunction(() => Math.abs(document.getElementById("l-try").getBoundingClientRect().top) < 40);

  const picked = await page.evaluate(() => {
    const p = document.querySelector("#l-what .lbody p");
    const range = document.createRange();
    range.selectNodeContents(p);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    p.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    return p.textContent.replace(/\s+/g, " ").trim();
  });
  await page.waitForSelector("#l-add:not([hidden])");
  await page.click("#l-add");
  await page.waitForSelector("#l-notes:not([hidden])");
  const note = await page.evaluate(() => lessonNote("maths:2.7b"));
  assert.ok(note.startsWith("• "), note);
  assert.ok(note.length > 20 && picked.startsWith(note.slice(2, 12)), note);
  assert.doesNotMatch(note, /<math|annotation/);
});

test("at 420 px a lesson stays inside the window, and in the dark theme its diagram labels take the text colour", async (t) => {
  const { page } = await openPage(t);
  await firstProfile(page);
  await page.evaluate(async () => {
    const cfg = await invoke("get_config");
    const catalog = await invoke("subject_catalog");
    cfg.subjects = catalog.filter((s) => s.id === "maths" || s.id === "fpm" || s.id === "bio");
    await invoke("save_config", { config: cfg });
    await reloadPlan();
    CFG = await invoke("get_config");
  });
  await page.setViewportSize({ width: 420, height: 800 });
  for (const id of ["fpm:10.3", "fpm:9.2", "maths:6.1b", "bio:2b"]) {
    await openReal(page, id);
    // What is wider than the window scrolls inside its own box; the page itself never scrolls sideways.
    const loose = await page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const scrolls = (el) => /auto|scroll|hidden/.test(getComputedStyle(el).overflowX) && el.getBoundingClientRect().right <= width + 1;
      const out = [];
      for (const el of document.querySelectorAll("#view-subjects *")) {
        if (el.getBoundingClientRect().right <= width + 1) continue;
        let inner = false;
        for (let up = el.parentElement; up && !inner; up = up.parentElement) inner = scrolls(up) || up.classList.contains("katex-mathml");
        if (!inner) out.push(el.tagName + "." + el.getAttribute("class"));
      }
      return { page: document.documentElement.scrollWidth, out: out.slice(0, 5) };
    });
    assert.deepEqual(loose, { page: 420, out: [] }, id);
  }
  // The wide cell diagram keeps its labels readable and scrolls in its box; the jump bar has room for its sections.
  const cell = await page.evaluate(() => {
    const box = document.querySelector("#view-subjects .ldiagram");
    const svg = box.querySelector("svg");
    const sizes = [...svg.querySelectorAll("text")].map((t) => parseFloat(getComputedStyle(t).fontSize));
    return { label: (Math.min(...sizes) * svg.getBoundingClientRect().width) / svg.viewBox.baseVal.width, scrolls: box.scrollWidth > box.clientWidth,
      jump: document.querySelector(".lrail-list").getBoundingClientRect().width };
  });
  assert.ok(cell.label >= 9, `the smallest label draws at ${cell.label} px`);
  assert.equal(cell.scrolls, true);
  assert.ok(cell.jump >= 240, `the jump bar's sections have ${cell.jump} px`);

  await page.evaluate(() => setTheme("dark"));
  await openReal(page, "maths:2.8");
  const labels = await page.$$eval("#view-subjects .ldiagram", (boxes) => boxes.flatMap((box) =>
    [...box.querySelectorAll("text")].map((label) => [getComputedStyle(label).fill, getComputedStyle(box).color])));
  assert.ok(labels.length > 0);
  for (const [fill, ink] of labels) assert.equal(fill, ink);
  assert.notEqual(labels[0][0], "rgb(0, 0, 0)");
});
