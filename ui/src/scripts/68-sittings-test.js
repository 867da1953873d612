// The end-of-topic test: closed book and on the clock, short questions first
// climbing to the long ones, self-marked (or marked by the AI against each
// question's own scheme), every attempt kept and every dropped mark logged.
// It takes the lesson page's place while it runs (lesson.test). A test in progress
// is kept in this device's storage (never synced), so a reload loses no typed answer.
// Globals: TT_BOUND, TT_SAVE_TIMER, buildTopicTest, testLeft, testTyped, testDirty, testMistakeText, testDraftKey,
//   saveTestDraft, readTestDraft, dropTestDraft, testFromDraft, testResumeCard, startTopicTest, offerTopicTest,
//   resumeTopicTest, toMarking, finishTopicTest, leaveTopicTest, testAgain, ttTick, testQuestionHtml, testAnswerHtml,
//   testMarkHtml, TT_ADVICE, testDoneHtml, renderTopicTest, testAct, bindTopicTest.
// Progress keys written: topicTests, topics (done, mark), days; mistakes through addMistake
//   (storage: qv.testsit.<profile id>.<topic id>).

var TT_BOUND = null;
var TT_SAVE_TIMER = null;

// The test from a lesson text: its questions by marks, shuffled within a mark, and its clock.
function buildTopicTest(text, random) {
  var rnd = random || Math.random;
  var pool = testPool(text);
  var qs = poolQuestions(text).map(function (q) {
    q.r = rnd();
    return q;
  });
  qs.sort(function (x, y) { return x.max - y.max || x.r - y.r; });
  var marks = qs.map(function (q) { return q.max; });
  return { qs: qs, own: pool.own, phase: "answer", marks: {}, typed: {}, ai: {}, started: Date.now(), finished: null,
    limit: testLimit(marks), total: marks.reduce(function (a, b) { return a + b; }, 0), timeUp: false, ask: false };
}

function testLeft(test, now) {
  return test.limit - ((now || Date.now()) - test.started) / 1000;
}

function testTyped(test, i) {
  return String((test.typed || {})[i] || "").trim() !== "";
}

// Something typed or marked would be lost by leaving.
function testDirty(test) {
  if (!test || test.phase === "done") return false;
  return Object.keys(test.marks).length > 0 || test.qs.some(function (q, i) { return testTyped(test, i); });
}

function testMistakeText(q, got, note) {
  return "Topic test: " + questionQuote(q.q, 150) + (q.max > 1 ? " (" + got + "/" + q.max + ")" : "") + (note || "");
}

// A test in progress lives in this device's storage, one a topic and profile, never in the synced progress.
function testDraftKey(topicId) {
  return "qv.testsit." + (typeof PROFILE !== "undefined" && PROFILE && PROFILE.id ? PROFILE.id : "me") + "." + topicId;
}

// The question's fingerprint, so a kept test never comes back with a changed question in its place.
function testQPrint(q) {
  return hostFn("questionPrint") ? questionPrint(q.q) : plainText(q.q);
}

function saveTestDraft(test) {
  clearTimeout(TT_SAVE_TIMER);
  TT_SAVE_TIMER = null;
  if (!test || !test.topicId || (test.phase !== "answer" && test.phase !== "mark")) return;
  storageSet("local", testDraftKey(test.topicId), JSON.stringify({ topic: test.topicId, phase: test.phase,
    order: test.qs.map(function (q) { return q.src; }), prints: test.qs.map(testQPrint), marks: test.marks, typed: test.typed,
    started: test.started, finished: test.finished, timeUp: test.timeUp, saved: Date.now() }));
}

// The kept test of a topic, when it is for that topic and reads as one.
function readTestDraft(topicId) {
  var d = null;
  try {
    d = JSON.parse(storageGet("local", testDraftKey(topicId)) || "null");
  } catch (e) {
    d = null;
  }
  if (!d || typeof d !== "object" || d.topic !== topicId || (d.phase !== "answer" && d.phase !== "mark") || !isFinite(d.started) ||
    !Array.isArray(d.order) || !d.order.length || !Array.isArray(d.prints)) return null;
  return d;
}

function dropTestDraft(topicId) {
  clearTimeout(TT_SAVE_TIMER);
  TT_SAVE_TIMER = null;
  if (topicId) storageSet("local", testDraftKey(topicId), null);
}

// The kept test rebuilt from the lesson's questions in its own order, its clock running from when
// it was started; null when the lesson's questions have changed since.
function testFromDraft(text, d) {
  if (!d) return null;
  var pool = poolQuestions(text);
  var qs = [];
  for (var k = 0; k < d.order.length; k++) {
    var q = pool[Number(d.order[k])];
    if (!q || !Number.isInteger(Number(d.order[k])) || testQPrint(q) !== d.prints[k] || qs.indexOf(q) >= 0) return null;
    qs.push(q);
  }
  var test = buildTopicTest(text);
  var n = qs.length;
  var pick = function (obj, ok) {
    var out = {};
    Object.keys(obj && typeof obj === "object" ? obj : {}).forEach(function (k) {
      if (Number(k) >= 0 && Number(k) < n && ok(obj[k])) out[k] = obj[k];
    });
    return out;
  };
  var marks = qs.map(function (q) { return q.max; });
  Object.assign(test, { qs: qs, phase: d.phase, started: Number(d.started), timeUp: !!d.timeUp, topicId: d.topic,
    finished: isFinite(d.finished) && d.finished !== null ? Number(d.finished) : null,
    limit: testLimit(marks), total: marks.reduce(function (a, b) { return a + b; }, 0),
    typed: pick(d.typed, function (v) { return typeof v === "string"; }), marks: {} });
  Object.keys(pick(d.marks, function (v) { return typeof v === "number" && isFinite(v); })).forEach(function (k) {
    test.marks[k] = Math.max(0, Math.min(qs[k].max, Math.round(d.marks[k])));
  });
  return test;
}

// The lesson page's offer to carry on a test left part-done on this device.
function testResumeCard(topicId) {
  var d = readTestDraft(topicId);
  if (!d || typeof lesson === "undefined" || !lesson || !testFromDraft(lesson.text, d)) return "";
  var when = new Date(d.started).toLocaleString("en-GB", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
  return html`<section class="card ppresume ttresume" role="status"><p><b>You have this topic's test part-done on this device</b> <span class="muted">· started ${when}${d.phase === "mark" ? " · marking" : ""}</span></p>
<div class="ttacts"><button type="button" class="btn primary" data-lact="test-resume">Carry on</button><button type="button" class="btn" data-lact="test">Start again</button></div></section>`;
}

function startTopicTest() {
  if (typeof lesson === "undefined" || !lesson) return;
  callIf("stopNarration");
  var test = buildTopicTest(lesson.text);
  // A lesson with no questions has no test to sit.
  if (!test.qs.length) return;
  test.topicId = lesson.topicId;
  dropTestDraft(test.topicId);
  lesson.test = test;
  saveTestDraft(test);
  render();
  window.scrollTo(0, 0);
}

// A topic row's test button: a test kept part-done is offered on the lesson page rather than started over.
function offerTopicTest() {
  if (typeof lesson === "undefined" || !lesson) return;
  if (readTestDraft(lesson.topicId) && testFromDraft(lesson.text, readTestDraft(lesson.topicId))) {
    render();
    return window.scrollTo(0, 0);
  }
  startTopicTest();
}

function resumeTopicTest() {
  if (typeof lesson === "undefined" || !lesson) return;
  var test = testFromDraft(lesson.text, readTestDraft(lesson.topicId));
  if (!test) {
    dropTestDraft(lesson.topicId);
    return renderLessonKeep();
  }
  callIf("stopNarration");
  lesson.test = test;
  render();
  window.scrollTo(0, 0);
}

function toMarking(test, timeUp) {
  stopTestTimer();
  test.phase = "mark";
  test.finished = Date.now();
  test.timeUp = !!timeUp;
  test.ask = false;
  saveTestDraft(test);
}

function finishTopicTest(topic) {
  var test = lesson && lesson.test;
  if (!test || test.phase !== "mark") return;
  var id = topic.id;
  var s = test.qs.reduce(function (sum, q, i) { return sum + (Number(test.marks[i]) || 0); }, 0);
  test.score = s;
  test.pct = Math.round((100 * s) / test.total);
  test.secs = Math.round(((test.finished || Date.now()) - test.started) / 1000);
  if (!state.topicTests) state.topicTests = {};
  var list = Array.isArray(state.topicTests[id]) ? state.topicTests[id] : (state.topicTests[id] = []);
  list.push({ d: todayISO(), s: s, t: test.total, pct: test.pct, secs: test.secs });
  while (list.length > 12) list.shift();
  if (hostFn("addMistake")) {
    test.qs.forEach(function (q, i) {
      var got = Number(test.marks[i]) || 0;
      if (got >= q.max) return;
      var note = hostFn("aiMissNote") ? aiMissNote(test, i) : "";
      var ref = { t: id, q: q.src };
      // The question's fingerprint finds it again should the lesson's questions move.
      if (hostFn("questionPrint")) ref.fp = questionPrint(q.q);
      addMistake(id, testMistakeText(q, got, note), "test", ref);
    });
  }
  test.phase = "done";
  dropTestDraft(test.topicId || id);
  markDay();
  persist();
}

function leaveTopicTest() {
  stopTestTimer();
  if (lesson && lesson.test) dropTestDraft(lesson.test.topicId || lesson.topicId);
  if (lesson) lesson.test = null;
  render();
  window.scrollTo(0, 0);
}

// Redraws the test while it is still the one on screen.
function testAgain(test) {
  return function () {
    if (typeof lesson !== "undefined" && lesson && lesson.test === test) renderLessonKeep();
  };
}

// Each second only the clock repaints; at 0 the test goes to marking by itself.
function ttTick() {
  var test = typeof lesson !== "undefined" && lesson && lesson.test;
  if (!test || test.phase !== "answer") return stopTestTimer();
  var left = testLeft(test);
  if (left <= 0) {
    toMarking(test, true);
    renderLessonKeep();
    return;
  }
  var clock = document.querySelector("#view-subjects [data-ttclock]");
  if (clock) clock.outerHTML = String(ttTimer("answer", left, test.limit));
}

function testQuestionHtml(test, q, i, body) {
  var cls = test.phase === "answer" ? (testTyped(test, i) ? "has" : "") : ttStat(test.marks[i], q.max);
  return html`<article class="card ttq" data-q="${i}"><div class="ttq-head">${ttBub(i + 1, q.max, cls, i)}<span class="muted">${plural(q.max, "mark")}</span>${test.phase === "mark" ? ttChip(test.marks[i], q.max) : ""}</div>
<div class="lbody ttq-text">${raw(mdBlock(q.q))}</div>${body}</article>`;
}

function testAnswerHtml(topic, test) {
  var typing = typeof TYPE_ANS !== "undefined" && !!TYPE_ANS && !!hostFn("typedBox");
  var typedCount = test.qs.filter(function (q, i) { return testTyped(test, i); }).length;
  var biggest = Math.max.apply(null, test.qs.map(function (q) { return q.max; }));
  var third = test.own
    ? "These test questions are not the practice set: they climb like an exam paper, at a little over a minute a mark."
    : "These are the lesson's practice questions in a fresh order.";
  var rules = html`<section class="card ttrules"><p><b>Closed book.</b> ${test.qs.length} questions, ${test.total} marks, ${fmtSecs(test.limit)} on the clock.</p>
<ul><li>Write every answer on paper first.</li><li>Then press Mark it and give yourself the marks, honestly.</li><li>${third}</li></ul>${hosted("typeToggle")}</section>`;
  var qs = test.qs.map(function (q, i) { return testQuestionHtml(test, q, i, hosted("typedBox", test, i, q)); });
  var side = html`<aside class="card ttside"><p class="eyebrow">The climb</p><ol class="ttclimb">${test.qs.map(function (q, i) {
    return html`<li><span class="ttclimb-track"><span class="ttclimb-bar" style="width:${Math.round((100 * q.max) / biggest)}%"></span></span><span class="muted small" data-tchip="${i}">${typing ? (testTyped(test, i) ? "Typed" : "Not typed") : "On paper"}</span></li>`;
  })}</ol><p class="muted small" data-ttotal>${typing ? typedCount + " of " + test.qs.length + " typed" : "Answering on paper"}</p>
<button type="button" class="btn primary" data-tt="mark">I've answered everything — mark it</button>
<button type="button" class="btn" data-tt="abandon">Abandon test</button></aside>`;
  return html`${rules}<div class="ttgrid"><div class="ttlist">${qs}</div>${side}</div>`;
}

function testMarkHtml(topic, test) {
  var marked = Object.keys(test.marks).length;
  var s = test.qs.reduce(function (sum, q, i) { return sum + (Number(test.marks[i]) || 0); }, 0);
  var all = marked === test.qs.length;
  var qs = test.qs.map(function (q, i) {
    var where = topic[0] + " " + topic[1] + " (" + topic.id + ") · test question " + (q.src + 1);
    return testQuestionHtml(test, q, i, html`<div class="ttans"><p class="eyebrow">Answer</p><div class="lbody">${raw(mdBlock(q.a))}</div>${hosted("reportLink", where, q.q, q.a)}</div>
${hosted("aiBlock", test, i, q)}${markRow("tt", i, q.max, test.marks[i])}`);
  });
  return html`<section class="card ttrules">${test.timeUp ? html`<p><b>Time ran out</b> — mark what you have; anything unanswered scores 0.</p>` : ""}
<p><b>Mark it.</b> Compare what you wrote with each answer and give yourself the marks.</p>
<p class="ttrun"><b class="num">${s} / ${test.total}</b> <span class="muted">· ${marked} of ${test.qs.length} marked.</span></p>${ttBar(test.qs, test.marks)}${hosted("aiAllBtn", test, test.qs)}</section>
<div class="ttlist">${qs}</div>
<div class="ttacts"><button type="button" class="btn primary" data-tt="finish"${all ? "" : raw(" disabled")}>${all ? "Finish test" : "Mark all " + test.qs.length + " to finish"}</button></div>`;
}

var TT_ADVICE = {
  nearly: "Close. Read the dropped questions below — they are in the mistakes log — go back over that part of the lesson, and retake tomorrow.",
  notyet: "Not there yet. The dropped questions are in the mistakes log; work through the lesson again with Cover the working on, then retake.",
};

function testDoneHtml(topic, test) {
  var band = testBand(test.pct);
  var done = !!T(topic.id).done;
  var advice = band !== "secure" ? html`<p>${TT_ADVICE[band]}</p>`
    : done ? html`<p>That holds. The topic is ticked and in the recall rotation; the dropped marks below are in the mistakes log.</p>`
      : html`<p>That is the topic learned closed-book. Tick it and it joins the recall rotation.</p><button type="button" class="btn primary" data-tt="tick">Tick topic as done</button>`;
  var attempts = (state.topicTests || {})[topic.id] || [];
  var bars = attempts.length > 1 ? html`<div class="ttattempts" aria-label="Your attempts">${attempts.map(function (a) {
    return html`<span class="ttattempt ${testBand(a.pct)}" style="height:${(6 + 0.4 * a.pct).toFixed(1)}px" title="${dayWords(a.d)}: ${a.pct}%"></span>`;
  })}</div>` : "";
  var dropped = test.qs.map(function (q, i) { return { q: q, got: Number(test.marks[i]) || 0 }; }).filter(function (d) { return d.got < d.q.max; });
  var gaps = Array.isArray(window.FIX_GAPS) ? window.FIX_GAPS : [1, 3, 8, 21];
  var run = 0;
  var ladder = gaps.map(function (g) {
    run += g;
    var on = localDate(todayISO());
    on.setDate(on.getDate() + run);
    return html`<li>${plural(g, "day")} · ${on.toLocaleDateString("en-GB", { weekday: "short", day: "numeric", month: "short" })}</li>`;
  });
  var where = dropped.length ? html`<div class="card ttfix"><p class="eyebrow">Fix-it list</p><p class="muted small">Each dropped question comes back as a re-test; if each one holds:</p><ol>${ladder}</ol></div>
<section class="card"><h3>Where the marks went</h3>${dropped.map(function (d) {
    return html`<div class="ttdrop"><div class="lbody">${raw(mdBlock(d.q.q))}</div><p><b class="num">${d.got}/${d.q.max}</b></p><div class="lbody muted">${raw(mdBlock(d.q.a))}</div></div>`;
  })}</section>` : html`<p class="ttfull">Full marks. Nothing dropped.</p>`;
  return html`<section class="card ttresult">${ttRing(test.pct, fmtSecs(test.secs), band)}<div><p class="num ttscore">${test.score} / ${test.total}</p>
<p><span class="lchip ${band}">${TEST_BANDS[band]}</span> <span class="muted">${test.pct}% · ${fmtSecs(test.secs)}</span></p>${advice}${bars}</div></section>
${where}<div class="ttacts"><button type="button" class="btn primary" data-tt="retake">Retake</button><button type="button" class="btn" data-tt="lesson">Back to the lesson</button></div>`;
}

function renderTopicTest(el) {
  var test = lesson && lesson.test;
  var topic = lesson && findTopic(lesson.topicId);
  if (!test || !topic) return;
  var subject = SUBJECTS[topic.subj] || {};
  var k = test.phase === "answer" ? 0 : test.phase === "mark" ? 1 : 2;
  var left = testLeft(test);
  var body = test.phase === "answer" ? testAnswerHtml(topic, test) : test.phase === "mark" ? testMarkHtml(topic, test) : testDoneHtml(topic, test);
  el.innerHTML = String(html`<div class="ttpage" style="--c:${safeColor(subject.color) || "var(--acc)"}">
<header class="tthead"><button type="button" class="btn small" data-tt="back">${lic("back")}Lesson</button>
<div class="tttitles"><p class="eyebrow">End-of-topic test · <span class="num">${topic[0]}</span></p><h1 class="ltitle">${topic[1]}</h1></div>
${ttTimer(test.phase, left, test.limit, test.secs)}</header>
${ttSteps(k)}${test.ask ? ttAsk("Abandon this test? Nothing is recorded.", "Abandon") : ""}
${body}</div>`);
  bindTopicTest(el);
  if (hostFn("bindTyped")) {
    bindTyped(el, test, test.qs, hostFn("subjectFull") ? subjectFull(subject) : subject.name, testAgain(test));
  }
  if (test.phase === "answer") {
    if (left <= 0) {
      toMarking(test, true);
      return renderTopicTest(el);
    }
    if (TEST_TIMER === null) startTestTimer(ttTick);
  } else {
    stopTestTimer();
  }
  if (test.phase === "done") ttCountUp(el);
}

function testAct(act, button) {
  var test = lesson && lesson.test;
  if (!test) return;
  var topic = findTopic(lesson.topicId);
  if (act === "back" || act === "abandon") {
    if (act === "back" && !testDirty(test)) return leaveTopicTest();
    test.ask = true;
    renderLessonKeep();
    window.scrollTo(0, 0);
    return;
  }
  if (act === "ask-yes") return leaveTopicTest();
  if (act === "ask-no") test.ask = false;
  else if (act === "mark") {
    toMarking(test, false);
    window.scrollTo(0, 0);
  } else if (act === "finish") {
    finishTopicTest(topic);
    window.scrollTo(0, 0);
  }
  else if (act === "tick") {
    // As the Solid tap: the topic is done and its recall check falls due after the second gap.
    T(topic.id).done = true;
    applyConfidence(topic.id, "got");
    markDay();
    persist();
  } else if (act === "retake") {
    stopTestTimer();
    return startTopicTest();
  } else if (act === "lesson") return leaveTopicTest();
  else if (act === "mr") {
    var i = Number(button.getAttribute("data-i"));
    var q = test.qs[i];
    var v = button.getAttribute("data-v");
    if (v === "set") {
      var input = button.parentNode.querySelector("[data-mkin]");
      var n = Math.round(Number(input && input.value));
      if (!input || input.value === "" || !isFinite(n)) return;
      v = Math.max(0, Math.min(q.max, n));
    }
    test.marks[i] = Number(v);
    saveTestDraft(test);
  } else return;
  renderLessonKeep();
}

// One delegated listener on the view element for every test control, set once.
function bindTopicTest(el) {
  if (TT_BOUND === el) return;
  TT_BOUND = el;
  el.addEventListener("click", function (event) {
    if (typeof lesson === "undefined" || !lesson || !lesson.test) return;
    var ask = event.target.closest("[data-ask]");
    if (ask && ask.closest(".ttpage")) return testAct("ask-" + ask.getAttribute("data-ask"));
    var mr = event.target.closest('[data-mr="tt"]');
    if (mr) return testAct("mr", mr);
    var b = event.target.closest("[data-tt]");
    if (b && !b.disabled) testAct(b.getAttribute("data-tt"), b);
  });
  // Typed answers are kept a moment after the last key.
  el.addEventListener("input", function (event) {
    var test = typeof lesson !== "undefined" && lesson && lesson.test;
    if (!test || test.phase !== "answer" || !(event.target.closest && event.target.closest("[data-typed]"))) return;
    clearTimeout(TT_SAVE_TIMER);
    TT_SAVE_TIMER = setTimeout(function () { saveTestDraft(test); }, 400);
  });
}

// A test in its answer or mark phase holds off the self-updater.
SITTING_CHECKS.push(function () {
  return typeof lesson !== "undefined" && !!lesson && !!lesson.test && lesson.test.phase !== "done";
});
