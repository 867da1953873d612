// Mistakes logs: what actually went wrong, per topic (or per subject for tests
// and papers), open until ticked fixed; the quick box for the moment something is
// marked shaky; the past-paper mistakes book; the dropped-question ladder's dates;
// and the "Report a mistake" link for a question and its answer.
// Globals: FIX_GAPS, FIX_GAP_WORDS, PP_FIRST_DAYS, MISTAKE_SRC, MISTAKE_DRAFTS, MISTAKE_FOCUS, MISTAKE_OPEN, PP_FORM,
//   REPORT_URL, fixDueOn, fixNote, questionPrint, findRefQuestion, textPrint, mistakeFace, addMistake,
//   mistakesOf, openMistakes,
//   mistakeAt, subjectMistakes, openMistakeCount, reviewMistakeCount, mistakeBlock, mistakeRow, lastTimeBlock,
//   quickMistake, pastPaperCard, logPastPaper, bindPastPaper, bindMistakes, reportBody, reportHref, reportLink.
// Progress keys written: mistakes; days.

// The dropped-question ladder: re-tested the day after, then after 3, 8 and 21 days.
var FIX_GAPS = [1, 3, 8, 21];
var FIX_GAP_WORDS = FIX_GAPS.slice(0, -1).join(", ") + " and " + FIX_GAPS[FIX_GAPS.length - 1];
var PP_FIRST_DAYS = 14;
var MISTAKE_SRC = { recall: "recall check", test: "test", session: "session", manual: "note", lesson: "lesson", pastpaper: "past paper" };
// Text typed in a box that another card's re-render would otherwise wipe: {box id: text}, this page run only.
var MISTAKE_DRAFTS = {};
// The box that had the focus when a render replaced it, with its caret: {id, start, end}.
var MISTAKE_FOCUS = null;
// Mistakes folds opened in this run, by key.
var MISTAKE_OPEN = new Set();
// The past-paper book's form per subject: {paper, q, marks, topic, note, open, msg}.
var PP_FORM = {};
// The new-issue page of the public issue tracker, a setting of the build; without one there is no link.
var REPORT_URL = typeof ORVANE_ISSUE_TRACKER === "string" && /^https:\/\/[^\s"<>]+$/.test(ORVANE_ISSUE_TRACKER) ? ORVANE_ISSUE_TRACKER : "";

function mistakeStage(m) {
  var s = Number(m && m.stage);
  return isFinite(s) && s > 0 ? Math.floor(s) : 0;
}

// The date a mistake with a question is next due for a re-test.
function fixDueOn(m) {
  if (!m.tried && typeof m.first === "string" && localDate(m.first)) return m.first;
  var from = typeof m.tried === "string" && localDate(m.tried) ? m.tried : m.t;
  return dateAfter(from, FIX_GAPS[Math.min(mistakeStage(m), FIX_GAPS.length - 1)]);
}

// The re-test schedule on a mistake's row; nothing when fixed or without a question.
function fixNote(m) {
  if (!m || m.fixed || !m.ref) return "";
  var stage = mistakeStage(m);
  var due = localDate(fixDueOn(m));
  var n = due ? daysBetween(new Date(), due) : 0;
  return (stage > 0 ? " · held " + stage + " of 4" : "") + (n <= 0 ? " · due for re-test" : " · back in " + plural(n, "day"));
}

// A short fingerprint of a text, blind to spacing and case.
function textPrint(text) {
  var s = String(text === undefined || text === null ? "" : text).replace(/\s+/g, " ").trim().toLowerCase();
  var h = 2166136261;
  for (var i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(36);
}

// A question's fingerprint, from its plain text (its lines, or text).
function questionPrint(lines) {
  var list = Array.isArray(lines) ? lines : [String(lines === undefined || lines === null ? "" : lines)];
  return textPrint(hostFn("plainText") ? plainText(list) : list.join(" "));
}

// Where a reference's question now sits in a pool of question fingerprints: its own index while
// that still matches, else wherever the fingerprint is, else -1 (the question is gone, and a
// different question must never be re-tested in its place).
function findRefQuestion(ref, prints) {
  if (!ref || !Array.isArray(prints)) return -1;
  var q = Number(ref.q);
  if (!ref.fp) return Number.isInteger(q) && q >= 0 && q < prints.length ? q : -1;
  if (prints[q] === ref.fp) return q;
  return prints.indexOf(ref.fp);
}

// A mistake's text as shown: its maths typeset, the rest as plain text. Mistakes stored before
// the maths was kept carry no dollars and read as they were stored.
function mistakeFace(text) {
  var t = String(text === undefined || text === null ? "" : text);
  return hostFn("cardFace") ? cardFace(t) : t;
}

function mistakesOf(key) {
  var list = state.mistakes && state.mistakes[key];
  return Array.isArray(list) ? list : [];
}

function openMistakes(key) {
  return mistakesOf(key).filter(function (m) { return m && !m.fixed; });
}

// Logs a mistake (the caller saves); false for an empty text or one already open under the key.
function addMistake(key, text, source, ref) {
  var t = String(text === undefined || text === null ? "" : text).trim();
  if (!t || !key) return false;
  if (openMistakes(key).some(function (m) { return String(m.text).trim() === t; })) return false;
  if (!state.mistakes || typeof state.mistakes !== "object") state.mistakes = {};
  if (!Array.isArray(state.mistakes[key])) state.mistakes[key] = [];
  var m = { t: todayISO(), text: t, src: source || "manual", fixed: false };
  if (ref) m.ref = ref;
  state.mistakes[key].push(m);
  return true;
}

// The mistake a row names, only while it is still the one drawn (same date and text).
function mistakeAt(key, i, t, h) {
  var m = mistakesOf(key)[Number(i)];
  if (!m || String(m.t) !== String(t) || textPrint(m.text) !== String(h)) return null;
  return m;
}

function mistakeHolding(m) {
  return !m.fixed && mistakeStage(m) > 0;
}

function subjectMistakes(subjId) {
  var out = [];
  var s = SUBJECTS[subjId];
  var add = function (key, label) {
    mistakesOf(key).forEach(function (m, i) {
      if (m && !m.fixed) out.push({ key: key, i: i, m: m, label: label });
    });
  };
  ((s && s.topics) || []).forEach(function (t) { add(t.id, t[0] + " " + t[1]); });
  add("subj:" + subjId, "Tests and papers");
  return out.sort(function (a, b) {
    var ha = mistakeHolding(a.m) ? 1 : 0;
    var hb = mistakeHolding(b.m) ? 1 : 0;
    if (ha !== hb) return ha - hb;
    if (a.m.t !== b.m.t) return String(a.m.t) < String(b.m.t) ? 1 : -1;
    return b.i - a.i;
  });
}

function mistakeTally(test) {
  var n = 0;
  Object.keys(state.mistakes || {}).forEach(function (k) {
    mistakesOf(k).forEach(function (m) { if (m && test(m)) n++; });
  });
  return n;
}

function openMistakeCount() {
  return mistakeTally(function (m) { return !m.fixed && !mistakeHolding(m); });
}

function reviewMistakeCount() {
  return mistakeTally(mistakeHolding);
}

function mistakeDate(t) {
  var d = localDate(t);
  return d ? fmt(d) : String(t || "");
}

function mistakeRow(key, index, m, label) {
  var meta = (label ? label + " · " : "") + mistakeDate(m.t) + " · " + (MISTAKE_SRC[m.src] || String(m.src || "")) + fixNote(m);
  return html`<li class="mkrow${m.fixed ? " fixed" : ""}"><label><input type="checkbox" data-mact="mfix" data-mkey="${key}" data-mi="${index}" data-mt="${m.t}" data-mh="${textPrint(m.text)}"${m.fixed ? " checked" : ""}> <span class="mtext">${mistakeFace(m.text)}</span></label><span class="muted small mmeta">${meta}</span><button type="button" class="mdel" data-mact="mdel" data-mkey="${key}" data-mi="${index}" data-mt="${m.t}" data-mh="${textPrint(m.text)}" aria-label="Delete this mistake">×</button></li>`;
}

function mistakeBox(id, placeholder, key, source, cls) {
  return html`<span class="mlog ${cls}"><input type="text" maxlength="240" data-keep="${id}" data-mkey="${key}" data-msrc="${source}" value="${MISTAKE_DRAFTS[id] || ""}" placeholder="${placeholder}" aria-label="${placeholder}"><button type="button" class="btn small" data-mact="mlog" data-keepfor="${id}">Log it</button></span>`;
}

function mistakeBlock(key, placeholder) {
  var list = mistakesOf(key);
  var open = list.filter(function (m) { return m && !m.fixed && !mistakeHolding(m); }).length;
  var held = list.filter(function (m) { return m && mistakeHolding(m); }).length;
  var chip = open ? open + " open" : held ? held + " holding" : list.length ? "all fixed" : "none";
  var unfixed = open + held > 0;
  var isOpen = unfixed || MISTAKE_OPEN.has(key);
  var ph = placeholder || "What went wrong? Be specific: the exact step, the exact mistake";
  return html`<details class="mistakes" data-mblock="${key}"${isOpen ? " open" : ""}><summary>Mistakes <span class="chip">${chip}</span></summary>${list.length ? html`<ul class="mlist">${list.map(function (m, i) {
    return m ? mistakeRow(key, i, m, "") : "";
  })}</ul>` : ""}${mistakeBox("mist:" + key, ph, key, "manual", "")}<p class="muted small">Tick a mistake when you have fixed it. Open ones show up the next time this topic comes round; ones a test or a paper logged bring their own question back, at ${FIX_GAP_WORDS} days.</p></details>`;
}

function lastTimeBlock(key) {
  var list = mistakesOf(key).filter(function (m) { return m && !m.fixed && !mistakeHolding(m); });
  if (!list.length) return "";
  return html`<div class="lasttime"><h4>Last time you got wrong</h4><ul>${list.map(function (m) {
    return html`<li>${mistakeFace(m.text)}</li>`;
  })}</ul></div>`;
}

function quickMistake(key, source, placeholder) {
  return html`<div class="quickmistake">${mistakeBox("quick:" + source + ":" + key, placeholder, key, source, "quick")}</div>`;
}

function ppForm(subjId) {
  if (!PP_FORM[subjId]) PP_FORM[subjId] = { paper: "", q: "", marks: "1", topic: "", note: "", open: false, msg: "" };
  return PP_FORM[subjId];
}

function pastPaperCard(subjId) {
  var s = SUBJECTS[subjId];
  if (!s) return "";
  var f = ppForm(subjId);
  var logged = 0;
  var open = 0;
  Object.keys(state.mistakes || {}).forEach(function (k) {
    mistakesOf(k).forEach(function (m) {
      if (!m || !m.ref || !m.ref.pp || m.ref.subj !== subjId) return;
      logged++;
      if (!m.fixed) open++;
    });
  });
  var chip = logged ? open + " open · " + logged + " logged" : "empty";
  var form = f.open ? html`<div class="ppform" data-ppsubj="${subjId}"><input type="text" maxlength="60" data-pp="paper" value="${f.paper}" placeholder="Paper, e.g. June 2024 Paper 2" aria-label="Paper"><input type="text" maxlength="12" data-pp="q" value="${f.q}" placeholder="Q, e.g. 7b" aria-label="Question"><input type="number" min="1" max="30" data-pp="marks" value="${f.marks}" aria-label="Marks dropped"><select data-pp="topic" aria-label="Topic"><option value="">Topic — not sure</option>${(s.topics || []).map(function (t) {
    return html`<option value="${t.id}"${f.topic === t.id ? " selected" : ""}>${t[0]} ${t[1]}</option>`;
  })}</select><input type="text" maxlength="240" data-pp="note" value="${f.note}" placeholder="What the answer needed that yours didn't have" aria-label="What the answer needed"><button type="button" class="btn small" data-mact="pplog" data-ppsubj="${subjId}">Log it</button>${f.msg ? html`<p class="bad small" role="status">${f.msg}</p>` : ""}</div>` : "";
  return html`<div class="card ppbook"><div class="shead"><h3>Past-paper mistakes book</h3><span class="chip">${chip}</span></div><p class="muted">Sat a real past paper? Log every question you dropped marks on. Each goes into the mistakes log under its topic and comes back as a re-test in ${PP_FIRST_DAYS} days: get the paper out and redo that question closed book.</p><button type="button" class="btn small" data-mact="pptoggle" data-ppsubj="${subjId}" aria-expanded="${f.open ? "true" : "false"}">${f.open ? "Close" : "Log a question"}</button>${form}</div>`;
}

// Logs the book's form; false (with the form's message set) when something is missing or a duplicate.
function logPastPaper(subjId) {
  var f = ppForm(subjId);
  var paper = String(f.paper || "").trim();
  var q = String(f.q || "").trim().replace(/^q/i, "");
  var n = Math.round(Number(String(f.marks || "").trim() || "x"));
  var marks = isFinite(n) ? Math.min(30, Math.max(1, n)) : 1;
  var note = String(f.note || "").trim();
  if (!paper || !q) {
    f.msg = "Say which paper and which question.";
    return false;
  }
  if (!note) {
    f.msg = "Write what the answer needed — that is what you re-test against.";
    return false;
  }
  var key = f.topic && findTopic(f.topic) ? f.topic : "subj:" + subjId;
  var ok = addMistake(key, paper + " Q" + q + ": " + note + " (−" + marks + ")", "pastpaper", { pp: 1, subj: subjId, paper: paper, q: q, note: note, marks: marks });
  if (!ok) {
    f.msg = "That one is already logged.";
    return false;
  }
  var list = state.mistakes[key];
  list[list.length - 1].first = dateAfter(null, PP_FIRST_DAYS);
  // A sitting usually drops more than one question: the paper stays.
  PP_FORM[subjId] = { paper: f.paper, q: "", marks: "1", topic: "", note: "", open: true, msg: "" };
  markDay();
  persist();
  return true;
}

function keepBoxIn(root, id) {
  var boxes = root.querySelectorAll("[data-keep]");
  for (var i = 0; i < boxes.length; i++) if (boxes[i].getAttribute("data-keep") === id) return boxes[i];
  return null;
}

function keepFocus(box, start, end) {
  if (!box) return;
  try {
    box.focus({ preventScroll: true });
    if (box.setSelectionRange) box.setSelectionRange(start, end === undefined ? start : end);
  } catch (e) {
    // A box that cannot take the caret keeps the focus alone.
  }
}

function mistakeLogBox(root, box) {
  var id = box.getAttribute("data-keep");
  var key = box.getAttribute("data-mkey");
  var ok = addMistake(key, box.value, box.getAttribute("data-msrc") || "manual");
  if (!ok) {
    keepFocus(box, box.value.length);
    return;
  }
  delete MISTAKE_DRAFTS[id];
  MISTAKE_FOCUS = { id: id, start: 0, end: 0 };
  markDay();
  persist();
  render();
  // A host that drew this box outside the current view re-binds it here.
  var again = keepBoxIn(root, id);
  if (again && again !== box && typeof document !== "undefined" && document.activeElement !== again) keepFocus(again, 0);
}

function mistakeRowTarget(el) {
  return mistakeAt(el.getAttribute("data-mkey"), el.getAttribute("data-mi"), el.getAttribute("data-mt"), el.getAttribute("data-mh"));
}

function mistakeAct(root, el) {
  var act = el.getAttribute("data-mact");
  if (act === "mlog") {
    var box = keepBoxIn(root, el.getAttribute("data-keepfor"));
    if (box) mistakeLogBox(root, box);
    return;
  }
  if (act === "mfix") {
    var m = mistakeRowTarget(el);
    if (!m) return render();
    m.fixed = !!el.checked;
    if (m.fixed) {
      m.fixedAt = todayISO();
      markDay();
    } else {
      delete m.fixedAt;
    }
    persist();
    return render();
  }
  if (act === "mdel") {
    var key = el.getAttribute("data-mkey");
    if (!mistakeRowTarget(el)) return render();
    state.mistakes[key].splice(Number(el.getAttribute("data-mi")), 1);
    if (!state.mistakes[key].length) delete state.mistakes[key];
    persist();
    return render();
  }
  var subj = el.getAttribute("data-ppsubj");
  if (act === "pptoggle") {
    var f = ppForm(subj);
    f.open = !f.open;
    f.msg = "";
    return render();
  }
  if (act === "pplog") {
    logPastPaper(subj);
    render();
  }
}

// Wires every mistakes box in a rendered view once, and gives back the focus and caret of a box the render replaced.
function bindMistakes(root) {
  if (!root || !root.addEventListener) return;
  if (root.getAttribute("data-mbound") !== "1") {
    root.setAttribute("data-mbound", "1");
    root.addEventListener("click", function (event) {
      var el = event.target.closest && event.target.closest("[data-mact]");
      if (!el || !root.contains(el) || el.disabled) return;
      if (el.tagName !== "INPUT") event.preventDefault();
      mistakeAct(root, el);
    });
    root.addEventListener("input", function (event) {
      var t = event.target;
      if (!t || !t.getAttribute) return;
      var id = t.getAttribute("data-keep");
      if (id) {
        MISTAKE_DRAFTS[id] = t.value;
        MISTAKE_FOCUS = { id: id, start: t.selectionStart, end: t.selectionEnd };
      }
      var field = t.getAttribute("data-pp");
      var form = field && t.closest ? t.closest("[data-ppsubj]") : null;
      if (form) ppForm(form.getAttribute("data-ppsubj"))[field] = t.value;
    });
    root.addEventListener("change", function (event) {
      var t = event.target;
      var field = t && t.getAttribute ? t.getAttribute("data-pp") : null;
      var form = field && t.closest ? t.closest("[data-ppsubj]") : null;
      if (form) ppForm(form.getAttribute("data-ppsubj"))[field] = t.value;
    });
    root.addEventListener("keydown", function (event) {
      if (event.key !== "Enter" || !event.target || !event.target.getAttribute) return;
      var t = event.target;
      if (t.getAttribute("data-keep") && t.getAttribute("data-mkey")) {
        event.preventDefault();
        mistakeLogBox(root, t);
      } else if (t.getAttribute("data-pp") && t.tagName === "INPUT") {
        event.preventDefault();
        var form = t.closest("[data-ppsubj]");
        if (form) {
          logPastPaper(form.getAttribute("data-ppsubj"));
          render();
        }
      }
    });
    var track = function (event) {
      var t = event.target;
      var id = t && t.getAttribute ? t.getAttribute("data-keep") : null;
      if (id) MISTAKE_FOCUS = { id: id, start: t.selectionStart, end: t.selectionEnd };
    };
    root.addEventListener("focusin", track);
    root.addEventListener("keyup", track);
    root.addEventListener("mouseup", track);
    root.addEventListener("focusout", function (event) {
      var t = event.target;
      if (!t || !t.getAttribute || !t.getAttribute("data-keep")) return;
      // Focus that moved to another control was the student's choice; a box removed by a render was not.
      if (event.relatedTarget) MISTAKE_FOCUS = null;
      else setTimeout(function () {
        if (t.isConnected && MISTAKE_FOCUS && MISTAKE_FOCUS.id === t.getAttribute("data-keep") && document.activeElement !== t) MISTAKE_FOCUS = null;
      }, 0);
    });
    root.addEventListener("toggle", function (event) {
      var d = event.target;
      var key = d && d.getAttribute ? d.getAttribute("data-mblock") : null;
      if (key && d.open) MISTAKE_OPEN.add(key);
    }, true);
  }
  // The real past papers card is bound together with the mistakes blocks.
  try {
    callIf("bindRealPapers", root);
  } catch (e) {
    // That card wires itself again on the next draw.
  }
  if (!MISTAKE_FOCUS || typeof document === "undefined") return;
  var active = document.activeElement;
  if (active && active !== document.body && active.isConnected !== false) return;
  var box = keepBoxIn(root, MISTAKE_FOCUS.id);
  if (box) {
    var len = box.value.length;
    keepFocus(box, Math.min(MISTAKE_FOCUS.start || len, len), Math.min(MISTAKE_FOCUS.end || len, len));
  }
}

function bindPastPaper(root) {
  bindMistakes(root);
}

function reportCut(text) {
  var t = String(text || "").trim();
  var chars = Array.from(t);
  return chars.length > 700 ? chars.slice(0, 700).join("") + " …" : t;
}

function reportLines(lines) {
  return Array.isArray(lines) ? lines.join("\n") : String(lines === undefined || lines === null ? "" : lines);
}

// Only the question and its answer go out: nothing about the student or their progress.
function reportBody(where, question, answer) {
  return "**Where:** " + where + "\n\n**What's wrong, and what it should be:**\n\n\n**The question:**\n" + reportCut(reportLines(question)) +
    "\n\n**The answer in the app:**\n" + reportCut(reportLines(answer));
}

function reportHref(where, question, answer) {
  if (!REPORT_URL) return "";
  return REPORT_URL + (REPORT_URL.indexOf("?") >= 0 ? "&" : "?") + "title=" + encodeURIComponent("Content: " + where) +
    "&body=" + encodeURIComponent(reportBody(where, question, answer));
}

function reportLink(where, question, answer) {
  var href = reportHref(where, question, answer);
  if (!href) return "";
  return html`<a class="lnk report" href="${href}" title="Opens a new issue with this question filled in">Report a mistake ↗</a>`;
}
