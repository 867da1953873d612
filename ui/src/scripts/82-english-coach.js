// The essay coach: a long question from the subject's bank (its topic tests and
// mock papers) or the student's own, written in full against the exam's clock,
// then levelled by the coach against the board's assessment objectives. The
// draft is saved as it is typed and travels with the progress, so a long essay
// is never lost; every marked essay is kept with its text and its bands.
// Globals: COACH, COACH_ESSAYS_MAX, COACH_TEXT_MAX, COACH_DRAFT_TIMER, COACH_CLOCK, coach, coachMinutes, coachTarget,
//   coachEssays, coachTextsKey, coachTexts, coachKeepTexts, coachProfile, coachClamp, coachSentences, coachWords, coachParas, coachPace, coachSecs, coachMSS,
//   coachDay, coachBar, coachLatest, coachCard, bindCoachCard, coachStopClock, openCoach, coachLive, coachRedraw,
//   coachGather, coachPlain, coachWritten, coachPick, coachStart, coachSaveDraft, coachDropDraft, coachRecord, coachMark,
//   leaveCoach, coachStepsHtml, coachWord, coachPickHtml, coachPaceHtml, coachWordsHtml, coachWriteHtml, coachRingHtml,
//   coachResultHtml, renderCoach, coachTick, coachTyped, coachAct, coachBind.
// Progress keys written: essays, coachDraft, days (storage: qv.essaytexts.<profile id>, each essay's text).

var COACH = {
  englit: { min: 10, skills: [["AO1", "Response and references"], ["AO2", "Language, form and structure"], ["AO3", "Context"], ["AO4", "Accuracy"]] },
  englang: { min: 8, skills: [["AO1", "Finding and synthesising"], ["AO2", "Language and structure"], ["AO3", "Comparing perspectives"], ["AO4", "Evaluating"], ["AO5", "Content and organisation"], ["AO6", "Technical accuracy"]] },
  bus: { min: 6, skills: [["AO1", "Knowledge"], ["AO2", "Application"], ["AO3a", "Analysis"], ["AO3b", "Evaluation"]] },
  econ: { min: 6, skills: [["KU", "Knowledge and understanding"], ["APP", "Application"], ["AN", "Analysis"], ["EV", "Evaluation"]] },
};
var COACH_ESSAYS_MAX = 80;
var COACH_TEXT_MAX = 20000;
var COACH_DRAFT_TIMER = null;
var COACH_CLOCK = null;
// The open coach (page memory only).
var coach = null;

function coachMinutes(max) {
  return Math.round(1.5 * (Number(max) || 0));
}

// About fourteen written words a minute, to the nearest ten.
function coachTarget(max) {
  return Math.round((coachMinutes(max) * 14) / 10) * 10;
}

function coachEssays(subj) {
  return (Array.isArray(state.essays) ? state.essays : []).filter(function (e) { return e && e.subj === subj; });
}

// Per skill: the average band over the subject's last five essays that assessed it, how many, the latest next step;
// the weakest is the lowest average when more than one skill has one.
function coachProfile(subj) {
  var conf = COACH[subj];
  if (!conf) return { skills: [], weakest: null };
  var essays = coachEssays(subj);
  var skills = conf.skills.map(function (s) {
    var marked = essays.filter(function (e) { return e.skills && e.skills[s[0]] && Number(e.skills[s[0]].band) > 0; }).slice(-5);
    var sum = marked.reduce(function (a, e) { return a + Number(e.skills[s[0]].band); }, 0);
    var last = marked.length ? marked[marked.length - 1].skills[s[0]] : null;
    return { key: s[0], name: s[1], avg: marked.length ? sum / marked.length : null, n: marked.length, next: last ? String(last.next_step || "") : "" };
  });
  var withAvg = skills.filter(function (s) { return s.avg !== null; });
  var weakest = null;
  if (withAvg.length > 1) withAvg.forEach(function (s) { if (!weakest || s.avg < weakest.avg) weakest = s; });
  return { skills: skills, weakest: weakest };
}

// Both routes' verdicts held to the same bounds: marks 0..max, bands 1..4, the subject's own skills in order.
function coachClamp(subj, verdict, max) {
  var v = verdict && typeof verdict === "object" ? verdict : {};
  var m = Number(v.marks);
  if (!isFinite(m)) throw new Error("The marking came back without a mark. Try again.");
  var keys = ((COACH[subj] || {}).skills || []).map(function (s) { return s[0]; });
  var given = Array.isArray(v.skills) ? v.skills : [];
  var skills = [];
  keys.forEach(function (k) {
    var s = given.filter(function (x) { return x && x.key === k; })[0];
    if (!s) return;
    var b = Math.round(Number(s.band));
    skills.push({ key: k, band: isFinite(b) ? Math.min(4, Math.max(1, b)) : 1, did_well: String(s.did_well || ""), next_step: String(s.next_step || "") });
  });
  var imp = v.improved && typeof v.improved === "object" ? v.improved : null;
  return {
    level: String(v.level || ""), marks: Math.min(Math.max(0, Math.round(m)), Number(max) || 0), summary: String(v.summary || ""),
    skills: skills, next_level: String(v.next_level || ""), note: v.note ? String(v.note) : "",
    improved: imp && (imp.original || imp.rewrite) ? { original: String(imp.original || ""), rewrite: String(imp.rewrite || ""), why: String(imp.why || "") } : null,
  };
}

// Sentences end at ".", "!" or "?" followed by white space and a capital or an opening quote.
function coachSentences(text) {
  return String(text || "").trim().split(/(?<=[.!?])\s+(?=[A-Z"'“‘])/).map(function (s) { return s.trim(); }).filter(Boolean);
}

function coachWords(text) {
  var t = String(text || "").trim();
  return t ? t.split(/\s+/).length : 0;
}

function coachParas(text) {
  return String(text || "").split(/\n\s*\n/).filter(function (p) { return p.trim(); }).length;
}

// The pace for seconds written against the exam time: {f, cls, word, left}.
function coachPace(secs, max) {
  var total = coachMinutes(max) * 60;
  var f = total > 0 ? secs / total : 1;
  var word = f >= 1 ? "Over time" : f >= 0.9 ? "Time to conclude" : f >= 0.7 ? "Start concluding soon" : "Plenty of time";
  var over = secs - total;
  var left = over >= 0 ? Math.ceil(over / 60) + " min over" : Math.ceil(-over / 60) + " min left";
  return { f: f, cls: f >= 0.9 ? "bad" : f >= 0.7 ? "warn" : "", word: word, left: left };
}

function coachSecs(c) {
  return Math.max(0, Math.round((Date.now() - c.started) / 1000));
}

function coachMSS(secs) {
  var s = Math.max(0, Math.round(secs));
  return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}

function coachDay(d) {
  var date = typeof localDate === "function" ? localDate(d) : new Date(d);
  return date && !isNaN(date) ? date.getDate() + " " + ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][date.getMonth()] : String(d || "");
}

function coachBar(avg) {
  return html`<span class="cobands" aria-hidden="true">${[1, 2, 3, 4].map(function (i) {
    return html`<i class="${avg !== null && avg >= i - 0.25 ? "on" : ""}"></i>`;
  })}</span>`;
}

function coachLatest(subj) {
  var list = coachEssays(subj).slice(-3).reverse();
  return list.map(function (e) { return e.level + " · " + e.marks + "/" + e.max + " (" + coachDay(e.d) + ")"; }).join(" · ");
}

// The subject page's card (nothing for subjects the coach does not cover).
function coachCard(subj) {
  var conf = COACH[subj];
  var S = (typeof SUBJECTS !== "undefined" && SUBJECTS[subj]) || null;
  if (!conf || !S) return "";
  var draft = ((state.coachDraft || {})[subj]) || null;
  var first = !coachEssays(subj).length;
  var prof = coachProfile(subj);
  var latest = coachLatest(subj);
  return html`<div class="card cocard"><h3>${lic("test")} Essay coach</h3><button type="button" class="btn small${first && !draft ? " primary" : ""}" data-coach-open="${subj}">${draft ? "Carry on your draft" : "Write an answer"}</button>
<p class="muted small">Write a long answer in full and it is levelled against the exam board's own assessment objectives for ${S.full || S.name}: the mark, a band for each skill, what would lift it a level, and your weakest paragraph rewritten the way a top answer would.</p>
<ul class="coskills">${prof.skills.filter(function (s) { return s.avg !== null; }).map(function (s) {
    var weak = prof.weakest && prof.weakest.key === s.key;
    return html`<li class="${weak ? "weak" : ""}"><b>${s.key}</b> ${s.name} <span class="muted small num">${s.avg.toFixed(1)} of 4 · ${plural(s.n, "essay")}</span>${coachBar(s.avg)}${weak ? html`<p class="small">Holding you back. ${s.next}</p>` : ""}</li>`;
  })}</ul>${latest ? html`<p class="muted small">Latest: ${latest}</p>` : ""}</div>`;
}

function bindCoachCard(root) {
  if (!root || root.getAttribute("data-coach-bound") === "1") return;
  root.setAttribute("data-coach-bound", "1");
  root.addEventListener("click", function (event) {
    var b = event.target.closest && event.target.closest("[data-coach-open]");
    if (!b || !root.contains(b)) return;
    event.preventDefault();
    openCoach(b.getAttribute("data-coach-open"));
  });
}

function coachStopClock() {
  if (COACH_CLOCK !== null) clearInterval(COACH_CLOCK);
  COACH_CLOCK = null;
}

function openCoach(subj) {
  if (!COACH[subj]) return;
  callIf("stopNarration");
  callIf("stopTestTimer");
  coachStopClock();
  var draft = ((state.coachDraft || {})[subj]) || null;
  coach = { subj: subj, phase: "pick", bank: null, own: { q: "", max: "" }, q: null, text: "", started: 0, err: "", prev: null, result: null, saved: true };
  if (draft && draft.q) {
    Object.assign(coach, { phase: "write", q: draft.q, text: String(draft.text || ""), started: Date.now() - (Number(draft.secs) || 0) * 1000 });
  }
  if (typeof lesson !== "undefined") lesson = null;
  if (typeof paper !== "undefined") paper = null;
  if (typeof fixit !== "undefined") fixit = null;
  if (typeof qb !== "undefined") qb = null;
  if (typeof curSubj !== "undefined") curSubj = subj;
  if (coach.phase === "pick") coachGather(coach);
  showView("subjects");
  if (typeof window !== "undefined" && window.scrollTo) window.scrollTo(0, 0);
}

function coachLive(c) {
  return coach === c && (typeof view === "undefined" || view === "subjects");
}

function coachRedraw() {
  if (typeof view !== "undefined" && view !== "subjects") return;
  var el = document.getElementById("view-subjects");
  if (el && coach) renderCoach(el);
}

// The long questions: each lesson topic's test pool, then each mock paper's question blocks.
async function coachGather(c) {
  var conf = COACH[c.subj];
  var S = SUBJECTS[c.subj];
  var bank = [];
  var topics = (S && S.topics || []).filter(function (t) { return t.lesson; });
  for (var i = 0; i < topics.length; i++) {
    var t = topics[i];
    var text = LESSON_CACHE[t.id];
    if (typeof text !== "string") {
      try {
        text = LESSON_CACHE[t.id] = await invoke("get_lesson", { topicId: t.id });
      } catch (e) {
        continue;
      }
    }
    poolQuestions(text).forEach(function (q, k) {
      if (q.max >= conf.min) bank.push({ src: "t|" + t.id + "|" + k, label: t[0] + " " + t[1] + " · topic test", q: q.q, a: q.a, max: q.max });
    });
  }
  var papers = hostFn("papersOf") ? papersOf(c.subj) : [];
  for (var j = 0; j < papers.length; j++) {
    var info = papers[j];
    var ptext = typeof PAPER_CACHE !== "undefined" ? PAPER_CACHE[info.id] : undefined;
    if (typeof ptext !== "string") {
      try {
        ptext = await invoke("get_paper", { id: info.id });
        if (typeof PAPER_CACHE !== "undefined") PAPER_CACHE[info.id] = ptext;
      } catch (e) {
        continue;
      }
    }
    buildPaper(info, ptext).qs.forEach(function (q, k) {
      if (q.max >= conf.min) bank.push({ src: "p|" + info.id + "|" + k, label: info.title + " · Q" + (k + 1), q: q.q, a: q.a, max: q.max });
    });
  }
  c.bank = bank;
  if (coachLive(c) && c.phase === "pick") coachRedraw();
  return bank;
}

function coachPlain(lines) {
  var text = typeof plainText === "function" ? plainText(lines || []) : (lines || []).join(" ");
  text = String(text).replace(/\s*\(\d{1,2}\)\s*$/, "").trim();
  return Array.from(text).length > 220 ? Array.from(text).slice(0, 219).join("") + "…" : text;
}

function coachWritten(subj, src) {
  return coachEssays(subj).some(function (e) { return e.src === src; });
}

// A random bank question not written before, else any.
function coachPick(c, rnd) {
  var bank = c.bank || [];
  var fresh = bank.filter(function (q) { return !coachWritten(c.subj, q.src); });
  var pool = fresh.length ? fresh : bank;
  return pool.length ? pool[Math.floor((rnd === undefined ? Math.random() : rnd) * pool.length) % pool.length] : null;
}

function coachStart(c, q) {
  coachStopClock();
  Object.assign(c, { phase: "write", q: q, text: "", started: Date.now(), err: "", prev: null, result: null });
  coachSaveDraft(c);
}

function coachSaveDraft(c) {
  clearTimeout(COACH_DRAFT_TIMER);
  COACH_DRAFT_TIMER = null;
  if (!c || !c.q) return;
  if (!state.coachDraft || typeof state.coachDraft !== "object") state.coachDraft = {};
  state.coachDraft[c.subj] = { q: c.q, text: c.text, secs: coachSecs(c) };
  c.saved = true;
  persist();
}

function coachDropDraft(subj) {
  if (state.coachDraft && state.coachDraft[subj]) {
    delete state.coachDraft[subj];
    persist();
  }
}

// An essay's own words stay on this device, beside the profile, out of the synced progress: eighty
// long essays would crowd the rest of it past what the sync uploads.
function coachTextsKey() {
  return "qv.essaytexts." + (typeof PROFILE !== "undefined" && PROFILE && PROFILE.id ? PROFILE.id : "me");
}

function coachTexts() {
  try {
    var list = JSON.parse(storageGet("local", coachTextsKey()) || "[]");
    return Array.isArray(list) ? list : [];
  } catch (e) {
    return [];
  }
}

// Moves the text of every essay record (a new one, or one stored or synced before the texts moved) to
// this device's essay texts, the newest COACH_ESSAYS_MAX kept; a record whose text cannot be stored
// keeps it. A record left the same as another by the move is one essay and stays once.
function coachKeepTexts() {
  var list = Array.isArray(state.essays) ? state.essays : null;
  if (!list || !list.some(function (e) { return e && typeof e === "object" && "text" in e; })) return;
  var kept = coachTexts();
  var have = new Set(kept.map(function (k) { return JSON.stringify([k && k.d, k && k.src, k && k.text]); }));
  list.forEach(function (e) {
    if (!e || typeof e !== "object" || typeof e.text !== "string") return;
    var sig = JSON.stringify([e.d, e.src, e.text]);
    if (have.has(sig)) return;
    have.add(sig);
    kept.push({ d: e.d, subj: e.subj, src: e.src, title: e.title, text: e.text });
  });
  if (kept.length > COACH_ESSAYS_MAX) kept.splice(0, kept.length - COACH_ESSAYS_MAX);
  var json = JSON.stringify(kept);
  storageSet("local", coachTextsKey(), json);
  if (storageGet("local", coachTextsKey()) !== json) return;
  var seen = new Set();
  var out = [];
  list.forEach(function (e) {
    var rec = e;
    if (e && typeof e === "object" && "text" in e) {
      rec = {};
      Object.keys(e).forEach(function (k) { if (k !== "text") rec[k] = e[k]; });
    }
    var sig = JSON.stringify(rec);
    if (seen.has(sig)) return;
    seen.add(sig);
    out.push(rec);
  });
  state.essays = out;
}

function coachRecord(c, q, text, secs, v) {
  var skills = {};
  v.skills.forEach(function (s) { skills[s.key] = { band: s.band, next_step: s.next_step }; });
  if (!Array.isArray(state.essays)) state.essays = [];
  state.essays.push({
    d: todayISO(), subj: c.subj, src: q.src, title: q.label, marks: v.marks, max: q.max, level: v.level, skills: skills,
    words: coachWords(text), secs: secs, text: cutText(text, COACH_TEXT_MAX),
  });
  if (state.essays.length > COACH_ESSAYS_MAX) state.essays.splice(0, state.essays.length - COACH_ESSAYS_MAX);
  markDay();
  persist();
}

// Marks the answer. A result that comes back after the student left still records the essay, but deletes the
// draft only while it still holds exactly what was sent, so later writing is never lost.
async function coachMark(c) {
  if (c.phase !== "write") return;
  var q = c.q;
  var text = c.text;
  var secs = coachSecs(c);
  coachSaveDraft(c);
  coachStopClock();
  c.phase = "marking";
  c.err = "";
  coachRedraw();
  var req = { subjectId: c.subj, question: (q.q || []).join("\n"), scheme: (q.a || []).join("\n"), max: q.max, essay: text };
  var v;
  try {
    v = coachClamp(c.subj, await aiAsk("coach", { req: req }), q.max);
  } catch (e) {
    c.phase = "write";
    c.err = errText(e) || "The coaching failed. Try again.";
    c.started = Date.now() - secs * 1000;
    if (coachLive(c)) coachRedraw();
    return;
  }
  var prevSame = coachEssays(c.subj).filter(function (e) { return e.src === q.src; }).slice(-1)[0] || null;
  var draft = (state.coachDraft || {})[c.subj];
  if (draft && draft.text === text && draft.q && draft.q.src === q.src) delete state.coachDraft[c.subj];
  coachRecord(c, q, text, secs, v);
  c.phase = "result";
  c.result = Object.assign({ max: q.max, before: prevSame }, v);
  if (coachLive(c)) coachRedraw();
}

function leaveCoach() {
  var c = coach;
  coachStopClock();
  if (c && c.phase === "write") coachSaveDraft(c);
  coach = null;
  render();
}

function coachStepsHtml(phase) {
  var k = phase === "pick" ? 0 : phase === "result" ? 2 : 1;
  var words = [["Pick a question", "Pick"], ["Write it in full", "Write"], ["How it was marked", "Marked"]];
  return html`<ol class="ttsteps costeps">${words.map(function (w, i) {
    return html`<li class="${i === k ? "on" : i < k ? "past" : ""}"${i === k ? raw(' aria-current="step"') : ""}><span class="long">${w[0]}</span><span class="short">${w[1]}</span></li>`;
  })}</ol>`;
}

function coachWord(avg) {
  return avg === null ? "Not marked yet" : avg < 2.5 ? "Shaky" : avg < 3.2 ? "Okay" : "Solid";
}

function coachPickHtml(c) {
  var conf = COACH[c.subj];
  var prof = coachProfile(c.subj);
  var essays = coachEssays(c.subj);
  var latest = coachLatest(c.subj);
  var bars = essays.slice(-6).map(function (e) {
    var lv = /\d+/.exec(String(e.level || ""));
    return html`<span class="cobar"><i style="height:${Math.max(6, Math.round((140 * e.marks) / (e.max || 1)))}px"></i><small>L${lv ? lv[0] : "?"}</small></span>`;
  });
  var bank = c.bank;
  var rows = bank === null ? html`<p class="muted">Gathering the long questions…</p>`
    : !bank.length ? html`<p class="muted">No long questions in the bank for this subject yet — use your own.</p>`
      : html`<ul class="cobank">${bank.map(function (q, i) {
        return html`<li><b>${q.label}</b><p>${coachPlain(q.q)}</p><span class="muted small">${q.max} marks${coachWritten(c.subj, q.src) ? " · written before" : ""}</span><button type="button" class="btn small" data-co="take" data-i="${i}">Write this</button></li>`;
      })}</ul>`;
  return html`<section class="card copick"><p>Pick a long question and write the answer in full, against the exam's clock. It is levelled against the board's assessment objectives, skill by skill.</p>
${latest ? html`<p class="muted small">Latest: ${latest}</p>` : ""}
<h3>Assessment objectives <span class="muted small">${essays.length ? "average band · last five essays" : "no essays marked yet"}</span></h3>
<ul class="coskills">${prof.skills.map(function (s) {
    return html`<li><b>${s.key}</b> ${s.name} <span class="num">${s.avg === null ? "—" : s.avg.toFixed(1)}</span>${coachBar(s.avg)}<span class="muted small">${coachWord(s.avg)}</span></li>`;
  })}</ul>${prof.weakest ? html`<p class="coweak"><b>Holding you back</b> ${prof.weakest.key} ${prof.weakest.name}. ${prof.weakest.next}</p>` : ""}
${bars.length ? html`<h3>Your last ${bars.length} essays</h3><div class="cobars">${bars}</div>` : ""}</section>
<section class="card"><h3>From the question bank${bank && bank.length ? " · " + bank.length : ""}</h3>${bank && bank.length ? html`<button type="button" class="btn small" data-co="random">Pick one for me</button>` : ""}${rows}</section>
<section class="card coown"><h3>Your own question</h3><textarea data-co-own rows="3" placeholder="Paste or type the question">${c.own.q}</textarea>
<label>Marks <input type="number" min="4" max="60" step="1" data-co-max value="${c.own.max}"></label><button type="button" class="btn" data-co="own">Write it</button>${c.err ? html`<p class="err" role="alert">${c.err}</p>` : ""}</section>`;
}

function coachPaceHtml(c) {
  var secs = coachSecs(c);
  var p = coachPace(secs, c.q.max);
  return html`<span class="num" data-co-clock>${coachMSS(secs)}</span> · <span data-co-wc>${plural(coachWords(c.text), "word")}</span> · <span data-co-saved>${c.saved ? "Saved" : "Saving…"}</span> · <span class="copace ${p.cls}" data-co-pace>${p.word} · ${p.left}</span><span class="bar copbar ${p.cls}"><i data-co-pbar style="--f:${Math.min(1, p.f).toFixed(3)}"></i></span>`;
}

function coachWordsHtml(c) {
  var target = coachTarget(c.q.max);
  var words = coachWords(c.text);
  var f = coachPace(coachSecs(c), c.q.max).f;
  var ratio = target ? words / target : 0;
  var paras = coachParas(c.text);
  return html`<p class="muted small">about ${target} in the time</p><b class="num">${words}</b><span class="bar"><i style="--f:${Math.min(1, ratio).toFixed(3)}"></i></span><p class="small">${plural(paras, "paragraph")} · ${ratio >= f - 0.05 ? "keeping pace with the clock" : "a little behind the clock"}</p>`;
}

function coachWriteHtml(c) {
  var q = c.q;
  var marking = c.phase === "marking";
  var route = hostFn("aiRoute") ? aiRoute() : "none";
  var out = hostFn("aiOut") && aiOut("coach");
  var prof = coachProfile(c.subj);
  var prev = c.prev;
  var canMark = !marking && route !== "none" && !out;
  return html`<div class="cowrite"><section class="card"><p class="eyebrow">${q.label} · ${q.max} marks</p><div class="coq">${typeof paragraphs === "function" ? raw(String(paragraphs(q.q))) : q.q.join("\n")}</div><p class="muted small">[${q.max} marks] · About ${coachMinutes(q.max)} minutes in the exam</p>
<p class="costrip" data-co-strip>${coachPaceHtml(c)}</p>
<textarea class="coessay" data-co-text rows="18" placeholder="Write your full answer here. It saves as you type."${marking ? " readonly" : ""}>${c.text}</textarea>
${marking ? html`<p class="muted" role="status">Marking…</p>` : ""}${c.err ? html`<p class="err" role="alert">${c.err}</p>` : ""}
<div class="btnrow"><button type="button" class="btn primary" data-co="mark"${canMark ? "" : " disabled"}>${marking ? "Marking against the objectives… (up to a minute)" : "Mark and coach it"}</button><button type="button" class="btn" data-co="leave">Save and leave</button><button type="button" class="btn" data-co="change"${marking ? " disabled" : ""}>Change question</button></div>
${route === "none" ? (hostFn("aiNoKey") ? aiNoKey("To have Claude mark and coach it,", " Your answer saves as you type.") : "") : hosted("aiLeftTag", "coach")}</section>
<aside class="coside"><div class="card" data-co-ring>${coachRingHtml(c)}</div><div class="card cowords" data-co-words>${coachWordsHtml(c)}</div>
${prof.weakest ? html`<div class="card"><p class="small"><b>${prof.weakest.key} ${prof.weakest.name}</b> ${prof.weakest.next}</p></div>` : ""}
${prev ? html`<details class="card"><summary>Last attempt: ${prev.level} · ${prev.marks}/${prev.max} — what to fix</summary><p>${prev.next_level}</p></details>` : ""}</aside></div>`;
}

// The time so far as a ring that fills towards the exam's minutes.
function coachRingHtml(c) {
  var secs = coachSecs(c);
  var p = coachPace(secs, c.q.max);
  return html`<div class="coring ${p.cls}"><svg viewBox="0 0 40 40" aria-hidden="true"><circle class="tttrack" cx="20" cy="20" r="16"/><circle class="ttarc" cx="20" cy="20" r="16" style="stroke-dashoffset:${(100.53 * (1 - Math.min(1, p.f))).toFixed(2)}"/></svg><span><b class="num">${coachMSS(secs)}</b><small>of ${coachMinutes(c.q.max)} min</small></span></div>`;
}

function coachResultHtml(c) {
  var r = c.result;
  var pct = r.max ? Math.round((100 * r.marks) / r.max) : 0;
  var cmp = "";
  if (r.before) {
    var d = r.marks - r.before.marks;
    cmp = (d > 0 ? "+" + d + " since your last attempt" : d < 0 ? d + " since your last attempt" : "Same as your last attempt") + " (" + r.before.marks + "/" + r.before.max + ")";
  }
  var sents = coachSentences(r.next_level);
  var advice = sents.length >= 2 && sents.length <= 5 ? html`<ol>${sents.map(function (s) { return html`<li>${s}</li>`; })}</ol>` : html`<p>${r.next_level}</p>`;
  var names = {};
  COACH[c.subj].skills.forEach(function (s) { names[s[0]] = s[1]; });
  return html`<section class="card coresult"><div><h2 class="colevel">${r.level}</h2><p class="num">${r.marks} / ${r.max} · ${pct}%</p>${cmp ? html`<p class="muted">${cmp}</p>` : ""}<p>${r.summary}</p>${r.note ? html`<p class="muted small">${r.note}</p>` : ""}</div>${hosted("ttRing", pct, "")}</section>
<section class="card"><h3>To reach the next level</h3>${advice}</section>
<section class="card"><h3>Skill by skill</h3><ul class="coskills">${r.skills.map(function (s) {
    return html`<li><span class="chip num">band ${s.band} of 4</span> <b>${s.key}</b> ${names[s.key] || ""}${coachBar(s.band)}<p class="small"><b>Did well.</b> ${s.did_well}</p><p class="small"><b>Next time.</b> ${s.next_step}</p></li>`;
  })}</ul></section>
${r.improved ? html`<section class="card"><h3>Your weakest paragraph, rewritten</h3><div class="corewrite"><div><p class="eyebrow">Yours</p><p>${r.improved.original}</p></div><div><p class="eyebrow">At the top level</p><p>${r.improved.rewrite}</p></div></div><p class="muted">${r.improved.why}</p></section>` : ""}
<div class="btnrow"><button type="button" class="btn primary" data-co="rewrite">Rewrite it</button><button type="button" class="btn" data-co="another">Another question</button><button type="button" class="btn" data-co="done">Done</button></div>`;
}

function renderCoach(el) {
  var c = coach;
  if (!c || !el) return;
  var S = SUBJECTS[c.subj] || { name: c.subj };
  var body = c.phase === "pick" ? coachPickHtml(c) : c.phase === "result" ? coachResultHtml(c) : coachWriteHtml(c);
  el.innerHTML = String(html`<div class="ttpage copage" style="--c:${safeColor(S.color) || "var(--acc)"}"><header class="tthead"><button type="button" class="btn small" data-co="back">${lic("back")}${S.name || "Back"}</button>
<div class="tttitles"><p class="eyebrow">Essay coach · ${S.name}</p><h1 class="ltitle">${c.phase === "pick" ? "Pick a long question" : c.q ? c.q.label : ""}</h1></div></header>${coachStepsHtml(c.phase)}${body}</div>`);
  coachBind(el);
  coachStopClock();
  if (c.phase === "write" && typeof setInterval === "function") COACH_CLOCK = setInterval(coachTick, 1000);
}

// The clock, ring and pace each second, patched in place.
function coachTick() {
  var c = coach;
  var el = typeof document !== "undefined" && document.getElementById("view-subjects");
  if (!c || c.phase !== "write" || !el || !el.querySelector) return coachStopClock();
  var strip = el.querySelector("[data-co-strip]");
  if (strip) strip.innerHTML = String(coachPaceHtml(c));
  var ring = el.querySelector("[data-co-ring]");
  if (ring) ring.innerHTML = String(coachRingHtml(c));
  var words = el.querySelector("[data-co-words]");
  if (words) words.innerHTML = String(coachWordsHtml(c));
}

// Typing patches the counts and saves the draft 800 ms after the last key.
function coachTyped(c, text) {
  c.text = text;
  c.saved = false;
  coachTick();
  clearTimeout(COACH_DRAFT_TIMER);
  COACH_DRAFT_TIMER = setTimeout(function () {
    if (coach === c && c.phase === "write") {
      coachSaveDraft(c);
      coachTick();
    }
  }, 800);
}

function coachAct(act, el) {
  var c = coach;
  if (!c) return;
  var root = el && el.closest ? el.closest("#view-subjects") : null;
  if (act === "back" || act === "leave" || act === "done") return leaveCoach();
  if (act === "take" || act === "random") {
    var q = act === "random" ? coachPick(c) : (c.bank || [])[Number(el.getAttribute("data-i"))];
    if (!q) return;
    coachStart(c, q);
    return coachRedraw();
  }
  if (act === "own") {
    var box = root && root.querySelector("[data-co-own]");
    var maxBox = root && root.querySelector("[data-co-max]");
    c.own = { q: box ? box.value : c.own.q, max: maxBox ? maxBox.value : c.own.max };
    var qt = String(c.own.q || "").trim();
    var max = Number(String(c.own.max).trim());
    if (!qt) c.err = "Type the question first.";
    else if (!/^\d+$/.test(String(c.own.max).trim()) || max < 4 || max > 60) c.err = "How many marks is it worth?";
    else {
      coachStart(c, { src: "own|" + hashStr(qt), label: "Your question", q: qt.split("\n"), a: [], max: max });
    }
    return coachRedraw();
  }
  if (act === "mark") return coachMark(c);
  if (act === "change") {
    if (String(c.text).trim() && typeof confirm === "function" && !confirm("Drop this answer and pick another question?")) return;
    coachStopClock();
    coachDropDraft(c.subj);
    Object.assign(c, { phase: "pick", q: null, text: "", err: "", prev: null, result: null });
    if (c.bank === null) coachGather(c);
    return coachRedraw();
  }
  if (act === "rewrite") {
    var last = c.result;
    Object.assign(c, { phase: "write", started: Date.now(), err: "", prev: last, result: null });
    coachSaveDraft(c);
    return coachRedraw();
  }
  if (act === "another") {
    Object.assign(c, { phase: "pick", bank: null, q: null, text: "", err: "", prev: null, result: null });
    coachGather(c);
    return coachRedraw();
  }
}

function coachBind(el) {
  if (el.getAttribute("data-co-bound") === "1") return;
  el.setAttribute("data-co-bound", "1");
  el.addEventListener("click", function (event) {
    var b = event.target.closest && event.target.closest("[data-co]");
    if (!b || !el.contains(b) || b.disabled || !coach) return;
    event.preventDefault();
    coachAct(b.getAttribute("data-co"), b);
  });
  el.addEventListener("input", function (event) {
    var t = event.target;
    if (!coach || !t || !t.hasAttribute) return;
    if (t.hasAttribute("data-co-text") && coach.phase === "write") coachTyped(coach, t.value);
    else if (t.hasAttribute("data-co-own")) coach.own.q = t.value;
    else if (t.hasAttribute("data-co-max")) coach.own.max = t.value;
  });
}

SITTING_CHECKS.push(function () {
  return !!coach && (coach.phase === "write" || coach.phase === "marking");
});
