// The lesson page: a topic taught in one screen inside the Subjects view, with
// its video, the lesson body, practice marks, a notebook beside it and the cards
// made from it; and the small lesson entries shown elsewhere (the lesson bar,
// the chip, the notes block on recall checks).
// Globals: lesson, VIDEO_THUMB, VIDEO_EMBED, VIDEO_WATCH, VIDEO_ID, LESSON_BOUND, LESSON_NOTE_TIMER,
//   LESSON_LAYOUT, lessonVideos, lessonNote, lessonSideFits, lessonPeekFits, splitCard, pickCardText, lessonHasPoem,
//   lessonSections, lessonNeighbours, freshLesson, openLesson, closeLesson, videoBox, lessonCardsHtml, lpeekHtml,
//   lessonTestable, notesPanel, finishedCard, lessonPageHtml, lessonLayout, renderLesson, renderLessonKeep, LESSON_SPY_RO, lessonSpySoon, lessonSpy, lessonBar,
//   lessonChip, lessonNoteBlock, sectionLessons, printLesson, saveLessonNote, makeNoteCard, lessonAct,
//   selectionText, placeAddButton, addSelectionToNotes, bindLesson.
// Progress keys written: lessonQ, lessonNotes, cards, topics (done, mark, fixed, known), days; mistakes through addMistake.

var lesson = null;
var VIDEO_THUMB = "https://i.ytimg.com";
var VIDEO_EMBED = "https://www.youtube-nocookie.com";
var VIDEO_WATCH = "https://www.youtube.com";
var VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;
var LESSON_BOUND = null;
var LESSON_NOTE_TIMER = null;
var LESSON_LAYOUT = "";

// Only videos with a well-formed id are ever embedded.
function lessonVideos(topic) {
  return ((topic && topic.videos) || []).filter(function (v) {
    return v && VIDEO_ID.test(String(v.id));
  });
}

function lessonNote(topicId) {
  var notes = state.lessonNotes || {};
  return typeof notes[topicId] === "string" ? notes[topicId] : "";
}

// The side rail needs more room while the notes panel takes a column of its own.
function lessonSideFits(width, notesOpen) {
  return width >= (notesOpen ? 1400 : 1180);
}

function lessonPeekFits(width, notesOpen, hasPoem) {
  return width >= 1400 && !notesOpen && !hasPoem;
}

// A notebook line as a card: front before the first spaced em dash or colon, the rest the back.
// A spaced hyphen is a minus as often as a dash ("b^2 - 4ac"), so it never splits.
function splitCard(text) {
  var pieces = String(text).split(/ [—:] |: /);
  var front = cutText(pieces[0].trim(), 80);
  var back = pieces.slice(1).join(" ").trim() || "(write the answer on the card)";
  return { f: front, b: cutText(back, 200) };
}

// The notebook text to make a card from: the selection, else the cursor's line, else the first line with text.
function pickCardText(value, start, end) {
  var strip = function (s) {
    return s.replace(/^[\s•\-–—*]+/, "").trim();
  };
  if (end > start) {
    var picked = strip(value.slice(start, end).replace(/\r?\n/g, " "));
    if (picked) return picked;
  }
  var lineStart = value.lastIndexOf("\n", start - 1) + 1;
  var lineEnd = value.indexOf("\n", start);
  var line = strip(value.slice(lineStart, lineEnd < 0 ? value.length : lineEnd));
  if (line) return line;
  var lines = value.split("\n").map(strip).filter(Boolean);
  return lines.length ? lines[0] : "";
}

function lessonHasPoem(topicId) {
  return hostFn("apShell") && typeof POEM_CACHE !== "undefined" && !!POEM_CACHE[topicId];
}

// The jump list: [target id, label, chip] for each part the lesson has.
function lessonSections(topic, text) {
  var blocks = parseLesson(text);
  var has = function (kind) {
    return blocks.some(function (b) { return b.kind === kind; });
  };
  var out = [];
  if (lessonVideos(topic).length) out.push(["l-video", "Video"]);
  out.push(["l-what", "What it is"]);
  if (lessonHasPoem(topic.id)) out.push(["l-poem", "Annotated poem"], ["l-poemrev", "Revise the poem"]);
  if (/^::: terms/m.test(text)) out.push(["l-terms", "Key terms"]);
  if (has("method")) out.push(["l-method", "How to do it"]);
  if (has("example")) out.push(["l-examples", "Examples"]);
  var qs = blocks.filter(function (b) { return b.kind === "q"; }).length;
  if (qs) {
    var marks = lessonMarks(topic.id);
    var right = Object.keys(marks).filter(function (k) { return marks[k] === true && Number(k) < qs; }).length;
    out.push(["l-try", "Try these", right + "/" + qs]);
  }
  if (has("watch")) out.push(["l-watch", "Marks"]);
  return out;
}

// The nearest earlier and later topics of the subject that have a lesson.
function lessonNeighbours(topic) {
  var subject = SUBJECTS[topic.subj];
  var list = subject ? subject.topics : [];
  var at = list.indexOf(topic);
  var prev = null;
  var next = null;
  for (var i = at - 1; i >= 0 && !prev; i--) if (list[i].lesson) prev = list[i];
  for (var j = at + 1; j < list.length && !next; j++) if (list[j].lesson) next = list[j];
  return { prev: prev, next: next, index: at + 1, count: list.length };
}

// A test is offered only when the test area is on the page and the lesson has questions for it.
function lessonTestable(text) {
  if (!hostFn("startTopicTest")) return false;
  return !hostFn("testPool") || testPool(text).blocks.length > 0;
}

function freshLesson(topicId, text) {
  return { topicId: topicId, text: text, open: new Set(), cover: false, steps: {}, notes: false, vid: 0, playing: false,
    playedAt: 0, fx: null, fxN: null, test: null, entered: false };
}

async function openLesson(topicId) {
  callIf("stopNarration");
  var topic = findTopic(topicId);
  if (!topic || !topic.lesson) return;
  var text = LESSON_CACHE[topicId];
  if (typeof text !== "string") {
    try {
      text = await invoke("get_lesson", { topicId: topicId });
    } catch (e) {
      alert(errText(e));
      return;
    }
    LESSON_CACHE[topicId] = text;
  }
  if (hostFn("loadPoem")) await loadPoem(topicId);
  lesson = freshLesson(topicId, text);
  LESSON_LAYOUT = "";
  // The lesson's subject becomes the open one; a walk, the quote bank, tick mode and the expanded row end.
  if (typeof curSubj !== "undefined") curSubj = topic.subj;
  if (typeof walk !== "undefined") walk = null;
  if (typeof qb !== "undefined") qb = null;
  if (typeof knowMode !== "undefined") knowMode = false;
  if (typeof openTopic !== "undefined") openTopic = null;
  showView("subjects");
}

function closeLesson() {
  callIf("stopNarration");
  callIf("stopTestTimer");
  lesson = null;
  render();
}

function videoBox(topic) {
  var videos = lessonVideos(topic);
  if (!videos.length) return "";
  var i = Math.min(lesson.vid, videos.length - 1);
  var v = videos[i];
  var watch = VIDEO_WATCH + "/watch?v=" + v.id;
  var player;
  if (lesson.playing) {
    var secs = Math.floor((Date.now() - lesson.playedAt) / 1000);
    var src = VIDEO_EMBED + "/embed/" + v.id + "?autoplay=1&rel=0" + (secs > 2 ? "&start=" + secs : "");
    player = html`<iframe class="lvid-frame" src="${src}" title="${v.title || "Video"}" allow="autoplay; encrypted-media; picture-in-picture" allowfullscreen></iframe>`;
  } else {
    player = html`<button type="button" class="lvid-still" data-lact="play" aria-label="Play the video"><img src="${VIDEO_THUMB + "/vi/" + v.id + "/hqdefault.jpg"}" alt="" data-lvid-thumb><span class="lvid-play">${lic("play")}</span></button>
<div class="lvid-off" hidden>No connection — open on YouTube when you are back online. <a href="${watch}">Watch on YouTube ↗</a></div>`;
  }
  return html`<section class="card lsec lvid" id="l-video" style="--i:4">
<p class="eyebrow">Start here · ${videos.length > 1 ? "video " + (i + 1) + " of " + videos.length : "watch first"}${v.by ? " · " + v.by : ""} · plays in YouTube's player</p>
<div class="lvid-box">${player}</div>
<div class="lvid-title"><b>${v.title || ""}</b> <a href="${watch}">open on YouTube ↗</a></div>
${videos.length > 1 ? html`<ol class="lvid-list">${videos.map(function (w, k) {
    return html`<li><button type="button" class="lvid-pick${k === i ? " on" : ""}" data-lact="video" data-n="${k}">${k + 1}. ${w.title || w.id}</button></li>`;
  })}</ol>` : ""}
</section>`;
}

// The topic's cards in the notes panel; the shared list of the test screens when it is on the page.
function lessonCardsHtml(topicId) {
  if (hostFn("noteCardsHtml")) return raw(String(noteCardsHtml(topicId)));
  var cards = topicCards(topicId);
  return html`<details class="lcards"${lesson && lesson.cardsOpen ? raw(" open") : ""}><summary>Your cards for this topic · ${cards.length}</summary>
${cards.length ? html`<ul>${cards.map(function (c, k) {
    return html`<li><div><b>${cardFace(c.f)}</b><br>${cardFace(c.b)}</div><button type="button" class="btn small" data-lact="card-del" data-n="${k}" aria-label="Delete this card">${lic("trash")}</button></li>`;
  })}</ul>` : html`<p class="muted">None yet. Write a line as front — back and press Make a card.</p>`}</details>`;
}

function lpeekHtml(topic) {
  var note = lessonNote(topic.id);
  var lines = note.split("\n").filter(function (l) { return l.trim() !== ""; });
  var cards = topicCards(topic.id);
  return html`<aside class="lpeek">
<div class="card lpeek-card"><p class="eyebrow">My notes · <span class="num">${topic[0]}</span></p><p class="muted">${lines.length ? plural(lines.length, "line") : ""}</p>
<p>${lines.length ? lines[0] : "Nothing yet."}</p><button type="button" class="btn small" data-lact="notes">Open my notes</button></div>
<div class="card lpeek-card"><p class="eyebrow">Your cards for this topic · ${cards.length}</p>
${cards.length ? html`<ul>${cards.slice(0, 4).map(function (c) { return html`<li>${cardFace(c.f)}</li>`; })}</ul>${cards.length > 4 ? html`<p class="muted">+${cards.length - 4} more</p>` : ""}`
    : html`<p class="muted">None yet. Write a line as front — back and press Make a card.</p>`}
<p class="muted small">Cards come up in this topic's recall checks and on Sunday's cards session, and are listed under the topic in Subjects.</p></div>
</aside>`;
}

function notesPanel(topic) {
  var note = lessonNote(topic.id);
  return html`<aside class="lnotes card" id="l-notes"${lesson.notes ? "" : raw(" hidden")}>
<div class="lnotes-head"><b>My notes · ${topic[0]}</b><button type="button" class="btn small" data-lact="notes" aria-label="Close the notes">${lic("close")}</button></div>
<textarea id="lnote" rows="12" placeholder="Your own words. The method in three lines, the formula you keep forgetting, the trick that made it click. Highlight anything in the lesson and tap Add to notes.">${note}</textarea>
<div class="lnotes-foot"><span class="muted" id="lnote-status">${note ? "Saved" : "Autosaves as you type"}</span><button type="button" class="btn small" data-lact="make-card">${lic("card")}Make a card</button></div>
${lessonCardsHtml(topic.id)}
<p class="muted small">These notes show up on this topic's recall checks, so write what future-you needs.</p>
</aside>`;
}

function finishedCard(topic) {
  var done = !!T(topic.id).done;
  var gaps = (REVIEW_GAPS || []).join(", ");
  var near = lessonNeighbours(topic);
  var last = hostFn("lastTest") ? lastTest(topic.id) : null;
  var tests = (state.topicTests || {})[topic.id] || [];
  var testLine = "";
  var canTest = lessonTestable(lesson.text);
  if (canTest && hostFn("testPool") && hostFn("testLimit") && hostFn("qMarks")) {
    var questions = testPool(lesson.text).blocks;
    var marks = questions.map(function (b) { return qMarks(questionParts(b.lines).q); });
    var total = marks.reduce(function (a, b) { return a + b; }, 0);
    var limit = testLimit(marks);
    testLine = "End-of-topic test · closed book, " + plural(questions.length, "question") + ", " + plural(total, "mark") + ", " +
      Math.floor(limit / 60) + ":" + String(limit % 60).padStart(2, "0") + " on the clock, mark yourself against the answers" +
      (last ? ". Last: " + last.s + "/" + last.t + " (" + last.pct + "%) on " + dayWords(last.d) : "") + (tests.length > 1 ? ", " + tests.length + " attempts" : "");
  }
  var testBtn = canTest
    ? html`<button type="button" class="btn${last && hostFn("testBand") && testBand(last.pct) === "secure" ? "" : " primary"}" data-lact="test">${last ? "Retake the test" : "Take the test"}</button>` : "";
  var mistakes = hostFn("mistakeBlock") ? raw(String(mistakeBlock(topic.id, "What went wrong in this lesson? Be specific"))) : "";
  return html`<section class="card lsec lfinish" id="l-finish">
${lsecHead("Finished?", "", done ? html`<span class="lchip good${fxIf(lesson, "done")}">Topic done</span>` : "")}
<p>${done ? "This topic is ticked as done. It comes back for recall checks; anything marked Not yet is in the mistakes log."
    : "If you can do the practice questions without looking, tick the topic. It then comes back for recall checks at " + gaps + " days."}</p>
${testLine ? html`<p class="muted">${testLine}</p>` : ""}
<div class="lfinish-acts">${testBtn}<button type="button" class="btn${done ? "" : " primary"}" data-lact="tick">${done ? "Untick topic" : "Tick topic as done"}</button>
${near.prev ? html`<button type="button" class="btn" data-lesson="${near.prev.id}">‹ ${near.prev[0]}</button>` : ""}
${near.next ? html`<button type="button" class="btn" data-lesson="${near.next.id}">Next lesson: ${near.next[0]} ›</button>` : ""}</div>
${mistakes}
</section>`;
}

function lessonPageHtml(topic, layout) {
  var text = lesson.text;
  var blocks = parseLesson(text);
  var count = function (kind) {
    return blocks.filter(function (b) { return b.kind === kind; }).length;
  };
  var done = !!T(topic.id).done;
  var near = lessonNeighbours(topic);
  var subject = SUBJECTS[topic.subj] || {};
  var note = lessonNote(topic.id);
  var last = hostFn("lastTest") ? lastTest(topic.id) : null;
  var sections = lessonSections(topic, text);
  var canTest = lessonTestable(text);
  var tools = html`${hosted("narrControls")}
${hostFn("mmForTopic") ? html`<button type="button" class="btn small" data-lact="map">${lic("map")}Mind map</button>` : ""}
<button type="button" class="btn small" data-lact="notes" aria-pressed="${lesson.notes ? "true" : "false"}">${lic("notes")}${note.trim() ? "Notes ·" : "Notes"}</button>
<button type="button" class="btn small" data-lact="print">${lic("print")}Print</button>
${canTest ? html`<button type="button" class="btn small" data-lact="test">${lic("test")}${last ? "Retake the test" : "Take the test"}</button>` : ""}`;
  var rail = html`<nav class="lrail" aria-label="In this lesson"><p class="eyebrow">In this lesson</p>
<div class="lrail-list">${sections.map(function (s, k) {
    return html`<button type="button" class="lrail-item${k === 0 ? " on" : ""}" data-jump="${s[0]}">${s[1]}${s[2] ? html` <span class="lchip">${s[2]}</span>` : ""}</button>`;
  })}${canTest ? html`<button type="button" class="lrail-item" data-lact="test">Test${last ? html` <span class="lchip">${last.s}/${last.t}</span>` : ""}</button>` : ""}</div>
<div class="lrail-progress"><span id="lrail-bar"></span></div><p class="muted small" id="lrail-where">Section 1 of ${sections.length}</p>
<button type="button" class="btn small" data-lact="notes">My notes</button></nav>`;
  return html`<div class="lpage ${layout}${lesson.entered ? "" : " enter"}" style="--c:${subject.color || "var(--acc)"}">
<header class="lhead">
<button type="button" class="btn small lback" data-lact="back">${lic("back")}${subject.name || ""}</button>
<p class="eyebrow">Lesson · <span class="num">${topic[0]}</span> · ${near.index} of ${near.count}${done ? html` <span class="lchip good">Topic done</span>` : ""}</p>
<h1 class="ltitle">${topic[1]}</h1>
<p class="muted">${mins(topic[2])} min in the plan · ${count("example")} worked examples · ${count("q")} practice questions</p>
<div class="ltools">${tools}</div>
</header>
${canTest ? hosted("testResumeCard", topic.id) : ""}
${rail}
<div class="lmain" id="l-body">
${videoBox(topic)}
${raw(lessonHtml(topic.id, text))}
${finishedCard(topic)}
</div>
${notesPanel(topic)}
${layout.indexOf("with-peek") >= 0 ? lpeekHtml(topic) : ""}
<button type="button" class="btn small ladd" id="l-add" hidden>+ Add to notes</button>
${hosted("narrPlayer")}
</div>`;
}

function lessonLayout(topicId) {
  var width = typeof innerWidth === "number" ? innerWidth : 1280;
  var notesOpen = !!(lesson && lesson.notes);
  var parts = [lessonSideFits(width, notesOpen) ? "at-side" : "at-top"];
  if (notesOpen) parts.push("with-notes");
  if (lessonPeekFits(width, notesOpen, lessonHasPoem(topicId))) parts.push("with-peek");
  return parts.join(" ");
}

function renderLesson(el) {
  if (!lesson) return;
  var topic = findTopic(lesson.topicId);
  if (!topic) {
    lesson = null;
    return render();
  }
  if (lesson.test && hostFn("renderTopicTest")) return renderTopicTest(el);
  LESSON_LAYOUT = lessonLayout(topic.id);
  el.innerHTML = String(lessonPageHtml(topic, LESSON_LAYOUT));
  // Only the first draw of an opened lesson plays the entrance; later draws animate just what a click changed.
  lesson.entered = true;
  lesson.fx = null;
  lesson.fxN = null;
  bindLesson(el);
  if (hostFn("apMount") && lessonHasPoem(topic.id)) apMount(el);
  callIf("bindMistakes", el);
  callIf("bindNoteCards", el.querySelector("#l-notes") || el, topic.id);
  callIf("bindNarration", el);
  callIf("updateNarrUI");
  el.querySelectorAll("img[data-lvid-thumb]").forEach(function (img) {
    img.addEventListener("error", function () {
      var box = img.closest(".lvid-box");
      if (!box) return;
      img.closest(".lvid-still").hidden = true;
      box.querySelector(".lvid-off").hidden = false;
    });
  });
  lessonSpySoon();
  if (hostFn("loadPoem") && typeof POEM_CACHE !== "undefined" && !(topic.id in POEM_CACHE)) {
    var id = topic.id;
    Promise.resolve(loadPoem(id)).then(function (poem) {
      if (poem && lesson && lesson.topicId === id) renderLessonKeep();
    });
  }
}

// A redraw after a click: the window stays where it was.
function renderLessonKeep() {
  var y = window.scrollY || 0;
  render();
  window.scrollTo(0, y);
}

// Runs the section tracker once the browser has laid the freshly drawn lesson out for its
// next frame (a resize observer's first call comes then, before the paint), so that opening
// a lesson never lays out its thousands of elements an extra time just to measure them.
var LESSON_SPY_RO = null;
function lessonSpySoon() {
  var root = document.querySelector(".lpage");
  if (!root) return;
  if (typeof ResizeObserver !== "function") return lessonSpy();
  if (LESSON_SPY_RO) LESSON_SPY_RO.disconnect();
  var observer = new ResizeObserver(function () {
    observer.disconnect();
    if (LESSON_SPY_RO === observer) LESSON_SPY_RO = null;
    lessonSpy();
  });
  LESSON_SPY_RO = observer;
  observer.observe(root);
}

// Marks the section being read in the rail and moves the reading bar.
function lessonSpy() {
  var root = document.querySelector(".lpage");
  if (!root) return;
  var buttons = Array.prototype.slice.call(root.querySelectorAll(".lrail-item[data-jump]"));
  if (!buttons.length) return;
  var rail = root.querySelector(".lrail");
  var across = root.classList.contains("at-top");
  var line = (across && rail ? rail.getBoundingClientRect().bottom : 0) + 80;
  var atEnd = window.innerHeight + window.scrollY >= document.documentElement.scrollHeight - 4;
  var current = 0;
  buttons.forEach(function (b, k) {
    var target = document.getElementById(b.getAttribute("data-jump"));
    if (!target) return;
    var top = target.getBoundingClientRect().top;
    if (atEnd ? top < window.innerHeight : top <= line) current = k;
  });
  var changed = !buttons[current].classList.contains("on");
  buttons.forEach(function (b, k) {
    b.classList.toggle("on", k === current);
  });
  var where = document.getElementById("lrail-where");
  if (where) where.textContent = "Section " + (current + 1) + " of " + buttons.length;
  var bar = document.getElementById("lrail-bar");
  if (bar) {
    var box = root.getBoundingClientRect();
    var past = box.height > window.innerHeight ? Math.min(1, Math.max(0, -box.top / (box.height - window.innerHeight))) : 1;
    bar.style.width = Math.round(past * 100) + "%";
  }
  if (across && changed && rail) {
    var list = rail.querySelector(".lrail-list");
    var b = buttons[current].getBoundingClientRect();
    var r = list.getBoundingClientRect();
    if (b.left < r.left + 8 || b.right > r.right - 8) list.scrollLeft += b.left - r.left - 24;
  }
}

function lessonBar(topic) {
  if (!topic) return "";
  // Until a topic has its lesson, it says so where the lesson would be.
  if (!topic.lesson) return html`<div class="lbar lnone"><span>${lic("book")}<b>No lesson for this topic in the app yet</b> · use your class notes or textbook${(SUBJECTS[topic.subj] && (SUBJECTS[topic.subj].resources || []).length) || topic.url ? ", or the revision links below" : ""}</span></div>`;
  var text = LESSON_CACHE[topic.id];
  var marks = (state.lessonQ || {})[topic.id] || {};
  var keys = Object.keys(marks);
  var qs = typeof text === "string" ? parseLesson(text).filter(function (b) { return b.kind === "q"; }).length : 0;
  var right = keys.filter(function (k) { return marks[k] === true; }).length;
  var last = hostFn("lastTest") ? lastTest(topic.id) : null;
  // Before its text is fetched a lesson may have questions; starting the test checks again.
  var canTest = typeof text === "string" ? lessonTestable(text) : !!hostFn("startTopicTest");
  var line = (lessonVideos(topic).length ? "intro video, " : "") + "explanation, worked examples, " +
    (keys.length && qs ? right + " of " + qs + " practice questions right" : "practice questions with answers") +
    (lessonNote(topic.id).trim() ? ", and your notes" : "") + (last ? ". End-of-topic test: " + last.s + "/" + last.t : "");
  return html`<div class="lbar"><span>${lic("book")}<b>This topic has a lesson</b> · ${line}</span>
<span class="lbar-acts"><button type="button" class="btn small primary" data-lesson="${topic.id}">Open the lesson</button>${canTest
    ? html`<button type="button" class="btn small" data-lesson="${topic.id}" data-lesson-test="1">${last ? "Retake test" : "Take the test"}</button>` : ""}</span></div>`;
}

function lessonChip(topic) {
  if (!topic) return "";
  if (!topic.lesson) return html`<span class="lchip none" title="This topic has no lesson in the app yet">No lesson yet</span>`;
  var marks = (state.lessonQ || {})[topic.id] || {};
  var keys = Object.keys(marks);
  var text = LESSON_CACHE[topic.id];
  var qs = typeof text === "string" ? parseLesson(text).filter(function (b) { return b.kind === "q"; }).length : keys.length;
  var right = keys.filter(function (k) { return marks[k] === true; }).length;
  var last = hostFn("lastTest") ? lastTest(topic.id) : null;
  return html`<button type="button" class="lchip${keys.length && right === keys.length ? " good" : ""}" data-lesson="${topic.id}">Lesson${keys.length ? " · " + right + "/" + qs : ""}</button>${last
    ? html`<button type="button" class="lchip ${hostFn("testBand") ? testBand(last.pct) : ""}" data-lesson="${topic.id}" data-lesson-test="1">Test · ${last.s}/${last.t}</button>` : ""}`;
}

function lessonNoteBlock(topicId) {
  var note = lessonNote(topicId);
  if (!note.trim()) return "";
  return html`<details class="lnoteblock" open><summary>Your lesson notes</summary><pre>${note}</pre></details>`;
}

// On a revision session: the lessons of the section the session revises.
function sectionLessons(subjId, label) {
  var subject = SUBJECTS[subjId];
  if (!subject || !hostFn("sectionOf")) return "";
  var key = String(label || "").trim().split(/\s+/)[0];
  var list = subject.topics.filter(function (t) {
    return t.lesson && sectionOf(subject, t[0]) === key;
  });
  if (!list.length) return "";
  return html`<div class="lseclessons"><b>Lessons in this section</b><p class="muted">Read the one you are shakiest on, then do its practice questions.</p>
<div class="lfoot">${list.map(function (t) {
    return html`<button type="button" class="btn small" data-lesson="${t.id}">${t[0]} ${t[1]}</button>`;
  })}</div></div>`;
}

function printLesson() {
  var keep = { open: lesson.open, cover: lesson.cover };
  var qs = parseLesson(lesson.text).filter(function (b) { return b.kind === "q"; }).length;
  lesson.open = new Set(Array.from({ length: qs }, function (_, k) { return k; }));
  lesson.cover = false;
  renderLessonKeep();
  setTimeout(function () {
    window.print();
    if (!lesson) return;
    lesson.open = keep.open;
    lesson.cover = keep.cover;
    renderLessonKeep();
  }, 60);
}

function saveLessonNote(value) {
  state.lessonNotes[lesson.topicId] = value;
  var status = document.getElementById("lnote-status");
  if (status) status.textContent = "Saving…";
  clearTimeout(LESSON_NOTE_TIMER);
  LESSON_NOTE_TIMER = setTimeout(function () {
    persist();
    var s = document.getElementById("lnote-status");
    if (s) s.textContent = value ? "Saved" : "Autosaves as you type";
  }, 400);
}

function makeNoteCard() {
  var area = document.getElementById("lnote");
  if (!area) return;
  var text = pickCardText(area.value, area.selectionStart || 0, area.selectionEnd || 0);
  if (!text) return area.focus();
  var c = splitCard(text);
  if (!c.f) return area.focus();
  if (!Array.isArray(state.cards[lesson.topicId])) state.cards[lesson.topicId] = [];
  state.cards[lesson.topicId].push(c);
  lesson.cardsOpen = true;
  markDay();
  persist();
  renderLessonKeep();
  var status = document.getElementById("lnote-status");
  if (status) status.textContent = "Card made: “" + cutText(c.f, 40) + "” — it's in Your cards below";
}

// Every lesson action, by its data-lact name.
function lessonAct(act, n) {
  var id = lesson.topicId;
  var marks = lessonMarks(id);
  var blocks = parseLesson(lesson.text);
  if (act === "back") return closeLesson();
  if (act === "notes") {
    lesson.notes = !lesson.notes;
    renderLessonKeep();
    if (lesson.notes) {
      var area = document.getElementById("lnote");
      if (area) area.focus();
    }
    return;
  }
  if (act === "print") return printLesson();
  if (act === "test-resume") return callIf("resumeTopicTest");
  if (act === "test") {
    callIf("startTopicTest");
    return;
  }
  if (act === "map") {
    callIf("mmForTopic", findTopic(id));
    return;
  }
  if (act === "make-card") return makeNoteCard();
  if (act === "card-del") {
    topicCards(id).splice(n, 1);
    persist();
    return renderLessonKeep();
  }
  if (act === "play") {
    callIf("stopNarration");
    lesson.playing = true;
    lesson.playedAt = Date.now();
  } else if (act === "video") {
    callIf("stopNarration");
    lesson.vid = n;
    lesson.playing = true;
    lesson.playedAt = Date.now();
  } else if (act === "cover") {
    lesson.cover = !lesson.cover;
    lesson.steps = {};
  } else if (act === "next-step") {
    lesson.steps[n] = (Number(lesson.steps[n]) || 0) + 1;
    lesson.fx = "step";
    lesson.fxN = n;
  } else if (act === "all-steps") {
    lesson.steps[n] = 99;
  } else if (act === "show") {
    lesson.open.add(n);
    lesson.fx = "open";
    lesson.fxN = n;
  } else if (act === "hide") {
    lesson.open.delete(n);
  } else if (act === "got" || act === "notyet") {
    marks[n] = act === "got";
    lesson.open.delete(n);
    if (act === "notyet" && hostFn("addMistake")) {
      var q = blocks.filter(function (b) { return b.kind === "q"; })[n];
      if (q) addMistake(id, "Lesson Q" + (n + 1) + ": " + questionQuote(questionParts(q.lines).q, 150), "lesson");
    }
    lesson.fx = "mark";
    lesson.fxN = n;
    markDay();
    persist();
  } else if (act === "reset") {
    delete marks[n];
    markDay();
    persist();
  } else if (act === "tick") {
    var rec = T(id);
    if (rec.done) {
      rec.done = false;
      rec.mark = null;
      rec.fixed = false;
      delete rec.known;
    } else {
      rec.done = true;
      markDay();
      lesson.fx = "done";
    }
    persist();
  } else if (act === "terms-cards") {
    var terms = blocks.filter(function (b) { return b.kind === "terms"; })[0];
    var fresh = terms ? uncardedTerms(id, lessonTerms(terms.lines)) : [];
    if (!fresh.length) return;
    if (!Array.isArray(state.cards[id])) state.cards[id] = [];
    fresh.forEach(function (term) {
      state.cards[id].push({ f: cutText(cardText(term.t), 80), b: cutText(cardText(term.d), 300) });
    });
    callIf("openCardBox", id);
    lesson.fx = "carded";
    markDay();
    persist();
  } else {
    return;
  }
  renderLessonKeep();
}

// The selected lesson text, without KaTeX's hidden MathML copy.
function selectionText(range) {
  var box = document.createElement("div");
  box.appendChild(range.cloneContents());
  box.querySelectorAll(".katex-mathml").forEach(function (m) { m.remove(); });
  return box.textContent.replace(/\s+/g, " ").trim();
}

function placeAddButton() {
  var add = document.getElementById("l-add");
  var body = document.getElementById("l-body");
  var sel = window.getSelection ? window.getSelection() : null;
  if (!add || !body) return;
  if (!sel || sel.isCollapsed || !sel.rangeCount || !body.contains(sel.anchorNode) || !body.contains(sel.focusNode)) {
    add.hidden = true;
    return;
  }
  var range = sel.getRangeAt(0);
  var text = selectionText(range);
  if (!text) {
    add.hidden = true;
    return;
  }
  var r = range.getBoundingClientRect();
  add.hidden = false;
  add.style.top = Math.max(0, r.top + window.scrollY - 40) + "px";
  add.style.left = Math.min(Math.max(8, r.left + window.scrollX), window.innerWidth - 170) + "px";
  add.setAttribute("data-text", text);
}

function addSelectionToNotes(text) {
  var note = lessonNote(lesson.topicId);
  state.lessonNotes[lesson.topicId] = (note ? note + "\n" : "") + "• " + text;
  persist();
  var sel = window.getSelection ? window.getSelection() : null;
  if (sel) sel.removeAllRanges();
  lesson.notes = true;
  renderLessonKeep();
  var area = document.getElementById("lnote");
  if (area) area.scrollTop = area.scrollHeight;
}

// The lesson's listeners: delegated from the view element, set once; the window's once too.
function bindLesson(el) {
  if (LESSON_BOUND === el) return;
  LESSON_BOUND = el;
  el.addEventListener("click", function (event) {
    if (!lesson) return;
    var add = event.target.closest("#l-add");
    if (add) {
      add.hidden = true;
      return addSelectionToNotes(add.getAttribute("data-text") || "");
    }
    var jump = event.target.closest("[data-jump]");
    if (jump) {
      var target = document.getElementById(jump.getAttribute("data-jump"));
      var reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
      if (target) target.scrollIntoView({ behavior: reduced ? "auto" : "smooth", block: "start" });
      return;
    }
    var other = event.target.closest("[data-lesson]");
    if (other) {
      var withTest = other.hasAttribute("data-lesson-test");
      return openLesson(other.getAttribute("data-lesson")).then(function () {
        if (withTest && lesson) callIf("offerTopicTest");
      });
    }
    var button = event.target.closest("[data-lact]");
    if (button && el.contains(button)) lessonAct(button.getAttribute("data-lact"), Number(button.getAttribute("data-n")));
  });
  el.addEventListener("input", function (event) {
    if (lesson && event.target.id === "lnote") saveLessonNote(event.target.value);
  });
  el.addEventListener("mouseup", function () {
    if (lesson) setTimeout(placeAddButton, 10);
  });
  el.addEventListener("keyup", function (event) {
    if (lesson && event.key === "Shift") placeAddButton();
  });
  el.addEventListener("mousedown", function (event) {
    if (event.target.closest("#l-add")) event.preventDefault();
  });
  window.addEventListener("scroll", function () {
    if (lesson && view === "subjects") lessonSpy();
  }, { passive: true });
  window.addEventListener("resize", function () {
    if (!lesson || view !== "subjects") return;
    if (lessonLayout(lesson.topicId) !== LESSON_LAYOUT) renderLessonKeep();
    else lessonSpy();
  });
}
