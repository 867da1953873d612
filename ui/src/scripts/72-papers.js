// Mock papers: the subject page's card, and the sitting that takes over the
// subject view until it is left — an intro, the paper on the clock, marking
// against the scheme, and a grade from the paper's boundaries. A sitting in
// progress is kept in this device's storage (never synced) so a reload or a
// restart loses no typed answers. The paper also prints, as questions with
// ruled answer space or as the mark scheme, never both.
// Globals: PAPER_CACHE, PAPER_ALL, PAPER_BANDS, PAPER_PRINT, PAPER_BOUND, PAPER_SAVE_TIMER, paper, papersOf, paperBandLabel,
//   paperBandPos, buildPaper, paperQBody, paperQLabel, paperGrade, paperPctText, gradeName, paperNextGrade, lastPaper, paperDraftKey,
//   savePaperDraft, readPaperDraft, dropPaperDraft, openPaper, startPaper, resumePaper, paperToMarking, finishPaper,
//   leavePaper, paperLeft, paperTyped, paperClock, paperTick, paperRedraw, paperBoundsNote, paperLadder, paperIntroHtml, paperQHtml,
//   paperNavHtml, paperAnswerHtml, paperMarkHtml, paperDoneHtml, paperSheetHtml, renderPaper, papersCard, printPaper,
//   doPrintPaper, paperAct, bindPaper.
// Progress keys written: papers, days; mistakes through addMistake (storage: qv.paperall, qv.papersit.<profile id>.<paper id>).

var PAPER_CACHE = {};
var PAPER_ALL = storageGet("local", "qv.paperall") === "1";
var PAPER_BANDS = { "4-5": "Grades 4–5", "6-7": "Grades 6–7", "8-9": "Grades 8–9" };
// The sheet being printed ("q" questions, "s" mark scheme), or null.
var PAPER_PRINT = null;
var PAPER_BOUND = null;
var PAPER_SAVE_TIMER = null;
var paper = null;

function papersOf(subjId) {
  return (Array.isArray(PAPER_LIST) ? PAPER_LIST : []).filter(function (p) { return p && p.subject === subjId; });
}

function paperBandLabel(band) {
  return PAPER_BANDS[band] || "Grades " + band;
}

// 0, 1 or 2: a band's step on the stair, from its place in the list or among the paper's own bands.
function paperBandPos(band, bands) {
  var at = Object.keys(PAPER_BANDS).indexOf(band);
  if (at < 0) at = (bands || []).indexOf(band);
  return Math.max(0, Math.min(2, at));
}

// The sitting from a paper's text: its question blocks, each split and marked, with its band and known topics.
function buildPaper(info, text) {
  var qs = parseLesson(text).filter(function (b) { return b.kind === "q"; }).map(function (b) {
    var parts = splitQ(b);
    var words = String(b.title || "").split(/\s+/).filter(Boolean);
    var topics = words.slice(1).map(function (code) { return info.subject + ":" + code; }).filter(function (id) { return !!findTopic(id); });
    return { q: parts.q, a: parts.a, max: qMarks(parts.q), band: words[0] || "4-5", topics: topics };
  });
  var total = qs.reduce(function (sum, q) { return sum + q.max; }, 0);
  return { id: info.id, info: info, qs: qs, phase: "intro", marks: {}, total: total, limit: (Number(info.time) || 60) * 60,
    started: null, finished: null, cur: 0, flags: {}, seen: {}, typed: {}, ai: {}, timeUp: false, ask: false, draft: null };
}

// The question as the card shows it: its number and its closing marks are drawn apart.
function paperQBody(q) {
  var lines = q.q.slice();
  var first = lines.findIndex(function (l) { return l.trim(); });
  if (first >= 0) lines[first] = lines[first].replace(/^(\s*)\*\*\s*\d+[.)]?\s*\*\*\s*/, "$1");
  var last = -1;
  for (var i = lines.length - 1; i >= 0; i--) if (lines[i].trim()) { last = i; break; }
  var marked = lines.filter(function (l) { return /\(\d{1,2}\)\s*$/.test(l); }).length;
  if (last >= 0 && marked > 1 && /^\s*\(\d{1,2}\)\s*$/.test(lines[last])) lines.splice(last, 1);
  else if (last >= 0 && marked === 1) {
    var m = /\((\d{1,2})\)\s*$/.exec(lines[last]);
    if (m && Number(m[1]) === q.max) lines[last] = lines[last].replace(/\s*\(\d{1,2}\)\s*$/, "");
  }
  return lines;
}

// The mistakes log's label: the band and the question's first line, without its number and marks.
function paperQLabel(q, i) {
  var first = q.q.find(function (l) { return l.trim(); }) || "";
  var text = cardText(first).replace(/^\d+[.)]\s*/, "").replace(/\s*\(\d{1,2}\)\s*$/, "");
  return "Mock paper Q" + (i + 1) + " (" + paperBandLabel(q.band) + "): " + questionQuote([text], 140);
}

// The grade reached: the highest grade whose minimum the score reaches. Given a score and a
// total the exact share decides (30 of 52 is 57.7%, short of a 58% boundary); given a
// percentage, that percentage does.
function paperGrade(info, pct, total) {
  var bounds = Array.isArray(info && info.boundaries) ? info.boundaries : [];
  for (var i = 0; i < bounds.length; i++) {
    var g = Number(bounds[i][0]);
    var min = Number(bounds[i][1]);
    var reached = total === undefined ? Number(pct) >= min : 100 * Number(pct) >= min * Number(total);
    if (reached) return g;
  }
  return 0;
}

// A score's share as the screen shows it: whole percent, unless rounding would reach a boundary the
// exact share does not (13 of 53 is 24.5%, short of a 25% boundary): then cut to one decimal.
function paperPctText(info, score, total) {
  if (!total) return "0%";
  var whole = Math.round((100 * score) / total);
  if (paperGrade(info, whole) === paperGrade(info, score, total)) return whole + "%";
  return String(Math.floor((1000 * score) / total) / 10) + "%";
}

function gradeName(g) {
  return g ? String(g) : "U";
}

// The next grade up from a score: its grade, minimum, the percentage points and the whole marks to it.
function paperNextGrade(info, score, total) {
  var g = paperGrade(info, score, total);
  var bounds = (info.boundaries || []).slice().sort(function (a, b) { return a[0] - b[0]; });
  var next = bounds.find(function (b) { return Number(b[0]) > g; });
  if (!next) return null;
  var min = Number(next[1]);
  // ceil(min × total / 100) in whole numbers, so 28% of 50 is 14 marks, not 15.
  var need = Math.floor((min * total + 99) / 100);
  return { grade: Number(next[0]), min: min, points: min - Math.round((100 * score) / total), marks: need - score };
}

function lastPaper(id) {
  var list = (state.papers || {})[id];
  return Array.isArray(list) && list.length ? list[list.length - 1] : null;
}

// A sitting in progress lives in this device's storage, one a paper and profile, never in the synced progress.
function paperDraftKey(id) {
  return "qv.papersit." + (typeof PROFILE !== "undefined" && PROFILE && PROFILE.id ? PROFILE.id : "me") + "." + id;
}

function savePaperDraft(p) {
  clearTimeout(PAPER_SAVE_TIMER);
  PAPER_SAVE_TIMER = null;
  if (!p || (p.phase !== "answer" && p.phase !== "mark")) return;
  storageSet("local", paperDraftKey(p.id), JSON.stringify({ id: p.id, phase: p.phase, marks: p.marks, typed: p.typed, flags: p.flags,
    seen: p.seen, cur: p.cur, started: p.started, finished: p.finished, timeUp: p.timeUp, saved: Date.now() }));
}

// The kept sitting of a paper, when it is for that paper and reads as one.
function readPaperDraft(id) {
  var d = null;
  try {
    d = JSON.parse(storageGet("local", paperDraftKey(id)) || "null");
  } catch (e) {
    d = null;
  }
  if (!d || typeof d !== "object" || d.id !== id || (d.phase !== "answer" && d.phase !== "mark") || !isFinite(d.started)) return null;
  return d;
}

function dropPaperDraft(id) {
  clearTimeout(PAPER_SAVE_TIMER);
  PAPER_SAVE_TIMER = null;
  storageSet("local", paperDraftKey(id), null);
}

async function openPaper(id) {
  callIf("stopNarration");
  stopTestTimer();
  var info = (Array.isArray(PAPER_LIST) ? PAPER_LIST : []).find(function (p) { return p && p.id === id; });
  if (!info) return;
  var text = PAPER_CACHE[id];
  if (typeof text !== "string") {
    try {
      text = await invoke("get_paper", { id: id });
    } catch (e) {
      alert(errText(e));
      return;
    }
    PAPER_CACHE[id] = text;
  }
  paper = buildPaper(info, text);
  paper.draft = readPaperDraft(id);
  if (typeof lesson !== "undefined") lesson = null;
  if (typeof fixit !== "undefined") fixit = null;
  if (typeof curSubj !== "undefined") curSubj = info.subject;
  showView("subjects");
  if (window.scrollTo) window.scrollTo(0, 0);
}

function startPaper() {
  if (!paper) return;
  dropPaperDraft(paper.id);
  Object.assign(paper, { phase: "answer", marks: {}, flags: {}, seen: {}, typed: {}, ai: {}, timeUp: false, ask: false,
    started: Date.now(), finished: null, cur: 0, draft: null });
  paper.seen[0] = 1;
  savePaperDraft(paper);
}

// Carries on the kept sitting: its clock runs from when it was started.
function resumePaper() {
  var d = paper && paper.draft;
  if (!d) return;
  var n = paper.qs.length;
  var pick = function (obj, ok) {
    var out = {};
    Object.keys(obj && typeof obj === "object" ? obj : {}).forEach(function (k) {
      if (Number(k) >= 0 && Number(k) < n && ok(obj[k])) out[k] = obj[k];
    });
    return out;
  };
  Object.assign(paper, { phase: d.phase, started: Number(d.started), finished: isFinite(d.finished) && d.finished !== null ? Number(d.finished) : null,
    timeUp: !!d.timeUp, cur: Math.max(0, Math.min(n - 1, Number(d.cur) || 0)), ask: false, ai: {}, draft: null,
    typed: pick(d.typed, function (v) { return typeof v === "string"; }),
    flags: pick(d.flags, function (v) { return v === true; }), seen: pick(d.seen, function () { return true; }) });
  paper.marks = {};
  Object.keys(pick(d.marks, function (v) { return typeof v === "number"; })).forEach(function (k) {
    paper.marks[k] = Math.max(0, Math.min(paper.qs[k].max, Math.round(d.marks[k])));
  });
}

function paperToMarking(p, timeUp) {
  stopTestTimer();
  p.phase = "mark";
  p.finished = Date.now();
  p.timeUp = !!timeUp;
  p.ask = false;
  savePaperDraft(p);
}

function finishPaper() {
  var p = paper;
  if (!p || p.phase !== "mark") return;
  var s = p.qs.reduce(function (sum, q, i) { return sum + (Number(p.marks[i]) || 0); }, 0);
  p.score = s;
  p.pct = p.total ? Math.round((100 * s) / p.total) : 0;
  p.secs = Math.round(((p.finished || Date.now()) - p.started) / 1000);
  p.grade = p.total ? paperGrade(p.info, s, p.total) : 0;
  p.bands = {};
  p.qs.forEach(function (q, i) {
    var b = (p.bands[q.band] = p.bands[q.band] || { s: 0, t: 0 });
    b.s += Number(p.marks[i]) || 0;
    b.t += q.max;
  });
  var b = {};
  Object.keys(p.bands).forEach(function (k) { b[k] = Math.round((100 * p.bands[k].s) / p.bands[k].t); });
  if (!state.papers || typeof state.papers !== "object") state.papers = {};
  var list = Array.isArray(state.papers[p.id]) ? state.papers[p.id] : (state.papers[p.id] = []);
  list.push({ d: todayISO(), s: s, t: p.total, pct: p.pct, g: p.grade, secs: p.secs, b: b });
  while (list.length > 12) list.shift();
  if (hostFn("addMistake")) {
    p.qs.forEach(function (q, i) {
      var got = Number(p.marks[i]) || 0;
      if (got >= q.max) return;
      var text = paperQLabel(q, i) + " (" + got + "/" + q.max + ")" + (hostFn("aiMissNote") ? aiMissNote(p, i) : "");
      var ref = { p: p.id, q: i };
      if (hostFn("questionPrint")) ref.fp = questionPrint(q.q);
      var keys = q.topics.length ? q.topics : ["subj:" + p.info.subject];
      keys.forEach(function (key) { addMistake(key, text, "test", Object.assign({}, ref)); });
    });
  }
  p.phase = "done";
  dropPaperDraft(p.id);
  markDay();
  persist();
}

function leavePaper() {
  stopTestTimer();
  if (paper && paper.ask) dropPaperDraft(paper.id);
  paper = null;
  render();
  if (window.scrollTo) window.scrollTo(0, 0);
}

function paperLeft(p, now) {
  return p.limit - ((now || Date.now()) - p.started) / 1000;
}

function paperTyped(p, i) {
  return String((p.typed || {})[i] || "").trim() !== "";
}

// The paper's clock: the time left on a ring in the answer phase, with a warning from ten minutes.
function paperClock(p, now) {
  var ring = function (share, big, small, cls) {
    return html`<div class="ppclock${cls}" data-ppclock role="timer"><svg viewBox="0 0 40 40" aria-hidden="true"><circle class="tttrack" cx="20" cy="20" r="16"/><circle class="ttarc" cx="20" cy="20" r="16" style="stroke-dashoffset:${(100.53 * (1 - share)).toFixed(2)}"/></svg>
<span><b class="num">${big}</b><small>${small}</small></span></div>`;
  };
  if (p.phase === "intro") return ring(1, p.info.time + ":00", "on the clock", "");
  if (p.phase === "answer") {
    var left = Math.max(0, Math.round(paperLeft(p, now)));
    var share = p.limit > 0 ? Math.max(0, Math.min(1, left / p.limit)) : 0;
    var mins = Math.ceil(left / 60);
    var warn = left > 0 && left <= 600 ? html`<span class="ppwarnbar${left <= 300 ? " strong" : ""}" aria-hidden="true"></span><span class="ppwarn${left <= 300 ? " strong" : ""}" role="status">${mins <= 1 ? "1 minute left" : mins + " minutes left"}</span>` : "";
    var cls = left <= 300 ? " low strong" : left <= 600 ? " low" : "";
    return html`${ring(share, fmtSecs(left), left > 0 ? "left of " + fmtSecs(p.limit) : "Time up", cls)}${warn}`;
  }
  var used = Math.round(((p.finished || Date.now()) - p.started) / 1000);
  return ring(1, fmtSecs(p.phase === "done" ? p.secs : used), p.phase === "mark" ? "time taken · marking" : "time taken", " still");
}

// Each second only the clock repaints; at 0 the paper goes to marking.
function paperTick() {
  var p = paper;
  if (!p || p.phase !== "answer") return stopTestTimer();
  if (paperLeft(p) <= 0) {
    paperToMarking(p, true);
    return paperRedraw();
  }
  var box = document.querySelector("#view-subjects [data-ppclockbox]");
  if (box) box.innerHTML = String(paperClock(p));
}

// A redraw after a click: the window stays where it was.
function paperRedraw() {
  var y = window.scrollY || 0;
  render();
  window.scrollTo(0, y);
}

// The boundaries note says only what the boundaries are.
function paperBoundsNote() {
  return "These are this practice paper's own estimated grade boundaries, not an exam board's published ones. Real boundaries move a few marks every year, so read the grade you get as give or take one.";
}

// The boundary ladder: a tick per grade at its percentage, lit once reached, and a needle at the score.
function paperLadder(info, pct, grade) {
  var bounds = info.boundaries || [];
  return html`<div class="ppladder" aria-hidden="true"><span class="ppbase"></span>${bounds.map(function (b) {
    return html`<span class="pptick${grade >= b[0] ? " on" : ""}" style="left:${Math.max(0, Math.min(100, b[1]))}%"><b>${b[0]}</b></span>`;
  })}${pct === null ? "" : html`<span class="ppneedle" style="left:${Math.max(0, Math.min(100, pct))}%"></span>`}</div>`;
}

function paperIntroHtml(p, subject) {
  var bands = {};
  p.qs.forEach(function (q) {
    var b = (bands[q.band] = bands[q.band] || { n: 0, m: 0 });
    b.n++;
    b.m += q.max;
  });
  var order = Object.keys(bands);
  var climb = order.map(function (band) {
    return html`<li class="ppstep s${paperBandPos(band, order)}"><b>${paperBandLabel(band)}</b> <span class="muted">${plural(bands[band].n, "question")} · ${plural(bands[band].m, "mark")}</span></li>`;
  });
  var bounds = (p.info.boundaries || []).map(function (b) {
    return html`<li><b class="num">${b[0]}</b><span class="ppbar"><i style="width:${Math.max(0, Math.min(100, b[1]))}%"></i></span><span class="num muted">${b[1]}%</span></li>`;
  });
  var past = ((state.papers || {})[p.id] || []).map(function (a) { return html`<span class="chip">${a.s}/${a.t} · G${gradeName(a.g)}</span>`; });
  var d = p.draft;
  var resume = d ? html`<section class="card ppresume" role="status"><p><b>You have this paper part-done on this device</b> <span class="muted">· started ${new Date(d.started).toLocaleString("en-GB", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" })}${d.phase === "mark" ? " · marking" : ""}</span></p>
<div class="ttacts"><button type="button" class="btn primary" data-pp="resume">Carry on</button><button type="button" class="btn" data-pp="start">Start again</button></div></section>` : "";
  return html`${resume}<section class="card pprules"><p><b>${p.qs.length} questions, ${p.total} marks, ${p.info.time} minutes.</b> ${p.info.intro || ""}</p>
<ul><li>Closed book: no lessons, notes or answers until you have finished.</li><li>Write every answer on paper, showing working; the questions are numbered and grouped by the grade they aim at, so pace yourself — do not leave the last section unattempted.</li><li>When the clock runs out the paper goes straight to marking; press Mark it earlier if you finish early.</li><li>Mark yourself honestly against the scheme: the marks you drop go to the mistakes log, and the percentage becomes a grade estimate.</li></ul>
<div class="ttacts">${d ? "" : html`<button type="button" class="btn primary" data-pp="start">Start the clock</button>`}<button type="button" class="btn" data-pp="print-q">Print the paper</button><button type="button" class="btn" data-pp="back">Back</button></div></section>
<div class="ppcols"><section class="card"><h3>How it climbs</h3><ol class="ppclimb">${climb}</ol></section>
<section class="card"><h3>Grade boundaries</h3><ol class="ppbounds">${bounds}</ol><p class="muted small">${paperBoundsNote()}</p></section></div>
${past.length ? html`<section class="card"><h3>Your sittings</h3><p class="ppchips">${past}</p></section>` : ""}`;
}

function paperQHtml(p, q, i, body) {
  var cls = p.phase === "answer" ? (paperTyped(p, i) ? "has" : "") : ttStat(p.marks[i], q.max);
  return html`<article class="card ttq ppq" data-q="${i}" id="ppq-${i}"><div class="ttq-head">${ttBub(i + 1, q.max, cls, i)}<span class="muted">${paperBandLabel(q.band)} · ${plural(q.max, "mark")}</span>${p.phase === "mark" ? ttChip(p.marks[i], q.max) : ""}${p.phase === "answer" && p.flags[i] ? html`<span class="chip warn">Flagged</span>` : ""}</div>
<div class="lbody ttq-text">${raw(mdBlock(paperQBody(q)))}</div><p class="ppmax muted">(${q.max})</p>${body}</article>`;
}

function paperNavHtml(p) {
  var typing = typeof TYPE_ANS !== "undefined" && !!TYPE_ANS && !!hostFn("typedBox");
  var n = p.qs.length;
  var done = p.qs.filter(function (q, i) { return typing ? paperTyped(p, i) : !!p.seen[i]; }).length;
  var flagged = p.qs.filter(function (q, i) { return !!p.flags[i]; }).length;
  var pip = function (i) {
    var cls = [typing && paperTyped(p, i) ? "ans" : "", p.seen[i] ? "seen" : "", p.flags[i] ? "fl" : "", !PAPER_ALL && p.cur === i ? "cur" : ""].filter(Boolean).join(" ");
    return html`<button type="button" class="pppip ${cls}" data-pp="go" data-i="${i}" data-pip="${i}" aria-label="Question ${i + 1}">${i + 1}</button>`;
  };
  var groups = [];
  p.qs.forEach(function (q, i) {
    if (!groups.length || groups[groups.length - 1].band !== q.band) groups.push({ band: q.band, is: [] });
    groups[groups.length - 1].is.push(i);
  });
  var first = Math.max(0, Math.min(p.cur - 2, n - 5));
  var dock = [];
  for (var k = first; k < Math.min(n, first + 5); k++) dock.push(pip(k));
  return html`<aside class="card ppnav"><p class="ppnavhead"><b data-pphead>${done} of ${n} ${typing ? "answered" : "seen"}</b>${flagged ? " · " + flagged + " flagged" : ""}</p>
${groups.map(function (g) { return html`<p class="eyebrow">${paperBandLabel(g.band)}</p><div class="pppips">${g.is.map(pip)}</div>`; })}
<div class="ppmode" role="group" aria-label="How the questions show"><button type="button" class="btn small${PAPER_ALL ? "" : " on"}" data-pp="paged" aria-pressed="${PAPER_ALL ? "false" : "true"}">One at a time</button><button type="button" class="btn small${PAPER_ALL ? " on" : ""}" data-pp="all" aria-pressed="${PAPER_ALL ? "true" : "false"}">All on one page</button></div>
<button type="button" class="btn primary" data-pp="mark">I've finished — mark it</button><button type="button" class="btn" data-pp="abandon">Abandon paper</button></aside>
${PAPER_ALL ? "" : html`<div class="ppdock" aria-label="Questions"><div class="ppstrip">${p.qs.map(function (q, i) {
    return html`<i class="${p.cur === i ? "cur" : p.seen[i] ? "seen" : ""}" style="flex-grow:${q.max}"></i>`;
  })}</div><div class="pppips">${dock}</div></div>`}`;
}

function paperAnswerHtml(p) {
  var box = function (q, i) { return hosted("typedBox", p, i, q); };
  var body;
  if (PAPER_ALL) {
    var last = null;
    body = p.qs.map(function (q, i) {
      var head = q.band !== last ? html`<h3 class="ppband">${paperBandLabel(q.band)}</h3>` : "";
      last = q.band;
      return html`${head}${paperQHtml(p, q, i, box(q, i))}`;
    });
  } else {
    var i = p.cur;
    var q = p.qs[i];
    body = html`${paperQHtml(p, q, i, box(q, i))}<div class="ttacts ppstep-btns"><button type="button" class="btn" data-pp="prev"${i === 0 ? raw(" disabled") : ""}>Previous</button>
<button type="button" class="btn" data-pp="flag" aria-pressed="${p.flags[i] ? "true" : "false"}">${p.flags[i] ? "Flagged" : "Flag for later"}</button>
<button type="button" class="btn primary" data-pp="next"${i === p.qs.length - 1 ? raw(" disabled") : ""}>Next</button></div>`;
  }
  return html`<section class="card ttrules">${hosted("typeToggle")}</section><div class="ttgrid ppgrid"><div class="ttlist">${body}</div>${paperNavHtml(p)}</div>`;
}

function paperMarkHtml(p, subject) {
  var marked = Object.keys(p.marks).length;
  var s = p.qs.reduce(function (sum, q, i) { return sum + (Number(p.marks[i]) || 0); }, 0);
  var all = marked === p.qs.length;
  var g = p.total ? paperGrade(p.info, s, p.total) : 0;
  var qs = p.qs.map(function (q, i) {
    var where = p.info.title + " (" + p.id + ") · Q" + (i + 1);
    return paperQHtml(p, q, i, html`<div class="ttans"><p class="eyebrow">Mark scheme</p><div class="lbody">${raw(mdBlock(q.a))}</div>${hosted("reportLink", where, q.q, q.a)}</div>
${hosted("aiBlock", p, i, q)}${markRow("pp", i, q.max, p.marks[i])}`);
  });
  return html`<section class="card ttrules">${p.timeUp ? html`<p><b>Time ran out</b> — mark what you have; anything unanswered scores 0.</p>` : ""}
<p><b>Mark it.</b> Mark each answer against its scheme; for an essay question, find the level that best describes the answer.</p>
<p class="ttrun"><b class="num">Running total: ${s} / ${p.total}</b> <span class="muted">· ${marked} of ${p.qs.length} marked.</span></p>${ttBar(p.qs, p.marks)}${hosted("aiAllBtn", p, p.qs)}</section>
<section class="card pplive"><p><b class="num">${s} / ${p.total} · ${paperPctText(p.info, s, p.total)} · grade ${gradeName(g)} so far</b></p>${paperLadder(p.info, (100 * s) / (p.total || 1), g)}</section>
<div class="ttlist">${qs}</div>
<div class="ttacts"><button type="button" class="btn primary" data-pp="finish"${all ? "" : raw(" disabled")}>${all ? "Finish paper" : "Mark all " + p.qs.length + " to finish"}</button></div>`;
}

function paperDoneHtml(p, subject) {
  var g = p.grade;
  var chip = g >= 7 ? "Top grades" : g >= 4 ? "Pass — keep climbing" : "Below grade 4";
  var next = p.total ? paperNextGrade(p.info, p.score, p.total) : null;
  var nextLine = !next ? "That is the top boundary cleared."
    : (next.points > 0 ? plural(next.points, "percentage point") : "Under 1 percentage point") + " (" + plural(next.marks, "mark") + ") from grade " + next.grade + ".";
  var pills = (p.info.boundaries || []).map(function (b) {
    var cls = b[0] === g ? " on" : next && b[0] === next.grade ? " next" : "";
    return html`<span class="pppill${cls}">Grade ${b[0]} · ${b[1]}%</span>`;
  });
  var bands = Object.keys(p.bands);
  var weakest = bands.slice().sort(function (x, y) { return p.bands[x].s / p.bands[x].t - p.bands[y].s / p.bands[y].t; })[0];
  var wpct = weakest ? Math.round((100 * p.bands[weakest].s) / p.bands[weakest].t) : 100;
  var advice = wpct >= 100 ? "Nothing dropped."
    : "Most marks went in the " + paperBandLabel(weakest) + " questions (" + wpct + "%); every dropped question is in the mistakes log under its topic; " +
      (p.qs.some(function (q, i) {
        return (Number(p.marks[i]) || 0) < q.max && q.topics.some(function (id) { var t = findTopic(id); return t && t.lesson; });
      }) ? "reopen the lessons below, " : "") + "fix those, then sit the paper again in a week or two.";
  var tiles = bands.map(function (band) {
    var b = p.bands[band];
    var bp = Math.round((100 * b.s) / b.t);
    return html`<div class="pptile ${testBand(bp)}" style="--h:${64 + 22 * paperBandPos(band, bands)}px"><b>${paperBandLabel(band)}</b><span class="num">${b.s}/${b.t}</span><small>${TEST_BANDS[testBand(bp)]}</small></div>`;
  });
  var lost = {};
  var dropped = [];
  p.qs.forEach(function (q, i) {
    var got = Number(p.marks[i]) || 0;
    if (got >= q.max) return;
    dropped.push({ q: q, i: i, lost: q.max - got, got: got });
    q.topics.forEach(function (t) { lost[t] = (lost[t] || 0) + q.max - got; });
  });
  var lessonBtn = function (id) {
    var t = findTopic(id);
    return t && t.lesson ? html`<button type="button" class="btn small" data-lesson="${id}">${t[0]} ${t[1]}</button>` : "";
  };
  var lessons = Object.keys(lost).sort(function (a, b) { return lost[b] - lost[a]; }).map(function (id) {
    var t = findTopic(id);
    // Only a topic with a lesson has one to reopen.
    return t && t.lesson ? html`<li>${lessonBtn(id)} <span class="num bad">−${lost[id]}</span></li>` : "";
  }).filter(function (li) { return li !== ""; });
  dropped.sort(function (a, b) { return b.lost - a.lost || a.i - b.i; });
  var where = dropped.map(function (d) {
    var t = d.q.topics.length ? findTopic(d.q.topics[0]) : null;
    return html`<li><a href="#ppq-${d.i}">Q${d.i + 1}</a> <span>${t ? t[0] + " " + t[1] : subject.name || ""}</span> <span class="num bad">−${d.lost}</span></li>`;
  });
  return html`<div class="ttgrid ppgrid"><div class="ttlist"><section class="card ppgrade"><p><span class="lchip ${g >= 7 ? "secure" : g >= 4 ? "nearly" : "notyet"}">${chip}</span></p>
<p class="ppbig num">${gradeName(g)}</p><p class="num ttscore">${p.score} / ${p.total}</p><p class="muted">${paperPctText(p.info, p.score, p.total)} · ${fmtSecs(p.secs)}</p><p>${nextLine}</p>
${paperLadder(p.info, (100 * p.score) / (p.total || 1), g)}<p class="pppills">${pills}</p><p class="muted small">${paperBoundsNote()}</p></section>
<section class="card"><h3>How it climbs</h3><p>${advice}</p><div class="pptiles">${tiles}</div>${lessons.length ? html`<h4>Lessons to reopen, with the marks lost</h4><ul class="pplessons">${lessons}</ul>` : ""}</section>
<div class="ttacts"><button type="button" class="btn primary" data-pp="again">Sit it again</button><button type="button" class="btn" data-pp="print-s">Print the mark scheme</button><button type="button" class="btn" data-pp="back">Back to ${subject.name || "the subject"}</button></div>
${dropped.slice().sort(function (a, b) { return a.i - b.i; }).map(function (d) {
    return paperQHtml(p, d.q, d.i, html`<p><b class="num">${d.got}/${d.q.max}</b></p><div class="ttans"><p class="eyebrow">Mark scheme</p><div class="lbody">${raw(mdBlock(d.q.a))}</div></div><p>${d.q.topics.map(lessonBtn)}</p>`);
  })}</div>
<aside class="card ppnav"><p class="ppnavhead"><b>Where the marks went</b> <span class="muted">${p.score} of ${p.total} marks</span></p><ul class="ppwhere">${where}</ul></aside></div>`;
}

// The printed sheet: only the chosen mode's content is in the page, so the questions never carry the scheme.
function paperSheetHtml(p, subject, mode) {
  if (!mode) return html`<div class="ppsheet" aria-hidden="true"></div>`;
  var bounds = (p.info.boundaries || []).slice().sort(function (a, b) { return a[1] - b[1]; }).map(function (b) { return b[0] + ": " + b[1] + "%"; }).join(" · ");
  var byBand = {};
  p.qs.forEach(function (q) {
    var b = (byBand[q.band] = byBand[q.band] || { n: 0, m: 0 });
    b.n++;
    b.m += q.max;
  });
  var last = null;
  var qs = p.qs.map(function (q, i) {
    var head = q.band !== last ? html`<h2 class="pshband">${paperBandLabel(q.band)} · ${plural(byBand[q.band].n, "question")} · ${plural(byBand[q.band].m, "mark")}</h2>` : "";
    last = q.band;
    var inner;
    if (mode === "s") inner = html`<div class="pshq lbody">${raw(mdBlock(paperQBody(q)))}</div><div class="pshs lbody"><p class="eyebrow">Mark scheme · ${plural(q.max, "mark")}</p>${raw(mdBlock(q.a))}</div>`;
    else {
      var paras = paragraphs(q.q).filter(function (lines) { return !/^\s*\(\d{1,2}\)\s*$/.test(lines.join(" ")); });
      var markedParts = 0;
      var parts = paras.map(function (lines, k) {
        var shown = k === 0 ? [lines[0].replace(/^(\s*)\*\*\s*\d+[.)]?\s*\*\*\s*/, "$1")].concat(lines.slice(1)) : lines;
        var m = /\((\d{1,2})\)\s*$/.exec(lines[lines.length - 1]);
        var n = m ? Number(m[1]) : 0;
        if (m) markedParts++;
        return html`<div class="lbody">${raw(mdBlock(shown))}</div>${n ? space(n) : ""}`;
      });
      if (!markedParts) parts.push(space(q.max));
      inner = html`${parts}${markedParts > 1 ? html`<p class="pshtotal">Total for this question: ${q.max} marks</p>` : ""}`;
    }
    return html`${head}<section class="pshqn${q.q.length > 12 ? " long" : ""}"><p class="pshnum">${i + 1}</p><div>${inner}</div></section>`;
  });
  function space(n) {
    var lines = Math.max(2, Math.min(Math.round(1.7 * n), 34));
    return html`<div class="pshlines" style="--n:${lines}"></div>${n >= 8 ? html`<p class="pshmore">Continue on your own paper if you need more room.</p>` : ""}`;
  }
  return html`<div class="ppsheet" data-mode="${mode}"><header><h1>${p.info.title}${mode === "s" ? " · mark scheme" : ""}</h1><p>${subject.name || p.info.subject} · ${p.info.time} minutes · ${p.total} marks · ${p.qs.length} questions</p>${p.info.intro ? html`<p>${p.info.intro}</p>` : ""}
${mode === "q" ? html`<p class="pshinstr"><b>Answer in the space provided, showing your working.</b> The mark for each part is given in brackets, and the space is sized to match it. Mark yourself afterwards in the app, or print the mark scheme separately.</p>` : ""}</header>
${qs}<footer>Orvane Study Planner · original practice paper, not a past paper · grade boundaries ${bounds}</footer></div>`;
}

function renderPaper(el) {
  var p = paper;
  if (!p) return;
  var subject = SUBJECTS[p.info.subject] || { name: p.info.subject };
  if (p.phase === "answer" && paperLeft(p) <= 0) paperToMarking(p, true);
  var k = p.phase === "answer" ? 0 : p.phase === "mark" ? 1 : p.phase === "done" ? 2 : -1;
  var body = p.phase === "intro" ? paperIntroHtml(p, subject) : p.phase === "answer" ? paperAnswerHtml(p) : p.phase === "mark" ? paperMarkHtml(p, subject) : paperDoneHtml(p, subject);
  el.innerHTML = String(html`<div class="ttpage pppage" style="--c:${safeColor(subject.color) || "var(--acc)"}">
<header class="tthead"><button type="button" class="btn small" data-pp="back">${lic("back")}${subject.name || "Back"}</button>
<div class="tttitles"><p class="eyebrow">Mock paper · ${subject.name || p.info.subject}</p><h1 class="ltitle">${p.info.title}</h1></div>
<div class="ppclockbox" data-ppclockbox>${paperClock(p)}</div></header>
${k >= 0 ? ttSteps(k) : ""}${p.ask ? ttAsk("Abandon this paper? Nothing is recorded.", "Abandon") : ""}
${body}</div>${paperSheetHtml(p, subject, PAPER_PRINT)}`);
  bindPaper(el);
  if (hostFn("bindTyped")) bindTyped(el, p, p.qs, subjectFull(subject), function () { if (paper === p) paperRedraw(); });
  if (p.phase === "answer") {
    if (TEST_TIMER === null) startTestTimer(paperTick);
  } else stopTestTimer();
  if (p.phase === "answer" || p.phase === "mark") savePaperDraft(p);
}

// The subject page's card: each paper with its last sitting.
function papersCard(subjId) {
  var list = papersOf(subjId);
  if (!list.length) return "";
  return html`<div class="card ppcard"><h3>${lic("test")} Mock papers</h3><p class="muted">Original exam-style papers that mix topics the way a real paper does, starting at grade 4–5 questions and climbing to grade 8–9. Closed book, on the clock, marked by you against the scheme, with a grade estimate at the end.</p>
<ul class="pplist">${list.map(function (info) {
    var a = lastPaper(info.id);
    var n = ((state.papers || {})[info.id] || []).length;
    var last = a ? html`<p class="small">Last: ${a.s}/${a.t} (${a.t ? paperPctText(info, a.s, a.t) : a.pct + "%"}) · <span class="lchip ${a.g >= 7 ? "secure" : a.g < 4 ? "notyet" : "nearly"}">Grade ${gradeName(a.g)}</span> · ${dayWords(a.d)}${n > 1 ? " · " + n + " sittings" : ""}</p>` : "";
    return html`<li><b>${info.title}</b><p class="muted small">${info.time} min · ${info.marks} marks · ${info.questions} questions</p>${last}<button type="button" class="btn small${a ? "" : " primary"}" data-act="paperopen" data-paper="${info.id}">${a ? "Sit it again" : "Sit the paper"}</button></li>`;
  })}</ul></div>`;
}

function printPaper() {
  doPrintPaper("q");
}

// The sheet is drawn for one mode before the dialog opens and taken away once printing is over.
function doPrintPaper(mode) {
  if (!paper) return;
  PAPER_PRINT = mode === "s" ? "s" : "q";
  document.body.classList.add("pprint");
  paperRedraw();
  var done = function () {
    window.removeEventListener("afterprint", done);
    PAPER_PRINT = null;
    document.body.classList.remove("pprint");
    if (paper) paperRedraw();
  };
  window.addEventListener("afterprint", done);
  window.print();
}

function paperAct(act, button) {
  var p = paper;
  if (!p) return;
  if (act === "back" || act === "abandon") {
    if (p.phase === "answer" || p.phase === "mark") {
      p.ask = true;
      paperRedraw();
      return window.scrollTo(0, 0);
    }
    return leavePaper();
  }
  if (act === "ask-yes") return leavePaper();
  if (act === "ask-no") p.ask = false;
  else if (act === "start") startPaper();
  else if (act === "resume") resumePaper();
  else if (act === "again") {
    p.phase = "intro";
    p.draft = null;
  } else if (act === "print-q") return doPrintPaper("q");
  else if (act === "print-s") return doPrintPaper("s");
  else if (act === "mark") {
    paperToMarking(p, false);
    window.scrollTo(0, 0);
  } else if (act === "finish") {
    finishPaper();
    paperRedraw();
    return window.scrollTo(0, 0);
  } else if (act === "paged" || act === "all") {
    PAPER_ALL = act === "all";
    storageSet("local", "qv.paperall", PAPER_ALL ? "1" : "0");
    callIf("qvcTouched", "settings");
    if (PAPER_ALL) p.qs.forEach(function (q, i) { p.seen[i] = 1; });
  } else if (act === "prev" || act === "next" || act === "go") {
    var to = act === "go" ? Number(button.getAttribute("data-i")) : p.cur + (act === "next" ? 1 : -1);
    if (!(to >= 0 && to < p.qs.length)) return;
    if (PAPER_ALL) {
      var card = document.getElementById("ppq-" + to);
      if (card && card.scrollIntoView) card.scrollIntoView({ block: "start" });
      return;
    }
    p.cur = to;
    p.seen[to] = 1;
  } else if (act === "flag") p.flags[p.cur] = !p.flags[p.cur];
  else if (act === "mr") {
    var i = Number(button.getAttribute("data-i"));
    var q = p.qs[i];
    var v = button.getAttribute("data-v");
    if (v === "set") {
      var input = button.parentNode.querySelector("[data-mkin]");
      var n = Number(input && input.value);
      if (!input || input.value === "" || !Number.isInteger(n) || n < 0 || n > q.max) {
        if (input) input.focus();
        return;
      }
      v = n;
    }
    p.marks[i] = Number(v);
  } else return;
  paperRedraw();
}

// One delegated set of listeners on the view element for every paper control, set once.
function bindPaper(el) {
  if (PAPER_BOUND === el) return;
  PAPER_BOUND = el;
  el.addEventListener("click", function (event) {
    if (!paper) return;
    var ask = event.target.closest("[data-ask]");
    if (ask && ask.closest(".pppage")) return paperAct("ask-" + ask.getAttribute("data-ask"));
    var mr = event.target.closest('[data-mr="pp"]');
    if (mr) return paperAct("mr", mr);
    var b = event.target.closest("[data-pp]");
    if (b && !b.disabled) {
      event.preventDefault();
      paperAct(b.getAttribute("data-pp"), b);
    }
  });
  // Typing lights its pip and the count at once, and the sitting is kept a moment later.
  el.addEventListener("input", function (event) {
    var p = paper;
    var box = event.target.closest && event.target.closest("[data-typed]");
    if (!p || !box || p.phase !== "answer") return;
    var i = Number(box.getAttribute("data-typed"));
    p.typed[i] = box.value;
    Array.prototype.forEach.call(el.querySelectorAll('[data-pip="' + i + '"]'), function (pip) { pip.classList.toggle("ans", paperTyped(p, i)); });
    var head = el.querySelector("[data-pphead]");
    if (head) head.textContent = p.qs.filter(function (q, j) { return paperTyped(p, j); }).length + " of " + p.qs.length + " answered";
    clearTimeout(PAPER_SAVE_TIMER);
    PAPER_SAVE_TIMER = setTimeout(function () { savePaperDraft(p); }, 400);
  });
}

ACTIONS.paperopen = function (el) { openPaper(el.getAttribute("data-paper")); };

// A paper being sat or marked holds off the self-updater.
SITTING_CHECKS.push(function () {
  return !!paper && (paper.phase === "answer" || paper.phase === "mark");
});
