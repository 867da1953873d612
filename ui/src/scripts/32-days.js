// Days and sessions: one plan week turned into seven days of items, with the
// student's moves and skips applied, and the small rules every day screen
// shares (minutes, done, colour, behind).
// Globals: DAYN, baseDays, buildDays, itemFromKey, mins, fmtMins, sessMins, dayMinutes, dayCounts, itemDone,
//   itemColor, itemInk, secName, fmt, fmtLong, dayWords, addDays, isBehind, moveChoices, applyMove, tickItem, MOVES_VER, movesInto.
// Progress keys written: sessions, moves, skips (and a topic's done, mark, fixed, known when its final piece is ticked).

var DAYN = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];

function addDays(date, n) {
  var d = new Date(date.getFullYear(), date.getMonth(), date.getDate() + n);
  return d;
}

// Formatters made once: making one per call costs more than the rest of a render.
var FMT_SHORT = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short" });
var FMT_LONG = new Intl.DateTimeFormat("en-GB", { weekday: "long", day: "numeric", month: "long" });

function fmt(date) {
  return FMT_SHORT.format(date);
}

function fmtLong(date) {
  return FMT_LONG.format(date);
}

// A stored "%Y-%m-%d" date in words ("16 Dec"), as dates are shown everywhere; any other text as it is.
function dayWords(text) {
  var d = localDate(String(text === undefined || text === null ? "" : text));
  return d ? fmt(d) : String(text === undefined || text === null ? "" : text);
}

// Minutes of a piece of h hours: a multiple of 15, halves up, at least 15.
function mins(h) {
  return Math.max(15, Math.floor((Number(h) * 60) / 15 + 0.5 + 1e-9) * 15);
}

function fmtMins(m) {
  if (m < 60) return m + " min";
  var h = Math.floor(m / 60);
  var rest = m % 60;
  return h + "h" + (rest ? " " + (rest < 10 ? "0" : "") + rest : "");
}

function isSession(it) {
  return it.kind === "topic" || it.kind === "rev" || it.kind === "fixed";
}

function sessMins(it) {
  if (isSession(it)) return mins(it.entry.hours);
  if (it.kind === "test") return it.test.mins;
  return 30;
}

function dayMinutes(d) {
  return d.items.reduce(function (sum, it) {
    if (it.skipped || it.kind === "catchup" || it.kind === "exam") return sum;
    return sum + sessMins(it);
  }, 0);
}

function itemDone(it) {
  if (it.kind === "topic") return !!state.sessions[it.key] || !!(state.topics[it.entry.topic && it.entry.topic.id] || {}).done;
  if (it.kind === "test") {
    var live = (it.test.subjects || []).filter(function (s) { return SUBJECTS[s]; });
    if (!live.length) return false;
    var marks = (state.tests[it.test.id] || {}).marks || {};
    return live.every(function (s) { return marks[s] === "got" || marks[s] === "shaky"; });
  }
  return !!state.sessions[it.key];
}

function dayCounts(d) {
  var keyed = d.items.filter(function (it) { return it.key && !it.skipped; });
  return { n: keyed.length, done: keyed.filter(itemDone).length };
}

function itemColor(it) {
  if (it.subj && SUBJECTS[it.subj]) return SUBJECTS[it.subj].color || "var(--rest)";
  return it.kind === "test" ? "var(--test)" : "var(--rest)";
}

// The text colour on a filled item of that colour: the accent's ink for a subject, else one that reads on the grey or the test colour.
function itemInk(it) {
  var color = itemColor(it);
  if (color === "var(--rest)") return "var(--ink)";
  if (color === "var(--test)") return "var(--solid-ink)";
  return "var(--acc-ink)";
}

function secName(label) {
  return String(label).replace(/^\d[\w.]*\s*/, "");
}

function isBehind(topicId) {
  var due = TOPIC_DUE[topicId];
  return due !== undefined && due < todayWeek() && !(state.topics[topicId] || {}).done;
}

function emptyDays(w) {
  var days = [];
  for (var i = 0; i < 7; i++) days.push({ i: i, date: addDays(w.start, i), items: [] });
  return days;
}

function baseDays(w) {
  var days = emptyDays(w);
  if (w.type === "exam") {
    days.forEach(function (d) { d.items.push({ kind: "exam" }); });
    return days;
  }
  var sessions = [];
  SUBJ_IDS.forEach(function (subj) {
    (w.plan[subj] || []).forEach(function (entry, j) {
      sessions.push({ kind: entry.kind, subj: subj, entry: entry, key: "s:" + w.n + ":" + subj + ":" + j, srcWeek: w.n });
    });
  });
  var tests = (TEST_BY_WEEK[w.n] || []).map(function (t) { return { kind: "test", test: t, key: "test:" + t.id, srcWeek: w.n }; });
  if (w.type === "term" || w.type === "summer") {
    sessions.filter(function (s) { return s.kind === "fixed"; }).forEach(function (s) { days[0].items.push(s); });
    sessions.filter(function (s) { return s.kind !== "fixed"; }).forEach(function (s, k) { days[k % 6].items.push(s); });
    tests.forEach(function (t) { days[5].items.push(t); });
    if (w.type === "term") days[6].items.push({ kind: "flash", key: "flash:" + w.n, srcWeek: w.n });
  } else {
    days[0].items.push({ kind: "catchup" });
    tests.forEach(function (t) { days[1].items.push(t); });
  }
  return days;
}

function itemFromKey(key) {
  var m = /^s:(\d+):(.+):(\d+)$/.exec(key);
  if (m) {
    var w = WEEKS[Number(m[1]) - 1];
    var list = w && w.plan[m[2]];
    var entry = list && list[Number(m[3])];
    if (!entry) return null;
    return { kind: entry.kind, subj: m[2], entry: entry, key: key, srcWeek: Number(m[1]) };
  }
  if (key.indexOf("test:") === 0) {
    var test = TESTS.filter(function (t) { return "test:" + t.id === key; })[0];
    return test ? { kind: "test", test: test, key: key, srcWeek: test.week } : null;
  }
  m = /^flash:(\d+)$/.exec(key);
  if (m) return { kind: "flash", key: key, srcWeek: Number(m[1]) };
  return null;
}

// A move record as it may be used: a whole week that exists and is not an exam week, a day 0 to 6.
function validMove(move) {
  if (!move || typeof move !== "object") return null;
  var week = Number(move.week);
  var day = Number(move.day);
  if (!Number.isInteger(week) || !Number.isFinite(day)) return null;
  var target = WEEKS[week - 1];
  if (!target || target.type === "exam") return null;
  return { week: week, day: Math.min(6, Math.max(0, Math.trunc(day))) };
}

// The move records by the week they name, rebuilt when the records or the plan change
// (applyMove bumps MOVES_VER; a progress document from sync or a switch brings a new object).
var MOVES_VER = 0;
var MOVES_INDEX = { ref: null, plan: null, ver: -1, count: -1, weeks: {} };

function movesInto(moves, n) {
  var keys = Object.keys(moves);
  if (MOVES_INDEX.ref !== moves || MOVES_INDEX.plan !== WEEKS || MOVES_INDEX.ver !== MOVES_VER || MOVES_INDEX.count !== keys.length) {
    var weeks = {};
    keys.forEach(function (key) {
      var move = validMove(moves[key]);
      if (move) (weeks[move.week] = weeks[move.week] || []).push([key, move]);
    });
    MOVES_INDEX = { ref: moves, plan: WEEKS, ver: MOVES_VER, count: keys.length, weeks: weeks };
  }
  return MOVES_INDEX.weeks[n] || [];
}

function buildDays(w) {
  var days = baseDays(w);
  if (w.type === "exam") return days;
  var moves = state.moves || {};
  days.forEach(function (d) {
    var stay = [];
    d.items.forEach(function (it) {
      var move = it.key ? validMove(moves[it.key]) : null;
      if (!move || (move.week === w.n && move.day === d.i)) return stay.push(it);
      if (move.week !== w.n) return;
      it.movedFrom = DAYN[d.i];
      days[move.day].pending = (days[move.day].pending || []).concat([it]);
    });
    d.items = stay;
  });
  days.forEach(function (d) {
    if (d.pending) d.items = d.items.concat(d.pending);
    delete d.pending;
  });
  movesInto(moves, w.n).forEach(function (pair) {
    var key = pair[0];
    var move = pair[1];
    var it = itemFromKey(key);
    if (!it || it.srcWeek === w.n) return;
    it.movedFrom = "week " + it.srcWeek;
    days[move.day].items.push(it);
  });
  var skips = state.skips || {};
  days.forEach(function (d) {
    d.items.forEach(function (it) {
      if (it.key && skips[it.key]) it.skipped = true;
    });
  });
  return days;
}

// The move menu's choices for an item on day d of week w: [{label, act}].
function moveChoices(it, d, w) {
  var out = [];
  var moved = !!(state.moves || {})[it.key];
  if (moved || it.skipped) out.push({ label: "↺ Put it back" + (it.movedFrom ? " (" + it.movedFrom + ")" : ""), act: "back" });
  if (d.i < 6) out.push({ label: "Do tomorrow", act: "tomorrow" });
  var days = buildDays(w);
  var best = null;
  for (var i = d.i + 1; i <= 5; i++) {
    if (best === null || dayMinutes(days[i]) < dayMinutes(days[best])) best = i;
  }
  if (best !== null && best !== d.i + 1) out.push({ label: "Later this week (" + DAYN[best] + ")", act: "later", day: best });
  var next = WEEKS[w.n];
  // Next week only when there is one and it can hold the item (an exam week ignores moves).
  if (w.n < TOTAL && next && next.type !== "exam") out.push({ label: "Next week", act: "next" });
  if (!it.skipped) out.push({ label: "Skip it", act: "skip" });
  return out;
}

function applyMove(it, d, w, choice) {
  var key = it.key;
  MOVES_VER++;
  state.moves = state.moves || {};
  state.skips = state.skips || {};
  if (choice.act === "back") {
    delete state.moves[key];
    delete state.skips[key];
  } else if (choice.act === "skip") {
    state.skips[key] = true;
    delete state.moves[key];
  } else {
    var to = choice.act === "tomorrow" ? { week: w.n, day: d.i + 1 }
      : choice.act === "later" ? { week: w.n, day: choice.day } : { week: w.n + 1, day: 0 };
    state.moves[key] = to;
    delete state.skips[key];
  }
  menuKey = null;
  persist();
  render();
}

// Ticks or unticks a session; the final piece of a topic carries the topic's record with it.
function tickItem(it) {
  var on = !state.sessions[it.key];
  state.sessions[it.key] = on;
  if (on) markDay();
  if (it.kind === "topic" && it.entry.final && it.entry.topic) {
    var rec = T(it.entry.topic.id);
    rec.done = on;
    if (!on) {
      rec.mark = null;
      rec.fixed = false;
      rec.known = false;
    }
  }
  persist();
}
