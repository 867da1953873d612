// Spaced review and recall checks: anything cleared off the fix list, ticked as
// known or rated after finishing comes back on the review gaps (7, 21 and 56 days
// by default) as a recall check on Today, marked objective by objective.
// Globals: PER_DAY, SHAKY_DAYS, CONF, recallMarks, QUIZ_FLIPS, recallGaps, dateAfter, staggerDue, scheduleReview,
//   setConfidence, applyConfidence, confChip, gapWords, dueReviews, passReview, failReview, reviewCard, quizCards, reviewStrength.
// Progress keys written: reviews; a topic's mark, fixed, done and gaps; mistakes (a failed check, through addMistake); days.

var PER_DAY = 3;
var SHAKY_DAYS = 2;
var CONF = {
  shaky: { label: "Shaky", chip: "On the fix list" },
  okay: { label: "Okay", chip: "Recall in a week" },
  got: { label: "Solid", chip: "Recall in 3 weeks" },
};
// {review key: {objective index: true (can do) or false (cannot)}}: this page run only.
var recallMarks = {};
// Flip cards turned over in this run: "<topic id>|<card index>", and the quote cards' "q|<quote id>".
var QUIZ_FLIPS = new Set();

// The ladder in force: the plan's review gaps as whole days above 0, else the default.
function recallGaps() {
  var gaps = (Array.isArray(REVIEW_GAPS) ? REVIEW_GAPS : []).map(Number).filter(function (g) { return isFinite(g) && g > 0; })
    .map(Math.round);
  return gaps.length ? gaps : [7, 21, 56];
}

// A calendar date n days after a "%Y-%m-%d" date (today when none): days are added to the date, never milliseconds.
function dateAfter(from, n) {
  var base = (from && localDate(from)) || localDate(todayISO());
  return iso(addDays(base, n));
}

// The first day from `date` on which fewer than PER_DAY other reviews fall due; after 60 full days, 60 days on.
function staggerDue(date, ownKey) {
  var counts = {};
  Object.keys(state.reviews || {}).forEach(function (k) {
    var r = state.reviews[k];
    if (k !== ownKey && r && typeof r.due === "string") counts[r.due] = (counts[r.due] || 0) + 1;
  });
  for (var i = 0; i < 60; i++) {
    var day = dateAfter(date, i);
    if ((counts[day] || 0) < PER_DAY) return day;
  }
  return dateAfter(date, 60);
}

function reviewStage(r) {
  var s = Number(r && r.stage);
  return isFinite(s) && s >= 0 ? Math.floor(s) : 0;
}

function scheduleReview(key, label) {
  if (!state.reviews) state.reviews = {};
  var gaps = recallGaps();
  var r = state.reviews[key] || { stage: 0 };
  r.stage = reviewStage(r);
  r.label = label;
  r.due = staggerDue(dateAfter(null, gaps[Math.min(r.stage, gaps.length - 1)]), key);
  state.reviews[key] = r;
  return r;
}

// "a week", "3 weeks", "10 days": how a gap reads on a chip.
function gapWords(days) {
  if (days === 7) return "a week";
  if (days % 7 === 0) return days / 7 + " weeks";
  return days === 1 ? "a day" : days + " days";
}

// The chip after a confidence tap, from the gaps in force.
function confChip(value) {
  var gaps = recallGaps();
  if (value === "shaky") return CONF.shaky.chip + " · recall in " + SHAKY_DAYS + " days";
  if (value === "okay") return "Recall in " + gapWords(gaps[0]);
  if (value === "got") return "Recall in " + gapWords(gaps[Math.min(1, gaps.length - 1)]);
  return "";
}

function reviewTopicLabel(id) {
  var t = findTopic(id);
  return t ? subjectName(t.subj) + ": " + t[1] : id;
}

// The Shaky / Okay / Solid tap: the same value again takes the mark back.
function setConfidence(id, value) {
  applyConfidence(id, T(id).mark === value ? null : value);
  markDay();
  persist();
  render();
}

// Sets a topic's confidence mark (or null) and the review that kind of mark makes; saves nothing.
function applyConfidence(id, next) {
  var rec = T(id);
  rec.mark = next;
  if (next !== "shaky") rec.fixed = false;
  if (!state.reviews) state.reviews = {};
  var key = "t:" + id;
  var r = state.reviews[key];
  // A topic already some way up the ladder keeps its review: only a tap's own review, or one at rung 0, is replaced.
  if (!r || r.conf || reviewStage(r) === 0) {
    var gaps = recallGaps();
    var label = reviewTopicLabel(id);
    if (next === null) {
      if (r && r.conf) delete state.reviews[key];
    } else if (next === "shaky") {
      state.reviews[key] = { stage: 0, label: label, due: staggerDue(dateAfter(null, SHAKY_DAYS), key), conf: "shaky", pre: true };
    } else if (next === "okay") {
      state.reviews[key] = { stage: 0, label: label, due: staggerDue(dateAfter(null, gaps[0]), key), conf: "okay" };
    } else {
      var stage = Math.min(1, gaps.length - 1);
      state.reviews[key] = { stage: stage, label: label, due: staggerDue(dateAfter(null, gaps[stage]), key), conf: "got" };
    }
  }
}

// Due reviews (today or earlier) in the record's key order. A review past the last rung (the gaps
// shortened since, by a sync or an import) comes due as a check at the last rung, which passing ends.
function dueReviews() {
  var today = todayISO();
  var out = [];
  Object.keys(state.reviews || {}).forEach(function (key) {
    var r = state.reviews[key];
    if (!r || typeof r.due !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(r.due) || r.due > today) return;
    out.push(Object.assign({ key: key }, r));
  });
  return out;
}

function reviewForget(key) {
  delete recallMarks[key];
  if (typeof MISTAKE_DRAFTS !== "undefined") delete MISTAKE_DRAFTS["recall:" + key];
}

function passReview(key) {
  var r = state.reviews && state.reviews[key];
  if (!r) return;
  var gaps = recallGaps();
  r.stage = reviewStage(r);
  if (r.pre) delete r.pre;
  else r.stage += 1;
  delete r.conf;
  if (r.stage >= gaps.length) delete state.reviews[key];
  else r.due = staggerDue(dateAfter(null, gaps[r.stage]), key);
  if (key.indexOf("t:") === 0) T(key.slice(2)).gaps = [];
  reviewForget(key);
  markDay();
  persist();
  render();
}

function failReview(key) {
  var r = state.reviews && state.reviews[key];
  if (!r) return;
  var gaps = recallGaps();
  r.stage = 0;
  delete r.pre;
  delete r.conf;
  r.due = staggerDue(dateAfter(null, gaps[0]), key);
  if (key.indexOf("t:") === 0) {
    var id = key.slice(2);
    var rec = T(id);
    rec.done = true;
    rec.mark = "shaky";
    rec.fixed = false;
    var marks = recallMarks[key] || {};
    var t = findTopic(id);
    var objectives = t ? t.objectives || [] : [];
    rec.gaps = Object.keys(marks).filter(function (i) { return marks[i] === false && objectives[i] !== undefined; })
      .map(Number).sort(function (a, b) { return a - b; });
    if (hostFn("addMistake")) {
      rec.gaps.forEach(function (i) { addMistake(id, String(objectives[i]), "recall"); });
      var typed = typeof MISTAKE_DRAFTS !== "undefined" ? String(MISTAKE_DRAFTS["recall:" + key] || "").trim() : "";
      if (typed) addMistake(id, cutText(typed, 240), "recall");
    }
  }
  reviewForget(key);
  markDay();
  persist();
  render();
}

// 0.45 at the first rung to 1 at the last; 1 with a single gap. The rung is clamped to the ladder.
function reviewStrength(stage, n) {
  if (n <= 1) return 1;
  var rung = Math.min(Math.max(0, stage), n - 1);
  return Math.round((0.45 + (0.55 * rung) / (n - 1)) * 1000) / 1000;
}

// The topic's own cards as flip cards.
function quizCards(topicId) {
  var cards = state.cards && Array.isArray(state.cards[topicId]) ? state.cards[topicId] : [];
  if (!cards.length) return "";
  return html`<div class="quiz">${cards.map(function (c, i) {
    var k = topicId + "|" + i;
    var on = QUIZ_FLIPS.has(k);
    var face = function (text) { return hostFn("cardFace") ? cardFace(text) : String(text); };
    var front = c && typeof c === "object" ? c.f || "" : "";
    var back = c && typeof c === "object" ? c.b || "" : "";
    return html`<button type="button" class="qcard${on ? " on" : ""}" data-act="qflip" data-flip="${k}" aria-pressed="${on ? "true" : "false"}">${on ? html`<span>${face(back)}</span>` : html`<span>${face(front)}</span><small class="muted">tap to reveal</small>`}</button>`;
  })}</div>`;
}

function reviewCard(review, index) {
  var key = review.key;
  var gaps = recallGaps();
  var n = gaps.length;
  var stage = reviewStage(review);
  var isTopic = key.indexOf("t:") === 0;
  var id = isTopic ? key.slice(2) : "";
  var t = isTopic ? findTopic(id) : null;
  var subj = t ? t.subj : (/^s:.+:([^:]+)$/.exec(key) || [])[1] || "";
  var objectives = t ? t.objectives || [] : [];
  var marks = recallMarks[key] || {};
  var can = 0;
  var cannot = 0;
  objectives.forEach(function (o, i) {
    if (marks[i] === true) can++;
    if (marks[i] === false) cannot++;
  });
  var total = objectives.length || 1;
  var tally = html`<div class="rtally" aria-hidden="true"><i class="ok" style="width:${Math.round((100 * can) / total)}%"></i><i class="bad" style="width:${Math.round((100 * cannot) / total)}%"></i></div>`;
  var body;
  if (t && objectives.length) {
    body = html`${hosted("lastTimeBlock", id)}${hosted("lessonNoteBlock", id)}<ul class="robjs">${objectives.map(function (o, i) {
      return html`<li class="robj"><span>${String(o)}</span><span class="btnrow"><button type="button" class="btn small${marks[i] === true ? " on" : ""}" data-act="rmark" data-rkey="${key}" data-obj="${i}" data-val="1" aria-pressed="${marks[i] === true ? "true" : "false"}">can do</button><button type="button" class="btn small${marks[i] === false ? " on bad" : ""}" data-act="rmark" data-rkey="${key}" data-obj="${i}" data-val="0" aria-pressed="${marks[i] === false ? "true" : "false"}">cannot</button></span></li>`;
    })}</ul>${quizCards(id)}${hosted("quoteCards", id)}`;
  } else {
    body = html`<p>Do a few questions on it from memory, then say honestly whether it held.</p>`;
  }
  var draft = typeof MISTAKE_DRAFTS !== "undefined" ? MISTAKE_DRAFTS["recall:" + key] || "" : "";
  var box = isTopic ? html`<input type="text" class="rbox" maxlength="240" data-keep="${"recall:" + key}" value="${draft}" placeholder="What went wrong? Logged against the topic if you pick Some gaps" aria-label="What went wrong">` : "";
  var color = subj ? itemColor({ subj: subj }) : "var(--rest)";
  return html`<article class="card recall" data-rkey="${key}" data-rindex="${index}" style="--c:${color};--str:${reviewStrength(stage, n)}"><div class="shead"><span class="pill">Recall check</span><span class="chip">check ${Math.min(stage + 1, n)} of ${n} · 10 min</span></div><h3>${String(review.label || "")}</h3><p class="muted">Closed book. No notes until you have marked every line.</p>${tally}${body}<div class="rhold"><p class="q">Did it hold?</p><div class="btnrow"><button type="button" class="btn small" data-act="rpass" data-rkey="${key}">All good</button><button type="button" class="btn small${cannot ? " primary" : ""}" data-act="rfail" data-rkey="${key}">Some gaps</button></div>${box}</div></article>`;
}

// The recall card's controls, in the cards' one delegated action table.
ACTIONS.rmark = function (el) {
  var key = el.getAttribute("data-rkey");
  var i = Number(el.getAttribute("data-obj"));
  var val = el.getAttribute("data-val") === "1";
  var marks = recallMarks[key] || (recallMarks[key] = {});
  if (marks[i] === val) delete marks[i];
  else marks[i] = val;
  render();
};
ACTIONS.rpass = function (el) {
  passReview(el.getAttribute("data-rkey"));
};
ACTIONS.rfail = function (el) {
  failReview(el.getAttribute("data-rkey"));
};
ACTIONS.qflip = function (el) {
  var k = el.getAttribute("data-flip");
  if (QUIZ_FLIPS.has(k)) QUIZ_FLIPS.delete(k);
  else QUIZ_FLIPS.add(k);
  render();
};
