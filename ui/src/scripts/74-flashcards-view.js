// The Cards view: the library of decks with its rail, a deck page (a subject
// or one topic) with editing and sharing, the card search, the add form, key
// terms made into a deck, the import screen for a shared deck, and the
// Flashcards tab of the Progress view. fcBind wires every control once.
// Globals: PROG_TAB, PROG_TAB_WAS, PROG_TABS_BOUND, FC_UNDO_MS, fcDeckIds, fcSubdecks, fcRange, fcTopicName, fcDeckLabel, renderCards,
//   fcRenderDecks, fcRail, fcStack, fcNoDeckText, fcFilterDecks, fcAddForm, fcRenderDeck, fcItem, fcRenderSearch, fcRenderImport, fcImportState,
//   fcImportRead,
//   fcImportTerms, fcRenderProgress, progTabs, fcShareDeck, shareText, fcUndoToast, fcUndo, fcBind, fcAct, FC_ACTS,
//   fcKeepFocus, fcAddCard, fcExamLine, fcHeat, fcTint, fcDeckCards, fcDelete, fcImportGo, fcBackTo, fcOpenLibrary, qvReceiveText.
// Progress keys written: cards, examDates, days, fcSessions (through the session), fcStats.

var PROG_TAB = "plan";
var PROG_TAB_WAS = "plan";
var FC_UNDO_MS = 6000;

// Deck order: the plan's subjects, then any other subject that owns cards.
function fcDeckIds(tally) {
  var t = tally || fcTally();
  var ids = SUBJ_IDS.filter(function (s) { return t.subj[s]; });
  t.subjOrder.forEach(function (s) {
    if (ids.indexOf(s) < 0) ids.push(s);
  });
  return ids;
}

// The style that gives an element its subject's colour, as --c (the accent when the subject has none).
function fcTint(subj) {
  var base = SUBJECTS[subj] ? safeColor(SUBJECTS[subj].color) : "";
  if (!base && hostFn("qvBase") && qvBase(subj)) base = "var(--" + qvBase(subj) + ")";
  return html` style="--c:${base || "var(--acc)"}"`;
}

// A subject's topics that hold cards: in the subject's order, topics not in the plan last.
function fcSubdecks(subj) {
  var ids = Object.keys(state.cards || {}).filter(function (id) { return fcSubjOf(id) === subj && cardsOf(id).length; });
  var place = function (id) {
    var t = findTopic(id);
    return t && typeof t.idx === "number" ? t.idx : Infinity;
  };
  return ids.map(function (id, k) { return { id: id, p: place(id), k: k }; })
    .sort(function (a, b) { return a.p - b.p || a.k - b.k; })
    .map(function (x) { return x.id; });
}

function fcTopicCode(id) {
  var t = findTopic(id);
  return t ? String(t[0]) : String(id).slice(String(id).indexOf(":") + 1);
}

function fcRange(subs) {
  if (!subs.length) return "";
  var a = fcTopicCode(subs[0]);
  var b = fcTopicCode(subs[subs.length - 1]);
  return a === b ? a : a + "–" + b;
}

function fcTopicName(id) {
  var t = findTopic(id);
  return t ? t[0] + " " + t[1] : String(id).slice(String(id).indexOf(":") + 1);
}

// The label a deck is shared under.
function fcDeckLabel(deck) {
  if (deck.kind === "topic") return subjectName(fcSubjOf(deck.arg)) + " · " + fcTopicName(deck.arg);
  return subjectName(deck.arg);
}

function fcDeckCards(deck) {
  if (deck.kind === "topic") return fcAll(function (id) { return id === deck.arg; });
  var out = [];
  fcSubdecks(deck.arg).forEach(function (id) {
    out = out.concat(fcAll(function (x) { return x === id; }));
  });
  return out;
}

// Keeps the focused field and its caret across a redraw of the view.
function fcKeepFocus(root, draw) {
  var el = document.activeElement;
  var keep = el && root.contains(el) && el.id ? { id: el.id, a: el.selectionStart, b: el.selectionEnd } : null;
  draw();
  if (!keep) return;
  var again = document.getElementById(keep.id);
  if (!again) return;
  again.focus();
  try {
    if (keep.a !== null && keep.a !== undefined) again.setSelectionRange(keep.a, keep.b);
  } catch (e) {
    // Not every field has a caret.
  }
}

function renderCards() {
  var root = document.getElementById("view-cards");
  if (!root) return;
  fcBadge();
  fcBind(root);
  var onScreen = FC.study && (FC.mode === "study" || FC.mode === "done" || FC.mode === "mockres");
  if (!onScreen || FC.study.kind !== "all") FC.tint = null;
  fcKeepFocus(root, function () {
    var out;
    if (FC.importing) out = fcRenderImport(root);
    else if (FC.mode === "study" && FC.study) out = fcRenderStudy();
    else if (FC.mode === "done" && FC.study) out = fcRenderDone();
    else if (FC.mode === "mockres" && FC.study) out = fcRenderMockRes();
    else if (FC.mode === "setup" && FC.setup) out = fcRenderSetup();
    else if (FC.mode === "deck" && FC.deck) out = fcRenderDeck();
    else if (FC.mode === "search") out = fcRenderSearch();
    else out = fcRenderDecks();
    root.innerHTML = String(out) + String(fcToastHtml());
  });
  // A toast put up on another view gives way to the one drawn here.
  document.querySelectorAll("body > .fctoast").forEach(function (t) { t.remove(); });
  if (FC.mode === "study" && FC.study && !FC.importing) fcClockStart();
}

function fcToastHtml() {
  return FC.undo ? html`<div class="fctoast" role="status">Card deleted. <button type="button" class="lnk" data-fc="undo">Undo</button></div>` : "";
}

// Offers to bring back a deleted card, with its history, for a few seconds.
function fcUndoToast(topicId, index, card) {
  if (FC.undo) clearTimeout(FC.undo.timer);
  var undo = { id: topicId, i: index, c: card, timer: null };
  undo.timer = setTimeout(function () {
    if (FC.undo !== undo) return;
    FC.undo = null;
    if (view === "cards") render();
    else document.querySelectorAll(".fctoast").forEach(function (t) { t.remove(); });
  }, FC_UNDO_MS);
  FC.undo = undo;
  if (view !== "cards" && typeof document !== "undefined" && document.body) {
    var box = document.createElement("div");
    box.innerHTML = String(fcToastHtml());
    var toast = box.firstChild;
    toast.addEventListener("click", function (event) {
      if (event.target.closest("[data-fc=undo]")) {
        fcUndo();
        toast.remove();
      }
    });
    document.querySelectorAll(".fctoast").forEach(function (t) { t.remove(); });
    document.body.appendChild(toast);
  }
}

function fcUndo() {
  var u = FC.undo;
  if (!u) return;
  clearTimeout(u.timer);
  FC.undo = null;
  if (!Array.isArray(state.cards[u.id])) state.cards[u.id] = [];
  var list = state.cards[u.id];
  list.splice(Math.min(u.i, list.length), 0, u.c);
  persist();
  render();
}

function fcDelete(topicId, index) {
  var list = cardsOf(topicId);
  if (index < 0 || index >= list.length) return;
  var card = list.splice(index, 1)[0];
  fcDropEmpty(topicId);
  FC.edit = null;
  persist();
  fcUndoToast(topicId, index, card);
  render();
}

function fcBar(n) {
  var t = Math.max(1, n.total);
  return html`<div class="fcsbar" aria-hidden="true"><i class="s" style="width:${((100 * n.strong) / t).toFixed(1)}%"></i><i class="l" style="width:${((100 * n.learning) / t).toFixed(1)}%"></i><i class="w" style="width:${((100 * n.weak) / t).toFixed(1)}%"></i></div>`;
}

function fcNoDeckText() {
  return "No deck matches “" + FC.q + "”. Press Enter to search the cards themselves.";
}

// Shows the decks that match the search and hides the rest, in the library as drawn;
// false when the library on screen is not one this can filter (then it needs drawing).
function fcFilterDecks(root) {
  var box = root.querySelector(".fclib .fcdecks");
  var none = root.querySelector(".fclib .fcnone");
  if (!box || !none) return false;
  var q = String(FC.q || "").trim().toLowerCase();
  var shown = 0;
  box.querySelectorAll(".fcstack[data-v]").forEach(function (el) {
    var on = fcMatchDeck(el.getAttribute("data-v"), q);
    if (on) shown++;
    if (el.hidden === on) el.hidden = !on;
  });
  box.hidden = !shown;
  none.hidden = shown > 0;
  if (!shown) none.textContent = fcNoDeckText();
  return true;
}

function fcStack(subj, tally, hide) {
  var n = tally.subj[subj];
  var subs = fcSubdecks(subj);
  var S = SUBJECTS[subj];
  var tag = n.weak ? html`<span class="tag bad">${n.weak} weak</span>` : n.nw === n.total ? html`<span class="tag">New</span>` : html`<span class="tag good">On track</span>`;
  return html`<button type="button" class="fcstack qv-lift" data-fc="deck" data-kind="subj" data-v="${subj}"${fcTint(subj)}${hide ? raw(" hidden") : ""}>
<span class="fcstack-top"><span class="fcstack-name"><small>${S ? S.full || S.name : subj}</small><b>${subjectName(subj)}</b></span>${fcRing(n.mastered, n.mastered + "% mastered", 0.4 + (0.6 * n.mastered) / 100)}</span>
<span class="muted">${plural(n.total, "card")} · ${plural(subs.length, "subdeck")}${subs.length ? " · topics " + fcRange(subs) : ""}</span>
${fcBar(n)}
<span class="fcstack-foot"><span>${n.due} due${n.nw ? " · " + n.nw + " new" : ""}${n.weak ? " · " + n.weak + " weak" : ""}</span>${tag}</span>
</button>`;
}

function fcMatchDeck(subj, q) {
  if (!q) return true;
  if (subjectName(subj).toLowerCase().indexOf(q) >= 0) return true;
  return fcSubdecks(subj).some(function (id) { return fcTopicName(id).toLowerCase().indexOf(q) >= 0; });
}

function fcRail(tally) {
  var t = tally || fcTally();
  var due = t.all.due + Math.min(t.all.nw, fcNewLeft());
  var by = t.share;
  var subs = Object.keys(by).sort(function (a, b) { return by[b] - by[a]; });
  var top = subs.slice(0, 6);
  var most = top.length ? by[top[0]] : 1;
  var weak = t.all.weak;
  var tag = due >= 30 ? "Piling up" : due >= 10 ? "Building up" : due > 0 ? "Calm" : "All clear";
  var lv = fcLevel();
  var streak = fcStreaks().current;
  var week = fcWeekTopics();
  var weekIds = Object.keys(week);
  var today = fcToday();
  var best = null;
  weekIds.forEach(function (id) {
    var d = t.topic[id] ? t.topic[id].due : 0;
    if (d && (!best || d > best.n)) best = { id: id, n: d };
  });
  var nudge;
  var headCode = "";
  if (best) {
    var bt = findTopic(best.id);
    headCode = fcCode(fcSubjOf(best.id)) + " · " + fcTopicCode(best.id);
    nudge = html`<p>This week you're on ${subjectName(fcSubjOf(best.id))} · ${bt ? bt[1] : best.id}. That subdeck has ${best.n} cards due; do them after the session while it's fresh.</p><button type="button" class="lnk" data-fc="deck" data-kind="topic" data-v="${best.id}">Open the subdeck →</button>`;
  } else {
    var bare = weekIds.filter(function (id) {
      var t = findTopic(id);
      return t && t.lesson && !cardsOf(id).length;
    })[0];
    if (bare) {
      var t = findTopic(bare);
      headCode = fcCode(t.subj) + " · " + t[0];
      nudge = html`<p>This week's ${subjectName(t.subj)} · ${t[1]} has no cards yet. Turning its subject's key terms into cards takes one click.</p><button type="button" class="lnk" data-fc="terms" data-v="${t.subj}"${FC.busy ? raw(" disabled") : ""}>Make ${subjectName(t.subj)} cards →</button>`;
    } else {
      nudge = html`<p>Nothing from this week's topics is due. Weak spots are the best use of five spare minutes.</p>`;
    }
  }
  return html`<aside class="fcrail">
<section class="card fcdue"><h3>Due now <span class="num">${due}</span> <span class="tag">${tag}</span></h3>
<p class="muted">${due ? "Across " + plural(subs.length, "deck") + ". About " + plural(fcMins(due, 1), "minute") + " at your usual pace." : "Nothing due. New cards and weak spots are still there to practise."}</p>
${top.length ? html`<ul class="fcbars">${top.map(function (s) {
    return html`<li${fcTint(s)}><span>${subjectName(s)}</span><i style="width:${((100 * by[s]) / most).toFixed(1)}%"></i><b class="num">${by[s]}</b></li>`;
  })}</ul>` : ""}
<div class="btnrow"><button type="button" class="btn primary" data-fc="alldue"${due ? "" : raw(" disabled")}>Study everything due</button><button type="button" class="btn" data-fc="allweak"${weak ? "" : raw(" disabled")}>Drill ${plural(weak, "weak spot")}</button></div></section>
<section class="card fclevel"><h3>L${lv.level}</h3><p class="muted">${lv.xp} / 100 XP to L${lv.level + 1}</p><div class="fcxpbar"><i style="width:${lv.xp}%"></i></div><p class="fcflame${streak ? "" : " dim"}">🔥 ${plural(streak, "day")}</p></section>
<section class="card fcplan"><h3>From your plan${headCode ? html` <span class="chip">${headCode}</span>` : ""}</h3>${nudge}</section>
</aside>`;
}

function fcRenderDecks() {
  var tally = fcTally();
  var decks = fcDeckIds(tally);
  var q = String(FC.q || "").trim().toLowerCase();
  var shown = decks.filter(function (s) { return fcMatchDeck(s, q); });
  var total = tally.all.total;
  var head = total ? html`<p class="muted">${plural(total, "card")} in ${plural(decks.length, "deck")} · ${tally.all.due + Math.min(tally.all.nw, fcNewLeft())} due now</p>` : "";
  var list;
  if (!total && !q) {
    list = html`<div class="card fcempty"><h3>No cards yet.</h3><p>The quickest start: make a deck from a subject's key terms below. Every key term in its lessons becomes a card. You can also make cards under any topic, or from a lesson's notes.</p></div>`;
  } else {
    // Every deck is drawn and the search hides what does not match, so a key typed in the
    // search box only shows and hides (fcFilterDecks) and redraws nothing.
    var none = html`<p class="muted fcnone"${shown.length ? raw(" hidden") : ""}>${fcNoDeckText()}</p>`;
    list = total ? html`<div class="fcdecks"${shown.length ? "" : raw(" hidden")}>${decks.map(function (s) {
      return fcStack(s, tally, shown.indexOf(s) < 0);
    })}</div>${none}` : none;
  }
  var withLessons = SUBJ_IDS.filter(function (s) { return SUBJECTS[s].topics.some(function (t) { return t.lesson; }); });
  var picker = FC.picker ? html`<div class="card fcpicker"><h3>Make a deck from a subject's key terms</h3><div class="chips">${withLessons.map(function (s) {
    var n = SUBJECTS[s].topics.filter(function (t) { return t.lesson; }).length;
    return html`<button type="button" class="chipbtn" data-fc="terms" data-v="${s}"${fcTint(s)}${FC.busy ? raw(" disabled") : ""}><b>${subjectName(s)}</b> <span>${FC.busy && FC.busy.subj === s ? FC.busy.text : plural(n, "lesson")}</span></button>`;
  })}</div></div>` : "";
  return html`<div class="fc fclib"><div class="fcmain">
<header class="fchead"><p class="label">Your collection</p><h1 class="viewtitle">Flashcards</h1>${head}
<div class="fctools"><input type="search" id="fcq" value="${FC.q}" placeholder="Search decks and cards" aria-label="Search decks and cards"><button type="button" class="btn small" data-fc="import">Import</button><button type="button" class="btn small" data-fc="add">Add cards</button></div></header>
${FC.msg ? html`<p class="fcmsg" role="status">${FC.msg}</p>` : ""}
${FC.adding ? fcAddForm(null) : ""}
${list}
<button type="button" class="lnk" data-fc="picker" aria-expanded="${FC.picker ? "true" : "false"}">Make a deck from a lesson's key terms</button>${picker}
</div>${fcRail(tally)}</div>`;
}

// The add form: a topic list on the library and a subject deck, none on a topic deck.
function fcAddForm(deck) {
  var topics = [];
  if (!deck) {
    SUBJ_IDS.forEach(function (s) {
      SUBJECTS[s].topics.forEach(function (t) { topics.push([t.id, subjectName(s) + " · " + t[0] + " " + t[1]]); });
    });
  } else if (deck.kind === "subj" && SUBJECTS[deck.arg]) {
    SUBJECTS[deck.arg].topics.forEach(function (t) { topics.push([t.id, t[0] + " " + t[1]]); });
  }
  var chosen = FC.addTopic || "";
  return html`<div class="card fcadd"><h3>Add a card</h3>
${deck && deck.kind === "topic" ? "" : html`<select id="fcaddt" aria-label="Topic"><option value="">Pick a topic…</option>${topics.map(function (t) {
    return html`<option value="${t[0]}"${t[0] === chosen ? raw(" selected") : ""}>${t[1]}</option>`;
  })}</select>`}
<input type="text" id="fcaddf" maxlength="${FC_FRONT_MAX}" placeholder="Front: the prompt" aria-label="Front: the prompt">
<textarea id="fcaddb" rows="2" maxlength="${FC_BACK_MAX}" placeholder="Back: the answer" aria-label="Back: the answer"></textarea>
<div class="btnrow"><button type="button" class="btn primary" data-fc="addcard">Add card</button><button type="button" class="btn" data-fc="adddone">Done</button></div>
<p class="muted">Enter adds and keeps the form open.</p></div>`;
}

function fcAddCard() {
  var deck = FC.mode === "deck" ? FC.deck : null;
  var sel = document.getElementById("fcaddt");
  var fi = document.getElementById("fcaddf");
  var bi = document.getElementById("fcaddb");
  var topic = deck && deck.kind === "topic" ? deck.arg : sel ? sel.value : "";
  var f = fcCap(fi && fi.value, FC_FRONT_MAX);
  var b = fcCap(bi && bi.value, FC_BACK_MAX);
  if (!topic) {
    if (sel) sel.focus();
    return;
  }
  FC.addTopic = topic;
  if (!f || !b) {
    var empty = !f ? fi : bi;
    if (empty) empty.focus();
    return;
  }
  if (!Array.isArray(state.cards[topic])) state.cards[topic] = [];
  state.cards[topic].push({ f: f, b: b });
  FC.msg = "Card added to " + fcTopicName(topic) + ".";
  markDay();
  persist();
  render();
  var again = document.getElementById("fcaddf");
  if (again) again.focus();
}

function fcItem(e, withTopic) {
  var c = e.c;
  var key = e.id + "|" + e.i;
  var face = hostFn("cardFace") || function (x) { return x; };
  if (FC.edit === key) {
    return html`<li class="fcitem editing" data-topic="${e.id}" data-i="${e.i}"><input type="text" id="fcedf" maxlength="${FC_FRONT_MAX}" value="${c.f}" aria-label="Front"><textarea id="fcedb" rows="2" maxlength="${FC_BACK_MAX}" aria-label="Back">${c.b}</textarea><div class="btnrow"><button type="button" class="btn small primary" data-fc="editsave">Save</button><button type="button" class="btn small" data-fc="editcancel">Cancel</button></div></li>`;
  }
  var s = fcStrength(c);
  var seen = Number(c.seen) || 0;
  var meta = s + (fcIsNew(c) ? "" : " · " + fcDueLabel(c)) + (seen ? " · " + Math.max(0, seen - (Number(c.wrong) || 0)) + "/" + seen + " right" : "");
  return html`<li class="fcitem ${s}" data-topic="${e.id}" data-i="${e.i}"><div class="fcitem-text"><b>${c.st ? "★ " : ""}${face(c.f)}</b>${withTopic ? html`<small class="muted">${fcTopicName(e.id)}</small>` : ""}<small class="fcmeta">${meta}</small><span>${face(c.b)}</span></div>
<div class="fcitem-acts"><button type="button" class="fcstar${c.st ? " on" : ""}" data-fc="star" aria-pressed="${c.st ? "true" : "false"}" aria-label="Star">★</button><button type="button" class="btn small" data-fc="edit">Edit</button><button type="button" class="btn small" data-fc="del" aria-label="Delete this card">✕</button></div></li>`;
}

function fcExamLine(subj, n) {
  var date = (state.examDates || {})[subj];
  var d = localDate(date);
  if (!d || !n.total) return "";
  var days = daysBetween(localDate(fcToday()), d);
  var left = n.total - n.strong;
  if (days <= 0) return "The exam date has passed.";
  if (!left) return (n.total === 1 ? "Your one card is strong already: keep it that way" : "All " + n.total + " cards are strong already: keep them that way") + " with what falls due.";
  var x = Math.max(1, Math.ceil(left / days));
  return plural(days, "day") + " to go: master " + plural(x, "card") + " a day to have all " + n.total + " strong in time.";
}

function fcRenderDeck() {
  var deck = FC.deck;
  var subj = deck.kind === "topic" ? fcSubjOf(deck.arg) : deck.arg;
  var list = fcDeckCards(deck);
  var n = fcCounts(list);
  var title = deck.kind === "topic" ? fcTopicName(deck.arg) : subjectName(subj);
  var subs = deck.kind === "subj" ? fcSubdecks(subj) : [];
  var tab = deck.kind === "subj" ? FC.tab : "cards";
  var inPlan = !!SUBJECTS[subj];
  var initials = String(subjectName(subj)).split(/\s+/).map(function (w) { return cutText(w, 1); }).join("");
  initials = cutText(initials, 2).toUpperCase();
  var link = inPlan ? html` · <button type="button" class="lnk" data-fc="subjpage" data-v="${subj}" data-topic="${deck.kind === "topic" ? deck.arg : ""}">linked to ${subjectName(subj)} ${deck.kind === "topic" ? fcTopicName(deck.arg) : fcRange(subs)} in your plan</button>` : "";
  var weakest = list.filter(function (e) { return (Number(e.c.wrong) || 0) > 0; }).sort(function (a, b) {
    var ra = a.c.wrong / Math.max(1, a.c.seen);
    var rb = b.c.wrong / Math.max(1, b.c.seen);
    return rb - ra || b.c.wrong - a.c.wrong;
  }).slice(0, 3);
  var path = deck.kind === "topic"
    ? html`<button type="button" class="lnk" data-fc="home">Flashcards</button> › <button type="button" class="lnk" data-fc="deck" data-kind="subj" data-v="${subj}">${subjectName(subj)}</button> › <span>${fcTopicCode(deck.arg)}</span>`
    : html`<button type="button" class="lnk" data-fc="home">Flashcards</button> › <span>${subjectName(subj)}</span>`;
  var body;
  if (tab === "subs") {
    body = html`<ul class="fcsubs">${subs.map(function (id) {
      var sn = fcCounts(fcAll(function (x) { return x === id; }));
      var tag = sn.weak ? "Weak" : sn.nw === sn.total ? "New" : sn.strong === sn.total ? "Strong" : "Learning";
      var sel = FC.sel.indexOf(id) >= 0;
      return html`<li><input type="checkbox" data-fc="tick" data-v="${id}" aria-label="Select ${fcTopicName(id)}"${sel ? raw(" checked") : ""}><button type="button" class="fcsub" data-fc="deck" data-kind="topic" data-v="${id}">${fcRing(sn.mastered, sn.mastered + "% strong")}<span><b>${fcTopicName(id)}</b><small class="muted">${sn.total} cards · ${sn.weak ? sn.weak + " weak" : sn.due + " due"}</small></span><span class="tag">${tag}</span></button></li>`;
    })}</ul>${FC.sel.length ? html`<div class="btnrow"><button type="button" class="btn primary" data-fc="studysel">Study ${FC.sel.length} selected</button><button type="button" class="btn" data-fc="clearsel">Clear</button></div>` : ""}`;
  } else {
    body = html`<ul class="fcitems">${list.map(function (e) { return fcItem(e, deck.kind === "subj"); })}</ul>`;
  }
  var examDate = (state.examDates || {})[subj] || "";
  var exam = fcExamLine(subj, n);
  return html`<div class="fc fcdeck"><div class="fcmain">
<div class="fcpath">${path}</div>
<header class="fcdeckhead"><span class="fctile" aria-hidden="true">${initials}</span><div><h2 class="fctitle${title.length > 28 ? " long" : ""}">${title}</h2><p class="muted">${plural(n.total, "card")} · ${n.mastered}% mastered${link}</p></div>
<div class="btnrow"><button type="button" class="btn small" data-fc="add">Add</button><button type="button" class="btn small" data-fc="share"${n.total ? "" : raw(" disabled")}>Share</button><button type="button" class="btn small primary" data-fc="setup"${n.total ? "" : raw(" disabled")}>Study deck</button></div></header>
${FC.msg ? html`<p class="fcmsg" role="status">${FC.msg}</p>` : ""}
${FC.adding ? fcAddForm(deck) : ""}
<section class="card fcimprove"><h3>What to improve</h3><div class="fcimprove-row">${fcRing(n.mastered, n.mastered + "% strong")}<div>${fcBar(n)}<p class="fclegend"><span class="s">Strong ${n.strong}</span><span class="l">Learning ${n.learning}</span><span class="w">Weak ${n.weak}</span><span>New ${n.nw}</span></p></div></div>
<div class="btnrow"><button type="button" class="btn small" data-fc="deckweak"${n.weak ? "" : raw(" disabled")}>Drill ${plural(n.weak, "weak spot")}</button><button type="button" class="btn small" data-fc="deckdue"${n.due ? "" : raw(" disabled")}>Due now · ${n.due}</button></div></section>
<div class="fctabs" role="tablist"><button type="button" role="tab" data-fc="tab" data-v="cards" aria-selected="${tab === "cards" ? "true" : "false"}">Cards · ${n.total}</button>${deck.kind === "subj" ? html`<button type="button" role="tab" data-fc="tab" data-v="subs" aria-selected="${tab === "subs" ? "true" : "false"}">Subdecks · ${subs.length}</button>` : ""}</div>
${body}
</div><aside class="fcrail">
<section class="card"><h3>Exam coming up?</h3><p class="muted">Set the date and you'll see how many cards to master each day to be ready in time.</p><input type="date" id="fcexam" data-v="${subj}" value="${examDate}" aria-label="Exam date">${exam ? html`<p>${exam}</p>` : ""}</section>
<section class="card"><h3>Weakest cards</h3>${weakest.length ? html`<ul class="fcweak">${weakest.map(function (e) {
    var b = String(e.c.b || "");
    return html`<li><b>${e.c.f}</b><small class="muted">missed ${e.c.wrong} of ${e.c.seen}</small><span>${b.length > 80 ? cutText(b, 80) + "…" : b}</span></li>`;
  })}</ul><button type="button" class="lnk" data-fc="deckweak">Drill these →</button>` : html`<p class="muted">None yet. Cards you get wrong show up here, with how often you've missed them.</p>`}</section>
<section class="card"><h3>In your plan</h3><p class="muted">These cards belong to ${title}. They also come up front-first in that topic's recall checks, and Today's flashcard sessions point here.</p></section>
</aside></div>`;
}

function fcRenderSearch() {
  var q = fcNorm(FC.q);
  var found = fcAll().filter(function (e) { return fcNorm(e.c.f + " " + e.c.b).indexOf(q) >= 0; });
  return html`<div class="fc fcsearch"><div class="fcpath"><button type="button" class="lnk" data-fc="home">Flashcards</button> › <span>Search</span></div>
<h2 class="fctitle">“${FC.q}” <span class="muted">${found.length} cards</span></h2>
${found.length ? html`<ul class="fcitems">${found.map(function (e) { return fcItem(e, true); })}</ul>` : html`<p class="muted">No cards match.</p>`}</div>`;
}

// The import screen over a text: its topic starts as the one the text's header names, else the topic
// deck that is open (`open`), and follows the header as it is typed until the student picks one.
function fcImportState(text, open) {
  return { text: text, topic: fcGuessTopic(text) || open, open: open, picked: false, timer: null };
}

// Re-reads the import text: the cards found and what to say about them.
function fcImportRead(imp) {
  var info = fcParseInfo(imp.text);
  var n = info.cards.length;
  var fronts = info.cards.slice(0, 3).map(function (c) { return c.f; }).join(", ") + (n > 3 ? "…" : "");
  return {
    cards: info.cards, cut: info.cut,
    line: n ? n + " card" + (n === 1 ? "" : "s") + " found: " + fronts : "No cards found yet.",
  };
}

function fcRenderImport() {
  var imp = FC.importing;
  var read = fcImportRead(imp);
  return html`<div class="fc fcimport"><div class="fcpath"><button type="button" class="lnk" data-fc="importcancel">Flashcards</button> › <span>Import</span></div>
<h2 class="fctitle">Import cards</h2><p class="muted">One card a line: front — back (a dash, a colon or a tab between them also works).</p>
<textarea id="fcimptext" rows="10" aria-label="Cards to import" placeholder="${"Photosynthesis — light energy makes glucose from carbon dioxide and water\nOsmosis: water moving across a partially permeable membrane"}">${imp.text}</textarea>
<label class="fcimpto">Add them to <select id="fcimptopic"><option value="">Pick a topic…</option>${SUBJ_IDS.map(function (s) {
    return html`<optgroup label="${subjectName(s)}">${SUBJECTS[s].topics.map(function (t) {
      return html`<option value="${t.id}"${t.id === imp.topic ? raw(" selected") : ""}>${t[0]} ${t[1]}</option>`;
    })}</optgroup>`;
  })}</select></label>
<p id="fcimpfound" class="muted">${read.line}</p>${read.cut ? html`<p class="fcmsg">That's more than one deck can take: only the first ${FC_DECK_MAX} cards (200 KB of text) are read.</p>` : ""}
<div class="btnrow"><button type="button" class="btn primary" data-fc="importgo"${read.cards.length && imp.topic ? "" : raw(" disabled")}>Import ${read.cards.length} cards</button><button type="button" class="btn" data-fc="importcancel">Cancel</button></div></div>`;
}

function fcImportGo() {
  var imp = FC.importing;
  if (!imp || !imp.topic) return;
  var cards = fcImportRead(imp).cards;
  if (!cards.length) return;
  var id = imp.topic;
  if (!Array.isArray(state.cards[id])) state.cards[id] = [];
  var have = new Set(state.cards[id].map(function (c) { return String(c.f || "").toLowerCase(); }));
  var added = 0;
  cards.forEach(function (c) {
    if (have.has(c.f.toLowerCase())) return;
    have.add(c.f.toLowerCase());
    state.cards[id].push({ f: c.f, b: c.b });
    added++;
  });
  fcDropEmpty(id);
  var skipped = cards.length - added;
  clearTimeout(imp.timer);
  FC.importing = null;
  markDay();
  persist();
  FC.deck = { kind: "topic", arg: id };
  FC.mode = "deck";
  FC.tab = "cards";
  FC.msg = added ? added + " cards imported" + (skipped ? " (" + skipped + " you already had)" : "") : "You already had all of those cards.";
  render();
}

// A cards link elsewhere on the page: the library, unless a session is under way, which shows instead.
function fcOpenLibrary() {
  if (!(FC.study && (FC.mode === "study" || FC.mode === "mockres"))) {
    FC.mode = "decks";
    FC.deck = null;
    FC.study = null;
  }
  showView("cards");
}

// Text shared into the app: the import screen with it, when it holds any card.
function qvReceiveText(text) {
  if (!fcParse(text).length) {
    alert("That message doesn't have any cards in it. Orvane imports lines like “front — back”.");
    return;
  }
  FC.importing = fcImportState(String(text), "");
  showView("cards");
}

// Shares text through the Android bridge, the system share dialog or the clipboard.
async function shareText(text, title) {
  if (hostFn("androidHas") && androidHas("shareText")) {
    try {
      androidCall("shareText", text, title);
      return "shared";
    } catch (e) {
      // The app's share sheet failed: the system's, or the clipboard, instead.
    }
  }
  if (typeof navigator !== "undefined" && typeof navigator.share === "function") {
    try {
      await navigator.share({ title: title, text: text });
      return "shared";
    } catch (e) {
      if (e && e.name === "AbortError") return "";
    }
  }
  try {
    await navigator.clipboard.writeText(text);
    return "copied";
  } catch (e) {
    return "failed";
  }
}

async function fcShareDeck() {
  var deck = FC.deck;
  if (!deck) return;
  var label = fcDeckLabel(deck);
  var text = fcShareText(label, fcDeckCards(deck).map(function (e) { return e.c; }));
  var how = await shareText(text, "Orvane flashcards: " + label);
  if (how === "copied") FC.msg = "Copied. Paste it into a chat; your friend can import it in Flashcards → Import.";
  else if (how === "failed") FC.msg = "Couldn't share or copy the deck from here.";
  else return;
  if (view === "cards") render();
}

// Makes cards from the key terms of every lesson of a subject, one subject at a time.
async function fcImportTerms(subj) {
  if (FC.busy || !SUBJECTS[subj]) return;
  var topics = SUBJECTS[subj].topics.filter(function (t) { return t.lesson; });
  var added = 0;
  var lessons = 0;
  FC.busy = { subj: subj, text: "Adding…" };
  render();
  for (var k = 0; k < topics.length; k++) {
    var t = topics[k];
    FC.busy.text = "Adding… " + (k + 1) + " of " + topics.length;
    if (view === "cards") render();
    var text = LESSON_CACHE[t.id];
    if (typeof text !== "string") {
      try {
        text = await invoke("get_lesson", { topicId: t.id });
        LESSON_CACHE[t.id] = text;
      } catch (e) {
        continue;
      }
    }
    var block = parseLesson(text).filter(function (b) { return b.kind === "terms"; })[0];
    if (!block) continue;
    if (!Array.isArray(state.cards[t.id])) state.cards[t.id] = [];
    var have = new Set(state.cards[t.id].map(function (c) { return String(c.f || "").toLowerCase(); }));
    var here = 0;
    lessonTerms(block.lines).forEach(function (term) {
      var f = cutText(cardText(term.t), 80);
      if (!f || have.has(f.toLowerCase())) return;
      have.add(f.toLowerCase());
      state.cards[t.id].push({ f: f, b: cutText(cardText(term.d), 300) });
      here++;
    });
    fcDropEmpty(t.id);
    if (here) lessons++;
    added += here;
  }
  FC.busy = null;
  FC.picker = false;
  if (added) {
    markDay();
    persist();
  }
  FC.msg = added
    ? "Added " + plural(added, "key term") + " from " + plural(lessons, subjectName(subj) + " lesson") + ". They start as new cards, " + FC_NEW_PER_DAY + " a day."
    : "Every key term in the " + subjectName(subj) + " lessons is already a card.";
  if (view === "cards") render();
}

// The Progress view's tab bar; its underline slides from the tab shown before. A tap on a tab
// redraws the Progress view, wired once at the document whatever draws the bar.
var PROG_TABS_BOUND = false;

function progTabs() {
  if (!PROG_TABS_BOUND && typeof document !== "undefined") {
    PROG_TABS_BOUND = true;
    document.addEventListener("click", function (event) {
      var tab = event.target.closest && event.target.closest("[data-progtab]");
      if (!tab) return;
      PROG_TAB = tab.getAttribute("data-progtab") === "cards" ? "cards" : "plan";
      render();
    });
  }
  var from = PROG_TAB_WAS;
  PROG_TAB_WAS = PROG_TAB;
  return html`<div class="progtabs" role="tablist" style="--from:${from === PROG_TAB ? 0 : from === "plan" ? -1 : 1}">${[["plan", "Plan"], ["cards", "Flashcards"]].map(function (t) {
    return html`<button type="button" role="tab" data-progtab="${t[0]}" aria-selected="${PROG_TAB === t[0] ? "true" : "false"}">${t[1]}</button>`;
  })}</div>`;
}

// The heat map's days: from the Monday on or before 83 days ago up to today, a column a week.
function fcHeat() {
  var today = localDate(fcToday());
  var first = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 83);
  first = new Date(first.getFullYear(), first.getMonth(), first.getDate() - ((first.getDay() + 6) % 7));
  var days = fcStats().days;
  var out = [];
  for (var d = first; dayNumber(d) <= dayNumber(today); d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
    out.push({ date: iso(d), n: Number(days[iso(d)]) || 0 });
  }
  return out;
}

function fcRenderProgress(el) {
  var s = fcStats();
  var lv = fcLevel();
  var st = fcStreaks();
  var heat = fcHeat();
  var most = Math.max.apply(null, heat.map(function (h) { return h.n; }).concat([0]));
  var shade = function (k) {
    return k > 0 ? "color-mix(in srgb, var(--ink) " + (14 + 76 * k).toFixed(1) + "%, var(--sunken))" : "var(--sunken)";
  };
  var weeks = [];
  for (var i = 0; i < heat.length; i += 7) weeks.push(heat.slice(i, i + 7));
  var tally = fcTally();
  var decks = fcDeckIds(tally).map(function (subj) {
    return { subj: subj, m: tally.subj[subj].mastered };
  }).sort(function (a, b) { return a.m - b.m; });
  var mocks = (Array.isArray(state.fcSessions) ? state.fcSessions : []).filter(function (x) { return x && x.mode === "mock"; }).slice(-8);
  var pts = mocks.map(function (m, k) {
    var x = mocks.length === 1 ? 162 : 40 + (244 * k) / (mocks.length - 1);
    return { x: x, y: 84 - 0.7 * (Number(m.pct) || 0), m: m };
  });
  var chart = mocks.length ? html`<svg class="fcmock" viewBox="0 0 300 100" role="img" aria-label="Mock scores"><line x1="30" x2="294" y1="${84 - 56}" y2="${84 - 56}" class="guide"/><line x1="30" x2="294" y1="${84 - 35}" y2="${84 - 35}" class="guide"/><polyline points="${pts.map(function (p) { return p.x.toFixed(1) + "," + p.y.toFixed(1); }).join(" ")}" class="line"/>${pts.map(function (p) {
    var cls = p.m.pct >= 70 ? "good" : p.m.pct < 50 ? "bad" : "";
    return html`<circle cx="${p.x.toFixed(1)}" cy="${p.y.toFixed(1)}" r="4" class="${cls}"/><text x="${p.x.toFixed(1)}" y="${(p.y - 8).toFixed(1)}" text-anchor="middle">${p.m.pct}%</text>`;
  })}</svg><ul class="fcmocklist">${mocks.slice().reverse().map(function (m) {
    return html`<li><span class="num">${m.at}</span><span>${m.label} · ${m.n} Qs</span><b class="num">${m.pct}%</b></li>`;
  })}</ul>` : html`<p class="muted">Run a Mock from any deck's Study page and your scores chart here.</p>`;
  var out = html`<div class="fc fcprog">
<section class="card"><h3>Your level</h3><p class="fcbig">L${lv.level} <span class="muted">${lv.xp} / 100 XP</span></p><div class="fcxpbar"><i style="width:${lv.xp}%"></i></div>
<dl class="fcnums"><div><dt>Streak</dt><dd>${plural(st.current, "day")}</dd></div><div><dt>Best</dt><dd>${st.best}</dd></div><div><dt>Correct</dt><dd>${s.correct}</dd></div><div><dt>Cards seen</dt><dd>${s.seen}</dd></div><div><dt>Confidence</dt><dd>${s.confN ? Math.round(s.confSum / s.confN) : 0}%</dd></div></dl></section>
<section class="card"><h3>Last 12 weeks · cards answered per day</h3><div class="fcheat">${weeks.map(function (w) {
    return html`<div>${w.map(function (h) {
      return html`<i title="${h.date}: ${h.n} cards" style="background:${shade(most ? h.n / most : 0)}"></i>`;
    })}</div>`;
  })}</div><p class="muted">One column per week, Monday at the top.</p><p class="fckey muted">Less ${[0, 0.3, 0.55, 0.8, 1].map(function (k) {
    return html`<i style="background:${shade(k)}"></i>`;
  })} More</p></section>
<section class="card"><h3>Mastery by deck <small class="muted">weakest first</small></h3>${decks.length ? html`<ul class="fcmastery">${decks.map(function (d) {
    return html`<li${fcTint(d.subj)}><span>${subjectName(d.subj)}</span><b class="num">${d.m}%</b><span class="tag">${d.m >= 70 ? "Strong" : d.m < 40 ? "Weak" : "Learning"}</span></li>`;
  })}</ul>` : html`<p class="muted">No cards yet.</p>`}</section>
<section class="card"><h3>Mock history</h3>${chart}</section>
<section class="card"><h3>How XP works</h3><p class="muted">10 XP for each card you get right, 3 for each you miss (trying still counts). Every 100 XP is a level.</p></section>
</div>`;
  if (el) el.innerHTML = String(out);
  return out;
}

// What each control of the Cards view does, by its data-fc name.
var FC_ACTS = {
  home: function () {
    if (FC.mode !== "study") FC.study = null;
    FC.mode = "decks";
    FC.deck = null;
    FC.msg = "";
    FC.adding = false;
    render();
  },
  deck: function (el) {
    var kind = el.getAttribute("data-kind");
    if (kind === "subj" && !(FC.deck && FC.deck.kind === "subj" && FC.deck.arg === el.getAttribute("data-v"))) {
      FC.tab = FC.tabPicked === "cards" ? "cards" : "subs";
      FC.sel = [];
    }
    if (kind === "topic") FC.tab = "cards";
    FC.deck = { kind: kind, arg: el.getAttribute("data-v") };
    FC.mode = "deck";
    FC.msg = "";
    FC.adding = false;
    FC.edit = null;
    render();
  },
  import: function () {
    FC.importing = fcImportState("", FC.mode === "deck" && FC.deck && FC.deck.kind === "topic" ? FC.deck.arg : "");
    render();
  },
  importcancel: function () {
    if (FC.importing) clearTimeout(FC.importing.timer);
    FC.importing = null;
    render();
  },
  importgo: fcImportGo,
  add: function () {
    FC.adding = !FC.adding;
    FC.msg = "";
    render();
    var f = document.getElementById(FC.adding ? "fcaddf" : "");
    if (f) f.focus();
  },
  addcard: fcAddCard,
  adddone: function () {
    FC.adding = false;
    render();
  },
  picker: function () {
    FC.picker = !FC.picker;
    render();
  },
  terms: function (el) {
    fcImportTerms(el.getAttribute("data-v"));
  },
  alldue: function () { fcStart("all", "", "due", "flash", "all"); },
  allweak: function () { fcStart("all", "", "weak", "flash", "all"); },
  deckweak: function () { fcStart(FC.deck.kind, FC.deck.arg, "weak", "flash", "all"); },
  deckdue: function () { fcStart(FC.deck.kind, FC.deck.arg, "due", "flash", "all"); },
  setup: function () { fcOpenSetup(FC.deck.kind, FC.deck.arg); },
  share: fcShareDeck,
  subjpage: function (el) {
    var s = el.getAttribute("data-v");
    if (typeof lesson !== "undefined" && lesson) callIf("closeLesson");
    if (!callIf("openSubject", s, el.getAttribute("data-topic") || null)) showView("subjects");
  },
  tab: function (el) {
    FC.tab = el.getAttribute("data-v");
    FC.tabPicked = FC.tab;
    render();
  },
  tick: function (el) {
    var id = el.getAttribute("data-v");
    var at = FC.sel.indexOf(id);
    if (el.checked && at < 0) FC.sel.push(id);
    if (!el.checked && at >= 0) FC.sel.splice(at, 1);
    render();
  },
  studysel: function () { fcOpenSetup("topics", FC.sel.join(",")); },
  clearsel: function () {
    FC.sel = [];
    render();
  },
  star: function (el) {
    var row = el.closest("[data-topic]");
    var c = cardsOf(row.getAttribute("data-topic"))[Number(row.getAttribute("data-i"))];
    if (!c) return;
    if (c.st) delete c.st;
    else c.st = true;
    persist();
    render();
  },
  stnow: function () {
    var cur = fcCur();
    if (!cur || !cur.card) return;
    if (cur.card.st) delete cur.card.st;
    else cur.card.st = true;
    persist();
    render();
  },
  edit: function (el) {
    var row = el.closest("[data-topic]");
    FC.edit = row.getAttribute("data-topic") + "|" + row.getAttribute("data-i");
    render();
    var f = document.getElementById("fcedf");
    if (f) f.focus();
  },
  editcancel: function () {
    FC.edit = null;
    render();
  },
  editsave: function (el) {
    var row = el.closest("[data-topic]");
    var c = cardsOf(row.getAttribute("data-topic"))[Number(row.getAttribute("data-i"))];
    var fi = document.getElementById("fcedf");
    var bi = document.getElementById("fcedb");
    if (c) {
      var f = fcCap(fi && fi.value, FC_FRONT_MAX);
      if (f) c.f = f;
      c.b = fcCap(bi && bi.value, FC_BACK_MAX);
      persist();
    }
    FC.edit = null;
    render();
  },
  del: function (el) {
    var row = el.closest("[data-topic]");
    fcDelete(row.getAttribute("data-topic"), Number(row.getAttribute("data-i")));
  },
  undo: fcUndo,
  count: function (el) {
    FC.setup.count = el.getAttribute("data-v");
    render();
  },
  from: function (el) {
    FC.setup.from = el.getAttribute("data-v");
    render();
  },
  mode: function (el) {
    FC.setup.mode = el.getAttribute("data-v");
    FC.lastMode = FC.setup.mode;
    render();
  },
  start: function () {
    var st = FC.setup;
    fcStart(st.kind, st.arg, st.from, st.mode, st.count);
  },
  reveal: fcReveal,
  explain: fcExplainCheck,
  speak: fcSpeak,
  rate: function (el) { fcRate(Number(el.getAttribute("data-v"))); },
  pick: function (el) { fcPickQuiz(Number(el.getAttribute("data-v"))); },
  next: fcNextCard,
  mocknext: fcMockNext,
  mockfinish: fcFinishMock,
  end: fcEnd,
  switch: function (el) { fcSwitch(el.getAttribute("data-v")); },
  mark: function (el) {
    var i = Number(el.getAttribute("data-v"));
    FC.study.marks[i] = !FC.study.marks[i];
    render();
  },
  mocksave: fcSaveMock,
  discard: function () {
    FC.study = null;
    FC.mode = "decks";
    render();
  },
  backdeck: function () {
    var back = fcBackTo(FC.study);
    FC.study = null;
    FC.deck = back;
    FC.mode = back ? "deck" : "decks";
    render();
  },
  again: function () {
    var s = FC.study;
    FC.study = null;
    fcOpenSetup(s.kind, s.arg);
  },
};

function fcAct(name, el, event) {
  var act = FC_ACTS[name];
  if (act) act(el, event);
}

// Wires the Cards view's controls once, by delegation.
function fcBind(root) {
  if (!root || root.getAttribute("data-bound") === "1") return;
  root.setAttribute("data-bound", "1");
  root.addEventListener("click", function (event) {
    var el = event.target.closest("[data-fc]");
    if (!el || !root.contains(el) || el.disabled) return;
    if (el.tagName !== "INPUT") event.preventDefault();
    fcAct(el.getAttribute("data-fc"), el, event);
  });
  root.addEventListener("input", function (event) {
    var t = event.target;
    if (t.id === "fcans" && FC.study) FC.study.typed = t.value;
    if (t.id === "fcq") {
      FC.q = t.value;
      if (FC.mode === "decks" && !fcFilterDecks(root)) render();
    }
    if (t.id === "fcimptext" && FC.importing) {
      var imp = FC.importing;
      imp.text = t.value;
      if (!imp.picked) imp.topic = fcGuessTopic(imp.text) || imp.open;
      clearTimeout(imp.timer);
      imp.timer = setTimeout(function () {
        if (FC.importing === imp && view === "cards") render();
      }, 500);
    }
  });
  root.addEventListener("change", function (event) {
    var t = event.target;
    if (t.id === "fcimptopic" && FC.importing) {
      FC.importing.topic = t.value;
      FC.importing.picked = true;
      render();
    } else if (t.id === "fcexam") {
      var subj = t.getAttribute("data-v");
      if (!state.examDates || typeof state.examDates !== "object") state.examDates = {};
      if (t.value) state.examDates[subj] = t.value;
      else delete state.examDates[subj];
      persist();
      render();
    } else if (t.id === "fcaddt") {
      FC.addTopic = t.value;
    }
  });
  root.addEventListener("keydown", function (event) {
    var t = event.target;
    if (event.key !== "Enter" || event.shiftKey) return;
    if (t.id === "fcq") {
      event.preventDefault();
      if (String(FC.q).trim()) {
        FC.mode = "search";
        render();
      }
    } else if (t.id === "fcans" && FC.study) {
      event.preventDefault();
      FC.study.typed = t.value;
      var m = FC.study.mode;
      if (m === "mock") fcMockNext();
      else if (m === "explain") fcExplainCheck();
      else fcReveal();
    } else if (t.id === "fcaddf" || t.id === "fcaddb") {
      event.preventDefault();
      fcAddCard();
    }
  });
}
