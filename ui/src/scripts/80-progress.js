// The Progress view: the headline figures, exam readiness per subject (paper
// grades, topic tests, mistakes), where this week's hours went, falling behind,
// the week in review, coverage per subject and the coming and recent tests.
// Everything is worked out from the plan and the progress as they stand; this
// view stores nothing.
// Globals: READY_WORDS, PROG_SQ, progColor, progPaintCover, subjectReadiness, readiness, readinessWord, gradeVerdict, gradeText, quarterHours, hoursWent,
//   renderProgress.
// Progress keys written: none.

var READY_WORDS = [[0.08, "Cold"], [0.34, "Shaky"], [0.67, "Okay"]];

function gradeText(g) {
  return g === 0 ? "U" : String(g);
}

// A list as it is, or empty when the stored value is not one.
function progListOf(value) {
  return Array.isArray(value) ? value : [];
}

// Every graded attempt at a subject's papers, mock and real, in date order; one date keeps the order of entry.
function progPaperAttempts(subjId) {
  var out = [];
  progListOf(PAPER_LIST).forEach(function (p) {
    if (!p || p.subject !== subjId) return;
    progListOf((state.papers || {})[p.id]).forEach(function (a) {
      if (a && typeof a.g === "number") out.push({ key: p.id, d: String(a.d || ""), g: a.g, b: a.b, at: out.length });
    });
  });
  progListOf(state.realPapers).forEach(function (r) {
    if (r && r.subj === subjId && typeof r.g === "number") out.push({ key: "real:" + r.comp, d: String(r.d || ""), g: r.g, b: null, at: out.length });
  });
  return out.sort(function (a, b) { return a.d < b.d ? -1 : a.d > b.d ? 1 : a.at - b.at; });
}

function subjectReadiness(subjId) {
  var s = SUBJECTS[subjId] || { topics: [] };
  var attempts = progPaperAttempts(subjId);
  var latest = {};
  attempts.forEach(function (a) { latest[a.key] = a; });
  var keys = Object.keys(latest);
  var grade = keys.length ? Math.round(keys.reduce(function (n, k) { return n + latest[k].g; }, 0) / keys.length) : null;
  var last = attempts.length ? attempts[attempts.length - 1] : null;
  var weakBand = null;
  if (last && last.b && typeof last.b === "object") {
    Object.keys(last.b).forEach(function (band) {
      var pct = Number(last.b[band]);
      if (isFinite(pct) && (!weakBand || pct < weakBand.pct)) weakBand = { band: band, pct: pct };
    });
  }
  var tested = 0;
  var sum = 0;
  var shaky = 0;
  var done = 0;
  s.topics.forEach(function (t) {
    if ((state.topics[t.id] || {}).done) done++;
    var tests = progListOf((state.topicTests || {})[t.id]);
    var lastTest = tests[tests.length - 1];
    if (!lastTest || !isFinite(Number(lastTest.pct))) return;
    tested++;
    sum += Number(lastTest.pct);
    if (Number(lastTest.pct) < 60) shaky++;
  });
  var mistakes = hostFn("subjectMistakes") ? progListOf(subjectMistakes(subjId)) : [];
  var hold = hostFn("inReview") ? mistakes.filter(function (x) { return inReview(x.m); }).length : 0;
  var due = hostFn("fixDueList") ? progListOf(fixDueList(subjId)).length : 0;
  var examText = (state.examDates || {})[subjId];
  var exam = localDate(String(typeof examText === "string" && examText ? examText : firstExam()).slice(0, 10));
  var mocks = progListOf(PAPER_LIST).filter(function (p) { return p && p.subject === subjId; });
  var never = mocks.filter(function (p) { return !progListOf((state.papers || {})[p.id]).length; })[0];
  var nextPaper = never || mocks.slice().sort(function (a, b) {
    var da = String((progListOf((state.papers || {})[a.id]).slice(-1)[0] || {}).d || "");
    var db = String((progListOf((state.papers || {})[b.id]).slice(-1)[0] || {}).d || "");
    return da < db ? -1 : da > db ? 1 : 0;
  })[0] || null;
  return {
    grade: grade, trend: attempts.slice(-6).map(function (a) { return a.g; }), sat: keys.length, sittings: attempts.length, last: last,
    weakBand: weakBand, tested: tested, testAvg: tested ? Math.round(sum / tested) : null, shaky: shaky,
    open: mistakes.length - hold, hold: hold, due: due, done: done, n: s.topics.length,
    days: exam ? Math.max(0, daysBetween(new Date(), exam)) : 0, nextPaper: nextPaper, never: !!never,
  };
}

// Readiness from 0 to 1: coverage and topic tests, and the paper grade when there is one.
function readiness(r) {
  var n = r.n || 1;
  var cover = r.done / n;
  var tests = (r.tested / n) * (r.testAvg || 0) / 100;
  var v = r.grade === null ? 0.6 * cover + 0.4 * tests : 0.35 * cover + 0.15 * tests + 0.5 * r.grade / 9;
  return Math.min(1, Math.max(0, v));
}

function readinessWord(v) {
  for (var i = 0; i < READY_WORDS.length; i++) if (v < READY_WORDS[i][0]) return READY_WORDS[i][1];
  return "Solid";
}

function gradeVerdict(g) {
  if (g === null || g === undefined) return "No paper sat yet";
  if (g >= 8) return "On track for 8–9";
  if (g >= 6) return "Solid — the 8–9 questions decide it";
  if (g >= 4) return "Foundations in; climb the bands";
  return "Below grade 4 — back to the lessons";
}

// Minutes as hours to the nearest quarter: 90 reads 1.5.
function quarterHours(m) {
  return Math.round((m / 60) * 4) / 4;
}

function progFigures() {
  var all = 0;
  var done = 0;
  var known = 0;
  var now = WEEKS.length ? todayWeek() : 1;
  SUBJ_IDS.forEach(function (id) {
    SUBJECTS[id].topics.forEach(function (t) {
      all++;
      var rec = state.topics[t.id] || {};
      if (rec.done) done++;
      if (rec.known) known++;
    });
  });
  var dueBy = Object.keys(TOPIC_DUE).filter(function (id) { return TOPIC_DUE[id] < now; }).length;
  var share = all ? done / all : 0;
  var pct = Math.round(share * 100);
  var exam = localDate(String(firstExam()).slice(0, 10));
  var today = new Date();
  var marks = [];
  for (var i = 6; i >= 0; i--) {
    var d = addDays(today, -i);
    marks.push(html`<i class="${(state.days || {})[iso(d)] ? "on" : ""}" title="${fmtLong(d)}">${["S", "M", "T", "W", "T", "F", "S"][d.getDay()]}</i>`);
  }
  var sessions = Object.keys(state.sessions || {}).filter(function (k) { return state.sessions[k]; }).length;
  var redo = fixList().length;
  var inReviewN = Object.keys(state.reviews || {}).length;
  var open = hostFn("openMistakeCount") ? openMistakeCount() : 0;
  var holding = hostFn("reviewMistakeCount") ? reviewMistakeCount() : 0;
  return html`<div class="pfigs">
    <div class="card pfig"><p class="eyebrow">Topics done</p><div class="pfigrow"><span class="pring" style="--f:${share}"><b class="num">${pct}%</b></span><div><p class="big"><b class="num">${done}</b> / ${all}</p><p class="muted small">${known} known · ${dueBy} due by now</p></div></div><span class="bar"><i style="--f:${share}"></i></span></div>
    <div class="card pfig"><p class="eyebrow">Days to exams</p><p class="big"><b class="num">${daysToExams()}</b></p><p class="muted small">${exam ? "first paper ≈ " + fmt(exam) + " " + exam.getFullYear() : ""}</p><span class="bar"><i style="--f:${TOTAL ? now / TOTAL : 0}"></i></span><p class="muted small">week ${now} of ${TOTAL}</p></div>
    <div class="card pfig"><p class="eyebrow">Streak</p><p class="big"><b class="num">${streak()}</b> <span class="muted small">${pluralWord(streak(), "day")} in a row</span></p><p class="pweekmarks">${marks}</p></div>
    <div class="card pfig"><p class="eyebrow">Sessions done</p><p class="big"><b class="num">${sessions}</b></p><p class="pchips"><span class="chip">${redo} to redo</span><span class="chip">${inReviewN} in review</span><span class="chip">${plural(open, "mistake")} open</span>${holding ? html`<span class="chip good">${holding} holding</span>` : ""}</p></div>
  </div>`;
}

function progTrendText(r) {
  if (r.sittings < 2) return r.sittings === 1 ? "1 sitting" : "no grade yet";
  var t = r.trend;
  var arrow = t[t.length - 1] > t[t.length - 2] ? " ▲" : t[t.length - 1] < t[t.length - 2] ? " ▼" : "";
  return t.map(gradeText).join(" › ") + arrow;
}

function progReadyRow(x) {
  var id = x.id;
  var r = x.r;
  var v = x.v;
  var s = SUBJECTS[id];
  var details = [];
  if (r.tested) details.push(r.shaky + " below 60%");
  if (!r.open && !r.hold) details.push("no open mistakes");
  else details.push((r.open ? plural(r.open, "open mistake") : "nothing open") + (r.hold ? " · " + r.hold + " holding" : "") + (r.due ? " · " + r.due + " due for re-test" : ""));
  if (r.weakBand && r.weakBand.pct < 100) {
    var band = hostFn("paperBandLabel") ? paperBandLabel(r.weakBand.band) : r.weakBand.band;
    details.push("last paper weakest on " + band + " (" + r.weakBand.pct + "%)");
  }
  details.push(plural(r.days, "day") + " to the exam");
  var tests = r.tested ? r.tested + " of " + r.n + " topics tested, avg " + r.testAvg + "%" : r.done + " of " + r.n + " topics done · no topic tests yet";
  var buttons = [];
  if (r.due) buttons.push(html`<button type="button" class="btn small" data-act="fixit" data-subj="${id}">Re-test ${r.due}</button>`);
  if (r.nextPaper) buttons.push(html`<button type="button" class="btn small" data-act="paperopen" data-paper="${r.nextPaper.id}">${r.never ? "Sit a paper" : "Sit again"}</button>`);
  buttons.push(html`<button type="button" class="btn small" data-act="progopen" data-subj="${id}">Open</button>`);
  return html`<div class="prrow" role="row" style="--c:${s.color || "var(--rest)"};--k:${(0.3 + 0.7 * v).toFixed(3)}" data-subj="${id}"><div class="prcell" role="cell"><b>${s.name}</b><small class="muted">${gradeVerdict(r.grade)}</small></div><div class="prcell" role="cell"><b>${readinessWord(v)}</b><small class="muted">${tests}</small><span class="bar"><i style="--f:${Math.max(0.03, v).toFixed(3)}"></i></span><small class="muted">${details.join(" · ")}</small></div><div class="prcell prgrade" role="cell"><b class="num">${r.grade === null ? "–" : gradeText(r.grade)}</b><small class="muted">${progTrendText(r)}</small></div><div class="prcell" role="cell"><small>${r.sat === 1 ? "1 paper sat" : r.sat + " papers sat"}</small><span class="btnrow">${buttons}</span></div></div>`;
}

function progReadinessCard() {
  var rows = SUBJ_IDS.map(function (id) {
    var r = subjectReadiness(id);
    return { id: id, r: r, v: readiness(r) };
  }).sort(function (a, b) {
    var ga = a.r.grade === null ? -1 : a.r.grade;
    var gb = b.r.grade === null ? -1 : b.r.grade;
    return ga - gb || b.r.open - a.r.open;
  });
  var sat = rows.reduce(function (n, x) { return n + x.r.sat; }, 0);
  return html`<section class="card preadiness"><p class="eyebrow">Exam readiness · weakest first</p><h3>${sat === 1 ? "1 paper" : sat + " papers"} sat across your ${plural(rows.length, "subject")}</h3><p class="muted">The grade is the average of your latest sitting of each mock paper and each real past paper; the run of grades shows how it is moving. Sit a paper again after fixing what it exposed.</p><div class="prlist" role="table"><div class="prrow prhead" role="row"><span role="columnheader">Subject</span><span role="columnheader">Readiness</span><span role="columnheader">Grade estimate</span><span role="columnheader">Papers</span></div>${rows.map(progReadyRow)}</div></section>`;
}

// This week's planned and done minutes per subject (or "Tests and cards") and per day.
function hoursWent(w) {
  var subj = {};
  var order = [];
  var days = buildDays(w).map(function (d) {
    var parts = {};
    d.items.forEach(function (it) {
      if (!it.key || it.skipped) return;
      var m = sessMins(it);
      if (!m) return;
      var key = it.subj && SUBJECTS[it.subj] ? it.subj : "";
      if (!subj[key]) {
        subj[key] = { key: key, planned: 0, done: 0 };
        order.push(key);
      }
      var on = itemDone(it);
      subj[key].planned += m;
      if (on) subj[key].done += m;
      parts[key] = parts[key] || { planned: 0, done: 0 };
      parts[key].planned += m;
      if (on) parts[key].done += m;
    });
    var total = Object.keys(parts).reduce(function (n, k) { return n + parts[k].planned; }, 0);
    return { i: d.i, date: d.date, parts: parts, total: total };
  });
  var list = order.map(function (k) { return subj[k]; });
  var sessions = 0;
  buildDays(w).forEach(function (d) {
    d.items.forEach(function (it) { if (it.key && !it.skipped && sessMins(it) && itemDone(it)) sessions++; });
  });
  return {
    subjects: list, days: days, sessions: sessions,
    planned: list.reduce(function (n, x) { return n + x.planned; }, 0), done: list.reduce(function (n, x) { return n + x.done; }, 0),
  };
}

function progHoursName(key) {
  return key ? SUBJECTS[key].name : "Tests and cards";
}

function progHoursColor(key) {
  return key ? SUBJECTS[key].color || "var(--rest)" : "var(--test)";
}

function progHoursCard() {
  var w = WEEKS[todayWeek() - 1];
  var h = w ? hoursWent(w) : { subjects: [], days: [], planned: 0, done: 0, sessions: 0 };
  if (!h.planned) return html`<section class="card phours"><h3>Where your hours went</h3><p class="muted">Nothing is planned this week.</p></section>`;
  var line = (h.done ? quarterHours(h.done) + " h so far across " + plural(h.sessions, "session") + "." : "Nothing ticked off yet this week.") +
    (h.planned > h.done ? " " + quarterHours(h.planned - h.done) + " h still planned." : " Everything planned is done.");
  var ranked = h.subjects.slice().sort(function (a, b) { return b.planned - a.planned; });
  var top = ranked.slice(0, 3);
  var rest = ranked.slice(3);
  var segs = top.map(function (x) { return { name: progHoursName(x.key), color: progHoursColor(x.key), planned: x.planned, done: x.done }; });
  if (rest.length) {
    segs.push({
      name: rest.every(function (x) { return !x.key; }) ? "Tests and cards" : "Everything else", color: "var(--rest)",
      planned: rest.reduce(function (n, x) { return n + x.planned; }, 0), done: rest.reduce(function (n, x) { return n + x.done; }, 0),
    });
  }
  var busiest = Math.max.apply(null, h.days.map(function (d) { return d.total; }).concat([1]));
  var cols = h.days.map(function (d) {
    var stack = [];
    Object.keys(d.parts).forEach(function (k) {
      if (d.parts[k].done) stack.push({ c: progHoursColor(k), m: d.parts[k].done, on: true });
    });
    Object.keys(d.parts).forEach(function (k) {
      var left = d.parts[k].planned - d.parts[k].done;
      if (left) stack.push({ c: progHoursColor(k), m: left, on: false });
    });
    var height = d.total ? Math.max(0.08, d.total / busiest) : 0.08;
    return html`<button type="button" class="pdcol" data-act="progday" data-day="${d.i}" title="${fmtLong(d.date)}"><span class="pdbar" style="--f:${height.toFixed(3)}">${stack.map(function (x) {
      return html`<i class="${x.on ? "on" : ""}" style="--c:${x.c};flex-grow:${x.m}"></i>`;
    })}</span><small class="num">${d.total ? quarterHours(d.total) + " h" : "rest"}</small><small class="muted">${DAYN[d.i]}</small></button>`;
  });
  return html`<section class="card phours"><h3>Where your hours went</h3><p>${line}</p><div class="pribbonh">${segs.map(function (x) {
    return html`<span style="--c:${x.color};flex-grow:${x.planned};--f:${(x.done / x.planned).toFixed(3)}" title="${x.name}"><i></i></span>`;
  })}</div><p class="pchips">${h.subjects.map(function (x) {
    return html`<span class="chip" style="--c:${progHoursColor(x.key)}"><i class="dot"></i>${progHoursName(x.key)} ${quarterHours(x.done)} / ${quarterHours(x.planned)} h</span>`;
  })}</p><div class="pdays">${cols}</div></section>`;
}

// A topic's square: its state in the coverage map. A topic ticked as known is done as well, and
// draws lighter than one done through the plan.
function progSquare(t, school) {
  var rec = state.topics[t.id] || {};
  return { done: !!rec.done, known: !!rec.known, shaky: rec.mark === "shaky" && !rec.fixed, late: !school && isBehind(t.id) };
}

function progSquareTitle(t, q) {
  return t[1] + (q.known ? " (known)" : q.late ? " (overdue)" : "");
}

function progCoverageCard() {
  var rows = SUBJ_IDS.map(function (id) {
    var s = SUBJECTS[id];
    var school = isSchool(id);
    var squares = s.topics.map(function (t) { return progSquare(t, school); });
    var behind = squares.filter(function (q) { return q.late; }).length;
    return { id: id, s: s, school: school, behind: behind, squares: squares };
  }).sort(function (a, b) {
    if (a.school !== b.school) return a.school ? 1 : -1;
    return b.behind - a.behind;
  });
  // The squares are painted on one canvas per subject after the view is drawn: some fourteen
  // hundred topics as elements would cost more to lay out than the rest of the view together.
  return html`<section class="card pcover"><p class="eyebrow">Coverage · most behind first</p>${rows.map(function (x) {
    var done = x.squares.filter(function (q) { return q.done; }).length;
    var known = x.squares.filter(function (q) { return q.known; }).length;
    var n = x.s.topics.length;
    var label = done + " of " + n + " topics done" + (known ? ", " + known + " known" : "") + (x.behind ? ", " + x.behind + " overdue" : "");
    return html`<div class="pcrow" style="--c:${x.s.color || "var(--rest)"}"><div class="pchead"><b>${x.s.name}</b>${x.behind ? html`<span class="chip bad">${x.behind} behind</span>` : ""}<span class="bar"><i style="--f:${n ? done / n : 0}"></i></span><small class="num">${done}/${n}</small></div><canvas class="psq" data-cover="${x.id}" height="15" role="img" aria-label="${label}"></canvas></div>`;
  })}<p class="muted small">Each square is a topic: filled when done, lighter when ticked as known, red when it needs redoing. An amber outline means it was due and is still unticked.</p></section>`;
}

var PROG_SQ = 15;

// A colour the style sheet names (a palette property) as the canvas needs it.
function progColor(css, value, fallback) {
  var m = /^var\((--[a-z0-9_-]+)\)$/.exec(String(value || ""));
  var out = m ? css.getPropertyValue(m[1]).trim() : String(value || "");
  return out || fallback;
}

// Paints each coverage canvas at its width, squares wrapping into rows: every width is read
// first and every canvas written after, so the page is laid out once, not once per subject.
function progPaintCover(root) {
  var boxes = root.querySelectorAll ? Array.prototype.slice.call(root.querySelectorAll("canvas[data-cover]")) : [];
  if (!boxes.length || !boxes[0].getContext) return;
  var css = getComputedStyle(boxes[0]);
  var sunken = progColor(css, "var(--sunken)", "#eee");
  var edge = progColor(css, "var(--line-2)", "#ccc");
  var bad = progColor(css, "var(--bad)", "red");
  var warn = progColor(css, "var(--warn)", "orange");
  var ratio = window.devicePixelRatio || 1;
  // Every canvas is as wide as the card's content; rows off screen are not laid out, so the
  // card is measured, not each canvas.
  var card = boxes[0].closest ? boxes[0].closest(".pcover") : null;
  var cardCss = card ? getComputedStyle(card) : null;
  var inner = card ? card.clientWidth - parseFloat(cardCss.paddingLeft) - parseFloat(cardCss.paddingRight) : 300;
  var widths = boxes.map(function () { return inner > 0 ? inner : 300; });
  boxes.forEach(function (cv, k) {
    var id = cv.getAttribute("data-cover");
    var s = SUBJECTS[id];
    var ctx = s ? cv.getContext("2d") : null;
    if (!ctx) return;
    var school = isSchool(id);
    var squares = s.topics.map(function (t) { return progSquare(t, school); });
    var per = Math.max(1, Math.floor((widths[k] + 3) / PROG_SQ));
    var rows = Math.max(1, Math.ceil(squares.length / per));
    var fill = progColor(css, s.color || "var(--rest)", "#888");
    cv.style.height = rows * PROG_SQ + "px";
    cv.width = Math.round(widths[k] * ratio);
    cv.height = Math.round(rows * PROG_SQ * ratio);
    ctx.scale(ratio, ratio);
    squares.forEach(function (q, i) {
      var x = (i % per) * PROG_SQ;
      var y = Math.floor(i / per) * PROG_SQ;
      ctx.globalAlpha = 1;
      ctx.fillStyle = sunken;
      ctx.fillRect(x, y, 12, 12);
      ctx.strokeStyle = edge;
      ctx.lineWidth = 1;
      ctx.strokeRect(x + 0.5, y + 0.5, 11, 11);
      if (q.shaky || q.done || q.known) {
        ctx.fillStyle = q.shaky ? bad : fill;
        ctx.globalAlpha = q.known && !q.shaky ? 0.45 : 1;
        ctx.fillRect(x, y, 12, 12);
        ctx.globalAlpha = 1;
      }
      if (q.late) {
        ctx.strokeStyle = warn;
        ctx.lineWidth = 2;
        ctx.strokeRect(x + 1, y + 1, 10, 10);
      }
    });
    cv.setAttribute("data-per", String(per));
  });
}

// The topic under the pointer names itself, as each square's title would.
function progCoverHover(event) {
  var cv = event.target;
  if (!cv || !cv.getAttribute || !cv.getAttribute("data-cover")) return;
  var id = cv.getAttribute("data-cover");
  var s = SUBJECTS[id];
  var per = Number(cv.getAttribute("data-per")) || 1;
  var rect = cv.getBoundingClientRect();
  var col = Math.floor((event.clientX - rect.left) / PROG_SQ);
  var i = Math.floor((event.clientY - rect.top) / PROG_SQ) * per + col;
  var t = s && col < per ? s.topics[i] : null;
  cv.title = t ? progSquareTitle(t, progSquare(t, isSchool(id))) : "";
}

function progTestRow(t) {
  var w = WEEKS[t.week - 1];
  var sat = w ? addDays(w.start, 5) : null;
  var away = sat ? daysBetween(new Date(), sat) : -1;
  var when = away === 0 ? "today" : away === 1 ? "tomorrow" : away > 1 && away <= 14 ? "in " + away + " days" : "";
  var marks = (state.tests[t.id] || {}).marks || {};
  var chips = (t.subjects || []).filter(function (s) { return SUBJECTS[s]; }).map(function (s) {
    var m = marks[s];
    var first = String(SUBJECTS[s].name).split(/\s+/)[0];
    return html`<span class="chip${m === "got" ? " good" : m === "shaky" ? " bad" : ""}">${first}${m === "got" ? " ✓" : m === "shaky" ? " ↻" : " –"}</span>`;
  });
  return html`<li class="ptest"><div><b>${t.title}</b>${when ? html` <span class="chip${away <= 7 ? " soon" : ""}">${when}</span>` : ""}<small class="muted">Week ${t.week}${sat ? " · Sat " + fmt(sat) + " " + sat.getFullYear() : ""} · ${t.mins} min</small><span class="pchips">${chips}</span></div><button type="button" class="btn small" data-act="progtest" data-week="${t.week}">Open</button></li>`;
}

function progTestsCard() {
  var now = todayWeek();
  var coming = TESTS.filter(function (t) { return t.week >= now; }).slice(0, 6);
  var recent = TESTS.filter(function (t) { return t.week < now; }).slice(-6).reverse();
  return html`<section class="card ptests"><div><h3>Coming up</h3>${coming.length ? html`<ul>${coming.map(progTestRow)}</ul>` : html`<p class="muted">No more tests.</p>`}</div><div><h3>Recent tests</h3>${recent.length ? html`<ul>${recent.map(progTestRow)}</ul>` : html`<p class="muted">None yet.</p>`}</div></section>`;
}

function progHead() {
  var name = typeof PROFILE !== "undefined" && PROFILE ? PROFILE.name : "";
  var ctx = typeof qvCtx !== "undefined" && qvCtx && qvCtx.subj && SUBJECTS[qvCtx.subj] ? SUBJECTS[qvCtx.subj] : null;
  return html`<header class="proghead"><p class="eyebrow">${fmtLong(new Date())}${name ? " · " + name : ""}</p><h1 class="viewtitle">Progress</h1>${ctx ? html`<span class="pill" style="--c:${ctx.color || "var(--acc)"}">${ctx.name}</span>` : ""}${hosted("progTabs")}</header>`;
}

function renderProgress() {
  var root = document.getElementById("view-progress");
  if (!root) return;
  bind(root);
  if (typeof PROG_TAB !== "undefined" && PROG_TAB === "cards" && hostFn("fcRenderProgress")) {
    root.innerHTML = String(html`<div class="progview">${progHead()}<div data-fcprog></div></div>`);
    fcRenderProgress(root.querySelector("[data-fcprog]"));
    return;
  }
  if (!WEEKS.length) {
    root.innerHTML = String(html`<div class="progview">${progHead()}<div class="card empty"><p>${PLAN_FAILED ? "Could not build the plan." : "Your plan has no weeks yet. Open Plan to set its dates."}</p></div></div>`);
    return;
  }
  var wide = WIDE && WIDE.matches;
  root.innerHTML = String(html`<div class="progview${wide ? " wide" : ""}">${progHead()}${progFigures()}${progReadinessCard()}<div class="pside2">${progHoursCard()}${catchUpCard()}</div>${hosted("weekReviewCard")}${progCoverageCard()}${progTestsCard()}</div>`);
  callIf("bindWeekReview", root);
  progPaintCover(root);
  if (root.getAttribute("data-cover") !== "1") {
    root.setAttribute("data-cover", "1");
    root.addEventListener("mousemove", progCoverHover);
  }
}

ACTIONS.progopen = function (el) { callIf("openSubject", el.getAttribute("data-subj")); };
ACTIONS.progday = function (el) {
  backToThisWeek();
  curDay = Number(el.getAttribute("data-day"));
  showView("today");
};
ACTIONS.progtest = function (el) {
  goWeek(Number(el.getAttribute("data-week")));
  curDay = 5;
  showView("today");
};
