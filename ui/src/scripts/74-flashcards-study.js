// Flashcard sessions: the setup screen, the running session in its six modes
// with its keys and clock, the end screen and the mock's result screen. A
// session's queue holds the cards themselves, so a card deleted or moved while
// the session waits is never mistaken for another.
// Globals: FC, FC_MODES, FC_SOURCES, FC_CLOCK, fcMode, fcSourceName, fcCode, fcOpenSetup, fcStart, fcLive, fcFace,
//   fcCur, fcGradeOf, fcReveal, fcExplainCheck, fcRate, fcQuizOptsFor, fcPickQuiz, fcNextCard, fcMockNext, fcFinishMock,
//   fcSaveMock, fcLog, fcFinish, fcEnd, fcSwitch, fcClockText, fcTick, fcClockStart, fcKey, fcSpeech, fcSpeak,
//   fcRenderSetup, fcRenderStudy, fcRenderDone, fcRenderMockRes, fcStudyRail, fcSeenLine, fcMmss, fcRing.
// Progress keys written: cards (ratings), cardDay, fcStats, fcSessions, days.

var FC = {
  mode: "decks", q: "", deck: null, tab: "subs", tabPicked: false, sel: [], edit: null, adding: false, picker: false,
  msg: "", busy: null, fx: null, tint: null, importing: null, setup: null, study: null, lastMode: "flash", undo: null,
};
var FC_MODES = [
  { key: "flash", name: "Flashcards", desc: "Flip through cards. Self-grade.", sched: true, mult: 1 },
  { key: "type", name: "Type-to-Recall", desc: "Type the answer. Proper active recall.", sched: true, mult: 2 },
  { key: "speak", name: "Speak-to-Recall", desc: "Say your answers out loud. The strongest recall.", sched: true, mult: 1.3 },
  { key: "explain", name: "Explain it", desc: "In your own words. AI checks your understanding.", sched: true, mult: 3 },
  { key: "quiz", name: "Quiz", desc: "Multiple choice from your own cards. Needs 4 cards.", sched: false, mult: 0.6 },
  { key: "mock", name: "Mock", desc: "Timed. No flips, no second chances. Marked at the end.", sched: false, mult: 2 },
];
var FC_SOURCES = [["all", "All cards"], ["weak", "Weak spots"], ["due", "Due now"], ["star", "Starred"], ["week", "This week's topics"]];
var FC_GRADES = ["", "Again", "Hard", "Good", "Easy"];
var FC_CLOCK = null;

function fcMode(key) {
  return FC_MODES.filter(function (m) { return m.key === key; })[0] || FC_MODES[0];
}

function fcSourceName(key) {
  var s = FC_SOURCES.filter(function (x) { return x[0] === key; })[0];
  return s ? s[1] : "Due now";
}

// A subject's course code: the last word with a digit inside the parentheses of its full name.
function fcCode(subj) {
  var full = subj && SUBJECTS[subj] ? String(SUBJECTS[subj].full || "") : "";
  var m = full.match(/\(([^)]*)\)/g);
  if (!m) return "";
  var words = m[m.length - 1].slice(1, -1).split(/\s+/).filter(function (w) { return /\d/.test(w); });
  return words.length ? words[words.length - 1] : "";
}

function fcShow() {
  if (view === "cards") render();
  else showView("cards");
}

function fcOpenSetup(kind, arg, source) {
  var scope = { kind: kind, arg: arg || "" };
  var from = source || (fcPool(scope, "due").length ? "due" : fcPool(scope, "weak").length ? "weak" : "all");
  FC.setup = { kind: kind, arg: arg || "", count: "20", from: from, mode: FC.lastMode || "flash" };
  FC.mode = "setup";
  FC.msg = "";
  fcShow();
}

function fcStart(kind, arg, source, mode, count) {
  var pool = fcPool({ kind: kind, arg: arg || "" }, source);
  var n = Number(count);
  if (mode === "quiz") pool = pool.slice(0, isFinite(n) && n > 0 ? n : 10);
  else if (count !== "all" && isFinite(n) && n > 0) pool = pool.slice(0, n);
  if (!pool.length) {
    FC.msg = "Nothing to study there right now.";
    fcShow();
    return false;
  }
  var now = Date.now();
  FC.study = {
    kind: kind, arg: arg || "", from: source, mode: mode, label: fcScope(kind, arg).label,
    queue: pool.map(function (e) { return { id: e.id, c: e.c }; }),
    at: 0, flip: false, right: 0, wrong: 0, start: now, shown: now, typed: "", opts: {}, pick: null, ai: null,
    answers: [], limit: mode === "mock" ? 45 * pool.length : 0, sugg: 0, sim: null, res: [], marks: [], lv0: fcLevel().level,
    listening: false, micErr: false, ended: 0,
  };
  FC.lastMode = mode;
  FC.mode = "study";
  FC.msg = "";
  fcShow();
  return true;
}

// The queued card as it stands now: the same object, else (after the sync replaced the topic's
// cards) the card with the same front, else null for a card deleted meanwhile.
function fcLive(entry) {
  var list = cardsOf(entry.id);
  if (list.indexOf(entry.c) >= 0) return entry.c;
  var front = String(entry.c.f || "").trim().toLowerCase();
  for (var i = 0; i < list.length; i++) if (list[i] && String(list[i].f || "").trim().toLowerCase() === front) return list[i];
  return null;
}

// The prompt and the answer of a card as the mode shows them.
function fcFace(card, mode) {
  if (!card) return { prompt: "(deleted card)", answer: "", rev: false };
  var rev = state.cardReverse === true && mode !== "quiz";
  return { prompt: String(rev ? card.b : card.f), answer: String(rev ? card.f : card.b), rev: rev };
}

function fcCur() {
  var s = FC.study;
  var entry = s && s.queue[s.at];
  if (!entry) return null;
  var card = fcLive(entry);
  return { entry: entry, card: card, face: fcFace(card, s.mode) };
}

function fcGradeOf(sim) {
  return sim >= 0.85 ? 4 : sim >= 0.6 ? 3 : sim >= 0.35 ? 2 : 1;
}

function fcReveal() {
  var s = FC.study;
  var cur = fcCur();
  if (!s || !cur || s.flip) return;
  if ((s.mode === "type" || s.mode === "speak") && s.typed.trim()) {
    s.sim = fcSim(s.typed, cur.face.answer);
    s.sugg = fcGradeOf(s.sim);
  }
  s.flip = true;
  render();
}

async function fcExplainCheck() {
  var s = FC.study;
  var cur = fcCur();
  if (!s || !cur || s.flip || (s.ai && s.ai.busy)) return;
  if (!s.typed.trim()) {
    var box = document.getElementById("fcans");
    if (box) box.focus();
    return;
  }
  var subj = fcSubjOf(cur.entry.id);
  var S = SUBJECTS[subj];
  var req = { subject: S ? S.full || S.name : subj, question: cur.face.prompt, scheme: cur.face.answer, max: 2, answer: s.typed.trim() };
  var entry = cur.entry;
  var at = s.at;
  s.ai = { busy: true };
  render();
  var reply = null;
  try {
    var ask = hostFn("aiAsk");
    if (!ask) throw new Error("AI marking isn't available on this page.");
    reply = await ask("mark", { req: req });
    reply = reply && typeof reply === "object" ? reply : {};
  } catch (e) {
    reply = { err: errText(e) };
  }
  if (FC.study !== s || s.at !== at || s.queue[at] !== entry) return;
  s.ai = reply;
  if (!reply.err) {
    var marks = Math.round(Number(reply.marks) || 0);
    s.sugg = marks >= 2 ? 3 : marks === 1 ? 2 : 1;
  }
  s.flip = true;
  if (view === "cards") render();
}

function fcRate(grade) {
  var s = FC.study;
  var cur = fcCur();
  if (!s || !cur || !s.flip || s.mode === "quiz" || s.mode === "mock") return;
  var mode = fcMode(s.mode);
  var card = cur.card;
  if (card && mode.sched) fcApply(card, grade);
  var note = "";
  if (s.mode === "type" && s.typed.trim()) note = "you typed “" + cutText(s.typed.trim(), 60) + "”";
  if (s.mode === "explain" && s.ai && !s.ai.err && s.ai.improve) note = cutText(s.ai.improve, 120);
  fcSetLast(card, grade, note);
  fcRecord(card, grade > 1, ((grade - 1) / 3) * 100);
  s.res[s.at] = grade;
  if (grade === 1 && mode.sched) s.queue.push(cur.entry);
  FC.fx = grade > 1 ? "xp" : null;
  fcNextCard();
}

// A quiz card's options; a card deleted before it showed has an empty answer, so it offers only other
// cards' backs, and none of them is right.
function fcQuizOptsFor(card, subj) {
  if (card) return fcQuizOpts(card, subj);
  return fcQuizOpts({ b: "" }, subj).filter(function (o) { return o.trim(); });
}

// A quiz pick: option k. A deleted card with no option to offer is answered by any pick (wrong).
function fcPickQuiz(k) {
  var s = FC.study;
  var cur = fcCur();
  if (!s || !cur || s.mode !== "quiz" || s.pick !== null) return;
  var opts = s.opts[s.at] || [];
  if (opts.length || cur.card ? k < 0 || k >= opts.length : k !== 0) return;
  var right = !!cur.card && fcNorm(opts[k]) === fcNorm(cur.card.b);
  fcRecord(cur.card, right, right ? 100 : 0);
  fcSetLast(cur.card, right ? 4 : 1, "");
  s.res[s.at] = right ? 4 : 1;
  s.pick = k;
  FC.fx = right ? "xp" : null;
  persist();
  render();
}

function fcNextCard() {
  var s = FC.study;
  if (!s) return;
  s.at++;
  s.flip = false;
  s.typed = "";
  s.pick = null;
  s.ai = null;
  s.sugg = 0;
  s.sim = null;
  s.listening = false;
  s.shown = Date.now();
  markDay();
  persist();
  if (s.at >= s.queue.length) fcFinish();
  else render();
}

function fcMockNext() {
  var s = FC.study;
  if (!s || s.mode !== "mock") return;
  s.answers[s.at] = s.typed;
  s.res[s.at] = 0;
  s.typed = "";
  s.at++;
  s.shown = Date.now();
  if (s.at >= s.queue.length) fcFinishMock();
  else render();
}

// Marks the mock: right where the answer is not empty and holds enough of the card's wording.
function fcFinishMock() {
  var s = FC.study;
  if (!s || s.mode !== "mock" || FC.mode === "mockres") return;
  if (s.at < s.queue.length && s.answers[s.at] === undefined && s.typed) s.answers[s.at] = s.typed;
  s.ended = Date.now();
  s.marks = s.queue.map(function (e, i) {
    var a = String(s.answers[i] || "");
    return !!a.trim() && fcSim(a, fcFace(fcLive(e), "mock").answer) >= 0.6;
  });
  FC.mode = "mockres";
  if (view === "cards") render();
}

function fcSaveMock() {
  var s = FC.study;
  if (!s || FC.mode !== "mockres") return;
  s.queue.forEach(function (e, i) {
    var right = !!s.marks[i];
    fcRecord(fcLive(e), right, right ? 80 : 0, 20);
  });
  fcFinish();
}

// Appends a finished session to the history (the last 60 kept).
function fcLog(s) {
  var n = s.right + s.wrong;
  if (!Array.isArray(state.fcSessions)) state.fcSessions = [];
  state.fcSessions.push({ at: fcToday(), label: s.label, mode: s.mode, n: n, pct: n ? Math.round((s.right / n) * 100) : 0, kind: s.kind, arg: s.arg });
  if (state.fcSessions.length > 60) state.fcSessions = state.fcSessions.slice(state.fcSessions.length - 60);
}

function fcFinish() {
  var s = FC.study;
  if (!s) return;
  if (!s.ended) s.ended = Date.now();
  fcLog(s);
  persist();
  FC.mode = "done";
  render();
}

function fcBackTo(s) {
  if (!s || s.kind === "all") return null;
  if (s.kind === "topics") return { kind: "subj", arg: fcScope(s.kind, s.arg).subj };
  return { kind: s.kind, arg: s.arg };
}

function fcEnd() {
  var s = FC.study;
  if (!s) return;
  if (s.mode === "mock") return fcFinishMock();
  if (s.right + s.wrong > 0) return fcFinish();
  FC.study = null;
  FC.deck = fcBackTo(s);
  FC.mode = FC.deck ? "deck" : "decks";
  render();
}

// Leaves for another subject's due cards, keeping what this session earned.
function fcSwitch(subj) {
  var s = FC.study;
  if (!s) return;
  if (s.mode !== "mock" && s.right + s.wrong > 0) {
    fcLog(s);
    persist();
  }
  var mode = s.mode === "quiz" || s.mode === "mock" ? "flash" : s.mode;
  fcStart("subj", subj, "due", mode, "all");
}

function fcMmss(secs) {
  var t = Math.max(0, Math.floor(secs));
  return pad2(Math.floor(t / 60)) + ":" + pad2(t % 60);
}

function fcClockText(s, now) {
  var used = ((now || Date.now()) - s.start) / 1000;
  if (s.limit) {
    var left = s.limit - used;
    return { text: fcMmss(Math.ceil(Math.max(0, left))), low: left <= 30, out: left <= 0 };
  }
  return { text: fcMmss(used), low: false, out: false };
}

// The one-second clock: repaints its own text; a mock out of time is marked once the Cards view shows it.
function fcTick() {
  var s = FC.study;
  if (!s || FC.mode !== "study") {
    clearInterval(FC_CLOCK);
    FC_CLOCK = null;
    return;
  }
  if (view !== "cards") return;
  var c = fcClockText(s);
  if (s.mode === "mock" && c.out) return fcFinishMock();
  var el = document.getElementById("fcclock");
  if (el) {
    el.textContent = c.text;
    el.classList.toggle("low", c.low);
  }
}

function fcClockStart() {
  if (!FC_CLOCK) FC_CLOCK = setInterval(fcTick, 1000);
}

// The session's keys; true when the key was used.
function fcKey(event) {
  var s = FC.study;
  if (!s || FC.mode !== "study") return false;
  var key = event.key;
  var go = key === " " || key === "Enter";
  var digit = /^[1-4]$/.test(key) ? Number(key) : 0;
  // A number the card does not use right now (an answer already picked, a card not yet turned)
  // is swallowed: the view keys would otherwise leave the session mid-card.
  var spare = /^[1-8]$/.test(key);
  var used = false;
  if (s.mode === "quiz") {
    if (s.pick === null && digit) {
      fcPickQuiz(digit - 1);
      used = true;
    } else if (s.pick === null && go && !(s.opts[s.at] || []).length) {
      fcPickQuiz(0);
      used = true;
    } else if (s.pick !== null && go) {
      fcNextCard();
      used = true;
    }
  } else if (s.mode !== "mock") {
    if (!s.flip && go) {
      if (s.mode === "explain") fcExplainCheck();
      else fcReveal();
      used = true;
    } else if (s.flip && digit) {
      fcRate(digit);
      used = true;
    }
  }
  if (!used && !spare) return false;
  event.preventDefault();
  return true;
}

function fcSpeech() {
  if (typeof window === "undefined") return null;
  return window.SpeechRecognition || window.webkitSpeechRecognition || null;
}

function fcSpeak() {
  var s = FC.study;
  var SR = fcSpeech();
  if (!s || !SR || s.listening) return;
  var subj = fcSubjOf((s.queue[s.at] || {}).id || "");
  var lang = /^fre/.test(subj) ? "fr-FR" : /^spa/.test(subj) ? "es-ES" : /^ger/.test(subj) ? "de-DE" : "en-GB";
  var at = s.at;
  var rec;
  try {
    rec = new SR();
    rec.lang = lang;
    rec.interimResults = false;
    rec.onresult = function (event) {
      if (FC.study !== s || s.at !== at) return;
      for (var i = event.resultIndex || 0; i < event.results.length; i++) {
        if (event.results[i].isFinal) s.typed = (s.typed ? s.typed + " " : "") + String(event.results[i][0].transcript).trim();
      }
      var box = document.getElementById("fcans");
      if (box) box.value = s.typed;
    };
    rec.onerror = function () {
      s.listening = false;
      s.micErr = true;
      if (view === "cards") render();
    };
    rec.onend = function () {
      s.listening = false;
      if (view === "cards" && FC.study === s) render();
    };
    s.listening = true;
    s.micErr = false;
    rec.start();
  } catch (e) {
    s.listening = false;
    s.micErr = true;
  }
  render();
}

// A ring of a percentage, its colour strength given: one element, drawn by the style sheet.
function fcRing(pct, label, k) {
  var p = Math.max(0, Math.min(100, Math.round(pct)));
  return html`<span class="fcring" role="img" aria-label="${label}" style="--p:${p};--k:${k === undefined ? 1 : k.toFixed(3)}">${p}%</span>`;
}

function fcSeenLine(card) {
  if (!card || !(Number(card.seen) > 0)) return "First time you've seen this one.";
  var seen = Number(card.seen) || 0;
  return "Seen " + plural(seen, "time") + ", " + Math.max(0, seen - (Number(card.wrong) || 0)) + " right.";
}

function fcLastTime(kind, arg) {
  return (Array.isArray(state.fcSessions) ? state.fcSessions : []).filter(function (x) {
    return x && x.kind === kind && String(x.arg) === String(arg);
  }).slice(-3).reverse();
}

function fcRenderSetup() {
  var st = FC.setup;
  var scope = { kind: st.kind, arg: st.arg };
  var sc = fcScope(st.kind, st.arg);
  var total = fcAll(sc.filter).length;
  var sizes = {};
  FC_SOURCES.forEach(function (x) { sizes[x[0]] = fcPool(scope, x[0]).length; });
  var pool = sizes[st.from] || 0;
  var n = st.count === "all" ? pool : Math.min(Number(st.count), pool);
  if (st.mode === "quiz" && st.count === "all") n = Math.min(10, pool);
  var mode = fcMode(st.mode);
  var code = st.kind === "subj" ? fcCode(st.arg) : "";
  var few = fcAll().length < 4;
  var tail = (st.from === "due" || st.from === "all" ? " Weak cards come first." : "") + (!mode.sched ? " This mode doesn't change when cards are due." : "");
  var last = fcLastTime(st.kind, st.arg);
  return html`<div class="fc fcsetup">
<div class="fcpath"><button type="button" class="lnk" data-fc="home">Flashcards</button> › <span>Study</span></div>
<h2 class="fctitle">${sc.label}${code ? html` <span class="chip">${code}</span>` : ""}</h2>
<p class="muted">${total} cards · pick how you want to study</p>
${FC.msg ? html`<p class="fcmsg" role="status">${FC.msg}</p>` : ""}
<div class="fcgroup"><h3>How many</h3><div class="chips">${["10", "20", "50", "all"].map(function (c) {
    return html`<button type="button" class="chipbtn${st.count === c ? " on" : ""}" data-fc="count" data-v="${c}" aria-pressed="${st.count === c ? "true" : "false"}">${c === "all" ? "All" : c}</button>`;
  })}</div></div>
<div class="fcgroup"><h3>Which cards</h3><div class="chips">${FC_SOURCES.map(function (x) {
    return html`<button type="button" class="chipbtn${st.from === x[0] ? " on" : ""}" data-fc="from" data-v="${x[0]}" aria-pressed="${st.from === x[0] ? "true" : "false"}"${sizes[x[0]] ? "" : raw(" disabled")}>${x[1]} <span class="num">${sizes[x[0]]}</span></button>`;
  })}</div></div>
<div class="fcgroup"><h3>Mode</h3><div class="fcmodes">${FC_MODES.map(function (m) {
    var off = m.key === "quiz" && few;
    return html`<button type="button" class="fcmodebtn${st.mode === m.key ? " on" : ""}" data-fc="mode" data-v="${m.key}" aria-pressed="${st.mode === m.key ? "true" : "false"}"${off ? raw(" disabled") : ""}><b>${m.name}</b><span>${m.desc}</span></button>`;
  })}</div></div>
<div class="fcsum card"><h3>This session</h3><p><b>${n} cards · ${fcSourceName(st.from).toLowerCase()}</b></p><p class="muted">About ${plural(fcMins(n, mode.mult), "minute")} as ${mode.name.toLowerCase()}.${tail}</p>
<button type="button" class="btn primary" data-fc="start"${n ? "" : raw(" disabled")}>Start</button></div>
<p class="muted">Flashcards for a first pass. Type or Speak when you think you know it. Explain it for the longer answers. Mock the week before a test.</p>
${last.length ? html`<div class="fcgroup"><h3>Last time</h3><ul class="fclast">${last.map(function (x) {
    return html`<li>${fcMode(x.mode).name} · ${x.n} cards · ${x.pct}% · ${x.at}</li>`;
  })}</ul></div>` : ""}
</div>`;
}

function fcStrip(s) {
  var n = s.queue.length;
  if (n > 48) return html`<div class="fcbar"><i style="width:${((100 * Math.min(s.at, n)) / n).toFixed(1)}%"></i></div>`;
  var chroma = { 0: 0.6, 1: 0.3, 2: 0.55, 3: 0.8, 4: 1 };
  return html`<div class="fcstrip">${s.queue.map(function (e, i) {
    var g = s.res[i];
    return g === undefined ? html`<i${i === s.at ? raw(' class="now"') : ""}></i>` : html`<i class="done" style="--k:${chroma[g]}"></i>`;
  })}</div>`;
}

function fcStudyRail(s, cur) {
  var xp = s.right * 10 + s.wrong * 3;
  var counts = { 1: 0, 2: 0, 3: 0, 4: 0 };
  s.res.forEach(function (g) { if (counts[g] !== undefined) counts[g]++; });
  var done = s.res.filter(function (g) { return g !== undefined; }).length;
  var grades = s.mode === "quiz" ? html`<li>Right <b>${counts[4]}</b></li><li>Wrong <b>${counts[1]}</b></li>`
    : s.mode === "mock" ? "" : join([1, 2, 3, 4].map(function (g) { return html`<li>${FC_GRADES[g]} <b>${counts[g]}</b></li>`; }));
  var sched = fcMode(s.mode).sched && cur.card;
  var when = "";
  if (sched) {
    var iv = [0, 1, 2, 3, 4].map(function (g) { return g ? fcNext(cur.card, g).iv : 0; });
    var again = iv[1] <= 0 ? "this session" : "in " + fcIvLabel(iv[1]);
    when = "Again brings it back " + again + ", Hard in " + fcIvLabel(iv[2]) + ", Good in " + fcIvLabel(iv[3]) + ", Easy in " + fcIvLabel(iv[4]) + ".";
  }
  var others = [];
  if (s.kind !== "all" && s.mode !== "mock") {
    var mine = fcScope(s.kind, s.arg).subj;
    var by = {};
    var today = fcToday();
    fcAll().forEach(function (e) {
      var subj = fcSubjOf(e.id);
      if (subj !== mine && fcIsDue(e.c, today)) by[subj] = (by[subj] || 0) + 1;
    });
    others = Object.keys(by).sort(function (a, b) { return by[b] - by[a]; }).slice(0, 3).map(function (k) { return [k, by[k]]; });
  }
  return html`<aside class="fcrail">
<section class="card"><h3>This session</h3><p class="fcxp num">+${xp} XP</p><p class="muted">${plural(done, "card")} done · ${Math.max(0, s.queue.length - done)} to go</p>${grades ? html`<ul class="fcgrades">${grades}</ul>` : ""}</section>
${s.mode === "mock" ? "" : html`<section class="card"><h3>This card</h3><p>${cur.face.prompt}</p><p class="muted">${fcSeenLine(cur.card)}</p><p class="muted">${sched ? when : "Practice rounds don't change when cards are due."}</p></section>`}
${others.length ? html`<section class="card"><h3>Due next</h3>${others.map(function (o) {
    var code = fcCode(o[0]);
    return html`<button type="button" class="fcnext" data-fc="switch" data-v="${o[0]}"${fcTint(o[0])}><b>${subjectName(o[0])}</b><span>${code ? code + " · " : ""}${o[1]} due</span></button>`;
  })}<p class="muted">Switching deck keeps this session's XP.</p></section>` : ""}
</aside>`;
}

function fcRenderStudy() {
  var s = FC.study;
  var cur = fcCur();
  if (!cur) return fcRenderDone();
  var mode = fcMode(s.mode);
  var face = hostFn("cardFace") || function (x) { return x; };
  var topic = findTopic(cur.entry.id);
  var tname = topic ? topic[0] + " " + topic[1] : cur.entry.id.slice(cur.entry.id.indexOf(":") + 1);
  var subj = fcSubjOf(cur.entry.id);
  var scopeSubj = fcScope(s.kind, s.arg).subj;
  FC.tint = s.kind === "all" ? subj : null;
  var code = s.kind === "subj" ? fcCode(s.arg) : "";
  var clock = fcClockText(s);
  var hint = {
    flash: "Say it or think it, then reveal. Space flips.",
    type: "Type it, then Enter to check.",
    speak: fcSpeech() ? "Tap the mic and say it, or type. Enter to check." : "Say it out loud, then Space to check yourself.",
    explain: "Explain it in your own words, then Enter to have it checked.",
    quiz: "Pick an answer: keys 1 to 4.",
    mock: "Enter moves on. You can't go back.",
  }[s.mode];
  if (s.mode === "quiz" && !s.opts[s.at]) s.opts[s.at] = fcQuizOptsFor(cur.card, scopeSubj);
  var star = cur.card ? html`<button type="button" class="fcstar${cur.card.st ? " on" : ""}" data-fc="stnow" aria-pressed="${cur.card.st ? "true" : "false"}" aria-label="Star this card">★</button>` : "";
  var front = html`<div class="fcface front"><div class="fcfacehead"><span class="label">${cur.face.rev ? "Answer" : "Question"}</span><span class="muted">${tname}</span>${star}</div>
<div class="fcprompt">${face(cur.face.prompt)}</div><p class="muted">${hint}</p>${s.mode === "quiz" || s.mode === "mock" ? "" : html`<p class="muted">${fcSeenLine(cur.card)}</p>`}${s.ai && s.ai.busy ? html`<p class="fcbusy" role="status">Checking your answer…</p>` : ""}</div>`;
  var back = "";
  if (s.flip && s.mode !== "mock") {
    var said = "";
    if ((s.mode === "type" || s.mode === "speak") && s.typed.trim()) {
      said = html`<p class="fcsaid">${s.mode === "type" ? "You wrote: " : "You said: "}${s.typed.trim()}${s.sim !== null ? " · about " + Math.round(s.sim * 100) + "% of the key words" : ""}</p>`;
    }
    var ai = "";
    if (s.mode === "explain" && s.ai && !s.ai.busy) {
      ai = s.ai.err ? html`<p class="fcsaid bad">Couldn't check it: ${s.ai.err}</p>`
        : html`<p class="fcsaid"><b>${Math.round(Number(s.ai.marks) || 0)}/2</b> · ${s.ai.feedback || ""}</p>${s.ai.improve ? html`<p class="muted">${s.ai.improve}</p>` : ""}`;
    }
    var last = cur.card && cur.card.last && cur.card.last.d
      ? "Your last answer: " + (cur.card.last.note || FC_GRADES[cur.card.last.g] || "") + " · " + cur.card.last.d : fcSeenLine(cur.card);
    back = html`<div class="fcface back"><div class="fcfacehead"><span class="label">Answer</span><span class="muted">${fcIsNew(cur.card) ? "new card" : "your card"}</span></div>
<p class="muted">${face(cur.face.prompt)}</p><div class="fcanswer">${face(cur.face.answer)}</div>${said}${ai}<p class="muted fcfoot">${last}</p></div>`;
  }
  var actions;
  if (s.mode === "quiz") {
    var opts = s.opts[s.at] || [];
    actions = html`<div class="fcopts">${opts.map(function (o, k) {
      var cls = "";
      if (s.pick !== null) cls = cur.card && fcNorm(o) === fcNorm(cur.card.b) ? " right" : k === s.pick ? " pick" : " dim";
      var tag = cls === " right" ? "Right" : cls === " pick" ? "Your pick" : "";
      return html`<button type="button" class="fcopt${cls}" data-fc="pick" data-v="${k}"${s.pick !== null ? raw(" disabled") : ""}><span class="num">${k + 1}</span><span>${face(o)}</span>${tag ? html`<em>${tag}</em>` : ""}</button>`;
    })}</div>${s.pick !== null ? html`<p class="muted">Practice rounds don't change when cards are due.</p><button type="button" class="btn primary" data-fc="next">Next</button>`
      : opts.length ? "" : html`<button type="button" class="btn primary" data-fc="pick" data-v="0">Next</button>`}`;
  } else if (s.mode === "mock") {
    actions = html`<textarea id="fcans" class="fcans" rows="3" placeholder="Your answer…" aria-label="Your answer">${s.typed}</textarea>
<p class="muted">Answers are marked at the end.</p><div class="btnrow"><button type="button" class="btn" data-fc="mockfinish">Finish now</button><button type="button" class="btn primary" data-fc="mocknext">${s.at === s.queue.length - 1 ? "Finish →" : "Next →"}</button></div>`;
  } else if (!s.flip) {
    if (s.mode === "flash") {
      actions = html`<p class="muted">Then rate yourself: Again, Hard, Good or Easy decides when you see it again.</p><button type="button" class="btn primary" data-fc="reveal">Show answer</button>`;
    } else {
      var mic = s.mode === "speak" && fcSpeech() ? html`<button type="button" class="btn" data-fc="speak"${s.listening ? raw(" disabled") : ""}>${s.listening ? "Listening…" : s.micErr ? "Mic unavailable: type instead" : "🎙 Speak"}</button>` : "";
      actions = html`<textarea id="fcans" class="fcans" rows="3" placeholder="${s.mode === "explain" ? "Explain it…" : "Your answer…"}" aria-label="Your answer">${s.typed}</textarea>
<div class="btnrow">${mic}<button type="button" class="btn primary" data-fc="${s.mode === "explain" ? "explain" : "reveal"}"${s.ai && s.ai.busy ? raw(" disabled") : ""}>Check my answer</button>${s.mode === "explain" ? html`<button type="button" class="btn" data-fc="reveal">Just show me</button>` : ""}</div>`;
    }
  } else {
    actions = html`<p class="q">How well did you know it?</p><p class="muted">Be honest: a card you rate too high just costs you in the exam.</p><div class="fcrate">${[1, 2, 3, 4].map(function (g) {
      var when = mode.sched && cur.card ? "back in " + fcIvLabel(fcNext(cur.card, g).iv) : "practice";
      return html`<button type="button" class="fcgrade g${g}${s.sugg === g ? " sugg" : ""}" data-fc="rate" data-v="${g}"><b>${FC_GRADES[g]}</b><span>${when}</span></button>`;
    })}</div>`;
  }
  var floatXp = FC.fx === "xp" ? html`<span class="fcfloat" aria-hidden="true">+10 XP</span>` : "";
  FC.fx = null;
  // The theme wears the scope's subject; an all-decks session wears each card's.
  return html`<div class="fc fcstudy"${s.kind === "all" ? subjAttr(subj) : ""}>
<header class="fcshead"><div><h2 class="fctitle">${s.label}${code ? html` <span class="chip">${code}</span>` : ""}</h2><p class="muted">${fcSourceName(s.from)} · ${s.queue.length} cards · ${mode.name}</p></div>
<div class="fcsclock"><span id="fcclock" class="num${clock.low ? " low" : ""}">${clock.text}</span><button type="button" class="btn small" data-fc="end">End</button></div></header>
<p class="fccount"><span>Card ${Math.min(s.at + 1, s.queue.length)} of ${s.queue.length}</span>${s.mode === "mock" ? "" : html`<span class="good">${s.right} right</span><span class="bad">${s.wrong} wrong</span>`}${floatXp}</p>
${fcStrip(s)}
<div class="fcsgrid"><div class="fcsmain">${front}${back}<div class="fcactions">${actions}</div></div>${fcStudyRail(s, cur)}</div>
</div>`;
}

function fcRenderDone() {
  var s = FC.study;
  var n = s.right + s.wrong;
  var pct = n ? Math.round((s.right / n) * 100) : 0;
  var head = !n ? "Session ended" : pct >= 90 ? "Excellent session" : pct >= 70 ? "Strong session" : pct >= 50 ? "Good effort" : "Tough round, still worth it";
  var secs = ((s.ended || Date.now()) - s.start) / 1000;
  var tomorrow = fcAddDays(fcToday(), 1);
  var dueSoon = fcAll().filter(function (e) { return !fcIsNew(e.c) && String(e.c.due) <= tomorrow; }).length;
  var mode = fcMode(s.mode);
  var lv = fcLevel().level;
  return html`<div class="fc fcdone">
${fcRing(pct, pct + "% right")}
<p class="muted">${s.label} · ${mode.name}</p><h2 class="fctitle">${head}</h2>
<p>${plural(n, "card")} in ${fcMmss(secs)}. ${mode.sched ? plural(dueSoon, "card") + " due by tomorrow." : "Practice rounds don't change when cards are due."}</p>
<div class="fctiles"><div><span>Right</span><b class="num">${s.right}</b></div><div><span>Wrong</span><b class="num">${s.wrong}</b></div><div><span>Time</span><b class="num">${fcMmss(secs)}</b></div><div><span>XP earned</span><b class="num">+${s.right * 10 + s.wrong * 3}</b></div></div>
${lv > s.lv0 ? html`<p class="fclevelup qv-pop">Level up: L${lv}</p>` : ""}
<div class="btnrow"><button type="button" class="btn" data-fc="home">Back to Flashcards</button>${s.kind !== "all" ? html`<button type="button" class="btn" data-fc="backdeck">Back to the deck</button>` : ""}<button type="button" class="btn primary" data-fc="again">Study again</button></div>
</div>`;
}

function fcRenderMockRes() {
  var s = FC.study;
  var n = s.queue.length;
  var r = s.marks.filter(Boolean).length;
  var face = hostFn("cardFace") || function (x) { return x; };
  return html`<div class="fc fcmockres">
<p class="muted">${s.label} · Mock</p><h2 class="fctitle num">${r} / ${n} · ${n ? Math.round((r / n) * 100) : 0}%</h2>
<p class="muted">Marked by how much of each answer's key wording you used. Check every row: tap ✓ or ✗ to correct the mark, then save.</p>
<ol class="fcmockrows">${s.queue.map(function (e, i) {
    var f = fcFace(fcLive(e), "mock");
    var a = String(s.answers[i] || "").trim();
    return html`<li><div><b>${face(f.prompt)}</b><span>${face(f.answer)}</span><span class="${a ? "" : "muted"}">${a || "No answer"}</span></div><button type="button" class="fcmark${s.marks[i] ? " right" : " wrong"}" data-fc="mark" data-v="${i}" aria-pressed="${s.marks[i] ? "true" : "false"}">${s.marks[i] ? "✓ Right" : "✗ Wrong"}</button></li>`;
  })}</ol>
<div class="btnrow"><button type="button" class="btn primary" data-fc="mocksave">Save the result</button><button type="button" class="btn" data-fc="discard">Discard</button></div>
</div>`;
}
