// Flashcards: the card records, the scheduler that moves a card's next due date
// after each self-rating, card states, the daily allowance of new cards, study
// statistics, pools, answer similarity, quiz options and the deck shared as
// text. Pure functions over `state` first; the topic's card box last.
// Globals: FC_NEW_PER_DAY, FC_FRONT_MAX, FC_BACK_MAX, FC_DECK_MAX, FC_TEXT_MAX, FC_STOP, cardsOf, fcToday, fcAddDays,
//   fcNext, fcApply, fcTally, fcIsNew, fcIsDue, fcIsWeak, fcStrength, fcAll, fcCounts, fcNewLeft, fcDueCount, fcBadge, fcStats,
//   fcLevel, fcStreaks, fcPace, fcMins, fcRecord, fcSetLast, fcIvLabel, fcDueLabel, fcShuffle, fcWeekTopics, fcScope,
//   fcPool, fcNorm, fcEdit, fcSim, fcQuizOpts, fcShareText, fcParseInfo, fcParse, fcGuessTopic, fcDropEmpty, FC_IMPORT_BACK_MAX,
//   fcCap, FC_BOX_OPEN, FC_BOX_BOUND, cardBlock, openCardBox, fcBoxFocus, fcBoxAdd, fcBoxDel, bindCardBox, fcSubjOf.
// Progress keys written: cards, cardDay, fcStats (fcApply, fcRecord, the card box), days (the card box).

var FC_NEW_PER_DAY = 20;
// Card text is capped wherever it is typed or taken in.
var FC_FRONT_MAX = 200;
var FC_BACK_MAX = 500;
// An imported card's back may be longer than one written here.
var FC_IMPORT_BACK_MAX = 600;
// A deck taken in from a shared text: at most this many cards, from at most this much text.
var FC_DECK_MAX = 1000;
var FC_TEXT_MAX = 200 * 1024;
var FC_STOP = "a an the of to and or in on at is are be it its for by as with that this from was were".split(" ");

function cardsOf(topicId) {
  var list = state.cards && Object.prototype.hasOwnProperty.call(state.cards, topicId) ? state.cards[topicId] : null;
  return Array.isArray(list) ? list : [];
}

function fcToday() {
  return todayISO();
}

// A calendar date n days after a "%Y-%m-%d" date: days, not hours, so a clock change never moves it.
function fcAddDays(date, n) {
  var d = localDate(date) || new Date();
  return iso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n));
}

// The schedule after a rating (1 Again, 2 Hard, 3 Good, 4 Easy). Ease is kept in whole
// hundredths so "halves up" rounds as written, not as binary fractions happen to fall.
function fcNext(card, grade) {
  var ez = Number(card && card.ez);
  var e = isFinite(ez) && ez > 0 ? Math.round(ez * 100) : 250;
  var iv = Number(card && card.iv);
  var i = isFinite(iv) && iv > 0 ? Math.floor(iv) : 0;
  if (grade === 1) {
    e = Math.max(130, e - 20);
    i = 0;
  } else if (grade === 2) {
    e = Math.max(130, e - 15);
    i = i > 0 ? Math.max(i + 1, Math.floor((i * 12 + 5) / 10)) : 1;
  } else if (grade === 3) {
    i = i > 0 ? Math.max(i + 1, Math.floor((i * e + 50) / 100)) : 1;
  } else {
    e += 15;
    i = i > 0 ? Math.max(i + 2, Math.floor((i * e * 13 + 500) / 1000)) : 4;
  }
  return { iv: Math.min(365, i), ez: e / 100 };
}

// Rates a card in a mode that moves the schedule.
function fcApply(card, grade) {
  var today = fcToday();
  var wasNew = fcIsNew(card);
  var next = fcNext(card, grade);
  card.iv = next.iv;
  card.ez = next.ez;
  card.due = fcAddDays(today, next.iv);
  card.reps = (Number(card.reps) || 0) + 1;
  if (grade === 1) card.lapses = (Number(card.lapses) || 0) + 1;
  if (wasNew) {
    if (!state.cardDay || state.cardDay.date !== today) state.cardDay = { date: today, n: 0 };
    state.cardDay.n = (Number(state.cardDay.n) || 0) + 1;
  }
}

function fcIsNew(card) {
  return !card || !card.due;
}

function fcIsDue(card, today) {
  return !fcIsNew(card) && String(card.due) <= (today || fcToday());
}

function fcIsWeak(card) {
  if (fcIsNew(card)) return false;
  var seen = Number(card.seen) || 0;
  var wrong = Number(card.wrong) || 0;
  var lapses = Number(card.lapses) || 0;
  return (wrong > 0 && wrong / Math.max(1, seen) >= 0.34) || (lapses > 0 && (Number(card.iv) || 0) < 3);
}

function fcStrength(card) {
  if (fcIsNew(card)) return "new";
  if (fcIsWeak(card)) return "weak";
  return (Number(card.iv) || 0) >= 21 ? "strong" : "learning";
}

// Every card as {id, i, c}, topics in the key order of state.cards; filter takes a topic id.
function fcAll(filter) {
  var out = [];
  var cards = state.cards || {};
  Object.keys(cards).forEach(function (id) {
    if (filter && !filter(id)) return;
    var list = cards[id];
    if (!Array.isArray(list)) return;
    for (var i = 0; i < list.length; i++) if (list[i] && typeof list[i] === "object") out.push({ id: id, i: i, c: list[i] });
  });
  return out;
}

function fcCounts(list) {
  var today = fcToday();
  var n = { total: 0, due: 0, nw: 0, weak: 0, strong: 0, learning: 0, mastered: 0 };
  (list || []).forEach(function (e) {
    n.total++;
    var s = fcStrength(e.c);
    if (s === "new") n.nw++;
    else n[s]++;
    if (fcIsDue(e.c, today)) n.due++;
  });
  n.mastered = n.total ? Math.round((n.strong / n.total) * 100) : 0;
  return n;
}

// One pass over every card: the counts of the whole collection, of each subject and of each
// topic, and each subject's share of "Study everything due" (its due cards and, in card order,
// its part of today's new ones). The library draws from this instead of walking the cards again.
function fcTally() {
  var today = fcToday();
  var left = fcNewLeft();
  var blank = function () { return { total: 0, due: 0, nw: 0, weak: 0, strong: 0, learning: 0, mastered: 0 }; };
  var out = { all: blank(), subj: {}, topic: {}, share: {}, subjOrder: [] };
  var cards = state.cards || {};
  var keys = Object.keys(cards);
  for (var k = 0; k < keys.length; k++) {
    var id = keys[k];
    var list = cards[id];
    if (!Array.isArray(list)) continue;
    var subj = fcSubjOf(id);
    var n = null;
    var share = 0;
    for (var i = 0; i < list.length; i++) {
      var c = list[i];
      if (!c || typeof c !== "object") continue;
      if (!n) n = out.topic[id] = blank();
      n.total++;
      var s = fcStrength(c);
      var due = s !== "new" && String(c.due) <= today;
      if (s === "new") n.nw++;
      else n[s]++;
      if (due) {
        n.due++;
        share++;
      } else if (s === "new" && left > 0) {
        left--;
        share++;
      }
    }
    if (!n) continue;
    if (!out.subj[subj]) {
      out.subj[subj] = blank();
      out.subjOrder.push(subj);
    }
    if (share) out.share[subj] = (out.share[subj] || 0) + share;
    ["total", "due", "nw", "weak", "strong", "learning"].forEach(function (f) {
      out.subj[subj][f] += n[f];
      out.all[f] += n[f];
    });
  }
  var done = function (x) { x.mastered = x.total ? Math.round((x.strong / x.total) * 100) : 0; };
  done(out.all);
  Object.keys(out.subj).forEach(function (x) { done(out.subj[x]); });
  Object.keys(out.topic).forEach(function (x) { done(out.topic[x]); });
  return out;
}

function fcNewLeft() {
  var day = state.cardDay;
  var used = day && day.date === fcToday() ? Number(day.n) || 0 : 0;
  return Math.max(0, FC_NEW_PER_DAY - used);
}

// Cards to study now: the due ones and as many new ones as today still allows. The library,
// the nav badge and Today all count this way, as "Study everything due" brings exactly these.
function fcDueCount(list) {
  var n = fcCounts(list || fcAll());
  return n.due + Math.min(n.nw, fcNewLeft());
}

function fcBadge() {
  var el = typeof document !== "undefined" ? document.getElementById("fcn") : null;
  if (!el) return;
  var n = fcDueCount();
  el.textContent = n > 99 ? "99+" : String(n);
  el.hidden = n === 0;
}

function fcStats() {
  var s = state.fcStats;
  if (!s || typeof s !== "object" || Array.isArray(s)) s = state.fcStats = {};
  ["xp", "correct", "seen", "confSum", "confN", "secs"].forEach(function (k) {
    if (typeof s[k] !== "number" || !isFinite(s[k])) s[k] = 0;
  });
  if (!s.days || typeof s.days !== "object" || Array.isArray(s.days)) s.days = {};
  return s;
}

function fcLevel(xp) {
  var x = Math.max(0, Math.floor(xp === undefined ? fcStats().xp : xp));
  return { level: 1 + Math.floor(x / 100), xp: x % 100 };
}

function fcStreaks() {
  var days = fcStats().days;
  var has = function (d) { return (Number(days[d]) || 0) > 0; };
  var today = fcToday();
  var at = has(today) ? today : fcAddDays(today, -1);
  var current = 0;
  while (has(at)) {
    current++;
    at = fcAddDays(at, -1);
  }
  var dates = Object.keys(days).filter(has).sort();
  var best = 0;
  var run = 0;
  for (var i = 0; i < dates.length; i++) {
    run = i > 0 && fcAddDays(dates[i - 1], 1) === dates[i] ? run + 1 : 1;
    best = Math.max(best, run);
  }
  return { current: current, best: Math.max(best, current) };
}

// Seconds a card at the student's own pace.
function fcPace() {
  var s = fcStats();
  return s.seen >= 10 ? Math.max(4, s.secs / s.seen) : 15;
}

function fcMins(n, mult) {
  return Math.max(1, Math.round((n * fcPace() * (mult || 1)) / 60));
}

// Records one answer in the card's counts and the statistics; secs defaults to the time since the card was shown.
function fcRecord(card, right, conf, secs) {
  var study = typeof FC !== "undefined" && FC ? FC.study : null;
  if (secs === undefined) secs = study && study.shown ? Math.min(120, Math.max(0, (Date.now() - study.shown) / 1000)) : 0;
  if (card) {
    card.seen = (Number(card.seen) || 0) + 1;
    if (!right) card.wrong = (Number(card.wrong) || 0) + 1;
  }
  var s = fcStats();
  s.seen++;
  if (right) s.correct++;
  s.xp += right ? 10 : 3;
  s.confSum += conf;
  s.confN++;
  s.secs += Math.round(secs);
  var today = fcToday();
  s.days[today] = (Number(s.days[today]) || 0) + 1;
  if (study) {
    if (right) study.right++;
    else study.wrong++;
  }
}

function fcSetLast(card, grade, note) {
  if (card) card.last = { d: fcToday(), g: grade, note: note || "" };
}

function fcIvLabel(days) {
  if (days <= 0) return "this session";
  if (days === 1) return "1 day";
  if (days < 31) return days + " days";
  if (days < 365) return Math.round(days / 30.4) + " months";
  return "1 year";
}

function fcDueLabel(card) {
  if (fcIsNew(card)) return "new";
  var d = localDate(card.due);
  var n = d ? daysBetween(localDate(fcToday()), d) : 0;
  if (n <= 0) return "due now";
  if (n === 1) return "due tomorrow";
  return "due in " + n + " days";
}

function fcShuffle(list) {
  for (var i = list.length - 1; i > 0; i--) {
    var j = Math.floor(Math.random() * (i + 1));
    var t = list[i];
    list[i] = list[j];
    list[j] = t;
  }
  return list;
}

// The topic ids planned in this plan week, every subject.
function fcWeekTopics() {
  var out = {};
  var w = WEEKS.length ? WEEKS[todayWeek() - 1] : null;
  if (!w) return out;
  Object.keys(w.plan || {}).forEach(function (s) {
    (w.plan[s] || []).forEach(function (e) {
      if (e.kind === "topic" && e.topic) out[e.topic.id] = true;
    });
  });
  return out;
}

function fcSubjOf(topicId) {
  var at = String(topicId).indexOf(":");
  return at > 0 ? String(topicId).slice(0, at) : String(topicId);
}

// A deck scope's label, its topic filter and its subject.
function fcScope(kind, arg) {
  arg = String(arg === undefined || arg === null ? "" : arg);
  if (kind === "subj") {
    return { label: SUBJECTS[arg] ? SUBJECTS[arg].name : arg, subj: arg, filter: function (id) { return fcSubjOf(id) === arg; } };
  }
  if (kind === "topic") {
    var t = findTopic(arg);
    var label = t ? t[0] + " " + t[1] : arg.slice(arg.indexOf(":") + 1);
    return { label: label, subj: fcSubjOf(arg), filter: function (id) { return id === arg; } };
  }
  if (kind === "topics") {
    var ids = arg.split(",").filter(Boolean);
    var subj = ids.length ? fcSubjOf(ids[0]) : "";
    return {
      label: (SUBJECTS[subj] ? SUBJECTS[subj].name : subj) + " · " + ids.length + " subdecks", subj: subj || null,
      filter: function (id) { return ids.indexOf(id) >= 0; },
    };
  }
  return { label: "All decks", subj: null, filter: null };
}

// The cards to study from a scope and a source, as {id, i, c}.
function fcPool(scope, source) {
  var all = fcAll(fcScope(scope.kind, scope.arg).filter);
  var today = fcToday();
  var weak = all.filter(function (e) { return fcIsWeak(e.c); });
  if (source === "weak") return fcShuffle(weak);
  if (source === "star") return fcShuffle(all.filter(function (e) { return e.c.st === true; }));
  if (source === "week") {
    var week = fcWeekTopics();
    return fcShuffle(all.filter(function (e) { return week[e.id]; }));
  }
  if (source === "all") return fcShuffle(weak).concat(fcShuffle(all.filter(function (e) { return !fcIsWeak(e.c); })));
  var due = all.filter(function (e) { return fcIsDue(e.c, today); });
  var fresh = all.filter(function (e) { return fcIsNew(e.c); }).slice(0, fcNewLeft());
  return fcShuffle(due.filter(function (e) { return fcIsWeak(e.c); }))
    .concat(fcShuffle(due.filter(function (e) { return !fcIsWeak(e.c); })), fresh);
}

// Text for comparing: lower-case, accents dropped, letters and digits of every script kept after
// compatibility decomposition (so "x²" reads "x2"); a text of symbols only stays as typed.
function fcNorm(text) {
  var src = String(text === undefined || text === null ? "" : text);
  var out = src.normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase().replace(/[^\p{L}\p{N} ]/gu, " ").replace(/ +/g, " ").trim();
  return out || src.trim();
}

function fcEdit(a, b) {
  var x = Array.from(a);
  var y = Array.from(b);
  var row = [];
  for (var j = 0; j <= y.length; j++) row.push(j);
  for (var i = 1; i <= x.length; i++) {
    var prev = row[0];
    row[0] = i;
    for (var k = 1; k <= y.length; k++) {
      var keep = row[k];
      row[k] = Math.min(row[k] + 1, row[k - 1] + 1, prev + (x[i - 1] === y[k - 1] ? 0 : 1));
      prev = keep;
    }
  }
  return row[y.length];
}

// How close an attempt is to the model answer, 0 to 1.
function fcSim(attempt, model) {
  var a = String(attempt || "").trim() ? fcNorm(attempt) : "";
  var m = String(model || "").trim() ? fcNorm(model) : "";
  if (!a || !m) return 0;
  if (a === m) return 1;
  var ml = Array.from(m).length;
  if (ml <= 24) return Math.max(0, 1 - fcEdit(a, m) / Math.max(Array.from(a).length, ml));
  var keys = m.split(" ").filter(function (w) { return Array.from(w).length > 2 && FC_STOP.indexOf(w) < 0; });
  if (!keys.length) return 0;
  var words = a.split(" ");
  var hit = keys.filter(function (k) {
    if (words.indexOf(k) >= 0) return true;
    if (Array.from(k).length < 5) return false;
    var head = Array.from(k).slice(0, 5).join("");
    return words.some(function (w) { return Array.from(w).length > 4 && w.indexOf(head) === 0; });
  });
  return hit.length / keys.length;
}

// Up to four options for a quiz card: its back and up to three other backs, shuffled.
function fcQuizOpts(card, subj) {
  var right = String(card.b || "");
  var seen = new Set([fcNorm(right)]);
  var take = function (list) {
    var out = [];
    list.forEach(function (e) {
      var b = String(e.c.b || "");
      var k = fcNorm(b);
      if (!b.trim() || seen.has(k)) return;
      seen.add(k);
      out.push(b);
    });
    return fcShuffle(out);
  };
  var others = take(fcAll(subj ? function (id) { return fcSubjOf(id) === subj; } : null)).slice(0, 3);
  if (others.length < 3) others = others.concat(take(fcAll()).slice(0, 3 - others.length));
  return fcShuffle([right].concat(others));
}

// A deck as shareable text, one card a line. A spaced dash inside a front takes a no-break space
// before it, which reads the same in a chat, so the reader's split at the first dash with plain
// spaces round it always falls between front and back; the reader turns it back into a space.
function fcShareText(label, cards) {
  var flat = function (t) { return String(t === undefined || t === null ? "" : t).replace(/\s+/g, " ").trim(); };
  var lines = cards.map(function (c) {
    return flat(c.f).replace(/ ([—–-])(?= |$)/g, "\u00a0$1") + " — " + flat(c.b);
  });
  var n = cards.length;
  return ["Orvane flashcards: " + label, ""].concat(lines, ["",
    "(" + n + " card" + (n === 1 ? "" : "s") + ". To add them to Orvane: share this message to the Orvane app, or paste it into Flashcards → Import.)"]).join("\n");
}

// The cards found in a text, and whether the text was more than one deck can take.
function fcParseInfo(text) {
  var src = String(text === undefined || text === null ? "" : text);
  var whole = src.length;
  src = cutText(src, FC_TEXT_MAX);
  var cut = src.length < whole;
  var cards = [];
  var fronts = new Set();
  var lines = src.split(/\r?\n/);
  for (var n = 0; n < lines.length; n++) {
    var line = lines[n].replace(/^\s*(?:[-*•]|\d+[.)])\s+/, "").trim();
    if (!line || /^orvane flashcards:/i.test(line) || /^\(\d+ cards?\./i.test(line)) continue;
    var m = / [—–-] /.exec(line) || /\t+/.exec(line) || /:\s+/.exec(line) || /\s*=\s*/.exec(line);
    if (!m) continue;
    var f = cutText(line.slice(0, m.index).replace(/\u00a0/g, " ").trim(), FC_FRONT_MAX);
    var b = cutText(line.slice(m.index + m[0].length).trim(), FC_IMPORT_BACK_MAX);
    if (!f || !b || fronts.has(f.toLowerCase())) continue;
    if (cards.length >= FC_DECK_MAX) {
      cut = true;
      break;
    }
    fronts.add(f.toLowerCase());
    cards.push({ f: f, b: b });
  }
  return { cards: cards, cut: cut };
}

function fcParse(text) {
  return fcParseInfo(text).cards;
}

// The plan topic a shared deck most likely belongs to, by its header line, or "".
function fcGuessTopic(text) {
  var line = String(text || "").split(/\r?\n/).map(function (l) { return l.trim(); })
    .filter(function (l) { return /^orvane flashcards:/i.test(l); })[0];
  if (!line) return "";
  var parts = line.slice("orvane flashcards:".length).split("·").map(function (p) { return p.trim().toLowerCase(); });
  var hit = "";
  SUBJ_IDS.some(function (s) {
    return SUBJECTS[s].topics.some(function (t) {
      var title = String(t[1]).toLowerCase();
      if (parts.indexOf(title) >= 0 || parts.indexOf((t[0] + " " + t[1]).toLowerCase()) >= 0) {
        hit = t.id;
        return true;
      }
      return false;
    });
  });
  if (hit) return hit;
  SUBJ_IDS.some(function (s) {
    if (parts.indexOf(String(SUBJECTS[s].name).toLowerCase()) < 0) return false;
    hit = SUBJECTS[s].topics.length ? SUBJECTS[s].topics[0].id : "";
    return true;
  });
  return hit;
}

// A topic whose list became empty loses its key.
function fcDropEmpty(topicId) {
  if (state.cards && Array.isArray(state.cards[topicId]) && !state.cards[topicId].length) delete state.cards[topicId];
}

function fcCap(text, n) {
  return cutText(String(text === undefined || text === null ? "" : text).trim(), n);
}

// The topic's card box on the subject page. Which boxes are open lasts the page's life.
var FC_BOX_OPEN = new Set();

function cardBlock(t) {
  if (!t || !t.id) return "";
  var cards = cardsOf(t.id);
  var lit = t.subj === "englit" || fcSubjOf(t.id) === "englit";
  var front = lit ? "Front — a short quote, 3 to 5 words" : "Front — the prompt";
  var back = lit ? "Back — technique, and what it does to the reader" : "Back — the answer";
  var face = hostFn("cardFace") || function (x) { return x; };
  bindCardBox();
  return html`<details class="fcbox" data-fcbox="${t.id}"${FC_BOX_OPEN.has(t.id) ? raw(" open") : ""}><summary>Your cards · ${cards.length}</summary>
${cards.length ? html`<ul class="fcbox-list">${cards.map(function (c, i) {
    return html`<li><div><b>${face(c.f)}</b><span>${face(c.b)}</span></div><button type="button" class="btn small" data-fcbox-del="${i}" aria-label="Delete this card">✕</button></li>`;
  })}</ul>` : ""}<div class="fcbox-add"><input type="text" data-fcbox-f maxlength="${FC_FRONT_MAX}" placeholder="${front}" aria-label="${front}"><input type="text" data-fcbox-b maxlength="${FC_BACK_MAX}" placeholder="${back}" aria-label="${back}"><button type="button" class="btn small" data-fcbox-add>Add</button></div>
<p class="muted">Keep the front short. Cards come up in this topic's recall checks, front first.</p></details>`;
}

// Opens a topic's card box (after cards were made for it elsewhere).
function openCardBox(topicId) {
  FC_BOX_OPEN.add(topicId);
}

function fcBoxFocus(topicId) {
  var box = document.querySelector('[data-fcbox="' + String(topicId).replace(/["\\]/g, "\\$&") + '"]');
  var f = box && box.querySelector("[data-fcbox-f]");
  if (f) f.focus();
}

function fcBoxAdd(box) {
  var id = box.getAttribute("data-fcbox");
  var fi = box.querySelector("[data-fcbox-f]");
  var bi = box.querySelector("[data-fcbox-b]");
  var f = fcCap(fi && fi.value, FC_FRONT_MAX);
  var b = fcCap(bi && bi.value, FC_BACK_MAX);
  if (!f || !b) {
    if (fi) fi.focus();
    return false;
  }
  if (!Array.isArray(state.cards[id])) state.cards[id] = [];
  state.cards[id].push({ f: f, b: b });
  FC_BOX_OPEN.add(id);
  markDay();
  persist();
  render();
  fcBoxFocus(id);
  return true;
}

function fcBoxDel(box, index) {
  var id = box.getAttribute("data-fcbox");
  var list = cardsOf(id);
  if (index < 0 || index >= list.length) return;
  var card = list.splice(index, 1)[0];
  fcDropEmpty(id);
  persist();
  callIf("fcUndoToast", id, index, card);
  render();
}

// Wires every card box on the page once, at the document, whichever area hosts the boxes and
// however often it redraws them.
var FC_BOX_BOUND = false;

function bindCardBox() {
  if (FC_BOX_BOUND || typeof document === "undefined") return;
  FC_BOX_BOUND = true;
  var root = document;
  root.addEventListener("click", function (event) {
    var box = event.target.closest && event.target.closest("[data-fcbox]");
    if (!box) return;
    var add = event.target.closest("[data-fcbox-add]");
    var del = event.target.closest("[data-fcbox-del]");
    if (add) fcBoxAdd(box);
    else if (del) fcBoxDel(box, Number(del.getAttribute("data-fcbox-del")));
  });
  root.addEventListener("toggle", function (event) {
    var box = event.target;
    if (!box || !box.getAttribute || !box.hasAttribute("data-fcbox")) return;
    if (box.open) FC_BOX_OPEN.add(box.getAttribute("data-fcbox"));
    else FC_BOX_OPEN.delete(box.getAttribute("data-fcbox"));
  }, true);
  root.addEventListener("keydown", function (event) {
    if (event.key !== "Enter" || !event.target.matches || !event.target.matches("[data-fcbox-f],[data-fcbox-b]")) return;
    event.preventDefault();
    fcBoxAdd(event.target.closest("[data-fcbox]"));
  });
}
