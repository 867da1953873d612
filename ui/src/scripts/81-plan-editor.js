// The Plan view: the editor of everything the schedule is built from (subjects,
// topics, hours, weekly pieces, links, review gaps, term dates). It edits the
// page's copy of the configuration, CFG, and sends it to the back end only on
// "Save plan"; the plan is then rebuilt and every view redrawn, ticks kept.
// Globals: openSubj, planMsg, planSt, CATALOG, catalogOpen, PLAN_BLK, PLAN_YEAR, planAsking, planSaving, drafting,
//   DRAFT, DRAFT_COLORS, BLOCK_KINDS, BLOCK_CODES, REVIEW_LABELS, NOTES_HOME, renderPlan, planBand, planHours,
//   planGet, planSet, planRemove, planNumber, planVideos, planVideoLines, nextTopicCode, planCheck, planBlocksClash, planMoveOn, planMonday, planSpanWords, peShortNames,
//   planAdd, planSave, planReset, planResetSubject, planDraft, planDrafted, planBlockIndex, planUnsavedAsk, planLeaveGuard, bindPlan.
// Progress keys written: none (the configuration goes to the back end through save_config and reset_config).

var openSubj = null;
var planMsg = "";
var planSt = "";
var CATALOG = null;
var catalogOpen = false;
var PLAN_BLK = null;
// The year group the term-dates peRibbon shows; null follows the chosen block.
var PLAN_YEAR = null;
var planAsking = false;
var planSaving = false;
var drafting = false;
var DRAFT = { name: "", url: "", text: "", msg: "", busy: false };
var DRAFT_COLORS = ["var(--maths)", "var(--fpm)", "var(--bus)", "var(--econ)", "var(--cs)"];
var BLOCK_KINDS = [["term", "Term"], ["half", "Half-term"], ["holiday", "Holiday"], ["summer", "Summer holiday"], ["exam", "Exam season"]];
var BLOCK_CODES = ["A1", "A2", "S1", "S2", "U1", "U2", "H", "X"];
var REVIEW_LABELS = ["First gap", "Second gap", "Third gap"];
var NOTES_HOME = "https://www.bbc.co.uk/bitesize";
var PLAN_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// The subject's rate band in force this week: the last in list order not starting after it.
function planBand(s) {
  var week = WEEKS.length ? todayWeek() : 1;
  var band = null;
  (s.rates || []).forEach(function (r) {
    var from = r.fromWeek === undefined || r.fromWeek === null ? 1 : Number(r.fromWeek);
    if (from <= week) band = r;
  });
  return band;
}

function planHours(s) {
  var band = planBand(s);
  return band ? Number(band.term) || 0 : 0;
}

function peHoursText(h) {
  return String(Math.round(Number(h) * 100) / 100);
}

// The value at a dotted path ("subjects.2.rates.0.term") in CFG, or undefined.
function planGet(path) {
  var at = CFG;
  String(path).split(".").forEach(function (k) {
    at = at === undefined || at === null ? undefined : at[k];
  });
  return at;
}

function planParent(path) {
  var keys = String(path).split(".");
  var last = keys.pop();
  var parent = keys.length ? planGet(keys.join(".")) : CFG;
  // Only the configuration's own keys: a path can never reach a prototype.
  if (!parent || typeof parent !== "object" || last === "__proto__" || last === "constructor" || last === "prototype") return null;
  return { obj: parent, key: Array.isArray(parent) ? Number(last) : last };
}

function planSet(path, value) {
  var p = planParent(path);
  if (!p) return false;
  p.obj[p.key] = value;
  dirty = true;
  return true;
}

function planRemove(path) {
  var p = planParent(path);
  if (!p || !Array.isArray(p.obj)) return false;
  p.obj.splice(p.key, 1);
  dirty = true;
  return true;
}

// A number field's value: null when empty or not a number (the stored value stays), else
// clamped to the field's range and whole where the record keeps a whole number.
function planNumber(text, min, max, whole) {
  var t = String(text === undefined || text === null ? "" : text).trim();
  if (!t) return null;
  var n = Number(t);
  if (!isFinite(n)) return null;
  if (whole) n = Math.round(n);
  if (min !== null && min !== undefined && n < min) n = min;
  if (max !== null && max !== undefined && n > max) n = max;
  return n;
}

// The videos box: one {url, title} per non-empty line, split at the first "|".
function planVideos(text) {
  return String(text || "").split(/\r?\n/).map(function (line) { return line.trim(); }).filter(Boolean).map(function (line) {
    var bar = line.indexOf("|");
    return bar < 0 ? { url: line, title: "" } : { url: line.slice(0, bar).trim(), title: line.slice(bar + 1).trim() };
  });
}

// A configured video as the box shows it: the watch page of its id (an address as it stands), and its title.
function planVideoLines(videos) {
  return (videos || []).map(function (v) {
    var url = String(v.url || "");
    var full = /^[\w-]{11}$/.test(url) ? "https://www.youtube.com/watch?v=" + url : url;
    return full + (v.title ? " | " + v.title : "");
  }).join("\n");
}

// The next free code in a subject: the last code's final number counted on, else the topic count on.
function nextTopicCode(s) {
  var codes = new Set((s.topics || []).map(function (t) { return String(t.code || "").trim(); }));
  var last = (s.topics || []).map(function (t) { return String(t.code || "").trim(); }).filter(Boolean).pop();
  var m = last ? /^(.*?)(\d+)$/.exec(last) : null;
  if (m) {
    for (var n = Number(m[2]) + 1; ; n++) if (!codes.has(m[1] + n)) return m[1] + n;
  }
  for (var k = (s.topics || []).length + 1; ; k++) if (!codes.has(String(k))) return String(k);
}

// Why a configuration cannot be saved: a topic without a code or two topics sharing one in a subject
// (their ticks, cards and reviews would be one); "" when it can.
function planCheck(cfg) {
  var subjects = (cfg && cfg.subjects) || [];
  for (var i = 0; i < subjects.length; i++) {
    var s = subjects[i];
    var seen = new Set();
    var topics = s.topics || [];
    for (var j = 0; j < topics.length; j++) {
      var code = String(topics[j].code || "").trim();
      if (!code) return (s.name || s.id) + ": the topic “" + (topics[j].title || "") + "” needs a code.";
      if (seen.has(code)) return (s.name || s.id) + ": two topics share the code " + code + ". Give each its own.";
      seen.add(code);
    }
  }
  return planBlocksClash((cfg && cfg.blocks) || []);
}

// The blocks in date order (as the schedule reads them), with their place in the list.
function planBlocksByDate(blocks) {
  return blocks.map(function (b, i) { return { b: b, i: i, d: localDate(b.start) }; })
    .filter(function (x) { return x.d; })
    .sort(function (x, y) { return dayNumber(x.d) - dayNumber(y.d) || x.i - y.i; });
}

// Two blocks that share a week would give the plan two weeks of the same Monday: the sentence
// that says which, or "" when none do.
function planBlocksClash(blocks) {
  var list = planBlocksByDate(blocks);
  for (var k = 1; k < list.length; k++) {
    var prev = list[k - 1];
    var end = planBlockEnd(prev.b);
    if (end && dayNumber(list[k].d) < dayNumber(end)) {
      return "Term dates: " + (prev.b.label || prev.b.block) + " (" + plural(Number(prev.b.weeks) || 0, "week") + " from " + fmtLong(prev.d) +
        ") runs into " + (list[k].b.label || list[k].b.block) + ", which starts on " + fmtLong(list[k].d) + ". Shorten one or move the other.";
    }
  }
  return "";
}

// After block i grows or moves later, the blocks after it that it now runs into move on, each to
// start the Monday the one before it ends, so no two share a week; a gap on the way stops the
// move. Says what moved in the save bar; the number of blocks moved.
function planMoveOn(i) {
  var blocks = (CFG && CFG.blocks) || [];
  var list = planBlocksByDate(blocks);
  var at = list.findIndex(function (x) { return x.i === i; });
  if (at < 0) return 0;
  var moved = [];
  var by = 0;
  for (var k = at + 1; k < list.length; k++) {
    var end = planBlockEnd(list[k - 1].b);
    var start = localDate(list[k].b.start);
    if (!end || !start || dayNumber(start) >= dayNumber(end)) break;
    if (!moved.length) by = Math.round(daysBetween(start, end) / 7);
    list[k].b.start = iso(end);
    moved.push(list[k].b);
  }
  if (moved.length) {
    var first = moved[0].label || moved[0].block;
    planMsg = "Moved " + first + (moved.length > 1 ? " and the " + plural(moved.length - 1, "block") + " after it" : "") + " on " +
      (by === 1 ? "a week" : by + " weeks") + ", so no two blocks share a week. Check the dates below.";
    planSt = "warn";
  }
  return moved.length;
}

// The Monday on or before a date text, as text; null when it is no date.
function planMonday(text) {
  var d = localDate(String(text || ""));
  if (!d) return null;
  return iso(addDays(d, -((d.getDay() + 6) % 7)));
}

function planBlockEnd(b) {
  var d = localDate(b.start);
  return d ? addDays(d, 7 * (Number(b.weeks) || 0)) : null;
}

// The block holding today, else the first.
function planBlockIndex() {
  var blocks = (CFG && CFG.blocks) || [];
  if (PLAN_BLK !== null && PLAN_BLK !== undefined) return Math.min(Math.max(0, PLAN_BLK), Math.max(0, blocks.length - 1));
  var today = dayNumber(new Date());
  for (var i = 0; i < blocks.length; i++) {
    var start = localDate(blocks[i].start);
    var end = planBlockEnd(blocks[i]);
    if (start && end && dayNumber(start) <= today && today < dayNumber(end)) return i;
  }
  return 0;
}

function planTodayBlock() {
  var blocks = (CFG && CFG.blocks) || [];
  var today = dayNumber(new Date());
  return blocks.filter(function (b) {
    var start = localDate(b.start);
    var end = planBlockEnd(b);
    return start && end && dayNumber(start) <= today && today < dayNumber(end);
  })[0] || null;
}

function peCopyOf(value) {
  return JSON.parse(JSON.stringify(value));
}

function peNewId() {
  return "s" + Date.now().toString(36);
}

// The new records the editor's "+" buttons make, by kind; the path is where they go.
function planAdd(kind, path) {
  if (!CFG) return;
  var list = planGet(path);
  if (kind === "subject") {
    CFG.subjects.push({
      id: peNewId(), name: "New subject", full: "", color: "var(--rest)", papers: "", spec: "", sections: ["Past papers"],
      topics: [{ code: "1", title: "First topic", hours: 2, url: "", objectives: [], watch: "", videos: [] }],
      rates: [{ fromWeek: 1, term: 1, summer: 0.5 }], resources: [], pace: "ahead", weekly: [],
    });
    openSubj = CFG.subjects.length - 1;
  } else if (kind === "topic" && Array.isArray(list)) {
    var subject = planGet(path.replace(/\.topics$/, ""));
    list.push({ code: nextTopicCode(subject), title: "New topic", hours: 1, url: "", objectives: [], watch: "", videos: [] });
  } else if (kind === "rate" && Array.isArray(list)) {
    var lastBand = list[list.length - 1];
    list.push({ fromWeek: lastBand ? (Number(lastBand.fromWeek) || 1) + 1 : 1, term: 1, summer: 0.5 });
  } else if (kind === "weekly" && Array.isArray(list)) {
    list.push({ label: "Timed piece", hours: 1, note: "" });
  } else if (kind === "link" && Array.isArray(list)) {
    list.push({ label: "Notes", url: NOTES_HOME });
  } else if (kind === "block") {
    var blocks = CFG.blocks;
    var last = blocks[blocks.length - 1];
    // A new block follows the last one: it starts the Monday after that block ends.
    var end = last ? planBlockEnd(last) : null;
    blocks.push({
      start: end ? planMonday(iso(end)) : planMonday(todayISO()), weeks: 1, kind: "term", label: "New block",
      year: last ? last.year : 10, block: "A1",
    });
    PLAN_BLK = blocks.length - 1;
    PLAN_YEAR = null;
  } else {
    return;
  }
  dirty = true;
  planMsg = "";
  planSt = "";
}

// Leaving or reloading the page with unsaved plan edits asks first, as the browser asks.
function planLeaveGuard(event) {
  if (!dirty) return undefined;
  event.preventDefault();
  event.returnValue = "Your plan has unsaved changes.";
  return event.returnValue;
}

if (typeof window !== "undefined" && window.addEventListener) window.addEventListener("beforeunload", planLeaveGuard);

// Asks before something would throw away unsaved plan edits; true to go on.
function planUnsavedAsk(what) {
  if (!dirty) return true;
  return confirm("Your plan has unsaved changes. " + what);
}

function planAfterReload() {
  // A subject page whose subject has gone closes.
  if (typeof curSubj !== "undefined" && curSubj && !SUBJECTS[curSubj]) curSubj = null;
  if (cur > TOTAL) goWeek(TOTAL);
}

async function planSave() {
  if (!CFG || planSaving) return;
  var problem = planCheck(CFG);
  if (problem) {
    planMsg = "Couldn't save: " + problem;
    planSt = "err";
    return render();
  }
  planSaving = true;
  planMsg = "Saving…";
  planSt = "busy";
  render();
  try {
    await invoke("save_config", { config: CFG });
    if (!(await reloadPlan())) throw new Error("Could not build the plan.");
    CFG = await invoke("get_config");
    dirty = false;
    planMsg = "Saved — the schedule has been rebuilt";
    planSt = "ok";
    planAfterReload();
  } catch (e) {
    planMsg = "Couldn't save: " + errText(e);
    planSt = "err";
  }
  planSaving = false;
  render();
}

async function planReset() {
  planAsking = false;
  planSaving = true;
  render();
  try {
    await invoke("reset_config");
    await reloadPlan();
    CFG = await invoke("get_config");
    dirty = false;
    openSubj = null;
    planMsg = "Subjects back to their built-in versions";
    planSt = "ok";
    planAfterReload();
  } catch (e) {
    planMsg = "Couldn't reset: " + errText(e);
    planSt = "err";
  }
  planSaving = false;
  render();
}

// One subject back to its built-in form in the page's copy; with edits unsaved it asks first.
function planResetSubject(i) {
  var s = CFG && CFG.subjects[i];
  var built = s && (CATALOG || []).filter(function (c) { return c.id === s.id; })[0];
  if (!built) return false;
  if (dirty && !confirm("Put " + s.name + " back to its built-in topics, hours and links? Your unsaved changes to it are lost.")) return false;
  CFG.subjects[i] = peCopyOf(built);
  dirty = true;
  planMsg = s.name + " is back to its built-in version — save the plan to schedule it";
  planSt = "";
  return true;
}

// The drafted subject as a configuration subject, its topics' fields as text and hours clamped.
function planDrafted(draft, typedName, typedUrl, count) {
  var d = draft && typeof draft === "object" ? draft : {};
  var text = function (v) { return v === undefined || v === null ? "" : String(v); };
  var sections = Array.isArray(d.sections) ? d.sections.map(text) : [];
  return {
    id: peNewId(), name: text(d.name).trim() ? text(d.name) : typedName, full: text(d.full), color: DRAFT_COLORS[count % 5], papers: "",
    spec: typedUrl, sections: sections.length ? sections : ["Past papers"],
    topics: (Array.isArray(d.topics) ? d.topics : []).map(function (t) {
      var h = Number(t && t.hours);
      var hours = t && t.hours !== "" && t.hours !== null && isFinite(h) ? Math.min(5, Math.max(0.5, h)) : 1;
      return {
        code: text(t && t.code), title: text(t && t.title), hours: hours, url: "",
        objectives: Array.isArray(t && t.objectives) ? t.objectives.map(text) : [], watch: text(t && t.watch), videos: [],
      };
    }),
    rates: [{ fromWeek: 1, term: 1, summer: 0.5 }], resources: [], pace: "ahead", weekly: [],
  };
}

async function planDraft() {
  var name = DRAFT.name.trim();
  var url = DRAFT.url.trim();
  var text = DRAFT.text.trim();
  if (!name) DRAFT.msg = "Give the subject a name first.";
  else if (!url && !text) DRAFT.msg = "Paste a spec link or the spec text.";
  else DRAFT.msg = "";
  if (DRAFT.msg || !hostFn("aiAsk")) return render();
  DRAFT.busy = true;
  DRAFT.msg = "Reading the spec and drafting… this takes a minute.";
  render();
  try {
    var draft = await aiAsk("draft", { name: name, url: url, text: text });
    var subject = planDrafted(draft, name, url, CFG.subjects.length);
    var problem = planCheck({ subjects: [subject] });
    if (problem) throw new Error("The draft came back with a fault — " + problem + " Try drafting again.");
    CFG.subjects.push(subject);
    openSubj = CFG.subjects.length - 1;
    dirty = true;
    DRAFT = { name: "", url: "", text: "", msg: "", busy: false };
    drafting = false;
    planMsg = "Drafted " + plural(subject.topics.length, "topic") + " — check them over, then Save plan.";
    planSt = "";
  } catch (e) {
    DRAFT.busy = false;
    DRAFT.msg = errText(e);
  }
  render();
}

// ---- drawing ----

function peNumField(path, value, opts) {
  return html`<input type="number" class="pnum" data-path="${path}" data-num="${opts.min === undefined ? "" : opts.min}|${opts.max === undefined ? "" : opts.max}|${opts.whole ? 1 : 0}" step="${opts.step || 1}"${opts.min !== undefined ? raw(' min="' + esc(opts.min) + '"') : ""}${opts.max !== undefined ? raw(' max="' + esc(opts.max) + '"') : ""} value="${value}" aria-label="${opts.label}">`;
}

function peTextField(path, value, label, placeholder) {
  return html`<input type="text" data-path="${path}" value="${value}" aria-label="${label}" placeholder="${placeholder || ""}">`;
}

function peDelBtn(path, label) {
  return html`<button type="button" class="btn small icon" data-pact="remove" data-path="${path}" aria-label="${label}">×</button>`;
}

function planHead() {
  var b = planTodayBlock();
  var sub = "";
  if (b) {
    var d = new Date();
    var y = d.getMonth() >= 8 ? d.getFullYear() : d.getFullYear() - 1;
    sub = " · Year " + b.year + " · " + y + "–" + String((y + 1) % 100).padStart(2, "0");
  }
  var topics = CFG.subjects.reduce(function (n, s) { return n + (s.topics || []).length; }, 0);
  var termWeeks = CFG.blocks.reduce(function (n, b) { return n + (b.kind === "term" ? Number(b.weeks) || 0 : 0); }, 0);
  return html`<header class="phead"><p class="eyebrow">Plan${sub}</p><h1 class="viewtitle">Your plan</h1><p class="muted">Everything the schedule is built from. Change a subject, a topic, the hours you give it, where its links point, or your term dates — then save, and ${planSpanWords()} around it. Your ticks are kept.</p><p class="pcounts"><span><b class="num">${CFG.subjects.length}</b> ${CFG.subjects.length === 1 ? "subject" : "subjects"}</span><span><b class="num">${topics}</b> ${topics === 1 ? "topic" : "topics"}</span><span><b class="num">${termWeeks}</b> term ${termWeeks === 1 ? "week" : "weeks"}</span></p></header>`;
}

// What reschedules when the plan is saved, by how long it runs: "the whole two years" only for a
// plan that long, else its weeks.
function planSpanWords() {
  var n = WEEKS.length;
  if (n >= 100) return "the whole two years reschedules";
  if (n === 1) return "its one week reschedules";
  return n ? "all " + n + " weeks of your plan reschedule" : "the whole plan reschedules";
}

// A course's code, read as setup reads it ("… Mathematics A (4MA1) Higher" is 4MA1).
function peSubjCode(full) {
  return hostFn("entryCode") ? entryCode(full) : "";
}

function pePaceWord(s) {
  if (!planHours(s)) return "No term hours";
  return s.pace === "school" ? "School-paced" : "Ahead";
}

function peTopicRows(s, i) {
  var base = "subjects." + i + ".topics";
  return html`<h4>Topics — in the order you will learn them</h4><ol class="ptopics">${(s.topics || []).map(function (t, j) {
    var p = base + "." + j;
    var extra = ((t.objectives || []).length ? " · " + plural(t.objectives.length, "objective") : "") + (t.url ? " · linked" : "");
    return html`<li class="ptopic"><div class="prow">${peTextField(p + ".code", t.code, "Code", "code")}<input type="text" class="grow" data-path="${p + ".title"}" value="${t.title}" aria-label="Title">${peNumField(p + ".hours", t.hours, { min: 0.5, step: 0.5, label: "Hours" })}<span class="muted">h</span>${peDelBtn(p, "Remove topic")}</div><details class="pmore"><summary>Link &amp; course notes${extra}</summary><label class="field">Exact link for this topic${peTextField(p + ".url", t.url, "Exact link for this topic", "https://")}</label><label class="field">Objectives, one per line<textarea rows="3" data-path="${p + ".objectives"}" data-kind="lines">${(t.objectives || []).join("\n")}</textarea></label><label class="field">The mark people drop on this topic${peTextField(p + ".watch", t.watch, "The mark people drop on this topic")}</label><label class="field">Videos, one per line: a link, then | and a title<textarea rows="2" data-path="${p + ".videos"}" data-kind="videos">${planVideoLines(t.videos)}</textarea><small class="muted">Leave it empty to keep the built-in videos.</small></label></details></li>`;
  })}</ol><button type="button" class="btn small" data-pact="add" data-kind="topic" data-path="${base}">+ Add a topic</button>`;
}

function peSubjEditor(s, i) {
  var p = "subjects." + i;
  var built = (CATALOG || []).some(function (c) { return c.id === s.id; });
  var pace = [["ahead", "The app", "schedule every topic, running ahead of school"], ["school", "School", "my hours go on recall of what school has covered"]];
  return html`<div class="peditor">${peTopicRows(s, i)}
    <h4>Who sets the pace</h4><div class="ppace">${pace.map(function (o) {
      return html`<label class="pchoice"><input type="radio" name="${"pace" + i}" data-path="${p + ".pace"}" value="${o[0]}"${(s.pace || "ahead") === o[0] ? raw(" checked") : ""}><b>${o[1]}</b> <span class="muted">${o[2]}</span></label>`;
    })}</div><p class="muted small">School-paced subjects never show as behind. You tick topics as known when school finishes them, and each comes back for a recall check.</p>
    <h4>Hours a week</h4><div class="pbands">${(s.rates || []).map(function (r, j) {
      var q = p + ".rates." + j;
      return html`<div class="prow"><label>From week ${peNumField(q + ".fromWeek", r.fromWeek, { min: 1, whole: true, label: "From week" })}</label><label>In term ${peNumField(q + ".term", r.term, { min: 0, step: 0.5, label: "In term" })}</label><label>In summer ${peNumField(q + ".summer", r.summer, { min: 0, step: 0.5, label: "In summer" })}</label>${peDelBtn(q, "Remove hours band")}</div>`;
    })}</div><button type="button" class="btn small" data-pact="add" data-kind="rate" data-path="${p + ".rates"}">+ Change the hours from a week on</button>
    <h4>Every term week, regardless</h4>${(s.weekly || []).map(function (w, j) {
      var q = p + ".weekly." + j;
      return html`<div class="prow">${peTextField(q + ".label", w.label, "Label")}${peNumField(q + ".hours", w.hours, { min: 0.25, step: 0.25, label: "Hours" })}<span class="muted">h</span>${peDelBtn(q, "Remove weekly session")}</div><div class="prow">${peTextField(q + ".note", w.note, "What to do in it", "What to do in it")}</div>`;
    })}<button type="button" class="btn small" data-pact="add" data-kind="weekly" data-path="${p + ".weekly"}">+ Add a fixed weekly session</button><p class="muted small">A timed writing piece, a past paper — anything that should happen every week whatever the topics are doing.</p>
    <h4>Where its sessions send you</h4>${(s.resources || []).map(function (r, j) {
      var q = p + ".resources." + j;
      return html`<div class="prow">${peTextField(q + ".label", r.label, "Label")}<input type="text" class="grow" data-path="${q + ".url"}" value="${r.url}" aria-label="Address">${peDelBtn(q, "Remove link")}</div>`;
    })}<button type="button" class="btn small" data-pact="add" data-kind="link" data-path="${p + ".resources"}">+ Add a link</button><p class="muted small">Save My Exams needs your own account — these only open the right page of it.</p>
    <div class="prow"><label class="field grow">Name${peTextField(p + ".name", s.name, "Name")}</label><label class="field grow">Full title${peTextField(p + ".full", s.full, "Full title")}</label></div>
    <div class="btnrow">${built ? html`<button type="button" class="btn small" data-pact="resetsubj" data-i="${i}">Reset to built-in</button>` : ""}<button type="button" class="btn small danger" data-pact="delsubj" data-i="${i}">Delete this subject</button></div></div>`;
}

function peSubjRow(s, i) {
  var h = planHours(s);
  var band = planBand(s);
  var bandIdx = band ? s.rates.indexOf(band) : -1;
  var max = Math.max(6, Math.ceil(h));
  var open = openSubj === i;
  var code = peSubjCode(s.full);
  var slider = bandIdx >= 0
    ? html`<input type="range" min="0" max="${max}" step="0.25" value="${h}" data-path="${"subjects." + i + ".rates." + bandIdx + ".term"}" data-num="0||0" aria-label="${s.name + " hours a week in term"}">`
    : html`<span class="muted small">no hours set</span>`;
  return html`<div class="psubj${open ? " open" : ""}" style="--c:${safeColor(s.color) || "var(--rest)"}"><div class="psrow"><button type="button" class="pshead" data-pact="open" data-i="${i}" aria-expanded="${open ? "true" : "false"}"><span class="dot"></span><b>${s.name}</b><span class="muted small">${code ? code + " · " : ""}${plural((s.topics || []).length, "topic")} · ${pePaceWord(s)}</span></button><span class="pslide">${slider}<b class="num" data-hours="${i}">${peHoursText(h)} h</b></span></div>${open ? peSubjEditor(s, i) : ""}</div>`;
}

function peMixParts() {
  var rows = CFG.subjects.map(function (s) { return { s: s, h: planHours(s) }; });
  var total = rows.reduce(function (n, r) { return n + r.h; }, 0);
  return { rows: rows, total: total };
}

function peShortName(s) {
  return peShortCandidates(s)[0];
}

// A subject's short names, the plain one first: its initials (or its first three letters), then
// three-letter forms that reach further into its words.
function peShortCandidates(s) {
  var words = String(s.name || s.id).split(/\s+/).filter(Boolean).map(function (w) { return Array.from(w); });
  if (!words.length) return ["?"];
  if (words.length === 1) {
    var w = words[0];
    var out = [w.slice(0, 3).join("")];
    for (var k = 3; k < w.length; k++) out.push(w.slice(0, 2).join("") + w[k]);
    return out;
  }
  var first = words[0];
  var last = words[words.length - 1];
  var up = function (list) { return list.join("").toUpperCase(); };
  var list = [up(words.slice(0, 3).map(function (x) { return x[0]; })), up([first[0]].concat(last.slice(0, 2))), up(first.slice(0, 2).concat([last[0]]))];
  // Then the first letter with two more of the first word's consonants, which part "Computer" from "Combined".
  var cons = first.slice(1).filter(function (c) { return /[^aeiou]/i.test(c) && /\p{L}/u.test(c); });
  for (var i = 0; i < cons.length; i++) for (var j = i + 1; j < cons.length; j++) list.push(up([first[0], cons[i], cons[j]]));
  return list;
}

// The hour mix's labels, one a subject, never two alike: subjects whose plain short names clash
// each take the first form on which they all differ.
function peShortNames(subjects) {
  var names = subjects.map(peShortName);
  var lists = subjects.map(peShortCandidates);
  names.forEach(function (name, i) {
    var clash = [];
    names.forEach(function (other, j) { if (other === name && peShortName(subjects[j]) === name) clash.push(j); });
    if (clash.length < 2 || clash[0] !== i) return;
    var depth = Math.max.apply(null, clash.map(function (j) { return lists[j].length; }));
    for (var k = 1; k < depth; k++) {
      var pick = clash.map(function (j) { return lists[j][Math.min(k, lists[j].length - 1)]; });
      var clean = pick.every(function (p, n) { return pick.indexOf(p) === n && names.indexOf(p) < 0; });
      if (clean) {
        clash.forEach(function (j, n) { names[j] = pick[n]; });
        return;
      }
    }
  });
  return names;
}

function peMixInner() {
  var m = peMixParts();
  if (!m.total) return html`<p class="muted">No term hours yet.</p>`;
  var top = m.rows.slice().sort(function (a, b) { return b.h - a.h; }).slice(0, 3).filter(function (r) { return r.h > 0; });
  var share = Math.round((100 * top.reduce(function (n, r) { return n + r.h; }, 0)) / m.total);
  var largest = top[0].h;
  var shorts = peShortNames(m.rows.map(function (r) { return r.s; }));
  return html`<p class="big"><b class="num">${peHoursText(m.total)}</b> hours a week</p><p class="muted">Your week leans · ${share}% on ${["this one", "these two", "these three"][top.length - 1]}</p><div class="pmix">${m.rows.map(function (r, k) {
    return html`<span class="pcol" title="${r.s.name + ": " + peHoursText(r.h) + " h"}"><i style="--c:${safeColor(r.s.color) || "var(--rest)"};--f:${r.h / largest}"></i><small>${shorts[k]}</small></span>`;
  })}</div>`;
}

function peReviewCardPlan() {
  var gaps = CFG.reviewGaps || [];
  var most = Math.max.apply(null, [1].concat(gaps.map(Number)));
  return html`<div class="card"><h3>Review</h3><p class="muted">Anything shaky comes back after (days)</p>${gaps.map(function (g, i) {
    return html`<label class="prow pgap"><span>${REVIEW_LABELS[i] || "Gap " + (i + 1)}</span>${peNumField("reviewGaps." + i, g, { min: 1, max: 365, whole: true, label: REVIEW_LABELS[i] || "Gap " + (i + 1) })}<span class="bar"><i style="--f:${Number(g) / most}"></i></span></label>`;
  })}<p class="muted small">Clear something off the fix list and it returns after the first gap, then the second, then the third — and is done.</p></div>`;
}

function peAddCard() {
  var have = {};
  CFG.subjects.forEach(function (s) { have[s.id] = true; });
  var more = (CATALOG || []).filter(function (c) { return !have[c.id]; }).sort(function (a, b) {
    return String(a.name).localeCompare(String(b.name)) || String(a.full).localeCompare(String(b.full));
  });
  var list = catalogOpen ? html`<ul class="pcat">${more.map(function (c) {
    return html`<li><span><b>${c.name}</b> <span class="muted small">${c.full}</span></span><button type="button" class="btn small" data-pact="addcat" data-id="${c.id}">Add</button></li>`;
  })}</ul>` : "";
  return html`<div class="card padd"><button type="button" class="pfold" data-pact="catalog" aria-expanded="${catalogOpen ? "true" : "false"}"><b>Add a built-in subject</b> <span class="muted">${more.length} more${lessonCoverage().n === lessonCoverage().of ? ", with lessons" : ""}</span></button>${list}<div class="btnrow"><button type="button" class="btn small" data-pact="add" data-kind="subject" data-path="subjects">+ Add a subject by hand</button><button type="button" class="btn small" data-pact="drafting">✦ Draft a subject from a specification</button></div>${drafting ? peDraftPanel() : ""}</div>`;
}

function peDraftPanel() {
  var can = hostFn("aiRoute") ? aiRoute() !== "none" : false;
  var notice = can ? "" : hostFn("aiNoKey") ? hosted("aiNoKey", "To draft a subject with AI,") : html`<p class="muted">Drafting needs AI: sign in (free), or add your own Anthropic key in Settings → AI marking.</p>`;
  var browser = typeof isBrowserEdition === "function" && isBrowserEdition();
  return html`<div class="pdraft"><label class="field">Subject name<input type="text" data-draft="name" value="${DRAFT.name}" placeholder="Subject name, e.g. Physics"></label><label class="field">Specification link<input type="text" data-draft="url" value="${DRAFT.url}" placeholder="https://www.example-board.org.uk/physics/specification"></label><label class="field">…or paste the specification text here<textarea rows="4" data-draft="text" placeholder="…or paste the specification text here">${DRAFT.text}</textarea></label><p class="muted small">A public page is read for you; a PDF, or a page behind a login, needs its text pasted in.${browser ? " In the browser edition most exam-board sites cannot be read by the page, so paste the text." : ""}</p>${notice}<button type="button" class="btn primary" data-pact="draft"${!can || DRAFT.busy ? raw(" disabled") : ""}>Draft it</button>${DRAFT.msg ? html`<p class="pmsg" role="status">${DRAFT.msg}</p>` : ""}</div>`;
}

function peRibbon(sel) {
  var blocks = CFG.blocks;
  var years = [];
  blocks.forEach(function (b) { if (years.indexOf(b.year) < 0) years.push(b.year); });
  var year = PLAN_YEAR !== null && years.indexOf(PLAN_YEAR) >= 0 ? PLAN_YEAR : blocks[sel] ? blocks[sel].year : years[0];
  var shown = blocks.map(function (b, i) { return { b: b, i: i }; }).filter(function (x) { return x.b.year === year; });
  var total = shown.reduce(function (n, x) { return n + (Number(x.b.weeks) || 0); }, 0) || 1;
  var today = dayNumber(new Date());
  var first = shown.length ? localDate(shown[0].b.start) : null;
  var mark = "";
  if (first && today >= dayNumber(first) && today < dayNumber(first) + 7 * total) {
    mark = html`<span class="ptoday" style="--f:${(today - dayNumber(first)) / (7 * total)}">Today · ${fmt(new Date())}</span>`;
  }
  var months = [];
  if (first) {
    for (var k = 0; k < total * 7; k++) {
      var d = addDays(first, k);
      if (d.getDate() === 1) months.push(html`<span style="--f:${k / (7 * total)}">${PLAN_MONTHS[d.getMonth()]}</span>`);
    }
  }
  var switcher = years.length > 1 ? html`<div class="pyears">${years.map(function (y) {
    return html`<button type="button" class="btn small${y === year ? " primary" : ""}" data-pact="year" data-year="${y}">Year ${y}</button>`;
  })}</div>` : "";
  return html`${switcher}<div class="pribbon">${shown.map(function (x) {
    var mocks = x.b.kind === "term" && ["A2", "S2", "U2"].indexOf(x.b.block) >= 0;
    return html`<button type="button" class="pblk k-${x.b.kind}${x.i === sel ? " sel" : ""}" style="flex-grow:${Number(x.b.weeks) || 1}" data-pact="block" data-i="${x.i}" title="${x.b.label}"><b>${x.b.block}</b><span>${x.b.label}</span><small>${plural(Number(x.b.weeks) || 0, "week")}${mocks ? " · Mocks" : ""}</small></button>`;
  })}</div><div class="pmonths">${months}${mark}</div><p class="plegend">${BLOCK_KINDS.map(function (k) { return html`<span class="k-${k[0]}"><i></i>${k[1]}</span>`; })}</p>`;
}

function peBlockFields(i) {
  var b = CFG.blocks[i];
  if (!b) return "";
  var p = "blocks." + i;
  var weeks = Number(b.weeks) || 1;
  return html`<div class="pblock"><label class="field">First Monday<input type="date" data-path="${p + ".start"}" data-kind="monday" value="${b.start}"></label><label class="field">Weeks<span class="prow"><button type="button" class="btn small" data-pact="weeks" data-i="${i}" data-by="-1"${weeks <= 1 ? raw(" disabled") : ""}>−</button>${peNumField(p + ".weeks", b.weeks, { min: 1, max: 60, whole: true, label: "Weeks" })}<button type="button" class="btn small" data-pact="weeks" data-i="${i}" data-by="1"${weeks >= 60 ? raw(" disabled") : ""}>+</button></span></label><label class="field">Kind<select data-path="${p + ".kind"}">${BLOCK_KINDS.map(function (k) {
    return html`<option value="${k[0]}"${b.kind === k[0] ? raw(" selected") : ""}>${k[1]}</option>`;
  })}</select></label><label class="field">Label${peTextField(p + ".label", b.label, "Label")}</label><label class="field">Block code<select data-path="${p + ".block"}">${BLOCK_CODES.map(function (c) {
    return html`<option value="${c}"${b.block === c ? raw(" selected") : ""}>${c}</option>`;
  })}</select></label><label class="field">Year group${peNumField(p + ".year", b.year, { min: 7, max: 13, whole: true, label: "Year group" })}</label><button type="button" class="btn small danger" data-pact="remove" data-path="${p}">× Remove block</button></div>`;
}

function peTermCard() {
  var sel = planBlockIndex();
  return html`<section class="card pterms"><h3>Term dates</h3><p class="muted">Each row is a run of weeks starting on a Monday. Only weeks marked <b>Term</b> get new topics. The block code decides where mocks land: end-of-term mocks go at the end of A2, S2 and U2.</p>${CFG.blocks.length ? peRibbon(sel) : ""}${peBlockFields(sel)}<button type="button" class="btn small" data-pact="add" data-kind="block" data-path="blocks">+ Add a block</button></section>`;
}

function peSaveBar() {
  var m = peMixParts();
  var weeks = CFG.blocks.reduce(function (n, b) { return n + (Number(b.weeks) || 0); }, 0);
  var msg = planMsg || (dirty ? "Unsaved changes" : "Saved");
  var st = planSt || (dirty ? "dirty" : "ok");
  var icon = st === "ok" ? "✓" : st === "err" ? "⚠" : st === "busy" ? "…" : "●";
  var line = peHoursText(m.total) + " h a week · " + plural(CFG.subjects.length, "subject") + " · " + weeks + " weeks of dates";
  if (planAsking) {
    return html`<div class="psave ask" role="alertdialog"><p>Put every built-in subject back to its original topics, hours and links? Your choice of subjects, your term dates and your ticks are kept.</p><div class="btnrow"><button type="button" class="btn" data-pact="resetno">Cancel</button><button type="button" class="btn danger" data-pact="resetyes">Reset subjects</button></div></div>`;
  }
  return html`<div class="psave" data-st="${st}"><span class="picon" aria-hidden="true">${icon}</span><span class="pst"><b role="status">${msg}</b><small class="muted" data-pline>${line}</small></span><button type="button" class="btn" data-pact="reset"${planSaving ? raw(" disabled") : ""}>Reset</button><button type="button" class="btn primary" data-pact="save"${planSaving ? raw(" disabled") : ""}>Save plan</button></div>`;
}

function renderPlan() {
  var root = document.getElementById("view-plan");
  if (!root) return;
  bindPlan(root);
  if (!CFG) {
    root.innerHTML = String(html`<div class="card empty"><p>Loading your plan…</p></div>`);
    return;
  }
  if (CATALOG === null) {
    CATALOG = [];
    invoke("subject_catalog").then(function (list) {
      CATALOG = Array.isArray(list) ? list : [];
    }, function () {
      CATALOG = [];
    }).then(function () {
      if (view === "plan") render();
    });
  }
  CFG.subjects = CFG.subjects || [];
  CFG.blocks = CFG.blocks || [];
  CFG.reviewGaps = CFG.reviewGaps || [];
  if (openSubj !== null && !CFG.subjects[openSubj]) openSubj = null;
  if (PLAN_BLK !== null) PLAN_BLK = Math.min(Math.max(0, PLAN_BLK), Math.max(0, CFG.blocks.length - 1));
  var subjects = html`<section class="card psubjects"><div class="shead"><h3>Subjects</h3><span class="muted">Hours a week, in term</span></div>${CFG.subjects.map(peSubjRow)}</section>`;
  var side = html`<aside class="pside"><div class="card"><h3>Weekly hours mix · in term</h3><div data-pmix>${peMixInner()}</div></div>${peReviewCardPlan()}${peAddCard()}</aside>`;
  var focus = document.activeElement && root.contains(document.activeElement) ? document.activeElement : null;
  var keep = focus && focus.getAttribute ? (focus.getAttribute("data-path") || (focus.getAttribute("data-draft") ? "draft:" + focus.getAttribute("data-draft") : "")) : "";
  var caret = focus && typeof focus.selectionStart === "number" ? [focus.selectionStart, focus.selectionEnd] : null;
  root.innerHTML = String(html`<div class="planview">${planHead()}<div class="pgrid">${subjects}${side}</div>${peTermCard()}${peSaveBar()}</div>`);
  if (keep) {
    var again = keep.indexOf("draft:") === 0 ? root.querySelector('[data-draft="' + keep.slice(6) + '"]') : root.querySelector('[data-path="' + CSS.escape(keep) + '"]');
    if (again && again.focus) {
      again.focus({ preventScroll: true });
      try {
        if (caret && again.setSelectionRange) again.setSelectionRange(caret[0], caret[1]);
      } catch (e) {
        // Fields without a caret (number, date) keep only the focus.
      }
    }
  }
  planMsg = planSt === "busy" ? planMsg : "";
  planSt = planSt === "busy" ? planSt : "";
}

// An edit from a field: the value it stands for written at its path; true when something was stored.
function planEdit(el) {
  var path = el.getAttribute("data-path");
  if (!path || !CFG) return false;
  var kind = el.getAttribute("data-kind");
  var num = el.getAttribute("data-num");
  var value;
  if (num !== null) {
    var r = num.split("|");
    value = planNumber(el.value, r[0] === "" ? null : Number(r[0]), r[1] === "" ? null : Number(r[1]), r[2] === "1");
    if (value === null) return false;
  } else if (kind === "lines") {
    value = String(el.value).split(/\r?\n/).map(function (l) { return l.trim(); }).filter(Boolean);
  } else if (kind === "videos") {
    value = planVideos(el.value);
  } else if (kind === "monday") {
    value = planMonday(el.value);
    if (!value) return false;
  } else {
    value = el.value;
  }
  var before = planGet(path);
  planSet(path, value);
  if (/^subjects\.\d+\.topics\.\d+\.code$/.test(path) && before !== value) planCodeNote(path, before, value);
  return true;
}

// Changing a saved topic's code starts it afresh: its ticks, cards and reviews stay with the old code.
function planCodeNote(path, before, value) {
  var s = planGet(path.split(".").slice(0, 2).join("."));
  var old = s && SUBJECTS[s.id] && SUBJECTS[s.id].topics.some(function (t) { return t.id === s.id + ":" + String(before).trim(); });
  if (!old || !String(before).trim()) return;
  var id = s.id + ":" + String(before).trim();
  var done = (state.topics[id] || {}).done;
  planMsg = "Topic " + String(before).trim() + " is now " + String(value).trim() + ": its ticks, cards and reviews stay with the old code" + (done ? ", so it shows as not done" : "") + ".";
  planSt = "warn";
}

// Repaints what a slider or number changes without redrawing the view (a redraw would drop the drag).
function planPaintLive(el) {
  var m = /^subjects\.(\d+)\.rates\.\d+\.term$/.exec(el.getAttribute("data-path") || "");
  var root = document.getElementById("view-plan");
  if (!root) return;
  if (m) {
    var out = root.querySelector('[data-hours="' + m[1] + '"]');
    if (out) out.textContent = peHoursText(planHours(CFG.subjects[Number(m[1])])) + " h";
  }
  var mix = root.querySelector("[data-pmix]");
  if (mix) mix.innerHTML = String(peMixInner());
  var bar = root.querySelector(".psave");
  if (bar && !planAsking) {
    bar.setAttribute("data-st", planSt === "warn" ? "warn" : "dirty");
    var b = bar.querySelector("[role=status]");
    if (b) b.textContent = planSt === "warn" ? planMsg : "Unsaved changes";
    var icon = bar.querySelector(".picon");
    if (icon) icon.textContent = "●";
    var line = bar.querySelector("[data-pline]");
    var weeks = CFG.blocks.reduce(function (n, x) { return n + (Number(x.weeks) || 0); }, 0);
    if (line) line.textContent = peHoursText(peMixParts().total) + " h a week · " + plural(CFG.subjects.length, "subject") + " · " + weeks + " weeks of dates";
  }
}

var PLAN_ACTS = {
  open: function (el) {
    var i = Number(el.getAttribute("data-i"));
    openSubj = openSubj === i ? null : i;
    var s = CFG.subjects[i];
    callIf("qvPick", openSubj === null || !s ? null : s.id);
  },
  add: function (el) { planAdd(el.getAttribute("data-kind"), el.getAttribute("data-path")); },
  remove: function (el) {
    var path = el.getAttribute("data-path");
    if (!planRemove(path)) return false;
    // The block that takes the removed one's place is chosen next (or the new last one).
    var m = /^blocks\.(\d+)$/.exec(path);
    if (m) PLAN_BLK = Number(m[1]);
    planMsg = "";
  },
  delsubj: function (el) {
    var i = Number(el.getAttribute("data-i"));
    var s = CFG.subjects[i];
    if (!s || !confirm("Delete " + s.name + " and all its topics from the plan?")) return false;
    CFG.subjects.splice(i, 1);
    openSubj = null;
    dirty = true;
  },
  resetsubj: function (el) { return planResetSubject(Number(el.getAttribute("data-i"))); },
  addcat: function (el) {
    var c = (CATALOG || []).filter(function (x) { return x.id === el.getAttribute("data-id"); })[0];
    if (!c || CFG.subjects.some(function (s) { return s.id === c.id; })) return false;
    CFG.subjects.push(peCopyOf(c));
    dirty = true;
    planMsg = c.name + " added — save the plan to schedule it";
    planSt = "";
  },
  catalog: function () { catalogOpen = !catalogOpen; },
  drafting: function () { drafting = !drafting; },
  draft: function () { planDraft(); return false; },
  block: function (el) {
    PLAN_BLK = Number(el.getAttribute("data-i"));
  },
  year: function (el) { PLAN_YEAR = Number(el.getAttribute("data-year")); },
  weeks: function (el) {
    var b = CFG.blocks[Number(el.getAttribute("data-i"))];
    if (!b) return false;
    b.weeks = Math.min(60, Math.max(1, (Math.round(Number(b.weeks)) || 1) + Number(el.getAttribute("data-by"))));
    dirty = true;
    planMsg = "";
    planSt = "";
    planMoveOn(Number(el.getAttribute("data-i")));
  },
  save: function () { planSave(); return false; },
  reset: function () { planAsking = true; },
  resetno: function () { planAsking = false; },
  resetyes: function () { planReset(); return false; },
};

// The view's wiring, once: clicks by data-pact, every keystroke and change of a field with a path.
function bindPlan(root) {
  if (!root || root.getAttribute("data-bound") === "1") return;
  root.setAttribute("data-bound", "1");
  root.addEventListener("click", function (event) {
    var el = event.target.closest("[data-pact]");
    if (!el || !root.contains(el) || el.disabled || !CFG) return;
    var act = PLAN_ACTS[el.getAttribute("data-pact")];
    if (!act) return;
    event.preventDefault();
    if (act(el, event) !== false) render();
  });
  var onEdit = function (event) {
    var el = event.target;
    if (el.hasAttribute && el.hasAttribute("data-draft")) {
      DRAFT[el.getAttribute("data-draft")] = el.value;
      return;
    }
    if (!el.getAttribute || !el.getAttribute("data-path")) return;
    var stored = planEdit(el);
    // A finished number or date edit shows what was kept: the clamped value, or the old one for an empty field.
    if (event.type === "change" && (el.getAttribute("data-num") !== null || el.getAttribute("data-kind") === "monday")) {
      var kept = planGet(el.getAttribute("data-path"));
      if (kept !== undefined && String(el.value) !== String(kept)) el.value = String(kept);
    }
    if (!stored) return;
    // A block's finished weeks or first Monday moves on the blocks it now runs into.
    var blockAt = /^blocks\.(\d+)\.(weeks|start)$/.exec(el.getAttribute("data-path"));
    if (event.type === "change" && blockAt && planMoveOn(Number(blockAt[1]))) return render();
    // Typing keeps its field; a choice redraws (the pace word, the ribbon).
    var redraw = event.type === "change" && (el.type === "radio" || el.tagName === "SELECT" || el.getAttribute("data-kind") === "monday");
    if (redraw) render();
    else planPaintLive(el);
  };
  root.addEventListener("input", onEdit);
  root.addEventListener("change", onEdit);
  root.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && planAsking) {
      planAsking = false;
      render();
    }
  });
}
