// The Settings page: the account, the profile, the look, AI marking, Outlook and
// Teams, updates, backups and the full guide; and the links anywhere on the
// page that lead to its Account and AI marking cards.
// Globals: GPV, G_IC, gSvg, gSections, backupPill, backupLine, backupSlots, outlookPill, updOn, updPill, aiLimits,
//   liveSubjects, gpvTopic, settingsRead, GKEY_DRAFT, BK_STATUS, aboutLessons, renderGuide, showPreview, bindGuide, goCard.
// Progress keys written: none (storage: qv.theme, qv.tint, kq.autoUpdate).

var GPV = { subj: null, hov: null, auto: true, t: null };
var GKEY_DRAFT = null;
var BK_STATUS = null;

var G_IC = {
  you: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21c1.5-4 5-6 8-6s6.5 2 8 6",
  look: "M12 3a9 9 0 1 0 0 18c1.1 0 2-.9 2-2 0-.5-.2-1-.5-1.3-.3-.4-.5-.8-.5-1.3 0-1.1.9-2 2-2h2.3A4.7 4.7 0 0 0 21 9.7C21 6 17 3 12 3zM7.5 12a1 1 0 1 0 0-2 1 1 0 0 0 0 2zM10.5 8a1 1 0 1 0 0-2 1 1 0 0 0 0 2zM15 8a1 1 0 1 0 0-2 1 1 0 0 0 0 2z",
  upd: "M21 12a9 9 0 1 1-2.6-6.4M21 4v5h-5",
  keys: "M3 7a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM7 9h.01M11 9h.01M15 9h.01M7 13h.01M17 13h.01M9 16h6",
  info: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5h.01",
  ai: "M12 3l1.8 4.7L18.5 9.5l-4.7 1.8L12 16l-1.8-4.7L5.5 9.5l4.7-1.8zM19 15l.8 2.2 2.2.8-2.2.8L19 21l-.8-2.2-2.2-.8 2.2-.8z",
  mail: "M3 6h18v12H3zM3 7l9 6 9-6",
  teams: "M4 7h10v10H4zM9 7v10M6.5 10h5M18 9a2 2 0 1 0 0-4 2 2 0 0 0 0 4zM15 17h5v-5a2 2 0 0 0-2-2h-3",
  data: "M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3zM4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3",
  tick: "M5 12.5l4.5 4.5L19 7.5",
  warn: "M12 4l9 16H3zM12 10v4M12 17h.01",
  dash: "M6 12h12",
  spin: "M12 3a9 9 0 1 0 9 9",
  chev: "M9 6l6 6-6 6",
  bell: "M6 16V11a6 6 0 1 1 12 0v5l2 2H4zM10 20a2 2 0 0 0 4 0",
  widget: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
  down: "M12 4v12M7 11l5 5 5-5M5 20h14",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  play: "M8 5l11 7-11 7z",
  pause: "M8 5h3v14H8zM14 5h3v14h-3z",
};

// An inline outline icon.
function gSvg(path, size) {
  var s = size || 16;
  return raw('<svg class="zi" viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true"><path d="' + path + '"/></svg>');
}

function isWeb() {
  return typeof KQ_WEB !== "undefined" && !!KQ_WEB;
}

// The section chips: card id and label, in page order, for this edition.
function gSections(edition) {
  var list = [["g-acct", "Account"], ["g-you", "You"], ["g-look", "Appearance"]];
  if (edition.reminder) list.push(["remcard", "Study reminder"]);
  if (edition.apk) list.push(["g-apk", "App version"]);
  list.push(["g-ai", "AI marking"]);
  list.push(edition.web ? ["teamscard", "Teams"] : ["g-out", "Outlook & Teams"]);
  list.push(["g-upd", "Updates"], ["g-keys", "Shortcuts"], ["g-data", "Your data"], ["fullguide", "Full guide"]);
  return list;
}

// The backup pill for a status: fresh for a week (good), then its age (warn).
function backupPill(status, now) {
  if (!status || !status.last) return { text: "No backup yet", tone: "warn" };
  var last = localDate(String(status.last).slice(0, 10));
  if (!last) return { text: "No backup yet", tone: "warn" };
  var days = Math.max(0, daysBetween(last, now));
  if (days === 0) return { text: "Fresh · today", tone: "good" };
  if (days <= 7) return { text: "Fresh · " + plural(days, "day") + " ago", tone: "good" };
  return { text: days + " days old", tone: "warn" };
}

// The paragraph under the backups' description.
function backupLine(status) {
  if (status && status.last) {
    return html`${raw(BK_WHERE)} Last backup: <b>${backupWhen(status.last)}</b> · ${status.count} kept.`;
  }
  return html`${raw(BK_WHERE)} No backup yet.`;
}

// How many of the eight slots are filled.
function backupSlots(count) {
  return Math.max(0, Math.min(8, Number(count) || 0));
}

// The Outlook card's pill from the switch and the day's last read.
function outlookPill(s, day, err, busy) {
  if (s && s.outlook === false) return { text: "Off", tone: "off" };
  if (busy) return { text: "Reading…", tone: "off", spin: true };
  if (err) return { text: "Not read", tone: "warn" };
  if (day) return { text: "Connected", tone: "good" };
  return { text: "Not read yet", tone: "off" };
}

function updOn() {
  return !!AUTO_UPD;
}

function updPill(on) {
  return on ? { text: "Automatic", tone: "good" } : { text: "You choose when", tone: "off" };
}

// The account's daily allowance as last reported, else the usual one.
function aiLimits(left) {
  var lim = left && left.limit;
  var n = function (v, d) { return typeof v === "number" && isFinite(v) ? v : d; };
  return { mark: n(lim && lim.mark, 40), coach: n(lim && lim.coach, 5), draft: n(lim && lim.draft, 2) };
}

// The plan's subjects that wear a colour, in plan order.
function liveSubjects() {
  return SUBJ_IDS.filter(function (id) { return qvBase(id); });
}

// What the preview shows for a subject: the next topic's title, and topics done (or known) of all.
function gpvTopic(s, topics) {
  var list = s.topics || [];
  var done = list.filter(function (t) { return topics[t.id] && (topics[t.id].done || topics[t.id].known); }).length;
  var next = list.filter(function (t) { return !(topics[t.id] && (topics[t.id].done || topics[t.id].known)); })[0] || list[0];
  return { title: next ? next[1] : s.name, done: done, total: list.length };
}

// True when boot read the machine settings (a failed read leaves an empty object).
function settingsRead() {
  return !!settings && typeof settings.outlook === "boolean";
}

function gPill(p, id) {
  var glyph = p.spin ? raw('<span class="gspin" aria-hidden="true"></span>')
    : gSvg(p.tone === "good" ? G_IC.tick : p.tone === "warn" ? G_IC.warn : G_IC.dash, 13);
  return html`<span class="gpill" data-tone="${p.tone}"${id ? raw(html` id="${id}"`) : ""}>${glyph}${p.text}</span>`;
}

function gCard(id, icon, title, sub, pill, body, extra) {
  return html`<section class="${"card gcard" + (extra ? " " + extra : "")}"${id ? raw(html` id="${id}"`) : ""}>
    <div class="ghead"><span class="gico">${icon}</span><div class="gtitle"><h2>${title}</h2>${sub ? html`<p class="muted">${sub}</p>` : ""}</div>${pill || ""}</div>
    ${body}</section>`;
}

function gSwitch(id, on, title, desc) {
  return html`<label class="gswitch"><input type="checkbox" role="switch" id="${id}"${on ? raw(" checked") : ""}>
    <span class="gtrack" aria-hidden="true"></span><span class="gswtext"><b>${title}</b>${desc ? html`<small>${desc}</small>` : ""}</span></label>
    <p class="gerr" id="${id + "msg"}" role="alert" hidden></p>`;
}

function youCard() {
  var cards = hostFn("fcAll") ? fcAll().length
    : Object.keys(state.cards || {}).reduce(function (n, k) { return n + ((state.cards[k] || []).length || 0); }, 0);
  var counts = [
    [SUBJ_IDS.length, SUBJ_IDS.length === 1 ? "subject" : "subjects"],
    [cards, "cards"],
    [Array.isArray(state.maps) ? state.maps.length : 0, "mind maps"],
    [hostFn("streak") ? streak() : 0, "day streak"],
  ];
  return gCard("g-you", gSvg(G_IC.you, 18), "You", "Profile and PIN", "", html`
    <div class="gyou">${pkAv(PROFILE, "big")}<div><b class="gname">${PROFILE ? PROFILE.name : "Profile"}</b>
      <p class="muted">Each profile keeps its own plan, progress, cards and notes on this device.</p>
      <button type="button" class="btn small" data-g="picker">Switch or manage profiles</button></div></div>
    <div class="gcounts">${counts.map(function (c, i) {
      return html`<div class="gcount"><b class="num" data-count="${c[0]}" data-count-key="${"g:" + i}">${c[0]}</b><span>${c[1]}</span></div>`;
    })}</div>`);
}

function storedTheme() {
  var t = storageGet("local", "qv.theme");
  return t === "light" || t === "dark" ? t : "system";
}

var TINTS = [
  ["calm", "Calm", "A hint of colour; screens stay mostly graphite.", 0.5],
  ["balanced", "Balanced", "The sky, buttons and progress take the subject.", 0.82],
  ["bold", "Bold", "The whole room wears the subject.", 1],
];

function lookCard(live) {
  var where = isWeb() ? "device" : systemName();
  var theme = storedTheme();
  var themes = [["light", "Light"], ["dark", "Dark"], ["system", "Match " + where]];
  var subj = GPV.hov || GPV.subj;
  return gCard("g-look", gSvg(G_IC.look, 18), "Appearance", "Theme and subject colour", "", html`
    <p class="eyebrow">Theme</p>
    <div class="gthemes" id="themepick" role="radiogroup" aria-label="Theme">${themes.map(function (t) {
      return html`<button type="button" role="radio" class="gtheme" aria-checked="${String(theme === t[0])}" data-theme-pick="${t[0]}">
        <span class="${"gsw gsw-" + t[0]}" aria-hidden="true"><span class="gsw-bar"></span><span class="gsw-card"></span><span class="gsw-card short"></span></span>${t[1]}</button>`;
    })}</div>
    <p class="muted gsmall">Follows ${isWeb() ? "your device" : systemName()} unless you pick one.</p>
    <p class="eyebrow">Subject colour</p>
    <p class="muted gsmall">Lessons, tests and decks wear the colour of their subject. Choose how strongly. Settings itself stays graphite.</p>
    <div class="gtints" id="tintpick" role="radiogroup" aria-label="Subject colour strength">${TINTS.map(function (t) {
      return html`<button type="button" role="radio" class="${"gtint gtint-" + t[0]}" aria-checked="${String(qvTint === t[0])}" data-tint="${t[0]}"${subjAttr(subj)}>
        <span class="gbars" aria-hidden="true"><span class="gbar"></span><span class="gbar soft"></span></span>
        <b>${t[1]}</b><small class="gtintdesc">${t[2]}</small></button>`;
    })}</div>
    ${live.length ? html`<div id="gpvbox">${previewMarkup(subj)}</div>${previewChips(live)}` : ""}`);
}

function previewMarkup(id) {
  var s = SUBJECTS[id];
  if (!s) return "";
  var info = gpvTopic(s, state.topics);
  var code = entryCode(s.full);
  return html`<div class="gpv" id="gpv" role="img" aria-label="${"Preview of a " + s.name + " lesson"}"${subjAttr(id)}>
    <div class="gpvsky" aria-hidden="true"></div>
    <div class="gpvline"><span class="gdot"></span><b>${s.name}</b>${code ? html`<span class="num muted">${code}</span>` : ""}<span class="eyebrow">Preview</span></div>
    <p class="gpvtitle">${info.title}</p>
    <div class="gpvbar"><span data-w="${Math.max(4, info.total ? Math.round((100 * info.done) / info.total) : 0)}"></span></div>
    <div class="gpvfoot"><span class="gpvgo">Start lesson</span><span class="muted">${info.done} of ${info.total} topics done</span></div>
  </div>`;
}

function previewNote(live) {
  if (live.length < 2) return "";
  if (GPV.auto) return "Cycling through your " + plural(live.length, "subject") + ". Hover one to try it.";
  var s = SUBJECTS[GPV.subj];
  return "Showing " + (s ? s.name : "") + ". Press play to cycle again.";
}

function previewChips(live) {
  return html`<div class="gpvchips">${live.map(function (id) {
      return html`<button type="button" class="gpvchip" data-gpv="${id}" aria-pressed="${String(id === GPV.subj)}"${subjAttr(id)}><span class="gdot"></span>${SUBJECTS[id].name}</button>`;
    })}
    ${live.length >= 2 ? html`<button type="button" class="gplay" id="gpvplay" aria-label="${GPV.auto ? "Pause the preview" : "Cycle through subjects"}">${gSvg(GPV.auto ? G_IC.pause : G_IC.play, 16)}</button>` : ""}</div>
    ${live.length >= 2 ? html`<p class="muted gsmall" id="gpvnote">${previewNote(live)}</p>` : ""}`;
}

function aiCard() {
  var lim = aiLimits(typeof AI_LEFT !== "undefined" ? AI_LEFT : null);
  var hasKey = !!(settings && String(settings.apiKey || "").trim());
  var web = isWeb();
  return gCard("g-ai", gSvg(G_IC.ai, 18), "AI marking", "Typed answers, essays and drafting", "", html`
    <p>Type your answers in a test, paper or fix-it and the AI marks them against the mark scheme, showing the points you got and the ones you missed. It also coaches essays and drafts new subjects. The AI is Claude Haiku 5.5, from Anthropic.</p>
    <p><b>Free with your account.</b> <a href="#g-acct" data-goacct>Sign in</a> and it's free — Orvane pays — up to ${lim.mark} marked answers, ${lim.coach} essay coachings and ${lim.draft} subject drafts a day.</p>
    <div class="gbox">
      <div class="gboxhead"><span class="eyebrow">Your own API key · optional</span>${gPill(hasKey ? { text: "Set", tone: "good" } : { text: "No key", tone: "off" })}</div>
      <p class="gsmall"><b>No daily limit.</b> With your own key from <a href="https://console.anthropic.com/">Anthropic's console</a>, Claude is called straight from this ${web ? "browser" : "computer"} instead of through your account, and you pay Anthropic a fraction of a penny per answer. Everything else in the app works offline and needs neither.</p>
      ${settings && settings.keyNotice && !hasKey ? html`<p class="gerr" role="status">${settings.keyNotice}</p>` : ""}
      <div class="gkey"><input type="password" id="apikey" aria-label="Anthropic API key" autocomplete="off" spellcheck="false" placeholder="sk-ant-…">
        <button type="button" class="btn" id="apisave">Save</button></div>
      <p class="muted gsmall">${web
        ? "Your key is stored only in this browser's storage on this device and sent only to Anthropic's API. It is not in backups, profile exports or your account. Leave it blank if you would rather not."
        : "Your key is kept in this computer's machine settings, encrypted for your " + systemName() + " user, and is never synced to your account. Leave it blank if you would rather not."}</p>
    </div>
    <p class="eyebrow">Who marks</p>
    <div class="gbox" id="markstatus">Checking what's set up…</div>
    <p class="muted gsmall"><b>Privacy:</b> when the AI marks something, the question, its mark scheme and your answer (or essay, or the spec you're drafting from) are sent to Anthropic to be marked. Orvane doesn't store them: your account only counts how many you've used each day.</p>
    ${web ? "" : html`<p class="eyebrow">On this computer</p>
      ${gSwitch("aion", !!settings.aiOrganise, "Organise my day with AI", "Let a local AI summarise my emails and put each thing on the day it matters")}
      <p class="muted gsmall">It runs a small model (${settings.aiModel || "llama3.2:3b"}) through <a href="https://ollama.com/">Ollama</a> on this computer: free and private, and loaded only for the second or two a refresh takes. Set it up once: install Ollama, then run <code>ollama pull ${settings.aiModel || "llama3.2:3b"}</code>. When it is off or missing you get the plain list, and it only ever reshuffles and shortens what the rules found.</p>`}`);
}

function dayState() {
  return {
    day: typeof DAY !== "undefined" ? DAY : null,
    err: typeof DAY_ERR !== "undefined" ? DAY_ERR : null,
    busy: typeof DAY_BUSY !== "undefined" ? DAY_BUSY : false,
  };
}

function outlookCard() {
  var d = dayState();
  return gCard("g-out", gSvg(G_IC.mail, 18), "Outlook", "Timetable and deadlines", gPill(outlookPill(settings, d.day, d.err, d.busy), "outpill"), html`
    ${gSwitch("outlookon", settings.outlook !== false, "Read my timetable and deadlines from classic Outlook", "")}
    <p class="muted gsmall">Classic Outlook must be open and signed in on this computer. The planner reads your day from it while it runs and never starts it, so if Today says “Classic Outlook isn't open”, open Outlook and press Refresh. The new Outlook and the web version don't let other programs read them. Nothing is sent anywhere.</p>
    <details class="gmore"><summary>If Outlook asks for permission</summary>
      <p class="gsmall">Outlook's message that “a program is trying to access email address information” is this app reading your own inbox. Tick “Allow access for”, choose 1 minute (plenty: a read takes under a second) and click Allow.</p>
      <p class="gsmall">To stop the prompt for good, run Outlook once as administrator, then File → Options → Trust Center → Trust Center Settings → Programmatic Access → “Never warn me about suspicious activity” → OK, and reopen Outlook normally. Outlook asks because it cannot confirm your antivirus status.</p>
    </details>`);
}

function teamsLine() {
  return hostFn("teamsSyncLine") ? raw(String(teamsSyncLine())) : "";
}

function teamsCard() {
  var synced = typeof TEAMS_SYNCED !== "undefined" && !!TEAMS_SYNCED;
  if (isWeb()) {
    var installed = typeof KQ_TEAMS_EXT !== "undefined" && !!KQ_TEAMS_EXT;
    var pill = synced ? { text: "Synced", tone: "good" } : installed ? { text: "Installed · not synced yet", tone: "off" } : { text: "Not set up", tone: "off" };
    return gCard("teamscard", gSvg(G_IC.teams, 18), "Microsoft Teams assignments", "Through a small Chrome extension", gPill(pill), html`
      <p>A small Chrome extension reads your assignments from Teams and puts them in Your day. It only talks to the app in this browser, and needs Chrome on a computer or a Chromebook: phones and tablets can't run extensions.</p>
      <p class="gsmall">${teamsLine()}</p>
      <ol class="gsteps">
        <li>Press “Download the extension” to get <code>orvane-teams-extension.zip</code>.</li>
        <li>Unzip it: on a Chromebook copy the <code>orvane-teams-extension</code> folder to My files; on Windows use Extract All.</li>
        <li>Type <code>chrome://extensions</code> in the address bar (the button copies it), turn on “Developer mode”, press “Load unpacked” and choose the folder with <code>manifest.json</code> in it.</li>
        <li>Reload this page, press “Open Teams” and go to “Assignments”.</li>
      </ol>
      <div class="grow"><button type="button" class="btn" id="teamsext">${gSvg(G_IC.down)}Download the extension</button>
        <button type="button" class="btn" id="openteams2">Open Teams ↗</button></div>
      <p class="gnote" id="teamsextpath" hidden></p>
      <p class="muted gsmall">Do the setup once. A sync made while the app is closed shows up the next time it opens. To update, download again, unzip over the old folder and press the reload arrow on its card. Microsoft Edge works the same way.</p>`);
  }
  return gCard("teamscard", gSvg(G_IC.teams, 18), "Microsoft Teams assignments", "Through a small Chrome extension",
    gPill(synced ? { text: "Synced", tone: "good" } : { text: "Not synced yet", tone: "off" }), html`
    <p>A small Chrome extension, included with this app, reads your assignments from Teams in Chrome and puts them in Your day. It only talks to this app, on this computer.</p>
    <p class="gsmall">${teamsLine()}</p>
    <ol class="gsteps">
      <li>Press “Set up the extension”: Chrome opens on its extensions page and File Explorer shows a folder called “Teams extension”.</li>
      <li>In Chrome, turn on “Developer mode” (top right).</li>
      <li>Drag the “Teams extension” folder onto the Chrome page, or click “Load unpacked” and paste the folder's address, which the button copies.</li>
      <li>Press “Open Teams” and go to “Assignments”: a green note in the corner says how many it synced.</li>
    </ol>
    <div class="grow"><button type="button" class="btn" id="teamsext">${gSvg(G_IC.copy)}Set up the extension</button>
      <button type="button" class="btn" id="openteams2">Open Teams ↗</button></div>
    <p class="gnote" id="teamsextpath" hidden></p>
    <p class="muted gsmall">The app must stay open while Teams syncs. Do the setup once: app updates update the extension too, the next time Chrome restarts. If Chrome doesn't open by itself, type <code>chrome://extensions</code> in its address bar. Microsoft Edge works the same way at <code>edge://extensions</code>.</p>`);
}

function dataCard() {
  var squares = [];
  for (var i = 0; i < 8; i++) squares.push(html`<span class="gslot"></span>`);
  return gCard("g-data", gSvg(G_IC.data, 18), "Your data", "Backups", gPill({ text: "Weekly", tone: "off" }, "bkpill"), html`
    <p class="eyebrow">Everything is saved in</p>
    <p class="gpath num" id="statepath">…</p>
    <p class="gsmall" id="backupinfo">${raw(BK_WHERE)}</p>
    <div class="gslots" id="bkslots">${squares}<span class="muted gsmall" id="bkcount"></span></div>
    <div class="grow"><button type="button" class="btn primary" id="backupnow">${gSvg(G_IC.down)}Back up now</button>
      <button type="button" class="btn" id="openbackups">${isWeb() ? "Download newest backup" : "Open backups folder"}</button></div>
    <p class="gsmall" id="backupmsg" role="status"></p>`);
}

var KEYS = [
  [["1", "–", "8"], "Switch tab"],
  [["D"], "Tick the session you're on as done (Today)"],
  [["Shift", "←"], "Previous / next day"],
  [["←", "→"], "Previous / next week"],
  [["T"], "Back to today"],
  [["P"], "Print the week"],
  [["Ctrl", "K"], "Find a topic"],
];

function keysCard() {
  return gCard("g-keys", gSvg(G_IC.keys, 18), "Keyboard shortcuts", "", "", html`<table class="gkeys"><tbody>${KEYS.map(function (k) {
    var caps = k[0].map(function (c) { return c === "–" ? html`<span class="muted">to</span>` : html`<kbd>${c}</kbd>`; });
    if (k[0][0] === "Shift") caps = [html`<kbd>Shift</kbd>`, " + ", html`<kbd>←</kbd>`, " / ", html`<kbd>→</kbd>`];
    if (k[0][0] === "Ctrl") caps = [html`<kbd>Ctrl</kbd>`, " + ", html`<kbd>K</kbd>`];
    if (k[0][0] === "←") caps = [html`<kbd>←</kbd>`, " / ", html`<kbd>→</kbd>`];
    return html`<tr><td>${caps}</td><td>${k[1]}</td></tr>`;
  })}</tbody></table>`);
}

function howCard() {
  return gCard("", gSvg(G_IC.info, 18), "How Orvane works", "", "", html`<ul class="ghow">
    <li><b>Each day:</b> open Today, do the sessions, tick them done.</li>
    <li><b>Tests:</b> a test after each topic, a retrieval test every other Saturday, a timed paper each half-term and a mock each term.</li>
    <li><b>The 80% rule:</b> anything under 80% goes on the fix list and comes back on widening gaps until it holds.</li>
    <li><b>Falling behind:</b> keep this week going and catch up in the next holiday.</li></ul>
    <button type="button" class="btn small" data-g="fullguide">Read the full guide ›</button>`);
}

function updCard() {
  var on = updOn();
  return gCard("g-upd", gSvg(G_IC.upd, 18), "Updates", "", gPill(updPill(on), "updpill"), html`
    ${gSwitch("autoupdon", on, "Install updates automatically", "The app checks for a new version while it's open and whenever you come back to it, so a fresh release shows up without reopening. With this on it downloads and installs in the background, waiting until you're not mid‑lesson so the restart never interrupts you. It always jumps straight to the newest version. With this off, a bar offers the update and you choose when.")}`);
}

// What the About card says of lessons: every topic only while every topic of the plan has one.
function aboutLessons() {
  var c = hostFn("lessonCoverage") ? lessonCoverage() : { n: 0, of: 0 };
  if (c.of && c.n === c.of) return "with a lesson for every topic";
  if (c.of && c.n) return "with lessons for " + c.n + " of the " + c.of + " topics in your plan so far";
  return c.of ? "whose lessons for the topics in your plan are still to come" : "with lessons";
}

function aboutCard() {
  return gCard("", brandMark(), "About", "Orvane Study Planner", "", html`<p>Orvane Study Planner. A two-year GCSE and IGCSE planner ${aboutLessons()}, built from each exam board's own specification. Works offline; your data stays on this device.</p>`, "gabout");
}

function names(ids) {
  return ids.length ? ids.map(function (id) { return SUBJECTS[id].name; }).join(", ") : "none";
}

function fullGuide() {
  var n = SUBJ_IDS.length;
  var school = SUBJ_IDS.filter(isSchool);
  var ahead = SUBJ_IDS.filter(function (id) { return !isSchool(id); });
  var gaps = REVIEW_GAPS.map(function (g) { return g + " days"; }).join(", then ");
  var ppDays = typeof PP_FIRST_DAYS !== "undefined" ? PP_FIRST_DAYS : 14;
  var sections = [
    ["Two kinds of subject", html`Running ahead: ${names(ahead)}. These follow the plan's own pace, so you finish the content early and have months to revise. School-paced: ${names(school)}. These follow your lessons at school; tick a topic as known when school has covered it. Every finished topic comes back for a recall check after ${gaps}.`],
    ["Each day", "Today lists the day's sessions: a topic, a recall check, a weekly piece or a test. Start the focus timer on one, then tick it done. Move or skip a session from its menu; the plan keeps track."],
    ["Recall checks", "A finished topic comes back on widening gaps. Each check asks you to recall it before you look: mark how it went and the next gap follows from that."],
    ["Mistakes log", "Log what you got wrong, in your own words, against its topic. Fix-it sessions bring the mistakes back until you get them right."],
    ["Your cards", "Make flashcards on any topic, study the ones due each day, or take a quick quiz or a mock test from a deck."],
    ["Lessons", "Every topic has a lesson: the key terms, the method, worked examples, where the marks go and practice questions. It can read itself aloud."],
    ["End-of-topic tests", "Each lesson ends with a short test. Answer closed-book, then mark it against the mark scheme."],
    ["Today's exam question", "One exam-style question a day from what you have covered, to keep everything warm."],
    ["Essay coach", "Write an essay answer for English, Business or Economics and get coaching on what would move it up a band."],
    ["Found a wrong answer?", "If a lesson or mark scheme looks wrong, trust your textbook and your teacher, and let us know."],
    ["Typing answers and AI marking", "Turn on typed answers and the AI marks them against the mark scheme, showing the points you got and the ones you missed. It needs your account or your own key (see AI marking above)."],
    ["Mock papers", "Sit a full paper timed, then mark it yourself question by question. Your grade is estimated from the paper's boundaries."],
    ["Fix-it: re-testing mistakes on widening gaps", "Anything under 80% goes on the fix list. Fix-it retests it after a few days, then a week, then longer, until it holds."],
    ["Past-paper mistakes book", html`Log a real past-paper question you dropped marks on; it comes back for a re-test after ${ppDays} days, then on widening gaps.`],
    ["Exam readiness", "Progress shows how ready each subject is: the content covered, the recall checks held and the tests passed."],
    ["Quote bank", "For English Literature: collect the quotes you need for each text and test yourself on them."],
    ["Already ahead?", "Tick the topics you already know and the plan pours the rest into the weeks that are left; known topics go straight to review."],
    ["Tests", "A test after each topic, a retrieval test every other Saturday, a timed paper each half-term and a mock each term."],
    ["No scores", "The plan never shows a score for its own sake: a mark is got it, okay or shaky, and what matters is what comes back to be fixed."],
    ["Profiles", "Several students can share this device, each with a profile of their own and an optional PIN."],
    ["Signing in and sync", "Sign in (free) and your plan, progress and preferences follow you to your other devices. This device's copy is always the truth here."],
    ["Window size", "Narrow windows get a bar at the foot; wide windows a rail at the side and a week column on Today."],
    ["Keyboard", "Number keys switch tabs, arrows step through weeks and days, D ticks the session you're on and Ctrl+K finds a topic."],
    ["Changing the plan", "The Plan tab holds your subjects, topics, hours a week and term dates. Change anything there and the plan is rebuilt."],
    ["If you fall behind", "Keep this week going. Catch-up pours the unfinished topics into the weeks ahead, using the next holiday first."],
    ["Specification checklists", "Each subject has its specification's statements to tick as you learn them."],
    ["Exam dates", "Add the date of each subject's first exam and the plan counts down to it."],
    ["Your day", "With Outlook switched on, Today shows your timetable, deadlines and actions from your mail, and your Teams assignments."],
    ["Important", "Star or tag anything to keep it in Important until it is done."],
  ];
  return html`<details class="card gcard gguide" id="fullguide"><summary><b>The full guide</b> <span class="muted">· everything the app does, in detail</span></summary>
    <p><b>The goal:</b> your best grade in each of your ${plural(n, "subject")}.</p>
    ${sections.map(function (s) { return html`<h3>${s[0]}</h3><p>${s[1]}</p>`; })}
    <p class="muted">Term dates start as a typical English school year — change them in Plan to match your school.</p></details>`;
}

function androidCard(name) {
  var fn = typeof window[name] === "function" ? window[name] : null;
  if (!fn) return "";
  try {
    return raw(String(fn()));
  } catch (e) {
    return "";
  }
}

// Draws the Settings page into its section.
function renderGuide() {
  var section = document.getElementById("view-guide");
  var live = liveSubjects();
  if (live.indexOf(GPV.subj) < 0) GPV.subj = live[0] || null;
  if (live.indexOf(GPV.hov) < 0) GPV.hov = null;
  var edition = {
    web: isWeb(),
    reminder: hostFn("reminderCard"),
    apk: hostFn("apkCard"),
  };
  var hint = hostFn("qvcHint") ? raw(String(qvcHint())) : "";
  var acctPill = hostFn("qvcPill") ? raw(String(qvcPill())) : "";
  var main = [
    gCard("g-acct", gSvg(G_IC.you, 18), "Account", "Sync between your devices", html`<span id="qvapill">${acctPill}</span>`, html`<div class="qvacct"></div>`),
    youCard(),
    lookCard(live),
    androidCard("reminderCard"),
    androidCard("apkCard"),
    edition.web ? "" : updCard(),
    keysCard(),
    howCard(),
  ];
  var side = [aiCard(), edition.web ? "" : outlookCard(), teamsCard(), dataCard(), aboutCard()];
  section.innerHTML = String(html`<div class="gpage">
    <div class="ghead0"><p class="eyebrow">${PROFILE ? PROFILE.name : "Profile"} · this computer</p>
      <h1 class="viewtitle">Settings</h1><p class="muted" id="qvghint">${hint}</p></div>
    <nav class="gchips" aria-label="Settings sections">${gSections(edition).map(function (s) {
      return html`<button type="button" class="gchip" data-go="${s[0]}">${s[1]}</button>`;
    })}</nav>
    <div class="gcolswrap"><div class="gcols"><div class="gcol">${main}</div><div class="gcol">${side}</div></div></div>
    ${fullGuide()}</div>`);
  section.querySelectorAll(".gchip").forEach(function (chip) {
    var card = document.getElementById(chip.getAttribute("data-go"));
    if (!card || getComputedStyle(card).display === "none") chip.remove();
  });
  var key = document.getElementById("apikey");
  if (key) key.value = GKEY_DRAFT !== null ? GKEY_DRAFT : settings.apiKey || "";
  paintPreview();
  if (hostFn("bindReminderCard")) {
    try {
      bindReminderCard();
    } catch (e) {
      // The reminder card wires itself again on the next draw.
    }
  }
  if (hostFn("bindMarkStatus")) {
    try {
      bindMarkStatus();
    } catch (e) {
      // The status box keeps its first text.
    }
  }
  if (BK_STATUS) showBackup(BK_STATUS);
  invoke("backup_status").then(function (status) {
    BK_STATUS = status;
    showBackup(status);
  }, function () {});
  tracker.statePath().then(function (path) {
    var el = document.getElementById("statepath");
    if (!el) return;
    if (path) el.textContent = String(path);
    else el.hidden = true;
  }, function () {
    var el = document.getElementById("statepath");
    if (el) el.hidden = true;
  });
  startCycle();
  callIf("qvcPaint");
}

function showBackup(status) {
  var info = document.getElementById("backupinfo");
  if (!info || !status) return;
  info.innerHTML = String(backupLine(status));
  var pill = document.getElementById("bkpill");
  if (pill) pill.outerHTML = String(gPill(backupPill(status, new Date()), "bkpill"));
  var filled = backupSlots(status.count);
  document.querySelectorAll("#bkslots .gslot").forEach(function (el, i) { el.classList.toggle("on", i < filled); });
  var count = document.getElementById("bkcount");
  if (count) count.textContent = filled + " of 8 kept";
}

// Colours the preview, its bars and the tint options for the subject shown.
function paintPreview() {
  var gpv = document.getElementById("gpv");
  var kk = String(QV_TINT[qvTint]);
  if (gpv) {
    gpv.style.setProperty("--kk", kk);
    var bar = gpv.querySelector("[data-w]");
    if (bar) bar.style.width = bar.getAttribute("data-w") + "%";
  }
  TINTS.forEach(function (t) {
    var el = document.querySelector('.gtint[data-tint="' + t[0] + '"]');
    if (el) el.style.setProperty("--st", String(t[3]));
  });
}

// Shows a subject in the preview; redraws only when the subject changes.
function showPreview(id) {
  var box = document.getElementById("gpvbox");
  var gpv = document.getElementById("gpv");
  if (!box) return;
  if (!gpv || gpv.getAttribute("data-subj") !== id) {
    box.innerHTML = String(previewMarkup(id));
    document.querySelectorAll(".gtint").forEach(function (el) { el.setAttribute("data-subj", id); });
    paintPreview();
  }
  document.querySelectorAll(".gpvchip").forEach(function (chip) {
    chip.setAttribute("aria-pressed", String(chip.getAttribute("data-gpv") === GPV.subj));
  });
  var play = document.getElementById("gpvplay");
  if (play) {
    play.setAttribute("aria-label", GPV.auto ? "Pause the preview" : "Cycle through subjects");
    play.innerHTML = String(gSvg(GPV.auto ? G_IC.pause : G_IC.play, 16));
  }
  var note = document.getElementById("gpvnote");
  if (note) note.textContent = previewNote(liveSubjects());
}

function stopCycle() {
  clearInterval(GPV.t);
  GPV.t = null;
}

function startCycle() {
  stopCycle();
  var live = liveSubjects();
  if (!GPV.auto || live.length < 2 || QV_RM.matches) return;
  GPV.t = setInterval(function () {
    if (view !== "guide" || !document.getElementById("gpv")) return stopCycle();
    if (GPV.hov) return;
    var list = liveSubjects();
    GPV.subj = list[(list.indexOf(GPV.subj) + 1) % list.length];
    showPreview(GPV.subj);
  }, 2600);
}

// Switches to Settings and brings a card to the top of the window.
function goCard(id, focusId) {
  if (view !== "guide") showView("guide");
  var card = document.getElementById(id);
  if (!card) return;
  if (card.tagName === "DETAILS") card.open = true;
  card.scrollIntoView({ behavior: QV_RM.matches ? "auto" : "smooth", block: "start" });
  card.classList.add("gflash");
  setTimeout(function () { card.classList.remove("gflash"); }, 1600);
  if (focusId) {
    var field = document.getElementById(focusId);
    if (field) field.focus({ preventScroll: true });
  }
}

async function ensureSettings() {
  if (settingsRead()) return settings;
  // Never send a partial object over settings that could not be read.
  settings = await invoke("get_settings");
  if (!settingsRead()) throw new Error("The settings could not be read.");
  return settings;
}

// Saves one machine setting; a refused save puts the field and its switch back.
async function saveSetting(field, value, input) {
  var msg = document.getElementById(input.id + "msg");
  if (msg) msg.hidden = true;
  var read = false;
  var before;
  try {
    await ensureSettings();
    read = true;
    before = settings[field];
    settings[field] = value;
    await invoke("set_settings", { settings: settings });
    return true;
  } catch (e) {
    if (read) {
      if (before === undefined) delete settings[field];
      else settings[field] = before;
    }
    input.checked = !value;
    if (msg) {
      msg.textContent = "Couldn't save: " + errText(e);
      msg.hidden = false;
    }
    return false;
  }
}

function redrawOutPill() {
  var pill = document.getElementById("outpill");
  var d = dayState();
  if (pill) pill.outerHTML = String(gPill(outlookPill(settings, d.day, d.err, d.busy), "outpill"));
}

function touchedSettings() {
  try {
    callIf("qvcTouched", "settings");
  } catch (e) {
    // The sync's bookkeeping never stops a choice.
  }
}

async function onGuideClick(event) {
  var t = event.target;
  var chip = t.closest("[data-go]");
  if (chip) return goCard(chip.getAttribute("data-go"));
  var themeEl = t.closest("[data-theme-pick]");
  if (themeEl) {
    setTheme(themeEl.getAttribute("data-theme-pick"));
    touchedSettings();
    document.querySelectorAll("[data-theme-pick]").forEach(function (el) {
      el.setAttribute("aria-checked", String(el === themeEl));
    });
    return;
  }
  var tintEl = t.closest("[data-tint]");
  if (tintEl) {
    if (!setTint(tintEl.getAttribute("data-tint"))) return;
    touchedSettings();
    document.querySelectorAll("[data-tint]").forEach(function (el) { el.setAttribute("aria-checked", String(el === tintEl)); });
    paintPreview();
    return;
  }
  var pv = t.closest("[data-gpv]");
  if (pv) {
    GPV.subj = pv.getAttribute("data-gpv");
    GPV.auto = false;
    stopCycle();
    return showPreview(GPV.subj);
  }
  if (t.closest("#gpvplay")) {
    GPV.auto = !GPV.auto;
    if (GPV.auto) startCycle();
    else stopCycle();
    return showPreview(GPV.subj);
  }
  var g = t.closest("[data-g]");
  if (g && g.getAttribute("data-g") === "picker") return showPicker(false);
  if (g && g.getAttribute("data-g") === "fullguide") {
    var guide = document.getElementById("fullguide");
    guide.open = true;
    return guide.scrollIntoView({ behavior: QV_RM.matches ? "auto" : "smooth", block: "start" });
  }
  if (t.closest("#apisave")) return saveKey(t.closest("#apisave"));
  if (t.closest("#openteams2")) {
    try {
      await invoke("open_teams");
    } catch (e) {
      alert(errText(e));
    }
    return;
  }
  if (t.closest("#teamsext")) return setupTeams();
  if (t.closest("#backupnow")) return backupNow();
  if (t.closest("#openbackups")) {
    try {
      await invoke("open_backups");
    } catch (e) {
      alert(errText(e));
    }
  }
}

async function saveKey(button) {
  var field = document.getElementById("apikey");
  var read = false;
  var before;
  try {
    await ensureSettings();
    read = true;
    before = settings.apiKey;
    settings.apiKey = field.value.trim();
    await invoke("set_settings", { settings: settings });
    // A key entered again replaces the one that could not be unlocked.
    delete settings.keyNotice;
    GKEY_DRAFT = null;
    button.textContent = "Saved ✓";
    setTimeout(render, 900);
  } catch (e) {
    // A refused key is not this machine's key: the next save of another setting must not send it.
    // What was typed stays in the field to try again.
    if (read) {
      if (before === undefined) delete settings.apiKey;
      else settings.apiKey = before;
    }
    GKEY_DRAFT = field.value;
    button.textContent = "Failed";
  }
}

async function setupTeams() {
  var note = document.getElementById("teamsextpath");
  try {
    var where = await invoke("setup_teams_extension");
    var copied = false;
    try {
      await navigator.clipboard.writeText(isWeb() ? "chrome://extensions" : String(where));
      copied = true;
    } catch (e) {
      copied = false;
    }
    if (!note) return;
    note.className = "gnote ok";
    note.innerHTML = String(isWeb()
      ? html`Downloaded <b>${where}</b>.${copied ? " chrome://extensions is copied: paste it into the address bar for step 3." : ""}`
      : html`Folder: <b>${where}</b>${copied ? " (address copied)" : ""}`);
  } catch (e) {
    if (!note) return;
    note.className = "gnote";
    note.textContent = errText(e);
  }
  if (note) note.hidden = false;
}

async function backupNow() {
  var msg = document.getElementById("backupmsg");
  if (msg) msg.textContent = "Backing up…";
  try {
    var status = await autoBackup(true);
    BK_STATUS = status;
    showBackup(status);
    msg = document.getElementById("backupmsg");
    if (msg) msg.textContent = "Backed up ✓";
  } catch (e) {
    msg = document.getElementById("backupmsg");
    if (msg) msg.textContent = "Couldn't back up: " + errText(e);
  }
}

async function onGuideChange(event) {
  var t = event.target;
  if (t.id === "aion") {
    await saveSetting("aiOrganise", t.checked, t);
    if (typeof DAY_ERR !== "undefined") DAY_ERR = null;
    callIf("loadDay", true);
  } else if (t.id === "outlookon") {
    var ok = await saveSetting("outlook", t.checked, t);
    if (ok && t.checked) {
      if (typeof DAY_ERR !== "undefined") DAY_ERR = null;
      callIf("loadDay", false);
    }
    redrawOutPill();
  } else if (t.id === "autoupdon") {
    AUTO_UPD = t.checked;
    storageSet("local", "kq.autoUpdate", t.checked ? "1" : "0");
    var pill = document.getElementById("updpill");
    if (pill) pill.outerHTML = String(gPill(updPill(t.checked), "updpill"));
    if (t.checked && hostFn("checkForUpdate")) Promise.resolve().then(checkForUpdate).catch(function () {});
  }
}

// Wires the Settings page (its content is redrawn, its listeners stay) and the links to its cards.
function bindGuide() {
  var section = document.getElementById("view-guide");
  section.addEventListener("click", onGuideClick);
  section.addEventListener("change", onGuideChange);
  section.addEventListener("input", function (event) {
    if (event.target.id === "apikey") GKEY_DRAFT = event.target.value;
  });
  // Hovering a preview chip shows its subject; leaving it, even off the page, shows the chosen one again.
  var hover = function (id) {
    if (id === GPV.hov) return;
    GPV.hov = id;
    showPreview(id || GPV.subj);
  };
  section.addEventListener("mouseover", function (event) {
    var chip = event.target.closest("[data-gpv]");
    if (chip) hover(chip.getAttribute("data-gpv"));
  });
  section.addEventListener("mouseout", function (event) {
    var to = event.relatedTarget && event.relatedTarget.closest ? event.relatedTarget.closest("[data-gpv]") : null;
    if (!to && event.target.closest("[data-gpv]")) hover(null);
  });
  document.addEventListener("click", function (event) {
    var link = event.target.closest("[data-goacct], [data-goai]");
    if (!link) return;
    event.preventDefault();
    if (link.hasAttribute("data-goai")) goCard("g-ai", "apikey");
    else goCard("g-acct");
  });
}
