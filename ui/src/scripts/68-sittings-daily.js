// The daily exam question on Today: one question a day, about ten minutes,
// picked from where the marks are leaking (or from an old topic going cold),
// chosen once a day and kept in the progress so it stays put across reloads.
// Globals: DAILY_MAX_MARKS, DAILY_REPEAT_DAYS, DAILY_SWAPS, DAILY_PICKING, DAILY_FRESH, DAILY_FOCUS, DAILY_SAVE,
//   DAILY_NOTE, hashStr, dailyEntries, dailyToday, dailyCovered, dailyOpenMistakes, dailyReasons, dailyWeights,
//   dailyLesson, dailyPickFor, pickDaily, dailyQuestion, dailyDoneLine, dailyCard, dailyAct, dailyRerender, bindDaily.
// Progress keys written: daily, days; mistakes through addMistake.

var DAILY_MAX_MARKS = 8;
var DAILY_REPEAT_DAYS = 5;
var DAILY_SWAPS = 2;
var DAILY_PICKING = null;
// Whether the card has been drawn in this run (an AI mark left busy by an earlier run is dropped then).
var DAILY_FRESH = true;
// The answer box's caret while it has the focus, so a re-render of Today gives it back.
var DAILY_FOCUS = null;
var DAILY_SAVE = null;
// A line under the card for this run only (a swap that found nothing else).
var DAILY_NOTE = "";

// 32-bit FNV-1a over the text's UTF-16 code units.
function hashStr(text) {
  var s = String(text);
  var h = 2166136261;
  for (var i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

function dailyEntries() {
  if (!state.daily || typeof state.daily !== "object" || Array.isArray(state.daily)) state.daily = {};
  return state.daily;
}

function dailyToday() {
  var e = dailyEntries()[todayISO()];
  return e && typeof e === "object" && !Array.isArray(e) ? e : null;
}

function dailyCovered(id) {
  var rec = state.topics[id] || {};
  var tests = (state.topicTests || {})[id];
  var marks = (state.lessonQ || {})[id];
  return !!(rec.done || rec.known || (Array.isArray(tests) && tests.length) || (marks && Object.keys(marks).length));
}

// Open mistakes: not fixed and not holding in fix-it.
function dailyOpenMistakes(id) {
  var list = (state.mistakes || {})[id];
  return Array.isArray(list) ? list.filter(function (m) { return m && !m.fixed && !(Number(m.stage) > 0); }).length : 0;
}

// Why a topic needs practice, strongest first: {w, why, chip, tone}.
function dailyReasons(id) {
  var out = [];
  var rec = state.topics[id] || {};
  if (rec.mark === "shaky") out.push({ w: 6, why: "you tapped it Shaky", chip: "Shaky", tone: "bad" });
  else if (rec.mark === "okay") out.push({ w: 3, why: "you tapped it Okay", chip: "Okay", tone: "warn" });
  var n = dailyOpenMistakes(id);
  if (n > 0) out.push({ w: 1.5 * Math.min(n, 4), why: plural(n, "open mistake"), chip: plural(n, "open mistake"), tone: "warn" });
  var last = lastTest(id);
  if (last && last.pct < 80) {
    out.push({ w: last.pct < 60 ? 4 : 2, why: "last topic test " + last.pct + "%", chip: "Last test " + last.pct + "%", tone: last.pct < 60 ? "bad" : "warn" });
  }
  return out.sort(function (a, b) { return b.w - a.w; });
}

// The topics that may be picked on a date, in plan order, with their need and weight.
function dailyWeights(date, exclude) {
  var out = [];
  var week = todayWeek();
  var recent = {};
  var entries = dailyEntries();
  Object.keys(entries).forEach(function (d) {
    var e = entries[d];
    var on = localDate(d);
    var ago = on ? daysBetween(on, localDate(date)) : -1;
    if (e && e.topic && ago >= 0 && ago < DAILY_REPEAT_DAYS) recent[e.topic] = true;
  });
  SUBJ_IDS.forEach(function (s) {
    ((SUBJECTS[s] || {}).topics || []).forEach(function (t) {
      if (!t.lesson || exclude.indexOf(t.id) >= 0) return;
      var due = TOPIC_DUE[t.id];
      if (!dailyCovered(t.id) && !(typeof due === "number" && due <= week)) return;
      var need = dailyReasons(t.id).reduce(function (sum, r) { return sum + r.w; }, 0);
      out.push({ id: t.id, need: need, weight: (1 + need) * (recent[t.id] ? 0.1 : 1) });
    });
  });
  return out;
}

async function dailyLesson(id) {
  if (typeof LESSON_CACHE[id] === "string") return LESSON_CACHE[id];
  var text = await invoke("get_lesson", { topicId: id });
  LESSON_CACHE[id] = text;
  return text;
}

// The pick for a date: {topic, q} or null when every try fails.
async function dailyPickFor(date, exclude) {
  var weighted = dailyWeights(date, exclude);
  var needy = weighted.filter(function (c) { return c.need > 0; });
  var cands = needy.length && hashStr(date + "need") % 4 !== 0 ? needy : weighted;
  cands = cands.slice();
  var entries = dailyEntries();
  for (var tryNo = 0; tryNo < 6 && cands.length; tryNo++) {
    var sum = cands.reduce(function (a, c) { return a + c.weight; }, 0);
    var r = ((hashStr(date + exclude.join(",") + tryNo) % 100000) / 100000) * sum;
    var at = cands.length - 1;
    for (var k = 0; k < cands.length; k++) {
      r -= cands[k].weight;
      if (r <= 0) {
        at = k;
        break;
      }
    }
    var id = cands.splice(at, 1)[0].id;
    var qs;
    try {
      qs = poolQuestions(await dailyLesson(id));
    } catch (e) {
      continue;
    }
    if (!qs.length) continue;
    var used = {};
    Object.keys(entries).forEach(function (d) {
      var e = entries[d];
      if (e && e.topic === id && typeof e.q === "number") used[e.q] = true;
    });
    var fits = function (q) { return q.max <= DAILY_MAX_MARKS; };
    var pools = [
      qs.filter(function (q) { return fits(q) && q.max >= 2 && !used[q.src]; }),
      qs.filter(function (q) { return fits(q) && !used[q.src]; }),
      qs.filter(fits),
      qs,
    ];
    var pool = pools.filter(function (p) { return p.length; })[0];
    return { topic: id, q: pool[hashStr(date + id) % pool.length].src };
  }
  return null;
}

// Chooses today's question; one pick at a time. A swap that finds nothing keeps the current question.
function pickDaily(exclude) {
  if (DAILY_PICKING) return DAILY_PICKING;
  var date = todayISO();
  var ex = exclude || [];
  DAILY_PICKING = (async function () {
    var prev = dailyEntries()[date] || null;
    var got = await dailyPickFor(date, ex);
    var swapping = !!(prev && prev.topic);
    if (got) {
      dailyEntries()[date] = { topic: got.topic, q: got.q, marks: {}, typed: {}, ai: {}, swaps: prev && prev.swaps ? prev.swaps : 0,
        seen: ((prev && prev.seen) || []).concat(prev && prev.topic ? [prev.topic] : []), phase: "answer" };
    } else if (swapping) {
      DAILY_NOTE = "Nothing else to pick today, so this question stays.";
    } else {
      dailyEntries()[date] = { none: true };
    }
    persist();
    return got;
  })();
  return DAILY_PICKING.finally(function () {
    DAILY_PICKING = null;
    if (typeof view !== "undefined" && view === "today") dailyRerender();
  });
}

function dailyQuestion(entry) {
  if (!entry || typeof LESSON_CACHE[entry.topic] !== "string") return null;
  return poolQuestions(LESSON_CACHE[entry.topic])[entry.q] || null;
}

function dailyDoneLine() {
  var entries = dailyEntries();
  var today = localDate(todayISO());
  var n = 0;
  var got = 0;
  var max = 0;
  Object.keys(entries).forEach(function (d) {
    var e = entries[d];
    var on = localDate(d);
    var ago = on ? daysBetween(on, today) : -1;
    if (!e || !e.done || ago < 0 || ago >= 14) return;
    n++;
    got += Number(e.got) || 0;
    max += Number(e.max) || 0;
  });
  return n > 1 && max > 0 ? "Last two weeks: " + n + " daily questions, " + Math.round((100 * got) / max) + "% of the marks." : "";
}

function dailyCard() {
  var entry = dailyToday();
  var head = html`<p class="eyebrow">Today's exam question</p>`;
  if (!entry) {
    pickDaily([]);
    return html`<section class="card dailyq">${head}<p class="muted">Picking one…</p></section>`;
  }
  if (entry.none || entry.skipped) return "";
  var topic = findTopic(entry.topic);
  if (!topic) return "";
  if (typeof LESSON_CACHE[entry.topic] !== "string") {
    dailyLesson(entry.topic).then(dailyRerender, function () {});
    return html`<section class="card dailyq">${head}<p class="muted">Loading…</p></section>`;
  }
  var q = dailyQuestion(entry);
  if (!q) return "";
  entry.marks = entry.marks || {};
  entry.typed = entry.typed || {};
  entry.ai = entry.ai || {};
  if (DAILY_FRESH) {
    DAILY_FRESH = false;
    if (entry.ai[0] && entry.ai[0].busy) delete entry.ai[0];
  }
  var subject = SUBJECTS[topic.subj] || {};
  var title = html`<header class="dailyhead">${head}<h3><span class="num">${topic[0]}</span> <span class="muted">${subject.name} · ${topic[1]} · ${plural(q.max, "mark")} · about ${Math.max(3, Math.round(1.3 * q.max))} min</span></h3></header>`;
  var where = topic[0] + " " + topic[1] + " (" + topic.id + ") · test question " + (entry.q + 1);
  var question = html`<div class="lbody dailyq-text">${raw(mdBlock(q.q))}</div>`;
  var answer = html`<div class="ttans"><p class="eyebrow">Answer</p><div class="lbody">${raw(mdBlock(q.a))}</div>${hosted("reportLink", where, q.q, q.a)}</div>${hosted("aiBlock", entry, 0, q)}`;
  var note = DAILY_NOTE ? html`<p class="muted small">${DAILY_NOTE}</p>` : "";
  var style = raw(' style="--c:' + esc(safeColor(subject.color) || "var(--acc)") + '"');
  if (entry.done) {
    var full = entry.got >= entry.max;
    var summary = dailyDoneLine();
    return html`<section class="card dailyq done"${style}>${title}<p><b class="num">${entry.got} / ${entry.max}</b> ${full ? "Full marks." : "The dropped marks are in the mistakes log; fix-it will bring this question back."}</p>
<div class="ttacts"><button type="button" class="btn small" data-daily="show">${entry.show ? "Hide it" : "See it again"}</button><button type="button" class="btn small" data-daily="lesson">Lesson</button></div>
${entry.show ? html`${question}${entry.typed[0] ? html`<p class="eyebrow">Your answer</p><pre class="dailyq-mine">${entry.typed[0]}</pre>` : ""}${answer}` : ""}${summary ? html`<p class="muted small">${summary}</p>` : ""}</section>`;
  }
  var reasons = dailyReasons(topic.id);
  var why = reasons.length ? "Picked because " + reasons.map(function (r) { return r.why; }).join(", ") + "."
    : dailyCovered(topic.id) ? "Picked to keep a topic you have covered from going cold." : "Picked from a topic the plan has already reached.";
  var chips = html`${reasons.map(function (r) { return html`<span class="lchip ${r.tone}">${r.chip}</span>`; })}`;
  var body;
  if (entry.phase === "mark") {
    body = html`${question}${answer}${markRow("daily", 0, q.max, entry.marks[0])}
<div class="ttacts"><button type="button" class="btn small primary" data-daily="done"${entry.marks[0] === undefined ? raw(" disabled") : ""}>Done</button><button type="button" class="btn small" data-daily="back">Back to my answer</button></div>`;
  } else {
    var rows = Math.min(14, Math.max(3, Math.round(1.4 * q.max)));
    body = html`${question}<label class="dailyq-label" for="dailyans">Your answer</label>
<textarea id="dailyans" rows="${rows}" placeholder="Type your answer — or write it on paper and just press Mark it">${entry.typed[0] || ""}</textarea>
<div class="ttacts"><button type="button" class="btn small primary" data-daily="mark">Mark it</button>${(entry.swaps || 0) < DAILY_SWAPS ? html`<button type="button" class="btn small" data-daily="swap">A different question</button>` : ""}<button type="button" class="btn small" data-daily="skip">Skip today</button></div>`;
  }
  return html`<section class="card dailyq"${style}>${title}<p class="dailyq-why">${chips} ${why} Closed book.</p>${body}${note}</section>`;
}

// Re-renders Today where it was.
function dailyRerender() {
  var y = window.scrollY || 0;
  render();
  window.scrollTo(0, y);
}

function dailyAct(act, button) {
  var entry = dailyToday();
  if (!entry || entry.none) return;
  var q = dailyQuestion(entry);
  DAILY_NOTE = "";
  if (act === "mark") entry.phase = "mark";
  else if (act === "back") entry.phase = "answer";
  else if (act === "skip") entry.skipped = true;
  else if (act === "show") entry.show = !entry.show;
  else if (act === "lesson") {
    openLesson(entry.topic);
    return;
  }
  else if (act === "swap") {
    if (entry.phase !== "answer" || (entry.swaps || 0) >= DAILY_SWAPS) return;
    entry.swaps = (entry.swaps || 0) + 1;
    persist();
    pickDaily((entry.seen || []).concat([entry.topic]));
    return;
  } else if (act === "mr") {
    var v = button.getAttribute("data-v");
    if (v === "set") {
      var input = button.parentNode.querySelector("[data-mkin]");
      var n = Math.round(Number(input && input.value));
      if (!input || input.value === "" || !isFinite(n)) return;
      v = Math.max(0, Math.min(q.max, n));
    }
    entry.marks[0] = Number(v);
  } else if (act === "done") {
    if (!q || entry.marks[0] === undefined) return;
    entry.done = true;
    entry.got = entry.marks[0];
    entry.max = q.max;
    if (entry.got < q.max && hostFn("addMistake")) {
      var ref = { t: entry.topic, q: entry.q };
      if (hostFn("questionPrint")) ref.fp = questionPrint(q.q);
      addMistake(entry.topic, "Daily question: " + questionQuote(q.q, 150) + (q.max > 1 ? " (" + entry.got + "/" + q.max + ")" : "") +
        (hostFn("aiMissNote") ? aiMissNote(entry, 0) : ""), "test", ref);
    }
    markDay();
  } else return;
  persist();
  dailyRerender();
}

// The card's listeners on Today's element, once; each render gives the answer box back its focus and caret.
function bindDaily(root) {
  if (!root) return;
  var entry = dailyToday();
  var q = entry && !entry.none ? dailyQuestion(entry) : null;
  var topic = entry && findTopic(entry.topic);
  if (entry && q && hostFn("bindTyped")) {
    var subject = (topic && SUBJECTS[topic.subj]) || {};
    bindTyped(root, entry, [q], hostFn("subjectFull") ? subjectFull(subject) : subject.name, function () {
      if (dailyToday() === entry && view === "today") {
        persist();
        dailyRerender();
      }
    });
  }
  if (root.getAttribute("data-dailybound") !== "1") {
    root.setAttribute("data-dailybound", "1");
    root.addEventListener("click", function (event) {
      var mr = event.target.closest('[data-mr="daily"]');
      if (mr) return dailyAct("mr", mr);
      var b = event.target.closest("[data-daily]");
      if (b && !b.disabled) dailyAct(b.getAttribute("data-daily"), b);
    });
    root.addEventListener("input", function (event) {
      if (event.target.id !== "dailyans") return;
      var e = dailyToday();
      if (!e || e.none) return;
      e.typed = e.typed || {};
      e.typed[0] = event.target.value;
      DAILY_FOCUS = { start: event.target.selectionStart, end: event.target.selectionEnd };
      clearTimeout(DAILY_SAVE);
      DAILY_SAVE = setTimeout(persist, 400);
    });
    var track = function (event) {
      if (event.target.id === "dailyans") DAILY_FOCUS = { start: event.target.selectionStart, end: event.target.selectionEnd };
    };
    root.addEventListener("focusin", track);
    root.addEventListener("keyup", track);
    root.addEventListener("mouseup", track);
    root.addEventListener("focusout", function (event) {
      if (event.target.id !== "dailyans") return;
      var box = event.target;
      // Focus the student moved elsewhere is let go; a box replaced by a render keeps its claim.
      if (event.relatedTarget) DAILY_FOCUS = null;
      else setTimeout(function () {
        if (box.isConnected && document.activeElement !== box) DAILY_FOCUS = null;
      }, 0);
    });
  }
  var box = document.getElementById("dailyans");
  if (!box || !DAILY_FOCUS) return;
  var active = document.activeElement;
  if (active && active !== document.body && active !== box && active.isConnected !== false) return;
  var len = box.value.length;
  // Focusing reports the new box's caret (0): take the saved one first.
  var start = Math.min(DAILY_FOCUS.start, len);
  var end = Math.min(DAILY_FOCUS.end, len);
  box.focus({ preventScroll: true });
  box.setSelectionRange(start, end);
  DAILY_FOCUS = { start: start, end: end };
}

// A daily question with an answer under way holds off the self-updater.
SITTING_CHECKS.push(function () {
  var e = dailyToday();
  if (!e || e.none || e.skipped || e.done) return false;
  return e.phase === "mark" || String((e.typed || {})[0] || "").trim() !== "";
});
