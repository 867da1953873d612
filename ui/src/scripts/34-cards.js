// Session cards: each item of a day drawn as a row that opens into the steps
// for that kind of session, the catch-up and exam-season cards, the move menu,
// a subject's links bar with pinning an exact link to a topic, and bind(), the
// one wiring of every control these and the hosted boxes render.
// Globals: openSess, pinning, openLinks, justTicked, LANG_STEPS, subjectName, sessTitle,
//   tdName, tdLabel, unfinishedBefore, renderItem, renderSpecial, mockPapersLine, menu, linkBar, pinLink, cardItem, ACTIONS, bind.
// Progress keys written: sessions, moves, skips, a topic's done, mark, fixed, known, a test's marks and fixed
//   (through the actions below); the plan configuration's topic url (pinLink, through save_config).

var openSess = new Set();
var pinning = null;
var openLinks = new Set();
// The key whose tick draws itself in on the next render only.
var justTicked = null;
var LANG_STEPS = ["fre", "spa", "ger", "fre_edx", "spa_edx", "ger_edx"];
var LINKS_SHOWN = 3;

function subjectName(id) {
  return SUBJECTS[id] ? SUBJECTS[id].name : id;
}

function sessTitle(it) {
  if (it.kind === "topic") return it.entry.topic ? it.entry.topic[1] : "";
  if (it.kind === "rev") return (isSchool(it.subj) ? "Recall: " : "Past-paper questions: ") + secName(it.entry.section);
  if (it.kind === "fixed") return it.entry.label;
  if (it.kind === "test") return it.test.title;
  return "Cards & poems";
}

function tdName(it) {
  if (it.subj && SUBJECTS[it.subj]) return SUBJECTS[it.subj].name;
  if (it.kind === "test") return "Test";
  return "English & science";
}

function tdLabel(it) {
  return tdName(it) + " · " + sessTitle(it) + " · " + sessMins(it) + " min";
}

// The attributes that give an element its subject's colours.
function tint(it) {
  var attr = it.subj && SUBJECTS[it.subj] && hostFn("subjAttr") ? subjAttr(it.subj) : "";
  return html`${attr} style="--c:${itemColor(it)};--c-ink:${itemInk(it)}"`;
}

// Topics finished by a final piece in weeks before week n and not yet done, each once.
function unfinishedBefore(n) {
  var seen = {};
  var out = [];
  WEEKS.forEach(function (w) {
    if (w.n >= n) return;
    SUBJ_IDS.forEach(function (id) {
      (w.plan[id] || []).forEach(function (e) {
        var t = e.kind === "topic" && e.final ? e.topic : null;
        if (!t || seen[t.id] || (state.topics[t.id] || {}).done) return;
        seen[t.id] = true;
        out.push(t);
      });
    });
  });
  return out;
}

function stepList(steps) {
  return html`<ol class="steps">${steps.map(function (s) {
    return html`<li><b>${s[0]}</b>${s[1] ? html`<span>${s[1]}</span>` : ""}${s[2] || ""}</li>`;
  })}</ol>`;
}

function topicStepTwo(subj) {
  if (LANG_STEPS.indexOf(subj) >= 0) {
    return "Cover the foreign-language side of the key terms and produce each one from the English, then do the lesson's questions. Finish by writing the 90-word task in 15 minutes and saying one answer aloud: an opinion, a reason, and one verb in the past or future.";
  }
  if (subj === "bus" || subj === "econ") {
    return "Work through the topic questions, then write one extended answer using a chain of reasoning: point → because → which means → therefore.";
  }
  if (subj === "cs") return "Work through the topic questions, then 15 minutes of Python on this idea.";
  return "Work through the topic questions, hardest first. The easy ones don't move you towards a 9.";
}

function confidenceRow(t) {
  if (!hostFn("setConfidence")) return "";
  var rec = state.topics[t.id] || {};
  var taps = [["shaky", "Shaky"], ["okay", "Okay"], ["got", "Solid"]];
  var chips = { shaky: "On the fix list · recall in 2 days", okay: "Recall in a week", got: "Recall in 3 weeks" };
  return html`<div class="conf"><p class="q">How solid is it, without notes?</p><div class="btnrow">${taps.map(function (c) {
    return html`<button type="button" class="btn small${rec.mark === c[0] ? " on" : ""}" data-act="conf" data-topic="${t.id}" data-conf="${c[0]}" aria-pressed="${rec.mark === c[0] ? "true" : "false"}">${c[1]}</button>`;
  })}${rec.mark ? html`<span class="chip">${hostFn("confChip") ? confChip(rec.mark) : chips[rec.mark]}</span>` : ""}</div>${rec.mark === "shaky" ? hosted("quickMistake", t.id, "session", "What went wrong? The exact step or the exact slip") : ""}</div>`;
}

function topicBody(it, done) {
  var e = it.entry;
  var t = e.topic;
  if (!t) return "";
  var rec = state.topics[t.id] || {};
  var line = "Spec " + t[0] + (!e.final && e.parts > 1 ? " · carry on where you left off" : "") + (rec.known ? " · ticked as already known" : "");
  var links = ((SUBJECTS[it.subj] || {}).resources || []).length > 0 || !!t.url;
  // The first step names what is really above: the lesson, else the revision links, else neither.
  var read = t.lesson ? ["Work through the lesson · 20 min", "Open the lesson above for this topic. Then close it and write down what you remember. Fill the gaps."]
    : links ? ["Read the notes · 20 min", "This topic has no lesson in the app yet: open the revision links above for it. Then close them and write down what you remember. Fill the gaps."]
      : ["Read the notes · 20 min", "This topic has no lesson in the app yet: read your class notes or textbook on it. Then close them and write down what you remember. Fill the gaps."];
  var steps = [
    read,
    ["Topic questions · 30 min", topicStepTwo(it.subj)],
  ];
  if (e.final) steps.push(["Check yourself · 10 min", "Close everything and do a few more questions from memory. Then answer the question below honestly."]);
  return html`<p class="muted">${line}</p>${hosted("lessonBar", t)}${hosted("objBlock", t)}${hosted("stmtBlock", t)}${hosted("cardBlock", t)}${hosted("mistakeBlock", t.id)}${linkBar(it.subj, t)}${done ? "" : stepList(steps)}${done && e.final ? confidenceRow(t) : ""}`;
}

function revBody(it) {
  var s = SUBJECTS[it.subj] || { name: it.subj, topics: [] };
  if (!isSchool(it.subj)) {
    return html`<p>Timed. Mark with the mark scheme. Anything you drop, write on a "mistakes" page and re-do next week.</p>${linkBar(it.subj)}`;
  }
  var k = s.topics.filter(function (t) {
    var rec = state.topics[t.id] || {};
    return rec.known || rec.done;
  }).length;
  var pick = k
    ? "You have ticked " + k + " as known. Take one from this section, or the one you are least sure of."
    : "Nothing ticked yet, so the app does not know where you are in " + s.name + ".";
  var walk = !k && hostFn("startWalk") ? html`<button type="button" class="btn small" data-act="walk" data-subj="${it.subj}">Where am I up to? ›</button>` : "";
  return html`<p>School sets the pace in ${s.name}, so this is recall, not new content. Closed book.</p>${stepList([
    ["Pick a topic school has covered", pick, walk],
    ["Blank page, everything you know · 15 min", ""],
    ["Check and patch · 15 min", ""],
  ])}${hosted("sectionLessons", it.subj, it.entry.section)}${linkBar(it.subj)}`;
}

function testBody(it) {
  var test = it.test;
  var live = (test.subjects || []).filter(function (s) { return SUBJECTS[s]; });
  var rec = state.tests[test.id] || { marks: {}, fixed: {} };
  var links = [];
  live.forEach(function (s) {
    (SUBJECTS[s].resources || []).forEach(function (r) {
      if (/paper|question/i.test(r.label)) links.push(html`<a class="lnk" href="${r.url}">${SUBJECTS[s].name}: ${r.label} ↗</a>`);
    });
  });
  var rows = live.map(function (s) {
    var mark = (rec.marks || {})[s] || null;
    return html`<div class="mrow"${hostFn("subjAttr") ? subjAttr(s) : ""} style="--c:${itemColor({ subj: s })}"><span class="pill">${SUBJECTS[s].name}</span>${[["got", "Solid"], ["shaky", "Shaky"]].map(function (m) {
      return html`<button type="button" class="btn small${mark === m[0] ? " on" : ""}" data-act="tmark" data-test="${test.id}" data-subj="${s}" data-mark="${m[0]}" aria-pressed="${mark === m[0] ? "true" : "false"}">${m[1]}</button>`;
    })}</div>${mark === "shaky" ? hosted("quickMistake", "subj:" + s, "test", "What dropped marks in " + SUBJECTS[s].name + "?") : ""}`;
  });
  return html`<p>${test.desc}</p>${test.kind === "mock" ? mockPapersLine(live) : ""}${links.length ? html`<div class="links">${links}</div>` : ""}${rows}<p class="muted">Mark it with the mark scheme, then say for each subject whether it held up. Anything shaky goes on the fix list.</p>`;
}

// A mock week's pointer to the app's own mock papers: per subject that has some, the one not sat
// yet (else the one sat longest ago).
function mockPapersLine(subjects) {
  if (!hostFn("papersOf")) return "";
  var picks = [];
  subjects.forEach(function (s) {
    var list = papersOf(s);
    if (!list.length) return;
    var last = function (p) { return hostFn("lastPaper") && lastPaper(p.id) ? String(lastPaper(p.id).d) : ""; };
    var pick = list.slice().sort(function (a, b) { return last(a) < last(b) ? -1 : last(a) > last(b) ? 1 : 0; })[0];
    picks.push({ s: s, p: pick, n: list.length });
  });
  if (!picks.length) return "";
  return html`<p class="muted">Mock papers in the app, closed book and on the clock, marked against the scheme for a grade:</p><div class="links">${picks.map(function (x) {
    return html`<button type="button" class="btn small" data-act="paperopen" data-paper="${x.p.id}">${SUBJECTS[x.s].name}: ${x.p.title}${x.p.time ? " · " + x.p.time + " min" : ""}</button>`;
  })}</div>`;
}

function flashBody() {
  var cards = 0;
  Object.keys(state.cards || {}).forEach(function (k) {
    cards += Array.isArray(state.cards[k]) ? state.cards[k].length : 0;
  });
  var quotes = Array.isArray(state.quotes) ? state.quotes : [];
  var solid = quotes.filter(function (q) { return (q.ok || 0) >= 3; }).length;
  var due = 0;
  if (hostFn("fcDueCount")) {
    try {
      due = fcDueCount() || 0;
    } catch (e) {
      due = 0;
    }
  }
  var open = hostFn("openMistakeCount") ? openMistakeCount() : 0;
  var text = "Quick retrieval on your own cards — poems, formulae, definitions. " +
    (cards ? "You have " + plural(cards, "card") + "." : "You have no cards yet: add some under any topic.") + " " +
    (quotes.length ? "Then test your " + plural(quotes.length, "English quote") + " — " + solid + " solid so far." : "Then start your English quote bank: three quotes per poem.");
  var tail = (open ? " Then read your " + plural(open, "open mistake") + " — Subjects › each subject lists them." : "") + " Then rest — Sunday is yours.";
  return html`<p>${text}</p><div class="btnrow"><button type="button" class="btn small" data-act="flashcards">Flashcards${due ? " · " + due + " due" : ""}</button><button type="button" class="btn small" data-act="quotebank" data-quiz="${quotes.length ? "1" : ""}">${quotes.length ? "Test the quote bank" : "Open the quote bank"}</button>${hosted("fixitButton")}</div><p class="muted">${tail.trim()}</p>`;
}

function itemBody(it, done) {
  if (it.kind === "topic") return topicBody(it, done);
  if (it.kind === "rev") return revBody(it);
  if (it.kind === "fixed") return html`<p>${it.entry.note}</p>${linkBar(it.subj)}`;
  if (it.kind === "test") return testBody(it);
  return flashBody();
}

// One item's card: the row, the move menu when open, and the body when the card is open.
function renderItem(it, w, d, pos) {
  var done = itemDone(it);
  var open = openSess.has(it.key);
  var e = it.entry;
  var part = it.kind === "topic" && e.parts > 1 ? " · part " + e.partNo + " of " + e.parts : "";
  var tag = it.skipped ? html`<span class="tag">skipped</span>` : it.movedFrom ? html`<span class="tag">from ${it.movedFrom}</span>` : "";
  var tick = it.kind === "test" ? "" : html`<button type="button" class="tick${justTicked === it.key ? " drawn" : ""}" data-act="tick" data-done aria-pressed="${done ? "true" : "false"}" aria-label="${done ? "Untick" : "Tick as done"}"${it.skipped ? " disabled" : ""}><svg viewBox="0 0 24 24" aria-hidden="true"><path d="M5 12.5l4.5 4.5L19 7.5"/></svg></button>`;
  var cls = "sess" + (open ? " open" : "") + (done ? " done" : "") + (it.skipped ? " skipped" : "");
  var timer = open && !done && hostFn("timerBar") ? timerBar(it.key) : "";
  var mini = hostFn("timerMini") ? timerMini(it.key) : "";
  var head = join([
    html`<button type="button" class="shead" data-act="open" aria-expanded="${open ? "true" : "false"}">`,
    html`<span class="pill">${tdName(it)}</span><span class="stitle">${sessTitle(it)}${part}</span>${tag}`,
    html`<span class="smins num">${sessMins(it)} min</span>${mini}</button>`,
  ]);
  var more = html`<button type="button" class="more" data-act="menu" data-menu aria-label="Move or skip" aria-expanded="${menuKey === it.key ? "true" : "false"}">⋯</button>`;
  var body = open ? html`${timer}<div class="sbody">${itemBody(it, done)}</div>` : "";
  return join([
    html`<article class="${cls}" data-key="${it.key}" data-w="${w.n}" data-d="${d.i}" data-label="${tdLabel(it)}"${tint(it)}>`,
    html`<div class="srow">${head}${tick}${more}</div>${menuKey === it.key ? menu(it, w, d) : ""}${body}</article>`,
  ]);
}

// The catch-up and exam-season cards of weeks without new content.
function renderSpecial(it, w) {
  if (it.kind === "catchup") {
    var left = unfinishedBefore(w.n);
    var list = left.length
      ? html`<h4>Unfinished topics</h4><ul class="tlist">${left.slice(0, 10).map(function (t) {
        return html`<li><label><input type="checkbox" data-act="topicdone" data-topic="${t.id}"> <span class="num">${t[0]}</span> ${t[1]} <span class="muted">${subjectName(t.subj)}</span></label></li>`;
      })}</ul>${left.length > 10 ? html`<p class="muted">+${left.length - 10} more in Subjects.</p>` : ""}`
      : html`<p>Nothing unfinished. Enjoy the break.</p>`;
    return html`<article class="special catchup card"><div class="shead"><span class="pill">${w.label}</span>${left.length ? html`<span class="tag">${left.length} unfinished</span>` : ""}</div><h3>Catch-up week</h3><p>No new content. Clear the fix list, finish anything unticked below, then have a proper rest.${w.type === "summer" ? " (Summer sessions appear on weekdays.)" : ""}</p>${list}</article>`;
  }
  var today = todayISO();
  var next = null;
  SUBJ_IDS.forEach(function (id) {
    var date = (state.examDates || {})[id];
    if (date && date >= today && (!next || date < next.date)) next = { id: id, date: date };
  });
  var days = daysToExams();
  var year = (localDate(EXAM_START) || w.start).getFullYear();
  return html`<article class="special exam card"><div class="shead"><span class="pill">${next ? subjectName(next.id) + " next" : "Exams"}</span><span class="tag">${plural(days, "day")} to your first paper</span></div><h3>Exam season</h3><p>Write each paper's date into its subject page once the ${year} timetables are published. Between papers: revise only the next paper, briefly, and sleep.</p></article>`;
}

function menu(it, w, d) {
  return html`<div class="menu" role="menu">${moveChoices(it, d, w).map(function (c, i) {
    return html`<button type="button" role="menuitem" data-act="move" data-choice="${i}">${c.label}</button>`;
  })}</div>`;
}

function linkBar(subj, topic, all) {
  var s = SUBJECTS[subj];
  if (!s) return "";
  var res = s.resources || [];
  var every = all || openLinks.has(subj);
  var shown = every ? res : res.slice(0, LINKS_SHOWN);
  var pin = "";
  if (topic) {
    pin = html`<button type="button" class="lnk pin" data-act="pin" data-topic="${topic.id}">${topic.url ? "Change link" : "Pin exact link"}</button>`;
    if (pinning === topic.id) {
      pin = html`${pin}<span class="pinrow"><input type="text" id="pinbox" value="${topic.url}" placeholder="https://" aria-label="Exact revision link"><button type="button" class="btn small" data-act="pinsave" data-topic="${topic.id}">Save</button></span>`;
    }
  }
  return html`<div class="links">${topic && topic.url ? html`<a class="lnk" href="${topic.url}">Open this topic ↗</a>` : ""}${shown.map(function (r) {
    return html`<a class="lnk" href="${r.url}">${r.label} ↗</a>`;
  })}${res.length > shown.length ? html`<button type="button" class="lnk" data-act="morelinks" data-subj="${subj}">+${res.length - shown.length} more</button>` : ""}${pin}</div>`;
}

// Saves one topic's exact link into the plan configuration: only that link, on top of the saved configuration.
async function pinLink(topicId) {
  // The box on the view in front: a view left with its box open still holds a stale copy.
  var box = document.querySelector("section.view:not([hidden]) #pinbox") || document.getElementById("pinbox");
  if (!CFG || !box) return;
  var url = String(box.value || "").trim();
  var at = String(topicId).indexOf(":");
  var subjId = String(topicId).slice(0, at);
  var code = String(topicId).slice(at + 1);
  pinning = null;
  try {
    // The configuration as saved, not the editor's copy, so its unsaved edits stay unsaved.
    var saved = await invoke("get_config");
    var subject = ((saved && saved.subjects) || []).filter(function (s) { return s.id === subjId; })[0];
    var topic = subject && (subject.topics || []).filter(function (t) { return t.code === code; })[0];
    if (topic) {
      topic.url = url;
      await invoke("save_config", { config: saved });
      await reloadPlan();
      var fresh = await invoke("get_config");
      if (CFG && typeof dirty !== "undefined" && dirty) {
        // Keep the editor's edits; only the pinned link follows the saved copy.
        var mine = (CFG.subjects || []).filter(function (s) { return s.id === subjId; })[0];
        var mt = mine && (mine.topics || []).filter(function (t) { return t.code === code; })[0];
        if (mt) mt.url = url;
      } else {
        CFG = fresh;
      }
    }
  } catch (e) {
    // A failed pin leaves the plan as it was.
  }
  render();
}

// The item a control belongs to: {it, d, w} from its card's week, day and key, or null.
function cardItem(el) {
  var card = el.closest("[data-key]");
  if (!card) return null;
  var w = WEEKS[Number(card.getAttribute("data-w")) - 1];
  if (!w) return null;
  var d = buildDays(w)[Number(card.getAttribute("data-d"))];
  var key = card.getAttribute("data-key");
  var it = d && d.items.filter(function (x) { return x.key === key; })[0];
  return it ? { it: it, d: d, w: w, key: key } : null;
}

function save() {
  persist();
  render();
}

// Control actions by data-act; each gets the element and the click.
var ACTIONS = {
  open: function (el) {
    var c = cardItem(el);
    if (!c) return;
    if (openSess.has(c.key)) openSess.delete(c.key);
    else openSess.add(c.key);
    render();
  },
  menu: function (el) {
    var c = cardItem(el);
    if (!c) return;
    menuKey = menuKey === c.key ? null : c.key;
    render();
  },
  move: function (el) {
    var c = cardItem(el);
    if (!c) return;
    var choice = moveChoices(c.it, c.d, c.w)[Number(el.getAttribute("data-choice"))];
    if (!choice) return;
    if (choice.act === "skip") openSess.delete(c.key);
    applyMove(c.it, c.d, c.w, choice);
  },
  tick: function (el) {
    var c = cardItem(el);
    if (!c || c.it.skipped) return;
    tickItem(c.it);
    if (state.sessions[c.key]) {
      openSess.delete(c.key);
      justTicked = c.key;
    }
    render();
    justTicked = null;
  },
  topicdone: function (el) {
    var rec = T(el.getAttribute("data-topic"));
    rec.done = !!el.checked;
    if (rec.done) {
      markDay();
    } else {
      rec.mark = null;
      rec.fixed = false;
      rec.known = false;
    }
    save();
  },
  tmark: function (el) {
    var rec = TS(el.getAttribute("data-test"));
    var subj = el.getAttribute("data-subj");
    var mark = el.getAttribute("data-mark");
    rec.marks[subj] = rec.marks[subj] === mark ? null : mark;
    rec.fixed[subj] = false;
    markDay();
    save();
  },
  conf: function (el) {
    if (hostFn("setConfidence")) setConfidence(el.getAttribute("data-topic"), el.getAttribute("data-conf"));
  },
  fix: function (el) {
    if (hostFn("toggleFix")) toggleFix(el.getAttribute("data-fix"));
  },
  morelinks: function (el) {
    openLinks.add(el.getAttribute("data-subj"));
    render();
  },
  pin: function (el) {
    var id = el.getAttribute("data-topic");
    pinning = pinning === id ? null : id;
    render();
  },
  pinsave: function (el) {
    pinLink(el.getAttribute("data-topic"));
  },
  walk: function (el) {
    if (hostFn("startWalk")) startWalk(el.getAttribute("data-subj"));
  },
  flashcards: function () {
    if (!callIf("fcOpenLibrary")) showView("cards");
  },
  quotebank: function (el) {
    if (el.getAttribute("data-quiz") && hostFn("startQuoteQuiz")) {
      callIf("openQuoteBank", null);
      startQuoteQuiz("gap");
    }
    else if (hostFn("openQuoteBank")) openQuoteBank(null);
  },
};

// Wires a rendered element's controls and lesson buttons once, by delegation, so re-drawing its content needs no re-wiring.
function bind(root) {
  if (!root || root.getAttribute("data-bound") === "1") return;
  root.setAttribute("data-bound", "1");
  root.addEventListener("click", function (event) {
    // A button carrying a lesson's topic id opens that lesson (and its test, when it asks).
    var open = event.target.closest("[data-lesson]");
    if (open && root.contains(open) && !open.disabled && hostFn("openLesson")) {
      event.preventDefault();
      event.stopImmediatePropagation();
      var withTest = open.hasAttribute("data-lesson-test");
      Promise.resolve(openLesson(open.getAttribute("data-lesson"))).then(function () {
        if (withTest && typeof lesson !== "undefined" && lesson) callIf("offerTopicTest");
      });
      return;
    }
    var el = event.target.closest("[data-act]");
    if (!el || !root.contains(el) || el.disabled) return;
    var act = ACTIONS[el.getAttribute("data-act")];
    if (!act) return;
    if (el.tagName !== "INPUT") event.preventDefault();
    act(el, event);
  });
}
