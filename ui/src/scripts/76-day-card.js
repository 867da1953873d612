// Your day: the card at the top of Today that shows the day as Outlook and Teams
// see it (timetable, assignments, deadlines, requests or the organised plan),
// loading it with day_context, teams_assignments and organise_day, ticking
// items done and showing the mail behind an item from the copy kept with the day.
// Everything that came from mail, the calendar, Teams or the organiser is drawn
// through the escaping template.
// Globals: DAY, DAY_ERR, DAY_BUSY, ORG_BUSY, ORG_SEQ, showDoneInbox, showAllAsks, OUTLOOK, TEAMS_ASG,
//   TEAMS_SYNCED, OPEN_MAILS, SHOW_AHEAD_DAYS, ASKS_SHOWN, TEAMS_STALE_DAYS, TEAMS_TEXT_MAX, TEAMS_DOMAINS,
//   TEAMS_LINK, LINK_MAX, SRC_NAME, loadDay, loadTeams, organiseDay, teamsOnReturn, mapTeams, teamsText,
//   teamsLinkOk, teamsSyncLine, dayView, dayOpen, dayRerender, dayPanel, bindDay, asgSection, whenLabel, tdUrg,
//   mailEntry, mailFor, mailBtn, mailView, webDayPanel, firstSentence, dayArr, dayOwn, ticked, linkBtns, stripTags, decodeEntities.
// Progress keys written: inbox (the done ticks of the day's items).

var DAY = null;
var DAY_ERR = null;
var DAY_BUSY = false;
var ORG_BUSY = false;
var ORG_SEQ = 0;
var showDoneInbox = false;
var showAllAsks = false;
var OUTLOOK = !(typeof KQ_WEB !== "undefined" && KQ_WEB);
var TEAMS_ASG = [];
var TEAMS_SYNCED = null;
var OPEN_MAILS = new Set();
var SHOW_AHEAD_DAYS = 14;
var ASKS_SHOWN = 4;
var TEAMS_STALE_DAYS = 30;
// teams.json may hold megabytes: every text from it is cut to this before it is looked at.
var TEAMS_TEXT_MAX = 4000;
// Links from teams.json open only on Microsoft's own hosts, over https.
var TEAMS_DOMAINS = ["microsoft.com", "cloud.microsoft", "office.com", "sharepoint.com"];
var TEAMS_LINK = /^https:\/\/(?:[a-z0-9-]+\.)*(?:microsoft\.com|cloud\.microsoft|office\.com|sharepoint\.com)\//i;
// A link address longer than this is dropped: a cut address is a different, broken one.
var LINK_MAX = 600;
var SRC_NAME = { flag: "flagged", email: "email", calendar: "calendar", task: "task" };
var DAY_FMT_TIME = new Intl.DateTimeFormat("en-GB", { hour: "2-digit", minute: "2-digit" });
var DAY_FMT_STAMP = new Intl.DateTimeFormat("en-GB", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
var DAY_RETURN_BOUND = false;

function dayOwn(map, key) {
  return !!map && typeof map === "object" && Object.prototype.hasOwnProperty.call(map, key);
}

function dayArr(value) {
  return Array.isArray(value) ? value : [];
}

// The day belongs to the computer's user, not a profile: it loads only once a profile is open.
function dayOpen() {
  return typeof document !== "undefined" && !!document.body && document.body.getAttribute("data-booted") === "1";
}

function dayView() {
  return view === "today" || view === "important";
}

// A field's identity across a redraw: its id, else its control marks and its place among its likes.
function fieldSig(el) {
  if (el.id) return "#" + el.id;
  return [el.tagName, el.getAttribute("data-act") || "", el.getAttribute("data-id") || "", el.getAttribute("name") || ""].join("|");
}

// A redraw from the background (a read starting or ending, organising, Teams on return): what is being typed
// on the shown view keeps its text, focus and caret.
function dayRerender() {
  var root = document.getElementById("view-" + view);
  var kept = [];
  var focus = null;
  if (root && root.querySelectorAll) {
    var seen = {};
    Array.prototype.forEach.call(root.querySelectorAll("input, textarea"), function (el) {
      if (el.type === "checkbox" || el.type === "radio") return;
      var sig = fieldSig(el);
      seen[sig] = (seen[sig] || 0) + 1;
      var at = { sig: sig, n: seen[sig], value: el.value };
      if (document.activeElement === el) {
        focus = at;
        try {
          at.start = el.selectionStart;
          at.end = el.selectionEnd;
        } catch (e) {
          // A field without a caret.
        }
      }
      kept.push(at);
    });
  }
  render();
  if (!kept.length) return;
  root = document.getElementById("view-" + view);
  if (!root || !root.querySelectorAll) return;
  var count = {};
  Array.prototype.forEach.call(root.querySelectorAll("input, textarea"), function (el) {
    if (el.type === "checkbox" || el.type === "radio") return;
    var sig = fieldSig(el);
    count[sig] = (count[sig] || 0) + 1;
    var was = kept.filter(function (k) { return k.sig === sig && k.n === count[sig]; })[0];
    if (!was) return;
    el.value = was.value;
    if (focus === was) {
      el.focus();
      try {
        if (typeof was.start === "number") el.setSelectionRange(was.start, was.end);
      } catch (e) {
        // A field without a caret.
      }
    }
  });
}

function dayRedraw() {
  if (dayView()) dayRerender();
  callIf("redrawOutPill");
}

function loadTeams() {
  return Promise.resolve().then(function () { return invoke("teams_assignments"); }).then(function (r) {
    TEAMS_SYNCED = r && typeof r.syncedAt === "string" ? r.syncedAt : null;
    TEAMS_ASG = mapTeams(r && r.items);
  }, function () {
    TEAMS_ASG = [];
  }).then(function () {
    callIf("refreshSaved");
  });
}

function loadDay(refresh) {
  if (!dayOpen()) return Promise.resolve();
  var teams = loadTeams().then(function () {
    if (dayView()) dayRerender();
  });
  if (DAY_BUSY || (settings && settings.outlook === false) || !OUTLOOK) return teams;
  DAY_BUSY = true;
  dayRedraw();
  var read = Promise.resolve().then(function () { return invoke("day_context", { refresh: !!refresh }); }).then(function (ctx) {
    if (!ctx || typeof ctx !== "object") throw new Error("Outlook gave no day.");
    DAY = ctx;
    DAY_ERR = typeof ctx.error === "string" && ctx.error ? ctx.error : null;
    callIf("refreshSaved");
  }, function (e) {
    DAY_ERR = errText(e) || "Outlook couldn't be read.";
  }).then(function () {
    DAY_BUSY = false;
    dayRedraw();
    return organiseDay();
  });
  return Promise.all([teams, read]);
}

function organiseDay() {
  if (!(settings && settings.aiOrganise) || !DAY || DAY.error || !DAY.organised) return Promise.resolve();
  var seq = ++ORG_SEQ;
  ORG_BUSY = true;
  if (dayView()) dayRerender();
  return Promise.resolve().then(function () { return invoke("organise_day"); }).then(null, function () { return null; }).then(function (plan) {
    if (ORG_SEQ !== seq) return;
    ORG_BUSY = false;
    if (plan && typeof plan === "object" && DAY) DAY.organised = { now: dayArr(plan.now), later: dayArr(plan.later) };
    if (dayView()) dayRerender();
  });
}

// Tags out, linearly: a "<" without a later ">" ends the search, so a run of "<" costs one pass.
function stripTags(text) {
  var out = "";
  var i = 0;
  while (i < text.length) {
    var open = text.indexOf("<", i);
    if (open < 0) break;
    var close = text.indexOf(">", open + 1);
    if (close < 0) break;
    out += text.slice(i, open) + " ";
    i = close + 1;
  }
  return out + text.slice(i);
}

var ENTITY = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " " };

// Entities decoded by the browser's parser in a document of its own that nothing is shown in or run from.
function decodeEntities(text) {
  if (text.indexOf("&") < 0) return text;
  if (typeof DOMParser === "function") {
    try {
      var doc = new DOMParser().parseFromString("<!doctype html><body>" + text.replace(/</g, "&lt;"), "text/html");
      return doc.body ? doc.body.textContent : text;
    } catch (e) {
      // Fall through to the plain decoder.
    }
  }
  return text.replace(/&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z]+);/gi, function (all, name) {
    if (name[0] === "#") {
      var code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all;
    }
    return dayOwn(ENTITY, name.toLowerCase()) ? ENTITY[name.toLowerCase()] : all;
  });
}

function teamsText(value) {
  var text = typeof value === "string" ? value
    : value && typeof value === "object" && typeof value.content === "string" ? value.content : "";
  text = stripTags(cutText(text, TEAMS_TEXT_MAX)).replace(/&nbsp;/g, " ");
  return decodeEntities(text).replace(/\s+/g, " ").trim();
}

function teamsLinkOk(url) {
  if (typeof url !== "string" || url.length > LINK_MAX || !TEAMS_LINK.test(url)) return false;
  var u;
  try {
    u = new URL(url);
  } catch (e) {
    return false;
  }
  if (u.protocol !== "https:" || u.username || u.password || u.port) return false;
  var host = u.hostname.toLowerCase();
  return TEAMS_DOMAINS.some(function (d) { return host === d || host.slice(-(d.length + 1)) === "." + d; });
}

function teamsDueTime(due) {
  var d = localDate(due);
  return d ? new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59).getTime() : null;
}

function mapTeams(items) {
  var cutoff = Date.now() - TEAMS_STALE_DAYS * 86400000;
  var rows = dayArr(items).filter(function (it) { return it && typeof it === "object"; }).map(function (it) {
    var due = typeof it.due === "string" && it.due ? it.due.slice(0, 10) : null;
    var sub = typeof it.submission === "string" ? it.submission : "";
    var url = typeof it.webUrl === "string" ? it.webUrl : "";
    return {
      id: "teams:" + cutText(it.id, 200),
      title: teamsText(it.title) || "Assignment",
      course: "",
      due: due,
      description: teamsText(it.instructions),
      links: teamsLinkOk(url) ? [{ label: "Open in Teams", url: url }] : [],
      unread: false,
      teams: true,
      submitted: !!it.turnedIn || !!it.completed || sub === "submitted" || sub === "returned" || sub === "excused",
    };
  });
  return rows.filter(function (r) {
    if (r.submitted) return false;
    var t = r.due ? teamsDueTime(r.due) : null;
    return t === null || t >= cutoff;
  }).map(function (r, i) { return { r: r, i: i }; }).sort(function (a, b) {
    var x = a.r.due || "9999-99-99";
    var y = b.r.due || "9999-99-99";
    return x < y ? -1 : x > y ? 1 : a.i - b.i;
  }).map(function (p) { return p.r; });
}

function teamsOnReturn() {
  if (!dayOpen()) return Promise.resolve();
  var before = JSON.stringify(TEAMS_ASG);
  return loadTeams().then(function () {
    if (dayView() && JSON.stringify(TEAMS_ASG) !== before) dayRerender();
  });
}

function bindDayReturn() {
  if (DAY_RETURN_BOUND || typeof window.addEventListener !== "function") return;
  DAY_RETURN_BOUND = true;
  window.addEventListener("focus", function () { teamsOnReturn(); });
  window.addEventListener("qv-teams", function () { teamsOnReturn(); });
  if (typeof document.addEventListener === "function") {
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "visible") teamsOnReturn();
    });
  }
}

function teamsSyncLine() {
  var t = TEAMS_SYNCED ? new Date(TEAMS_SYNCED) : null;
  if (!t || isNaN(t.getTime())) return html`<b>Not synced yet.</b>`;
  return html`Last synced <b>${DAY_FMT_STAMP.format(t)}</b>, ${TEAMS_ASG.length} upcoming.`;
}

// The whole days from today's midnight to a date's midnight, or null for no date.
function dayDiff(date) {
  var d = localDate(String(date || "").slice(0, 10));
  return d ? daysBetween(new Date(), d) : null;
}

function whenLabel(date) {
  var n = dayDiff(date);
  if (n === null) return { text: String(date || ""), style: "" };
  var d = localDate(String(date).slice(0, 10));
  if (n < 0) return { text: "Overdue · " + fmt(d), style: "over" };
  if (n === 0) return { text: "Today", style: "soon" };
  if (n === 1) return { text: "Tomorrow", style: "soon" };
  if (n <= 6) return { text: DAYN[(d.getDay() + 6) % 7], style: "" };
  return { text: fmt(d), style: "" };
}

function whenChip(date) {
  var w = whenLabel(date);
  return html`<span class="dwhen${w.style ? " " + w.style : ""}">${w.text}</span>`;
}

function tdUrg(date) {
  var n = dayDiff(date);
  if (n === null) return "u-later";
  return n < 0 ? "u-over" : n === 0 ? "u-today" : n === 1 ? "u-soon" : n <= 6 ? "u-week" : "u-later";
}

function firstSentence(text) {
  var m = /^[\s\S]*?\.(?= )/.exec(String(text));
  var first = m ? m[0] : String(text);
  return { first: first, rest: String(text).slice(first.length).trim() };
}

function mailEntry(id) {
  var m = /^(?:mail|flag):([\s\S]+)$/.exec(String(id));
  return m ? m[1] : null;
}

function mailFor(id) {
  var entry = mailEntry(id);
  if (!entry) return null;
  if (DAY && DAY.emails && typeof DAY.emails === "object" && dayOwn(DAY.emails, entry) && DAY.emails[entry]) return DAY.emails[entry];
  var kept = hostFn("savedMail") ? savedMail(id) : null;
  return kept || null;
}

function mailBtn(id) {
  if (!mailFor(id)) return "";
  var open = OPEN_MAILS.has(id);
  return html`<button type="button" class="dlink dmailbtn" data-act="daymail" data-id="${id}" aria-expanded="${open ? "true" : "false"}" title="${open ? "Hide the email" : "Show the email this came from"}">✉ email</button>`;
}

function mailStamp(received) {
  var t = received ? new Date(received) : null;
  return t && !isNaN(t.getTime()) ? DAY_FMT_STAMP.format(t) : "";
}

function mailView(id) {
  if (!OPEN_MAILS.has(id)) return "";
  var mail = mailFor(id);
  if (!mail) return "";
  var body = typeof mail.body === "string" ? mail.body : "";
  var stamp = mailStamp(mail.received);
  var entry = mailEntry(id);
  return html`<div class="dmail" data-mail="${id}"><div class="dmailhead"><b>${mail.subject || "(no subject)"}</b><span class="muted">${mail.from || ""}${stamp ? " · " + stamp : ""}</span></div>${body ? html`<div class="dmailbody">${body}</div>` : html`<div class="dmailbody"><i>(no text)</i></div>`}<div class="dmailfoot">${OUTLOOK ? html`<button type="button" class="btn small" data-act="dayopenmail" data-entry="${entry}">Open in Outlook ↗</button>` : ""}${body.length >= 2400 ? html`<span class="muted">${OUTLOOK ? "This is the start of the email — open it in Outlook for the rest." : "This is the start of the email."}</span>` : ""}</div></div>`;
}

function ticked(id) {
  return !!(state.inbox && state.inbox[id]);
}

function tickBox(id, title) {
  var on = ticked(id);
  return html`<input type="checkbox" class="dtick" data-act="daytick" data-id="${id}" aria-label="${(on ? "Untick: " : "Tick done: ") + (title || "")}"${on ? raw(" checked") : ""}>`;
}

function doneToggle(n) {
  if (!n) return "";
  return html`<button type="button" class="dlink" data-act="daydone">${showDoneInbox ? "Hide done" : "Show " + n + " done"}</button>`;
}

function saveCtl(id) {
  return hosted("saveBtns", id);
}

function rowExtras(id) {
  return html`${hosted("tagPicker", id)}${mailView(id)}`;
}

function linkBtns(links) {
  return dayArr(links).filter(function (l) { return l && typeof l.url === "string" && /^https?:\/\//i.test(l.url) && l.url.length <= LINK_MAX; })
    .map(function (l) {
      return html`<button type="button" class="dlink dout" data-act="daylink" data-url="${l.url}">${l.label || "Link"} ↗</button>`;
    });
}

function asgRow(a) {
  var done = ticked(a.id);
  return html`<li class="drow${done ? " done" : ""}${a.due ? " " + tdUrg(a.due) : ""}" data-row="${a.id}"><div class="dline">${tickBox(a.id, a.title)}${a.due ? whenChip(a.due) : ""}<span class="dtitle">${a.title || "(untitled)"}</span>${a.course ? html`<span class="muted"> · ${a.course}</span>` : ""}${a.teams ? html`<span class="muted"> · Teams</span>` : ""}${a.unread ? html`<span class="muted"> · unread</span>` : ""}${mailBtn(a.id)}${saveCtl(a.id)}</div>${a.description ? html`<p class="dsnip">${a.description}</p>` : ""}${linkBtns(a.links).length ? html`<div class="dlinks">${linkBtns(a.links)}</div>` : ""}${rowExtras(a.id)}</li>`;
}

function asgSection(list) {
  list = dayArr(list);
  if (!list.length) return "";
  var doneN = list.filter(function (a) { return ticked(a.id); }).length;
  var shown = list.filter(function (a) { return showDoneInbox || !ticked(a.id); });
  return html`<div class="dsec dasg"><h4>Assignments ${doneToggle(doneN)}</h4>${shown.length ? html`<ul class="drows">${shown.map(asgRow)}</ul>` : html`<p class="muted">All done ✓</p>`}</div>`;
}

function deadlineRow(x) {
  var done = ticked(x.id);
  var src = x.source && x.source !== "email" ? (dayOwn(SRC_NAME, x.source) ? SRC_NAME[x.source] : x.source) : "";
  var by = [x.from, src].filter(Boolean).join(" · ");
  return html`<li class="drow ${tdUrg(x.date)}${done ? " done" : ""}" data-row="${x.id}"><div class="dline">${tickBox(x.id, x.title)}${whenChip(x.date)}<span class="dtitle">${x.title || "(untitled)"}</span><span class="muted">${by ? "— " + by : ""}</span>${mailBtn(x.id)}${saveCtl(x.id)}</div>${x.snippet ? html`<p class="dsnip">${x.snippet}</p>` : ""}${rowExtras(x.id)}</li>`;
}

function deadlineSection() {
  var limit = iso(addDays(new Date(), SHOW_AHEAD_DAYS));
  var all = dayArr(DAY.deadlines).filter(function (x) { return x && typeof x.date === "string"; });
  var listed = all.filter(function (x) { return x.date <= limit; });
  var later = all.length - listed.length;
  var doneN = listed.filter(function (x) { return ticked(x.id); }).length;
  var shown = listed.filter(function (x) { return showDoneInbox || !ticked(x.id); });
  return html`<div class="dsec ddead"><h4>Deadlines ${doneToggle(doneN)}</h4>${shown.length ? html`<ul class="drows">${shown.map(deadlineRow)}</ul>` : html`<p class="muted">Nothing found in the last fortnight of email.</p>`}${later ? html`<p class="muted dmore">+${later} more than ${SHOW_AHEAD_DAYS} days away.</p>` : ""}</div>`;
}

function askRow(x) {
  var done = ticked(x.id);
  return html`<li class="drow${done ? " done" : ""}" data-row="${x.id}"><div class="dline">${tickBox(x.id, x.title)}<span class="dtitle">${x.title || "(untitled)"}</span><span class="muted">${x.from ? "— " + x.from : ""}${x.unread ? " · unread" : ""}</span>${mailBtn(x.id)}${saveCtl(x.id)}</div>${x.snippet ? html`<p class="dsnip">${x.snippet}</p>` : ""}${rowExtras(x.id)}</li>`;
}

function askSection() {
  var list = dayArr(DAY.actions).filter(function (x) { return x && (showDoneInbox || !ticked(x.id)); });
  if (!list.length) return "";
  var shown = showAllAsks ? list : list.slice(0, ASKS_SHOWN);
  var more = list.length > ASKS_SHOWN
    ? html`<button type="button" class="dlink" data-act="dayasks">${showAllAsks ? "Show fewer" : "+" + (list.length - ASKS_SHOWN) + " more"}</button>` : "";
  return html`<div class="dsec dasks"><h4>Asked of you</h4><ul class="drows">${shown.map(askRow)}</ul>${more}</div>`;
}

function planLine(x) {
  var done = ticked(x.id);
  return html`<li class="drow${x.when ? " " + tdUrg(x.when) : ""}${done ? " done" : ""}" data-row="${x.id}"><div class="dline">${tickBox(x.id, x.line)}${x.when ? whenChip(x.when) : ""}<span class="dtitle">${x.line || ""}</span>${mailBtn(x.id)}${saveCtl(x.id)}</div>${rowExtras(x.id)}</li>`;
}

function planSections() {
  var now = dayArr(DAY.organised.now).filter(function (x) { return x && typeof x.id === "string"; });
  var later = dayArr(DAY.organised.later).filter(function (x) { return x && typeof x.id === "string"; });
  var doneN = now.concat(later).filter(function (x) { return ticked(x.id); }).length;
  var pick = function (x) { return showDoneInbox || !ticked(x.id); };
  var nowShown = now.filter(pick);
  var laterShown = later.filter(pick);
  return html`<div class="dsec dnow"><h4>For today ${ORG_BUSY ? html`<span class="muted dbusy">✨ tidying wording…</span>` : ""}${doneToggle(doneN)}</h4>${nowShown.length ? html`<ul class="drows">${nowShown.map(planLine)}</ul>` : html`<p class="muted">Nothing needs you today ✓</p>`}</div>${laterShown.length ? html`<div class="dsec dlater"><h4>Later</h4><ul class="drows">${laterShown.map(planLine)}</ul><p class="muted">Not urgent — these move up as the day gets closer.</p></div>` : ""}`;
}

function errNote() {
  if (!DAY_ERR) return "";
  var s = firstSentence(DAY_ERR);
  return html`<div class="dnote warn" role="status"><p>${s.first}${DAY ? " Showing the last copy." : ""}</p>${s.rest ? html`<details><summary>More</summary><p>${s.rest}</p></details>` : ""}</div>`;
}

function refreshBtn() {
  return html`<button type="button" class="btn small drefresh${DAY_BUSY ? " busy" : ""}" data-act="dayrefresh"${DAY_BUSY ? raw(" disabled") : ""}><span class="dspin" aria-hidden="true">↻</span> ${DAY_BUSY ? "Reading…" : "Refresh"}</button>`;
}

function dayHead(outlookOn) {
  var at = DAY && outlookOn ? new Date(DAY.fetchedAt) : null;
  return html`<div class="dhead"><h3>Your day</h3>${at && !isNaN(at.getTime()) ? html`<span class="muted dat">Outlook · ${DAY_FMT_TIME.format(at)}</span>` : ""}<span class="dbtns"><button type="button" class="btn small" data-act="dayteams" title="Open Teams in your browser to sync assignments">Teams ↗</button>${outlookOn ? refreshBtn() : ""}</span></div>`;
}

function dayPanel(d, isToday) {
  var outlookOn = !(settings && settings.outlook === false);
  if (!outlookOn && !TEAMS_ASG.length) return "";
  if (!OUTLOOK) return webDayPanel();
  if (!outlookOn) return html`<div class="card dayc">${dayHead(false)}${asgSection(TEAMS_ASG)}</div>`;
  var head = html`${dayHead(true)}${errNote()}`;
  if (!DAY) {
    var line = TEAMS_ASG.length ? "" : DAY_BUSY ? html`<p class="muted">Reading your calendar and inbox from Outlook…</p>` : DAY_ERR ? "" : html`<p class="muted">Nothing read yet.</p>`;
    return html`<div class="card dayc">${head}${asgSection(TEAMS_ASG)}${line}</div>`;
  }
  var organised = !!(settings && settings.aiOrganise) && DAY.organised && (dayArr(DAY.organised.now).length || dayArr(DAY.organised.later).length);
  return html`<div class="card dayc">${head}${hosted("dayTimeline", d, isToday)}${asgSection(dayArr(DAY.assignments).concat(TEAMS_ASG))}${organised ? planSections() : html`${deadlineSection()}${askSection()}`}</div>`;
}

function webDayPanel() {
  var ext = typeof OrvaneAndroid === "undefined";
  var note = !(settings && settings.outlook === false);
  var synced = !!TEAMS_SYNCED;
  var noteText = note ? html`<p class="dnote">Your timetable and email deadlines come from classic Outlook, which only the <b>Windows desktop app</b> can read.${ext && !synced ? html` Teams assignments can show here in Chrome: add the extension in <button type="button" class="dlink" data-act="dayteamsset">Settings</button>.` : ""}</p>` : "";
  var empty = ext && synced && !TEAMS_ASG.length ? html`<p class="muted">No upcoming Teams assignments. ${teamsSyncLine()}</p>` : "";
  if (!note && !TEAMS_ASG.length && !empty) return "";
  return html`<div class="card dayc web"><div class="dhead"><h3>Your day</h3><span class="dbtns">${ext ? html`<button type="button" class="btn small" data-act="dayteams" title="Open Teams in a new tab to sync assignments">Teams ↗</button>` : ""}${note ? html`<button type="button" class="btn small" data-act="dayhide" title="Don't show this note again">Hide</button>` : ""}</span></div>${noteText}${asgSection(TEAMS_ASG)}${empty}</div>`;
}

function dayOpenMail(el) {
  var entry = el.getAttribute("data-entry");
  if (!entry) return Promise.resolve();
  var label = el.textContent;
  el.disabled = true;
  el.textContent = "Opening…";
  return Promise.resolve().then(function () { return invoke("open_email", { id: entry }); }).then(null, function (e) {
    alert(errText(e));
  }).then(function () {
    el.disabled = false;
    el.textContent = label;
  });
}

ACTIONS.daytick = function (el) {
  var id = el.getAttribute("data-id");
  if (!id) return;
  if (!state.inbox || typeof state.inbox !== "object") state.inbox = {};
  if (el.checked) state.inbox[id] = true;
  else delete state.inbox[id];
  persist();
  render();
};
ACTIONS.daydone = function () {
  showDoneInbox = !showDoneInbox;
  render();
};
ACTIONS.dayasks = function () {
  showAllAsks = !showAllAsks;
  render();
};
ACTIONS.daymail = function (el) {
  var id = el.getAttribute("data-id");
  if (OPEN_MAILS.has(id)) OPEN_MAILS.delete(id);
  else OPEN_MAILS.add(id);
  render();
};
ACTIONS.dayopenmail = function (el) {
  dayOpenMail(el);
};
ACTIONS.daylink = function (el) {
  openOut(el.getAttribute("data-url"));
};
ACTIONS.dayrefresh = function () {
  loadDay(true);
};
ACTIONS.dayteams = function () {
  if (!OUTLOOK) {
    openOut("https://teams.microsoft.com/");
    return;
  }
  invoke("open_teams").catch(function (e) { alert(errText(e)); });
};
ACTIONS.dayteamsset = function () {
  callIf("goCard", "teamscard");
  setTimeout(function () { callIf("goCard", "teamscard"); }, 80);
};
ACTIONS.dayhide = function () {
  settings.outlook = false;
  Promise.resolve().then(function () { return invoke("set_settings", { settings: settings }); }).catch(function () {});
  render();
};

function bindDay(root) {
  bind(root);
  bindDayReturn();
  callIf("bindSaved", root);
  callIf("tdNeedleStart");
}
