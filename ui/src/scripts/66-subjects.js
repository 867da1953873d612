// The Subjects view: the grid of subject cards under this week's hero and the
// search over every topic, the subject page with its topic list grouped by
// section, and renderSubjects, which decides what the view shows (the open
// lesson, a sitting from a later area, the walkthrough, the subject page or the grid).
// Globals: curSubj, query, knowMode, subjSort, subjFilter, subjFilterOf, subjSecs, openTopic, SUBJ_FX, SG_RING, SUBJ_MINS,
//   SEARCH_INDEX, SUBJ_SORTS, SUBJ_STRENGTHS, SUBJ_BOARDS, SUBJ_NUMBER_WORDS, SUBJ_ICONS, topicStrength, subjLastTest,
//   subjStrength, subjCounts, subjPace, subjBoard, subjWeekMins, subjNext, grouped, knownPourStamp, countKnownChange,
//   setKnown, examDays, subjNumberWord, sAttr, setSubjSort, subjHue, sgSorted, subjRing, subjMeter, subjPaceChip, subjHM, sgHero, sgCard,
//   sgSearchRows, sgMark, sgSearchHits, sgResults, repourBar, sgMainSubject, sgHeroSubject, renderGrid, sgRefreshHero,
//   openSubject, leaveSubject, subjSecOpen, subjReviewLine, subjTopicLine, subjTopicRow, subjSecCounts, subjIcon, subjCurve, subjPaceLine,
//   subjExamBox, subjGradeBox, subjMistakesCard, renderSubjectPage, renderSubjects, bindSubjects.
// Progress keys written: topics (done, known, knownAt, knownPrior, knownPour, unknownPour, mark, fixed), reviews
//   (through scheduleReview and setKnown), examDates, knownDirty, days. Storage: qv.subjsort.

var curSubj = null;
var query = "";
var knowMode = false;
var SUBJ_SORTS = ["spectrum", "behind", "progress"];
var subjSort = (function () {
  var stored = storageGet("local", "qv.subjsort");
  return SUBJ_SORTS.indexOf(stored) >= 0 ? stored : "spectrum";
})();
var subjFilter = "all";
var subjFilterOf = null;
var subjSecs = {};
var openTopic = null;
// One-shot entrance markers: the rating word to pop, the row and the section just opened.
var SUBJ_FX = { pop: null, row: null, sec: null };
// The share the hero's ring was last drawn at, so a redraw glides from it.
var SG_RING = { subj: null, share: 0 };
var SUBJ_MINS = { sig: null, mins: {} };
var SEARCH_INDEX = { subjects: null, rows: [] };

// Strengths in the order the filter shows them; first match wins in topicStrength.
var SUBJ_STRENGTHS = [
  ["solid", "Solid", 1], ["okay", "Okay", 0.62], ["shaky", "Shaky", 0.3], ["known", "Known", 0.5], ["done", "Done", 0.45],
  ["new", "Not started", 0],
];

function topicStrength(topicId) {
  var rec = state.topics[topicId] || {};
  var key = rec.mark === "got" ? "solid" : rec.mark === "okay" ? "okay" : rec.mark === "shaky" ? "shaky"
    : rec.known ? "known" : rec.done ? "done" : "new";
  var row = SUBJ_STRENGTHS.filter(function (s) { return s[0] === key; })[0];
  return { key: key, word: row[1], chroma: row[2] };
}

function subjLastTest(topicId) {
  var list = (state.topicTests || {})[topicId];
  return Array.isArray(list) && list.length ? list[list.length - 1] : null;
}

// The mean of each topic's last test share, else its confidence mark; null when nothing counts.
function subjStrength(subjId) {
  var subject = SUBJECTS[subjId];
  if (!subject) return null;
  var values = [];
  subject.topics.forEach(function (t) {
    var last = subjLastTest(t.id);
    var mark = (state.topics[t.id] || {}).mark;
    if (last && isFinite(Number(last.pct))) values.push(Number(last.pct) / 100);
    else if (mark === "got") values.push(0.9);
    else if (mark === "okay") values.push(0.65);
    else if (mark === "shaky") values.push(0.35);
  });
  if (!values.length) return null;
  var m = values.reduce(function (a, b) { return a + b; }, 0) / values.length;
  return {
    m: m, pct: Math.round(m * 100), word: m >= 0.75 ? "Solid" : m >= 0.5 ? "Okay" : "Shaky",
    chroma: Math.min(1, Math.max(0.35, 0.35 + ((m - 0.3) / 0.5) * 0.65)),
  };
}

// Done, known and due-by-now counts of a subject.
function subjCounts(subjId) {
  var subject = SUBJECTS[subjId];
  var now = WEEKS.length ? todayWeek() : 1;
  var c = { n: 0, done: 0, known: 0, due: 0 };
  if (!subject) return c;
  subject.topics.forEach(function (t) {
    var rec = state.topics[t.id] || {};
    c.n++;
    if (rec.done) c.done++;
    if (rec.known) c.known++;
    if (TOPIC_DUE[t.id] !== undefined && TOPIC_DUE[t.id] < now) c.due++;
  });
  return c;
}

// The pace word, its style and its sort rank.
function subjPace(subjId) {
  if (isSchool(subjId)) return { word: "School-paced", cls: "school", rank: 99, school: true };
  var c = subjCounts(subjId);
  var g = c.done - c.due;
  if (g >= 2) return { word: "Ahead", cls: "ahead", rank: 50 + g, g: g };
  if (g >= -1) return { word: "On track", cls: "track", rank: 40 + g, g: g };
  return { word: -g + " behind", cls: -g >= 3 ? "behind" : "slip", rank: g, g: g };
}

var SUBJ_BOARDS = [
  ["AQA", "AQA"], ["OCR", "OCR"], ["Eduqas", "Eduqas"], ["WJEC", "WJEC"], ["Cambridge", "Cambridge"], ["CIE", "Cambridge"],
  ["Edexcel", "Pearson Edexcel"], ["Pearson", "Pearson Edexcel"],
];

// Board, code and tier from the subject's full name.
function subjBoard(subjId) {
  var subject = SUBJECTS[subjId] || {};
  var full = String(subject.full || "");
  var code = "";
  // The first bracket that holds a code: a grade range such as "(9-1)" is not one.
  var brackets = full.match(/\(([^)]*)\)/g) || [];
  for (var i = 0; i < brackets.length && !code; i++) {
    var inner = brackets[i].slice(1, -1);
    if (/^\s*\d+\s*-\s*\d+\s*$/.test(inner)) continue;
    var runs = inner.match(/[A-Z]*\d[A-Z0-9/]*/g);
    if (runs) code = runs[runs.length - 1];
  }
  var board = "";
  var rp = typeof REAL_PAPERS !== "undefined" && REAL_PAPERS ? REAL_PAPERS[subjId] : null;
  var boards = typeof RP_BOARDS !== "undefined" && RP_BOARDS ? RP_BOARDS : null;
  if (rp && boards && boards[rp.board]) board = boards[rp.board].name;
  for (var j = 0; j < SUBJ_BOARDS.length && !board; j++) {
    if (new RegExp("\\b" + SUBJ_BOARDS[j][0] + "\\b", "i").test(full)) board = SUBJ_BOARDS[j][1];
  }
  var tier = /Higher/.test(full) ? "Higher tier" : /Foundation/.test(full) ? "Foundation tier" : "";
  return { code: code, board: board, tier: tier };
}

// Planned minutes this week per subject, skipped items left out; remade when the plan, the week,
// the subject list or the moves and skips themselves change.
function subjWeekMins() {
  var w = WEEKS.length ? WEEKS[todayWeek() - 1] : null;
  if (!w) return {};
  var sig = [w.n, SUBJ_IDS.join(","), JSON.stringify(state.moves || {}), JSON.stringify(state.skips || {})].join("|");
  if (SUBJ_MINS.weeks === WEEKS && SUBJ_MINS.sig === sig) return SUBJ_MINS.mins;
  var out = {};
  buildDays(w).forEach(function (d) {
    d.items.forEach(function (it) {
      if (it.skipped || !it.subj) return;
      var m = it.entry && it.entry.hours !== undefined ? mins(it.entry.hours) : 30;
      out[it.subj] = (out[it.subj] || 0) + m;
    });
  });
  SUBJ_MINS = { weeks: WEEKS, sig: sig, mins: out };
  return out;
}

function subjNext(subjId) {
  var subject = SUBJECTS[subjId];
  if (!subject) return null;
  return subject.topics.filter(function (t) { return !(state.topics[t.id] || {}).done; })[0] || null;
}

// The subject's sections in the order of their first topics.
function grouped(subject) {
  var labels = new Map();
  (subject.sections || []).forEach(function (label) {
    var key = String(label).trim().split(/\s+/)[0];
    if (key && !labels.has(key)) labels.set(key, String(label));
  });
  var out = [];
  var byKey = new Map();
  subject.topics.forEach(function (t) {
    var key = sectionOf(subject, t[0]);
    var k = key === null ? "" : key;
    if (!byKey.has(k)) {
      byKey.set(k, { key: k, label: key === null ? "Topics" : labels.get(key) || key, topics: [] });
      out.push(byKey.get(k));
    }
    byKey.get(k).topics.push(t);
  });
  return out;
}

// The plan pour a known tick is counted against: the last re-pour, or the plan as first laid out.
function knownPourStamp() {
  var c = state.catchUp;
  return c ? String(c.at) + "|" + String(c.fromWeek) : "";
}

function countKnownChange(subjId, rec, on) {
  if (isSchool(subjId)) return;
  var stamp = knownPourStamp();
  var n = Number(state.knownDirty) || 0;
  // A tick taken back before the plan is poured again is no change at all.
  if (on) {
    if (rec.unknownPour === stamp) n--;
    else {
      n++;
      rec.knownPour = stamp;
    }
    delete rec.unknownPour;
  } else {
    if (rec.knownPour === stamp) n--;
    else {
      n++;
      rec.unknownPour = stamp;
    }
    delete rec.knownPour;
  }
  state.knownDirty = Math.max(0, n);
}

// Ticks a topic as already known (on) or takes the tick back (off). Ticking keeps what it replaced
// (done, confidence, fixed, recall ladder) so taking it back restores it. The caller saves.
function setKnown(topicId, on) {
  var t = findTopic(topicId);
  var rec = T(topicId);
  var key = "t:" + topicId;
  state.reviews = state.reviews || {};
  if (on) {
    if (rec.known) return;
    var review = state.reviews[key];
    rec.knownPrior = {
      done: !!rec.done, mark: rec.mark || null, fixed: !!rec.fixed,
      review: review ? JSON.parse(JSON.stringify(review)) : null,
    };
    rec.done = true;
    rec.known = true;
    rec.knownAt = todayISO();
    rec.mark = null;
    rec.fixed = false;
    if (hostFn("scheduleReview")) {
      var subject = t ? SUBJECTS[t.subj] : null;
      scheduleReview(key, (subject ? subject.name : "") + ": " + (t ? t[1] : topicId));
    }
  } else {
    if (!rec.known) return;
    var prior = rec.knownPrior || {};
    rec.done = !!prior.done;
    rec.mark = prior.mark || null;
    rec.fixed = !!prior.fixed;
    delete rec.known;
    delete rec.knownAt;
    delete rec.knownPrior;
    if (prior.review) state.reviews[key] = prior.review;
    else delete state.reviews[key];
  }
  countKnownChange(t ? t.subj : String(topicId).split(":")[0], rec, !!on);
}

// Whole calendar days from today to a "%Y-%m-%d" date, never below 0; null for no date.
function examDays(text, now) {
  var d = localDate(String(text || "").slice(0, 10));
  return d ? Math.max(0, daysBetween(now || new Date(), d)) : null;
}

var SUBJ_NUMBER_WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"];

function subjNumberWord(n) {
  return n < SUBJ_NUMBER_WORDS.length ? SUBJ_NUMBER_WORDS[n] : String(n);
}

// The attribute that scopes the palette to a subject, when the theme is on the page.
function sAttr(id) {
  return hostFn("subjAttr") ? subjAttr(id) : "";
}

function setSubjSort(value) {
  subjSort = SUBJ_SORTS.indexOf(value) >= 0 ? value : "spectrum";
  storageSet("local", "qv.subjsort", subjSort);
  callIf("qvcTouched", "settings");
}

function subjHue(id) {
  var b = hostFn("qvBase") ? qvBase(id) : null;
  return b && typeof QV_SUBJ !== "undefined" && QV_SUBJ[b] ? QV_SUBJ[b].h : null;
}

function sgSorted() {
  var ids = SUBJ_IDS.slice();
  var pos = {};
  ids.forEach(function (id, i) { pos[id] = i; });
  var share = function (id) {
    var c = subjCounts(id);
    return c.n ? c.done / c.n : 0;
  };
  var key;
  if (subjSort === "behind") {
    var ranks = {};
    ids.forEach(function (id) { ranks[id] = subjPace(id).rank; });
    key = function (a, b) { return ranks[a] - ranks[b]; };
  } else if (subjSort === "progress") {
    var shares = {};
    ids.forEach(function (id) { shares[id] = share(id); });
    key = function (a, b) { return shares[b] - shares[a]; };
  } else {
    key = function (a, b) {
      var ha = subjHue(a);
      var hb = subjHue(b);
      if (ha === null || hb === null) return (ha === null) - (hb === null);
      return ha - hb;
    };
  }
  return ids.sort(function (a, b) { return key(a, b) || pos[a] - pos[b]; });
}

function subjRing(share, from, cls) {
  var r = 26;
  var len = 2 * Math.PI * r;
  var at = function (s) { return (len * (1 - Math.min(1, Math.max(0, s)))).toFixed(1); };
  return html`<svg class="sring${cls ? " " + cls : ""}" viewBox="0 0 64 64" aria-hidden="true"><circle cx="32" cy="32" r="${r}" class="track"/><circle cx="32" cy="32" r="${r}" class="arc" style="stroke-dasharray:${len.toFixed(1)};stroke-dashoffset:${at(share)};--from:${at(from === undefined ? share : from)}"/></svg>`;
}

function subjMeter(st, long) {
  if (!st) return html`<span class="meter none">${long ? "Nothing checked yet" : "Not checked yet"}</span>`;
  return html`<span class="meter" style="--m:${st.chroma.toFixed(3)}"><i style="--f:${st.m.toFixed(3)}"></i><b>${long ? st.word + " · average " + st.pct + "%" : st.word + " " + st.pct + "%"}</b></span>`;
}

function subjPaceChip(p) {
  return html`<span class="pace ${p.cls}">${p.word}</span>`;
}

function subjHM(m) {
  return Math.floor(m / 60) + "h " + pad2(m % 60);
}

// The hero: this week's main subject, or the subject the pointer is over.
function sgHero(subjId, previewing) {
  var subject = SUBJECTS[subjId];
  if (!subject) return "";
  var c = subjCounts(subjId);
  var share = c.n ? c.done / c.n : 0;
  var from = SG_RING.subj !== null && SG_RING.subj !== subjId ? SG_RING.share : share;
  SG_RING = { subj: subjId, share: share };
  var b = subjBoard(subjId);
  var p = subjPace(subjId);
  var m = subjWeekMins()[subjId] || 0;
  var next = subjNext(subjId);
  return html`<div class="card sghero"${sAttr(subjId)} data-hero="${subjId}">${subjRing(share, from, from !== share ? "glide" : "")}<div class="sgh-main"><p class="eyebrow">${previewing ? "Previewing" : "Main subject this week"}${b.board || b.code ? html` · ${[b.board, b.code].filter(Boolean).join(" ")}` : ""}</p><h2>${subject.name}</h2><p class="muted">${c.done} of ${c.n} topics · ${c.known} known${p.school ? " · school-paced" : " · " + c.due + " due by now"}</p><div class="sgh-row">${subjPaceChip(p)}${subjMeter(subjStrength(subjId), true)}<span class="mins">${m ? subjHM(m) + " this week" : "Not this week"}</span></div>${next
    ? html`<p class="sgh-next"><span class="eyebrow">Next topic</span> <span class="num">${next[0]}</span> ${next[1]}</p>`
    : html`<p class="sgh-next"><b>Every topic done</b> <span class="muted">Recall checks and past papers from here.</span></p>`}<button type="button" class="btn primary" data-act="sopen" data-subj="${subjId}">Open ${subject.name}</button></div></div>`;
}

function sgCard(subjId, i) {
  var subject = SUBJECTS[subjId];
  var c = subjCounts(subjId);
  var b = subjBoard(subjId);
  var p = subjPace(subjId);
  var next = subjNext(subjId);
  var share = c.n ? c.done / c.n : 0;
  return html`<button type="button" class="sgcard qv-rise qv-lift" style="--i:${i}"${sAttr(subjId)} data-peek="${subjId}" data-act="sopen" data-subj="${subjId}"><span class="sgc-name">${subject.name}</span><span class="sgc-board muted">${[b.board, b.code].filter(Boolean).join(" · ")}</span><span class="sgc-line"><span class="num">${c.done} of ${c.n} topics</span><span class="bar"><i class="qv-fill" style="--f:${share.toFixed(3)}"></i></span></span>${p.school ? "" : html`<span class="muted small">${c.known} known · ${c.due} due by now</span>`}${subjPaceChip(p)}<span class="sgc-next"><span class="eyebrow">${next ? "Next topic" : "Every topic done"}</span>${next ? html` ${next[1]}` : ""}</span>${subjMeter(subjStrength(subjId), false)}</button>`;
}

function sgSearchRows() {
  if (SEARCH_INDEX.subjects === SUBJECTS) return SEARCH_INDEX.rows;
  var rows = [];
  SUBJ_IDS.forEach(function (id) {
    SUBJECTS[id].topics.forEach(function (t) {
      rows.push({ t: t, hay: [t[1], t[0]].concat(t.objectives || []).join(" ").toLowerCase() });
    });
  });
  SEARCH_INDEX = { subjects: SUBJECTS, rows: rows };
  return rows;
}

// The title with the first match marked, found by position so the query is never a pattern.
function sgMark(title, q) {
  var text = String(title);
  var at = q ? text.toLowerCase().indexOf(q) : -1;
  if (at < 0) return html`${text}`;
  return html`${text.slice(0, at)}<mark>${text.slice(at, at + q.length)}</mark>${text.slice(at + q.length)}`;
}

function sgSearchHits(q) {
  return sgSearchRows().filter(function (r) { return r.hay.indexOf(q) >= 0; }).map(function (r) { return r.t; });
}

function sgResults() {
  var q = query.trim().toLowerCase();
  if (!q) return "";
  var hits = sgSearchHits(q);
  if (!hits.length) return html`<div class="card sgres"><p class="muted">Nothing matches “${query.trim()}”.</p></div>`;
  return html`<div class="card sgres"><p class="muted">${hits.length === 1 ? "1 topic matches" : hits.length + " topics match"}</p><ul>${hits.slice(0, 40).map(function (t, i) {
    var rec = state.topics[t.id] || {};
    var due = TOPIC_DUE[t.id];
    var when = isSchool(t.subj) ? " · school-paced" : due !== undefined ? " · week " + due : " · does not fit";
    return html`<li><button type="button" class="sghit${i === 0 ? " first" : ""}"${sAttr(t.subj)} data-act="shit" data-topic="${t.id}"><span class="sgh-t">${sgMark(t[1], q)}</span><span class="muted small">${subjectName(t.subj)}${when}${rec.known ? " · known" : rec.done ? " · done" : ""}</span><span class="chip num">${t[0]}</span></button></li>`;
  })}</ul>${hits.length > 40 ? html`<p class="muted small">Showing the first 40 of ${hits.length}.</p>` : ""}</div>`;
}

function repourBar() {
  var n = Number(state.knownDirty) || 0;
  if (n <= 0) return "";
  return html`<div class="banner repour"><span>${n === 1 ? "1 topic ticked as known is still in the schedule" : n + " topics ticked as known are still in the schedule"}</span><span class="btnrow"><button type="button" class="btn small primary" data-act="srepour">Re-pour the plan</button><button type="button" class="btn small" data-act="slater">Later</button></span></div>`;
}

function sgMainSubject() {
  var m = subjWeekMins();
  var best = null;
  SUBJ_IDS.forEach(function (id) {
    if ((m[id] || 0) > 0 && (best === null || m[id] > m[best])) best = id;
  });
  return best || SUBJ_IDS[0] || null;
}

function sgHeroSubject() {
  var peek = typeof QV_PEEK !== "undefined" ? QV_PEEK : null;
  if (peek && SUBJECTS[peek]) return { id: peek, preview: peek !== sgMainSubject() };
  return { id: sgMainSubject(), preview: false };
}

function renderGrid(el) {
  var total = 0;
  var done = 0;
  var known = 0;
  var behind = 0;
  SUBJ_IDS.forEach(function (id) {
    var c = subjCounts(id);
    total += c.n;
    done += c.done;
    known += c.known;
    var p = subjPace(id);
    if (p.cls === "behind" || p.cls === "slip") behind++;
  });
  var w = WEEKS[todayWeek() - 1];
  var touch = typeof matchMedia === "function" && matchMedia("(hover: none)").matches;
  var hero = sgHeroSubject();
  var sorts = [["spectrum", "Spectrum"], ["behind", "Behind first"], ["progress", "Progress"]];
  var searchBox = html`<div class="sgfind"><input type="search" id="findbox" value="${query}" placeholder="Search all ${total} topics" aria-label="Search all ${total} topics" autocomplete="off">${query ? html`<button type="button" class="btn small" data-act="sclear">Clear</button>` : html`<kbd>Ctrl K</kbd>`}</div>`;
  el.innerHTML = String(html`<div class="subjects grid">
<header class="shead2"><p class="eyebrow">${w ? "Week " + w.n + (w.label ? " · " + w.label : "") : ""}</p><h1 class="viewtitle">Subjects</h1><p class="muted">${done} of ${total} topics done${known ? " · " + known + " known" : ""}${behind ? " · " + behind + (behind === 1 ? " subject" : " subjects") + " behind" : ""}</p></header>
${searchBox}${sgResults()}${repourBar()}${hero.id ? sgHero(hero.id, hero.preview) : ""}
<div class="sghead"><h2>${SUBJ_IDS.length === 1 ? "Your subject" : "All " + subjNumberWord(SUBJ_IDS.length) + " subjects"}</h2><p class="muted small">${touch ? "Tap a subject to open it in its colour" : "Hover a subject to see the app in its colour · click to open it"}</p><div class="seg" role="group" aria-label="Order">${sorts.map(function (s) {
    return html`<button type="button" class="btn small${subjSort === s[0] ? " on" : ""}" data-act="ssort" data-sort="${s[0]}" aria-pressed="${subjSort === s[0] ? "true" : "false"}">${s[1]}</button>`;
  })}</div></div>
<div class="sgcards">${sgSorted().map(sgCard)}</div></div>`);
}

// Redraws the hero in place when the pointer's subject changes.
function sgRefreshHero() {
  var el = document.getElementById("view-subjects");
  var box = el && el.querySelector("[data-hero]");
  if (!box || curSubj || view !== "subjects") return;
  var hero = sgHeroSubject();
  if (!hero.id || box.getAttribute("data-hero") === hero.id) return;
  var holder = document.createElement("div");
  holder.innerHTML = String(sgHero(hero.id, hero.preview));
  if (holder.firstChild) box.replaceWith(holder.firstChild);
}

function openSubject(subjId, topicId) {
  if (!SUBJECTS[subjId]) return;
  curSubj = subjId;
  knowMode = false;
  openTopic = topicId || null;
  if (subjFilterOf !== subjId) {
    subjFilter = "all";
    subjFilterOf = subjId;
  }
  if (view !== "subjects") showView("subjects");
  else render();
  if (typeof window !== "undefined" && window.scrollTo) window.scrollTo(0, 0);
  if (topicId) {
    var row = document.querySelector('#view-subjects [data-row="' + (typeof CSS !== "undefined" && CSS.escape ? CSS.escape(topicId) : topicId) + '"]');
    if (row && row.scrollIntoView) row.scrollIntoView({ block: "center" });
  }
}

function leaveSubject() {
  curSubj = null;
  knowMode = false;
  openTopic = null;
  render();
  if (typeof window !== "undefined" && window.scrollTo) window.scrollTo(0, 0);
}

// Every section is open in tick mode, under a filter, or for a short subject; otherwise as toggled,
// else when it holds the expanded topic or the next topic.
function subjSecOpen(subjId, sec, ctx) {
  var subject = SUBJECTS[subjId];
  if (!subject) return false;
  if (ctx.knowMode || ctx.filter !== "all" || subject.topics.length <= 16) return true;
  var key = subjId + "|" + sec.key;
  if (Object.prototype.hasOwnProperty.call(subjSecs, key)) return !!subjSecs[key];
  var next = subjNext(subjId);
  return sec.topics.some(function (t) { return t.id === ctx.openTopic || (next && t.id === next.id); });
}

function subjReviewLine(topicId) {
  var r = (state.reviews || {})["t:" + topicId];
  if (!r || !r.due) return null;
  var d = localDate(r.due);
  return r.due <= todayISO() ? "due now" : "on " + (d ? fmt(d) : r.due);
}

function subjTopicLine(t, st) {
  var rec = state.topics[t.id] || {};
  if (rec.known) {
    var due = subjReviewLine(t.id);
    return (st.key === "known" ? "" : "Known · ") + (due ? "recall check " + due : "");
  }
  if (rec.done) {
    if (!rec.mark) return "not yet checked";
    var d = subjReviewLine(t.id);
    return d ? "recall " + d : "";
  }
  if (isSchool(t.subj)) return "Not yet ticked";
  var w = TOPIC_DUE[t.id];
  if (w === undefined) return "Does not fit before the exams";
  var wk = WEEKS[w - 1];
  return "Week " + w + (wk ? " · " + fmt(wk.start) + " " + wk.start.getFullYear() : "") + (w < todayWeek() ? " · overdue" : "");
}

function subjTopicRow(t) {
  var rec = state.topics[t.id] || {};
  var st = topicStrength(t.id);
  var open = openTopic === t.id;
  var cards = Array.isArray((state.cards || {})[t.id]) ? state.cards[t.id].length : 0;
  var quotes = t.subj === "englit" && hostFn("quotesForTopic") ? (quotesForTopic(t.id) || []).length : null;
  var line = subjTopicLine(t, st);
  var control = knowMode
    ? html`<button type="button" class="knowbtn${rec.known ? " on" : ""}" data-act="sknow" data-topic="${t.id}" aria-pressed="${rec.known ? "true" : "false"}" aria-label="${rec.known ? "Untick as known" : "Tick as known"}">${rec.known ? "✓" : ""}</button>`
    : html`<input type="checkbox" class="donebox" data-act="sdone" data-topic="${t.id}" aria-label="Done"${rec.done ? raw(" checked") : ""}>`;
  var extra = [];
  if (cards) extra.push(plural(cards, "card"));
  if (quotes) extra.push(plural(quotes, "quote"));
  var body = open ? html`<div class="trbody">${rec.done ? confidenceRow(t) : ""}${hosted("lessonBar", t)}${hosted("poemBar", t)}${objBlock(t)}${stmtBlock(t)}${hosted("cardBlock", t)}${hosted("mistakeBlock", t.id)}${linkBar(t.subj)}<div class="links"><button type="button" class="lnk pin" data-act="pin" data-topic="${t.id}">${t.url ? "Change link" : "Pin exact link"}</button></div>${pinRow(t)}</div>` : "";
  return html`<li class="trow s-${st.key}${open ? " open" : ""}${SUBJ_FX.row === t.id ? " qv-pop" : ""}" data-row="${t.id}" style="--m:${st.chroma}">${control}<span class="trmain"><span class="trhead"><span class="num code">${t[0]}</span> <span class="trtitle">${t[1]}</span>${t.url ? html` <a class="lnk" href="${t.url}" title="Your pinned revision page">↗</a>` : ""}</span><span class="trline"><b class="sword${SUBJ_FX.pop === t.id ? " qv-pop" : ""}">${st.word}</b>${line ? " · " + line : ""}${extra.length ? " · " + extra.join(" · ") : ""}</span></span>${hosted("lessonChip", t)}<button type="button" class="trexp" data-act="sexpand" data-topic="${t.id}" aria-expanded="${open ? "true" : "false"}" aria-label="${open ? "Fold" : "Expand"}">${open ? "−" : "+"}</button>${body}</li>`;
}

function subjSecCounts(topics) {
  var c = { solid: 0, okay: 0, shaky: 0, known: 0, done: 0, new: 0 };
  topics.forEach(function (t) { c[topicStrength(t.id).key]++; });
  return [[c.solid, "solid"], [c.okay, "okay"], [c.shaky, "shaky"], [c.known, "known"], [c.done, "not yet checked"], [c.new, "not started"]]
    .filter(function (p) { return p[0] > 0; }).map(function (p) { return p[0] + " " + p[1]; }).join(" · ");
}

var SUBJ_ICONS = {
  maths: '<path d="M5 12h14M12 5v14M5 5l4 4M9 5L5 9M15 17h4"/>',
  fpm: '<path d="M4 18c3-12 6-12 8 0s5 12 8 0"/>',
  bus: '<rect x="3" y="7" width="18" height="13" rx="2"/><path d="M8 7V4h8v3"/>',
  econ: '<path d="M4 20V10M10 20V4M16 20v-7M22 20H2"/>',
  cs: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8M9 9l-2 2 2 2M15 9l2 2-2 2"/>',
  englit: '<path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z"/><path d="M4 19V5"/>',
  englang: '<path d="M4 20l4-1 11-11-3-3L5 16z"/>',
  bio: '<path d="M7 3c0 6 10 6 10 12s-10 6-10 6M17 3c0 6-10 6-10 12"/>',
  chem: '<path d="M9 3h6M10 3v6l-5 10a1 1 0 0 0 1 2h12a1 1 0 0 0 1-2l-5-10V3"/>',
  phys: '<circle cx="12" cy="12" r="2"/><ellipse cx="12" cy="12" rx="9" ry="4"/><ellipse cx="12" cy="12" rx="4" ry="9"/>',
};

function subjIcon(subjId) {
  var b = hostFn("qvBase") ? qvBase(subjId) : subjId;
  var path = SUBJ_ICONS[b] || '<circle cx="12" cy="12" r="8"/>';
  return raw('<svg class="sicon" viewBox="0 0 24 24" aria-hidden="true">' + path + "</svg>");
}

// The decorative learning curve with a dot at the share done.
function subjCurve(share) {
  var s = Math.min(0.98, Math.max(0.02, share));
  var u = 1 - s;
  // The cubic from (0,56) to (200,8) with control points (70,56) and (120,8).
  var x = 3 * u * u * s * 70 + 3 * u * s * s * 120 + s * s * s * 200;
  var y = u * u * u * 56 + 3 * u * u * s * 56 + 3 * u * s * s * 8 + s * s * s * 8;
  return raw('<svg class="scurve" viewBox="0 0 200 64" aria-hidden="true"><path d="M0 56C70 56 120 8 200 8"/><circle cx="' + x.toFixed(1) + '" cy="' + y.toFixed(1) + '" r="5"/></svg>');
}

function subjPaceLine(subject) {
  if (subject.pace === "school") {
    return "School sets the pace. Tick topics as known when school finishes them; your weekly sessions are recall on those, and each one comes back to be checked at " +
      (REVIEW_GAPS || []).join(", ") + " days.";
  }
  var w = WEEKS[(subject.contentEndsWeek || 0) - 1];
  if (!subject.contentEndsWeek || !w) return "The content does not all fit before the exams yet: raise the weekly hours in Plan, and past papers follow once it does.";
  return "All content done by week " + subject.contentEndsWeek + " (" + fmt(w.start) + " " + w.start.getFullYear() + "); after that it's past papers.";
}

function subjExamBox(subjId) {
  var date = (state.examDates || {})[subjId] || "";
  var days = examDays(date);
  var flag = days === null ? "" : days < 21 ? "Under 3 weeks" : days < 60 ? "Under 60 days" : "";
  return html`<div class="sexam"><p class="eyebrow">First exam</p>${days === null
    ? html`<p class="muted">First exam: not published yet — leave blank</p>`
    : html`<p><b class="big num">${days}</b> ${days === 1 ? "day" : "days"} · ${fmt(localDate(date))} ${localDate(date).getFullYear()}${flag ? html` <span class="tag warn">${flag}</span>` : ""}</p>`}<label class="small">First exam <input type="date" data-examdate="${subjId}" value="${date}"></label></div>`;
}

function subjGradeBox(subjId) {
  if (!hostFn("subjectReadiness")) return "";
  var r = null;
  try {
    r = subjectReadiness(subjId);
  } catch (e) {
    r = null;
  }
  var g = r && r.grade !== null && r.grade !== undefined ? r.grade : null;
  return html`<div class="sgrade"><p class="eyebrow">Predicted grade</p>${g === null
    ? html`<p><b class="big">—</b> <span class="muted">Sit a paper for a grade</span></p>`
    : html`<p><b class="big num">${hostFn("gradeName") ? gradeName(g) : g}</b> <span class="muted">From your latest papers</span></p>`}</div>`;
}

function subjMistakesCard(subjId) {
  if (!hostFn("subjectMistakes")) return "";
  var list = subjectMistakes(subjId) || [];
  if (!list.length) return "";
  var holdingFn = hostFn("inReview") || hostFn("mistakeHolding");
  var holding = holdingFn ? list.filter(function (x) { return holdingFn(x.m); }).length : 0;
  var open = list.length - holding;
  var due = hostFn("fixDueList") ? (fixDueList(subjId) || []).length : 0;
  var rows = list.slice(0, 12).map(function (x) {
    return hostFn("mistakeRow") ? hosted("mistakeRow", x.key, x.i, x.m, x.label) : html`<li>${x.m.text}</li>`;
  });
  return html`<div class="card smistakes"><h3>${lic("test")} Open mistakes · ${open}${holding ? " · " + holding + " holding" : ""}</h3>${due ? html`<p class="muted">${due} due for a re-test</p>` : ""}${hosted("fixitButton", subjId)}<ul class="mlist">${rows}</ul>${list.length > 12 ? html`<p class="muted small">+${list.length - 12} more under their topics.</p>` : ""}<p class="muted small">Read these before a test. Tick each one once you can do it without the slip. A holding one you have already answered right in a re-test; it comes back at a longer gap to prove it stuck.</p></div>`;
}

function renderSubjectPage(el, subjId) {
  var subject = SUBJECTS[subjId];
  if (subjFilterOf !== subjId) {
    subjFilter = "all";
    subjFilterOf = subjId;
  }
  var c = subjCounts(subjId);
  var b = subjBoard(subjId);
  var p = subjPace(subjId);
  var share = c.n ? c.done / c.n : 0;
  var lessons = subject.topics.filter(function (t) { return t.lesson; });
  var lessonsDone = lessons.filter(function (t) { return (state.topics[t.id] || {}).done; }).length;
  var firstLesson = lessons.filter(function (t) { return !(state.topics[t.id] || {}).done; })[0];
  var startBtn = firstLesson && hostFn("openLesson")
    ? html`<button type="button" class="btn${c.known ? " primary" : ""}" data-lesson="${firstLesson.id}">${lessonsDone ? "Continue:" : "Start:"} ${firstLesson[0]} ${firstLesson[1]}</button>` : "";
  var walkBtn = html`<button type="button" class="btn${c.known ? "" : " primary"}" data-act="walk" data-subj="${subjId}">Where am I up to?</button>`;
  var buttons = c.known ? join([startBtn, walkBtn]) : join([walkBtn, startBtn]);
  var specAddr = String(subject.spec || "");
  var fullLine = html`${subject.full || subject.name}${subject.papers ? " · " + subject.papers : ""}${/^https?:\/\//i.test(specAddr) ? html` · <a href="${specAddr}">spec ↗</a>` : ""}`;
  var hero = html`<section class="card shero qv-rise"${sAttr(subjId)}><div class="sh-id">${subjIcon(subjId)}<div><h1 class="viewtitle">${subject.name}</h1><p class="chips">${b.code ? html`<span class="chip num">${b.code}</span>` : ""}${b.tier ? html`<span class="chip">${b.tier}</span>` : ""}${b.board ? html`<span class="chip">${b.board}</span>` : ""}</p></div></div><p class="muted">${fullLine}</p><p>${subjPaceLine(subject)}</p><div class="btnrow">${buttons}</div>${linkBar(subjId)}<div class="sh-figs"><div class="sh-ring">${subjRing(share)}<span><b class="num">${c.done} of ${c.n} topics</b><br><span class="muted small">${c.known} known · ${lessonsDone} of ${lessons.length} lessons done</span></span></div>${subjExamBox(subjId)}${subjGradeBox(subjId)}</div>${subjCurve(share)}</section>`;
  var filters = SUBJ_STRENGTHS.map(function (s) {
    return [s[0], s[1], subject.topics.filter(function (t) { return topicStrength(t.id).key === s[0]; }).length];
  });
  var filterBar = html`<div class="sfilter" role="group" aria-label="Filter by strength"><button type="button" class="btn small${subjFilter === "all" ? " on" : ""}" data-act="sfilter" data-filter="all">All · ${c.n}</button>${filters.map(function (f) {
    if (!f[2] && subjFilter !== f[0]) return "";
    return html`<button type="button" class="btn small${subjFilter === f[0] ? " on" : ""}" data-act="sfilter" data-filter="${f[0]}">${f[1]} · ${f[2]}</button>`;
  })}</div>`;
  var lessonNote = lessons.length ? html`<p class="muted small">${lessons.length === c.n ? "Every topic" : lessons.length + " of " + c.n + " topics"} in ${subject.name} has a lesson: explanation, worked examples and practice questions, offline, with a notebook beside it. ${lessonsDone} of ${lessons.length} done. ${subject.pace === "school" ? "To have the app schedule the lessons as sessions, set this subject to app-paced in Plan." : "Each scheduled session opens straight into its lesson."}</p>` : "";
  var quoteBtn = subjId === "englit" && hostFn("openQuoteBank")
    ? html`<button type="button" class="btn small" data-act="quotebank">Quote bank · ${(state.quotes || []).length}</button>` : "";
  var ctx = { knowMode: knowMode, filter: subjFilter, openTopic: openTopic };
  var shown = 0;
  var sections = grouped(subject).map(function (sec) {
    var topics = subjFilter === "all" ? sec.topics : sec.topics.filter(function (t) { return topicStrength(t.id).key === subjFilter; });
    if (!topics.length) return "";
    shown += topics.length;
    var open = subjSecOpen(subjId, sec, ctx);
    var canFold = !(knowMode || subjFilter !== "all" || subject.topics.length <= 16);
    var allKnown = sec.topics.every(function (t) { return (state.topics[t.id] || {}).known; });
    var tiles = html`<span class="tiles" aria-hidden="true">${sec.topics.map(function (t) {
      var st = topicStrength(t.id);
      return html`<i class="s-${st.key}" style="height:${(8 + 14 * st.chroma).toFixed(1)}px"></i>`;
    })}</span>`;
    var head = html`<span class="sec-label">${sec.label}</span><span class="muted small">${plural(sec.topics.length, "topic")}${subjSecCounts(sec.topics) ? " · " + subjSecCounts(sec.topics) : ""}</span>${tiles}`;
    return html`<section class="ssec${open ? " open" : ""}${SUBJ_FX.sec === sec.key ? " qv-rise" : ""}" data-sec="${sec.key}">${canFold
      ? html`<button type="button" class="sechead" data-act="ssec" data-sec="${sec.key}" aria-expanded="${open ? "true" : "false"}">${head}</button>`
      : html`<div class="sechead">${head}</div>`}${knowMode ? html`<button type="button" class="btn small" data-act="sknowsec" data-sec="${sec.key}">${allKnown ? "Untick section" : "Know the whole section"}</button>` : ""}${open ? html`<ul class="trows">${topics.map(subjTopicRow)}</ul>` : ""}</section>`;
  });
  var filterWord = (SUBJ_STRENGTHS.filter(function (s) { return s[0] === subjFilter; })[0] || ["", ""])[1].toLowerCase();
  var list = html`<section class="card slist"><div class="slist-head"><h2>Topic list</h2><span class="muted">${c.done} of ${c.n} topics${c.known ? " · " + c.known + " known" : ""}</span><span class="btnrow"><button type="button" class="btn small${knowMode ? " on" : ""}" data-act="sknowmode" aria-pressed="${knowMode ? "true" : "false"}">${knowMode ? "Done ticking" : "Tick what you already know"}</button>${quoteBtn}</span></div><span class="bar"><i class="qv-fill" style="--f:${share.toFixed(3)}"></i></span>${lessonNote}${filterBar}${knowMode ? html`<p class="note">Tick anything school has already covered, or that you have done yourself. It counts as done, skips the content schedule, and comes back for a recall check in ${(REVIEW_GAPS || [7])[0]} days. Tick again to undo.</p>` : ""}${shown ? sections : html`<p class="muted">No topics are ${filterWord} right now.</p>`}</section>`;
  var side = html`<aside class="sside">${subjMistakesCard(subjId)}${hosted("papersCard", subjId)}${hosted("realPapersCard", subjId)}${hosted("pastPaperCard", subjId)}${hosted("coachCard", subjId)}${coverageCard(subjId)}</aside>`;
  var top = html`<div class="stop"><button type="button" class="btn small" data-act="sback">‹ All subjects</button><span class="muted">${fmtLong(new Date())}</span>${subjPaceChip(p)}</div>`;
  el.innerHTML = String(html`<div class="subjects page"${sAttr(subjId)}>${top}${hero}${knowMode ? "" : repourBar()}<div class="sgrid"><div class="smain">${list}</div>${side}</div></div>`);
  SUBJ_FX = { pop: null, row: null, sec: null };
  ["bindMistakes", "bindRealPapers", "bindPastPaper", "bindCoachCard"].forEach(function (name) {
    var fn = hostFn(name);
    if (!fn) return;
    try {
      fn(el);
    } catch (e) {
      // A hosted card that fails to wire leaves the rest working.
    }
  });
}

// The one drawing of the Subjects view: whatever is open, in order, else the subject page, else the grid.
function renderSubjects() {
  var el = document.getElementById("view-subjects");
  if (!el) return;
  bindSubjects(el);
  var live = function (name) { return typeof window !== "undefined" && window[name] ? window[name] : null; };
  if (live("lesson") && hostFn("renderLesson")) return renderLesson(el);
  if (live("paper") && hostFn("renderPaper")) return renderPaper(el);
  if (live("fixit") && hostFn("renderFixit")) return renderFixit(el);
  if (live("coach") && hostFn("renderCoach")) return renderCoach(el);
  if (live("poemOpen") && hostFn("renderPoemPage")) return renderPoemPage(el);
  // The quote bank belongs to English Literature: opening another subject closes it.
  if (live("qb") && curSubj !== "englit") qb = null;
  if (live("qb") && hostFn("renderQuoteBank")) return renderQuoteBank(el);
  var w = live("walk");
  if (w && SUBJECTS[w.subj] && hostFn("renderWalk")) return renderWalk(el);
  if (curSubj && !SUBJECTS[curSubj]) curSubj = null;
  if (!WEEKS.length && !SUBJ_IDS.length) {
    el.innerHTML = String(PLAN_FAILED ? html`<div class="card empty"><p>Could not build the plan.</p></div>` : html`<div class="card empty"><p>No subjects yet. Add them in Plan.</p></div>`);
    return;
  }
  if (curSubj) return renderSubjectPage(el, curSubj);
  return renderGrid(el);
}

ACTIONS.sopen = function (el) { openSubject(el.getAttribute("data-subj")); };
ACTIONS.sback = function () { leaveSubject(); };
ACTIONS.shit = function (el) {
  var t = findTopic(el.getAttribute("data-topic"));
  if (t) openSubject(t.subj, t.id);
};
ACTIONS.sclear = function () {
  query = "";
  render();
  var box = document.getElementById("findbox");
  if (box) box.focus();
};
ACTIONS.ssort = function (el) {
  setSubjSort(el.getAttribute("data-sort"));
  render();
};
ACTIONS.srepour = function () { repour(true); };
ACTIONS.slater = function () {
  state.knownDirty = 0;
  save();
};
ACTIONS.sknowmode = function () {
  knowMode = !knowMode;
  subjFilter = "all";
  render();
};
ACTIONS.sfilter = function (el) {
  subjFilter = el.getAttribute("data-filter") || "all";
  subjFilterOf = curSubj;
  render();
};
ACTIONS.sexpand = function (el) {
  var id = el.getAttribute("data-topic");
  openTopic = openTopic === id ? null : id;
  if (openTopic) SUBJ_FX.row = id;
  render();
};
ACTIONS.ssec = function (el) {
  var subject = SUBJECTS[curSubj];
  if (!subject) return;
  var key = el.getAttribute("data-sec");
  var sec = grouped(subject).filter(function (s) { return s.key === key; })[0];
  if (!sec) return;
  var open = subjSecOpen(curSubj, sec, { knowMode: knowMode, filter: subjFilter, openTopic: openTopic });
  subjSecs[curSubj + "|" + key] = !open;
  if (!open) SUBJ_FX.sec = key;
  render();
};
ACTIONS.sknow = function (el) {
  var id = el.getAttribute("data-topic");
  setKnown(id, !(state.topics[id] || {}).known);
  SUBJ_FX.pop = id;
  markDay();
  save();
};
ACTIONS.sknowsec = function (el) {
  var subject = SUBJECTS[curSubj];
  if (!subject) return;
  var sec = grouped(subject).filter(function (s) { return s.key === el.getAttribute("data-sec"); })[0];
  if (!sec) return;
  var on = !sec.topics.every(function (t) { return (state.topics[t.id] || {}).known; });
  sec.topics.forEach(function (t) {
    if (!!(state.topics[t.id] || {}).known !== on) setKnown(t.id, on);
  });
  markDay();
  save();
};
// The done box on a topic row: the shared tick, and its section stays open.
ACTIONS.sdone = function (el) {
  var t = findTopic(el.getAttribute("data-topic"));
  var subject = t && SUBJECTS[t.subj];
  if (subject) {
    var key = sectionOf(subject, t[0]);
    subjSecs[t.subj + "|" + (key === null ? "" : key)] = true;
  }
  ACTIONS.topicdone(el);
};

// The view's own listeners, once: the shared binder, search typing, the exam date,
// checklist folds and the hero following the pointer.
function bindSubjects(el) {
  bind(el);
  if (el.getAttribute("data-subjects-bound") === "1") return;
  el.setAttribute("data-subjects-bound", "1");
  el.addEventListener("input", function (event) {
    if (event.target.id !== "findbox") return;
    query = event.target.value;
    render();
    var box = document.getElementById("findbox");
    if (box) {
      box.focus();
      var end = box.value.length;
      if (box.setSelectionRange) box.setSelectionRange(end, end);
    }
  });
  el.addEventListener("keydown", function (event) {
    if (event.target.id !== "findbox") return;
    if (event.key === "Enter") {
      var first = sgSearchHits(query.trim().toLowerCase())[0];
      if (query.trim() && first) openSubject(first.subj, first.id);
    } else if (event.key === "Escape") {
      event.stopPropagation();
      query = "";
      render();
      var box = document.getElementById("findbox");
      if (box) box.focus();
    }
  });
  el.addEventListener("change", function (event) {
    var id = event.target.getAttribute && event.target.getAttribute("data-examdate");
    if (!id) return;
    var value = String(event.target.value || "");
    state.examDates = state.examDates || {};
    if (localDate(value)) state.examDates[id] = value;
    else delete state.examDates[id];
    save();
  });
  el.addEventListener("toggle", function (event) {
    var box = event.target;
    var id = box && box.getAttribute && box.getAttribute("data-stmts");
    if (!id) return;
    if (box.open) STMT_OPEN.add(id);
    else STMT_OPEN.delete(id);
  }, true);
  var heroT = null;
  el.addEventListener("pointerover", function () {
    clearTimeout(heroT);
    heroT = setTimeout(sgRefreshHero, 140);
  });
  el.addEventListener("pointerleave", function () {
    clearTimeout(heroT);
    heroT = setTimeout(sgRefreshHero, 260);
  });
}
