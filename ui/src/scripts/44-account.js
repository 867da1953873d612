// The account: signing in (the device link of the apps, Google's button in the
// browser edition), choosing which progress to keep, signing out, and the
// Account panel with its actions and the question sheets they ask.
// Globals: QVC_ASK, QVC_IC, QVC_G, qvcFlow, qvcDevice, qvcAgo, qvcKB, qvcLinkDelay, qvcStartWith, qvcLocalHas,
//   qvcRemoteHas, qvcSummary, qvcOtherProfile, qvcState, qvcPill, qvcHint, qvcLeftHtml, qvcSvg, qvcPanel,
//   qvcAccountPaint, qvcBind, qvcSheet, qvcSheetPanel, qvcAsk, qvcAct, qvcMe, qvcLinkStart, qvcLinkPoll,
//   qvcLinkStop, qvcLinkUrl, qvcOpen, qvcLinkTick, qvcConfig, qvcConfigOnline, qvcGis, qvcGisButtons,
//   qvcGisFocus, qvcGoogle, qvcSignedIn, qvcLogout, bindAccount; helpers named qva* (qvaNote, qvaHost, qvaWho, ...).
// Progress keys written: the whole document, when the account's copy is taken at sign-in.

var QVC_ASK = null;
var QVC_GIS_HOST = "accounts.google.com";

// ---- pure --------------------------------------------------------------

function qvcFlow() {
  if (typeof QV_CLOUD_FLOW === "string" && QV_CLOUD_FLOW) return QV_CLOUD_FLOW;
  return isBrowserEdition() ? "google" : "link";
}

// This device's name as the link page shows it to the student.
function qvcDevice(env) {
  env = env || {
    android: typeof OrvaneAndroid !== "undefined",
    web: isBrowserEdition() || (typeof KQ_WEB !== "undefined" && !!KQ_WEB),
    agent: typeof navigator !== "undefined" ? String(navigator.userAgent || "") + " " + String(navigator.platform || "") : "",
    side: typeof screen !== "undefined" ? Math.min(screen.width || 0, screen.height || 0) : 0,
  };
  if (env.android) return env.side >= 600 ? "Android tablet" : "Android phone";
  if (env.web) return /CrOS/.test(env.agent) ? "Chromebook" : "Web browser";
  var system = systemName(env.agent);
  return system === "macOS" ? "Mac desktop" : system === "Linux" ? "Linux desktop" : "Windows desktop";
}

function qvcAgo(time, now) {
  var secs = Math.round(((now === undefined ? Date.now() : now) - time) / 1000);
  if (secs < 45) return "just now";
  var mins = Math.round(secs / 60);
  if (mins < 60) return mins + " min ago";
  var hours = Math.round(secs / 3600);
  if (hours < 24) return hours + " h ago";
  return fmt(new Date(time));
}

function qvcKB(bytes) {
  var n = Number(bytes) || 0;
  if (n >= 1000000) return String(Math.round(n / 100000) / 10) + " MB";
  return Math.max(1, Math.round(n / 1000)) + " KB";
}

// Seconds to the next link poll. `miss` counts failed polls in a row; `err` is the last failure.
// Never faster than the server asked, whatever the back-off says.
function qvcLinkDelay(gap, miss, err) {
  if (!err) return gap;
  if (err.status === 429) return Math.max(gap, err.retry || 10);
  return Math.max(gap, Math.min(30, gap * Math.pow(1.5, miss)));
}

// How a sign-in starts: "local" (this device's copy goes up), "remote" (the account's comes down),
// "both" (they already agree) or "ask".
function qvcStartWith(localHas, remoteHas, alike) {
  if (!remoteHas) return "local";
  if (!localHas) return "remote";
  if (alike) return "both";
  return "ask";
}

function qvaFilled(v) {
  if (Array.isArray(v)) return v.length > 0;
  return !!v && typeof v === "object" && Object.keys(v).length > 0;
}

function qvcLocalHas(hasPlan, doc) {
  if (hasPlan) return true;
  return Object.keys(doc || {}).some(function (k) { return k !== "knownDirty" && qvaFilled(doc[k]); });
}

// `docs`: the account's copies by name, each with its `data`.
function qvcRemoteHas(docs) {
  var cfg = docs.config && docs.config.data;
  var st = docs.state && docs.state.data;
  if (cfg && Array.isArray(cfg.subjects) && cfg.subjects.length) return true;
  return !!st && ["days", "cards", "maps", "topics"].some(function (k) { return qvaFilled(st[k]); });
}

function qvaCount(n, word) {
  return plural(n, word);
}

function qvaSize(v) {
  return Array.isArray(v) ? v.length : v && typeof v === "object" ? Object.keys(v).length : 0;
}

function qvcSummary(cfg, doc) {
  doc = doc || {};
  var subjects = cfg && Array.isArray(cfg.subjects) ? cfg.subjects.length : 0;
  var topics = doc.topics && typeof doc.topics === "object" ? doc.topics : {};
  var done = Object.keys(topics).filter(function (k) { return topics[k] && topics[k].done; }).length;
  var cards = 0;
  var byTopic = doc.cards && typeof doc.cards === "object" ? doc.cards : {};
  Object.keys(byTopic).forEach(function (k) { cards += qvaSize(byTopic[k]); });
  var parts = [subjects ? qvaCount(subjects, "subject") : "no plan yet", qvaCount(done, "topic") + " done", qvaCount(cards, "card")];
  var maps = qvaSize(doc.maps);
  if (maps) parts.push(qvaCount(maps, "map"));
  var last = QVMERGE.lastDay(doc);
  if (last) parts.push("last studied " + fmt(localDate(last)));
  return parts.join(" · ");
}

// The name of another local profile signed in to the account `userId`, or "".
function qvcOtherProfile(userId) {
  var list = (PROFILES && PROFILES.profiles) || [];
  try {
    for (var i = 0; i < localStorage.length; i++) {
      var k = localStorage.key(i);
      if (!k || k.indexOf("qv.cloud:") !== 0) continue;
      var pid = k.slice(9);
      if (pid === qvcPid()) continue;
      var p = list.filter(function (x) { return x.id === pid; })[0];
      var m = qvcLoadMeta(pid);
      if (p && m && m.user && m.user.id === userId) return p.name;
    }
  } catch (e) {
    return "";
  }
  return "";
}

var QVC_WHAT = { state: "your progress", config: "your plan", settings: "your preferences" };

function qvcState() {
  var c = CLOUD;
  if (c.status === "setup") return { kind: "off", text: c.msg || "Setting up sync…", spin: true };
  if (!c.m) return { kind: "off", text: "Not signed in", spin: false };
  if (c.status === "sync") return { kind: "off", text: "Syncing…", spin: true };
  if (c.status === "offline") return { kind: "warn", text: "Offline — will sync when you're back online", spin: false };
  if (c.status === "err") return { kind: "bad", text: "Couldn't sync: " + c.msg, spin: false };
  if (c.status === "big" && c.big && c.big.quota) {
    return { kind: "bad", spin: false, text: "Your account is full: it holds " + qvcKB(c.big.used) + " of " + qvcKB(c.big.limit) +
      ". Nothing new syncs until it has room; everything is still saved on this device." };
  }
  if (c.status === "big" && c.big) {
    return { kind: "bad", spin: false, text: "Too big to sync: " + QVC_WHAT[c.big.doc] + " is " + qvcKB(c.big.size) + " and the limit is " +
      qvcKB(c.big.limit) + ". It's still saved on this device. Deleting old mind maps or starred emails makes it smaller." };
  }
  var at = c.m.at;
  if (c.status === "wait") {
    return { kind: "good", spin: false, text: "Synced · " + (at ? qvcAgo(at) : "just now") +
      " · changes from your other devices come in when you finish what you're doing" };
  }
  if (at) return { kind: "good", text: "Synced · " + qvcAgo(at), spin: false };
  return { kind: "off", text: "Not synced yet", spin: false };
}

function qvcHint() {
  return CLOUD.m ? "Changes save as you make them, on this device and to your account." : "Changes save as you make them. Your data stays on this device.";
}

// The documents the account lacks, as the log-out questions list them.
function qvcLeftHtml(left) {
  if (!left || !left.length) return "";
  var what = left.map(function (d) { return QVC_WHAT[d]; }).join(", ") + (CLOUD.status === "offline" ? "; you're offline" : "");
  return html`<p><b>Some changes on this device haven't reached your account yet</b> (${what}). If you log out now they stay on this device only.</p>`;
}

// ---- drawing -----------------------------------------------------------

var QVC_IC = {
  cloud: '<path d="M7 18h10a4 4 0 0 0 .6-8A6 6 0 0 0 6.2 9.5 4.3 4.3 0 0 0 7 18z"/>',
  tick: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  sync: '<path d="M20 11a8 8 0 0 0-14.3-4.3L4 8.5M4 4v4.5h4.5M4 13a8 8 0 0 0 14.3 4.3l1.7-1.8M20 20v-4.5h-4.5"/>',
  offline: '<path d="M7 18h10a4 4 0 0 0 2.3-.7M20.5 14A4 4 0 0 0 17.6 10 6 6 0 0 0 9 6.3M6.2 9.5A4.3 4.3 0 0 0 7 18M3 3l18 18"/>',
  warn: '<path d="M12 3l10 18H2z"/><path d="M12 10v5M12 18v.5"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
};
var QVC_G = '<svg class="qva-g" viewBox="0 0 48 48" width="18" height="18" aria-hidden="true" focusable="false">' +
  '<path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z"/>' +
  '<path fill="#4285F4" d="M46.1 24.6c0-1.6-.1-3.1-.4-4.6H24v9h12.4c-.5 2.9-2.2 5.3-4.6 6.9l7.4 5.7c4.3-4 6.9-9.9 6.9-17z"/>' +
  '<path fill="#FBBC05" d="M10.5 28.6A14.5 14.5 0 0 1 9.5 24c0-1.6.3-3.2.8-4.6l-7.9-6.1A24 24 0 0 0 0 24c0 3.9.9 7.5 2.6 10.7l7.9-6.1z"/>' +
  '<path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.4-5.7c-2.1 1.4-4.8 2.3-8.5 2.3-6.2 0-11.5-4.2-13.4-9.8l-7.9 6.1C6.6 42.6 14.6 48 24 48z"/></svg>';

function qvcSvg(name, size) {
  var s = size || 16;
  return raw('<svg class="zi" viewBox="0 0 24 24" width="' + s + '" height="' + s + '" aria-hidden="true" focusable="false">' + QVC_IC[name] + "</svg>");
}

function qvcPill() {
  var st = qvcState();
  var label;
  var icon = st.kind === "good" ? "tick" : CLOUD.status === "offline" && CLOUD.m ? "offline" : st.kind === "bad" ? "warn" : st.spin ? "sync" : "cloud";
  if (CLOUD.link && !CLOUD.m) label = "Signing in…";
  else if (!CLOUD.m && CLOUD.status !== "setup") label = "Not signed in";
  else if (st.spin) label = "Syncing…";
  else if (st.kind === "good") label = "Synced";
  else if (CLOUD.status === "offline") label = "Offline";
  else if (st.kind === "bad") label = "Not synced";
  else label = "Not synced yet";
  var kind = st.kind === "bad" ? "warn" : st.kind;
  return html`<span class="${"qva-pill " + kind + (st.spin ? " spin" : "")}">${qvcSvg(icon, 14)}${label}</span>`;
}

function qvaHost() {
  var base = isBrowserEdition() ? location.origin : QV_API;
  return String(base || "").replace(/^[a-z]+:\/\//i, "");
}

function qvaPage(path) {
  return (isBrowserEdition() ? location.origin : QV_API) + path;
}

function qvaPrivacy() {
  return html`<a href="${qvaPage("/privacy/")}" target="_blank" rel="noopener noreferrer">How your data is handled ↗</a>`;
}

function qvaNoteHtml() {
  if (!CLOUD.note) return "";
  return html`<p class="${"qva-note" + (CLOUD.noteOk ? " ok" : "")}" role="status">${CLOUD.note}</p>`;
}

function qvaSpin(text) {
  return html`<p class="qva-wait"><span class="qva-spin" aria-hidden="true"></span>${text}</p>`;
}

function qvaIntro() {
  return html`<p>Sign in and your progress, plan, cards and maps follow you between the desktop app, a Chromebook and your phone.</p>
    <ul class="qva-ticks">
      <li>${qvcSvg("tick", 14)}Works offline. Changes sync when you're back online.</li>
      <li>${qvcSvg("tick", 14)}Everything stays on this device too, and the app works fully without an account.</li>
      <li>${qvcSvg("tick", 14)}Only your name, email address and picture come from Google. No ads, nothing sold.</li>
    </ul>`;
}

function qvaFoot() {
  return html`${qvaNoteHtml()}<p class="qva-foot muted">For ages 13 and over. Your PIN and API key never leave this device. ${qvaPrivacy()}</p>`;
}

function qvaSecure(url) {
  return typeof url === "string" && /^https:\/\/[^\s"'<>]+$/i.test(url);
}

function qvaWho(user) {
  user = user || {};
  var name = user.name || user.email || "";
  var face = qvaSecure(user.picture)
    ? html`<img class="qva-face" src="${user.picture}" alt="" referrerpolicy="no-referrer" data-initials="${initials(name)}">`
    : html`<span class="qva-face av" aria-hidden="true">${initials(name)}</span>`;
  return html`<div class="qva-who">${face}<div><b>${name}</b>${user.email ? html`<div class="muted">${user.email}</div>` : ""}</div></div>`;
}

function qvaLeft(link, now) {
  var secs = Math.max(0, Math.ceil((link.exp - (now || Date.now())) / 1000));
  return Math.floor(secs / 60) + ":" + String(secs % 60).padStart(2, "0");
}

function qvaLinkPanel(link) {
  if (link.status === "start") return qvaSpin("Getting a sign-in code…");
  if (link.status === "err") {
    return html`${qvaIntro()}<p class="qva-alert" role="alert">Couldn't start signing in: ${link.msg}</p>
      <div class="qva-row"><button type="button" class="btn primary" data-qva="signin">Try again</button>
      <button type="button" class="btn" data-qva="cancel">Cancel</button></div>${qvaFoot()}`;
  }
  if (link.status === "expired") {
    return html`<p>That code has expired.</p><div class="qva-row"><button type="button" class="btn primary" data-qva="signin">Get a new code</button>
      <button type="button" class="btn" data-qva="cancel">Cancel</button></div>${qvaFoot()}`;
  }
  var host = qvaHost();
  var spoken = "Sign-in code " + Array.from(link.code).join(" ");
  return html`<p class="qva-eyebrow">Your sign-in code</p>
    <p class="qva-code" role="text" aria-label="${spoken}">${link.code}</p>
    <ol class="qva-steps">
      <li>Your browser has opened <b>${host}/link</b>. Not there? <button type="button" class="qva-linkbtn" data-qva="reopen">Open it again</button></li>
      <li>Sign in with Google there.</li>
      <li>Check the code matches this one, then press <b>Yes, sign it in</b>.</li>
    </ol>
    <p class="qva-wait"><span class="qva-spin" aria-hidden="true"></span>Waiting for you to approve it · <span class="qva-left">${qvaLeft(link)}</span> left</p>
    <div class="qva-row"><button type="button" class="btn" data-qva="cancel">Cancel</button></div>
    <p class="muted">You can also approve it from another device: go to ${host}/link and type the code. Only approve a code you started yourself.</p>
    ${qvaNoteHtml()}`;
}

function qvaGooglePanel() {
  if (CLOUD.cfgErr === "elsewhere") {
    var app = qvaPage("/app/");
    return html`${qvaIntro()}<p class="qva-info">Accounts work in the browser edition at <a href="${app}" target="_blank" rel="noopener noreferrer">${qvaHost()}/app ↗</a>, and in the desktop and Android apps.</p>${qvaFoot()}`;
  }
  if (!CLOUD.gis) {
    return html`${qvaIntro()}<div class="qva-row"><button type="button" class="btn qva-google" data-qva="google">${raw(QVC_G)}Sign in with Google</button>
      <span class="muted">Google's sign-in loads when you press this.</span></div>${qvaFoot()}`;
  }
  var offline = CLOUD.cfgErr === "offline";
  var fake = CLOUD.fake
    ? html`<form class="qva-fake"><p>Local development only: sign in as a test user.</p>
        <label>Test user id <input name="id" value="test-user" autocomplete="off"></label>
        <label>Test e-mail <input name="email" type="email" value="test@example.test" autocomplete="off"></label>
        <button type="submit" class="btn primary">Sign in</button></form>`
    : "";
  return html`${qvaIntro()}<div class="qva-gbtn"${CLOUD.fake ? raw(" hidden") : ""}>${offline ? "You're offline. Sign in when you're back online." : ""}</div>${fake}${qvaFoot()}`;
}

function qvcPanel() {
  var m = CLOUD.m;
  if (CLOUD.status === "setup" && !m) return qvaSpin(CLOUD.msg || "Signing in…");
  if (m && !m.key) return html`${qvaWho(m.user)}${qvaSpin(CLOUD.msg || "Setting up sync…")}${qvaNoteHtml()}`;
  if (m) {
    var st = qvcState();
    var usage = CLOUD.me && CLOUD.me.usage;
    var holds = usage ? " Your account holds " + qvcKB(usage.bytes) + " of " + qvcKB(usage.limit || 20000000) + "." : "";
    var since = m.since && !isNaN(Date.parse(m.since)) ? " on this device since " + fmt(new Date(m.since)) : "";
    return html`${qvaWho(m.user)}
      <p class="${"qva-status " + st.kind}">${st.spin ? html`<span class="qva-spin" aria-hidden="true"></span>` : qvcSvg(st.kind === "good" ? "tick" : st.kind === "off" ? "cloud" : "warn", 16)}<span>${st.text}</span>
        ${st.kind === "bad" || CLOUD.status === "offline" ? html`<button type="button" class="btn small" data-qva="sync">Try again</button>` : ""}</p>
      <p>Your progress, plan, cards and maps sync with this account${since}.${holds}</p>
      <div class="qva-row"><button type="button" class="btn primary" data-qva="sync"${st.spin ? raw(" disabled") : ""}>${qvcSvg("sync", 16)}Sync now</button>
        <button type="button" class="btn" data-qva="export">Download my data</button></div>
      <div class="qva-row"><button type="button" class="btn" data-qva="logout">Log out</button>
        <button type="button" class="btn" data-qva="logoutall">Log out everywhere</button>
        <button type="button" class="btn danger" data-qva="delete">Delete my account</button></div>
      ${qvaNoteHtml()}<p class="qva-foot muted">Logging out stops syncing on this device; your progress stays here either way. ${qvaPrivacy()}</p>`;
  }
  if (CLOUD.link) return qvaLinkPanel(CLOUD.link);
  if (qvcFlow() === "google") return qvaGooglePanel();
  return html`${qvaIntro()}<div class="qva-row"><button type="button" class="qva-google" data-qva="signin">${raw(QVC_G)}<span>Sign in with Google</span></button>
    <span class="muted">Opens your browser to sign in, then comes back here.</span></div>${qvaFoot()}`;
}

function qvaAiRoute() {
  var own = typeof settings !== "undefined" && settings && typeof settings.apiKey === "string" && settings.apiKey.trim() ? "key" : "";
  return (own || (CLOUD.m && CLOUD.m.key ? "account" : "none")) + ":" + (CLOUD.m && CLOUD.m.user ? CLOUD.m.user.id : "");
}

// Draws every Account panel, the pill and the hint; called on every status change.
function qvcAccountPaint() {
  bindAccount();
  var panels = Array.prototype.slice.call(document.querySelectorAll(".qvacct"));
  var body = String(qvcPanel());
  panels.forEach(function (el) {
    if (el.qvaDrawn === body) return;
    el.innerHTML = body;
    el.qvaDrawn = body;
    qvcBind(el);
  });
  var pill = document.getElementById("qvapill");
  if (pill) pill.innerHTML = String(qvcPill());
  var hint = document.getElementById("qvghint");
  if (hint) hint.textContent = qvcHint();
  if (CLOUD.gis && !CLOUD.m && !CLOUD.link && CLOUD.status !== "setup" && qvcFlow() === "google") qvcGisButtons();
  if (signedIn() && panels.length && Date.now() - (CLOUD.meAt || 0) > 60000) qvcMe();
  var route = qvaAiRoute();
  if (CLOUD.aiWas !== undefined && CLOUD.aiWas !== route) {
    if (typeof bindMarkStatus === "function") bindMarkStatus();
    if (typeof aiLeftPaint === "function") aiLeftPaint();
  }
  CLOUD.aiWas = route;
}

// The sheets: an open question first, else the sign-in sheet, else nothing.
function qvcSheet() {
  var el = document.getElementById("qvsheet");
  if (!el) return;
  bindAccount();
  if (QVC_ASK) {
    var q = QVC_ASK;
    el.hidden = false;
    el.innerHTML = String(html`<div class="pkdialog qva-sheet" role="dialog" aria-modal="true" aria-labelledby="qvasktitle">
      <div class="pkhead">${brandMark()}<div><h2 id="qvasktitle">${q.title}</h2>${q.lead ? html`<p class="muted">${q.lead}</p>` : ""}</div></div>
      <div class="qva-body">${q.body || ""}</div>
      <div class="qva-answers">${q.answers.map(function (a, i) {
        return html`<button type="button" class="${"btn wide qva-ans" + (a.primary ? " primary" : "") + (a.danger ? " danger" : "")}" data-ans="${i}"><b>${a.label}</b>${a.sub ? html`<small>${a.sub}</small>` : ""}</button>`;
      })}
      <button type="button" class="btn wide" data-ans="-1">${q.cancel || "Cancel"}</button></div></div>`);
    Array.prototype.forEach.call(el.querySelectorAll("[data-ans]"), function (b) {
      b.addEventListener("click", function () {
        var i = Number(b.getAttribute("data-ans"));
        qvaAnswer(q, i >= 0 ? q.answers[i].value : undefined);
      });
    });
    var first = el.querySelector(".qva-ans");
    if (first) first.focus();
    return;
  }
  if (CLOUD.sheet) {
    el.hidden = false;
    el.innerHTML = String(html`<div class="pkdialog qva-sheet" role="dialog" aria-modal="true" aria-labelledby="qvasktitle">
      <div class="pkhead">${brandMark()}<div><h2 id="qvasktitle">Sign in</h2><p class="muted">Bring your plan and progress from another device</p></div>
      <button type="button" class="btn small" data-qvclose="1">Close</button></div><div class="qvacct"></div></div>`);
    var close = el.querySelector("[data-qvclose]");
    if (close) close.addEventListener("click", qvaCloseSheet);
    qvcAccountPaint();
    if (close) close.focus();
    return;
  }
  el.hidden = true;
  el.innerHTML = "";
}

// ---- questions and flows -----------------------------------------------

function qvaAnswer(q, value) {
  if (QVC_ASK !== q) return;
  QVC_ASK = null;
  qvcSheet();
  if (q.back && typeof q.back.focus === "function" && q.back.isConnected) q.back.focus();
  q.resolve(value);
}

// Asks a question in the sheet; resolves with the chosen answer's value, or undefined for cancel.
function qvcAsk(q) {
  if (QVC_ASK) qvaAnswer(QVC_ASK, undefined);
  return new Promise(function (resolve) {
    QVC_ASK = Object.assign({}, q, { resolve: resolve, back: document.activeElement });
    qvcSheet();
  });
}

function qvaCloseSheet() {
  CLOUD.sheet = false;
  if (!CLOUD.m) qvcLinkStop();
  qvcSheet();
  qvcPaint();
}

function qvcSheetPanel() {
  CLOUD.sheet = true;
  CLOUD.gis = true;
  qvcSheet();
}

function qvaNote(text, ok) {
  CLOUD.note = text;
  CLOUD.noteOk = !!ok;
}

function qvcLinkUrl(code) {
  return qvaPage("/link?code=" + encodeURIComponent(code));
}

function qvcOpen() {
  if (CLOUD.link && CLOUD.link.code) openOut(qvcLinkUrl(CLOUD.link.code));
}

function qvcLinkStop() {
  if (CLOUD.link) clearTimeout(CLOUD.link.timer);
  CLOUD.link = null;
}

function qvcLinkStart() {
  qvcLinkStop();
  qvaNote("", false);
  var L = { status: "start", miss: 0 };
  CLOUD.link = L;
  qvcPaint();
  return qvcApi("POST", "/link/start", { deviceName: qvcDevice() }, null).then(function (a) {
    if (CLOUD.link !== L) return;
    L.status = "wait";
    L.code = String(a.code || "");
    L.poll = a.pollToken;
    L.exp = Date.now() + (Number(a.expiresIn) > 0 ? Number(a.expiresIn) : 600) * 1000;
    L.gap = Math.max(2, Number(a.interval) || 5);
    qvcOpen();
    qvcPaint();
    L.timer = setTimeout(function () { qvcLinkPoll(L); }, L.gap * 1000);
  }, function (e) {
    if (CLOUD.link !== L) return;
    L.status = "err";
    L.msg = qvcErrMsg(e);
    qvcPaint();
  });
}

async function qvcLinkPoll(L) {
  if (CLOUD.link !== L || L.status !== "wait") return;
  if (Date.now() >= L.exp) {
    L.status = "expired";
    return qvcPaint();
  }
  var delay;
  try {
    var a = await qvcApi("POST", "/link/poll", { pollToken: L.poll }, null, 20000);
    if (CLOUD.link !== L) return;
    if (a.status === "approved" && typeof a.token === "string" && a.token) {
      qvcLinkStop();
      return qvcSignedIn(a.token, a.user);
    }
    L.miss = 0;
    delay = qvcLinkDelay(L.gap, 0, null);
  } catch (e) {
    if (CLOUD.link !== L) return;
    if (e.status === 404) {
      L.status = "expired";
      return qvcPaint();
    }
    L.miss++;
    delay = qvcLinkDelay(L.gap, L.miss, e);
  }
  L.timer = setTimeout(function () { qvcLinkPoll(L); }, delay * 1000);
}

// Every second: the link's countdown, and its expiry even while polls keep failing.
function qvcLinkTick() {
  var L = CLOUD.link;
  if (!L || L.status !== "wait") return;
  if (Date.now() >= L.exp) {
    clearTimeout(L.timer);
    L.status = "expired";
    return qvcPaint();
  }
  Array.prototype.forEach.call(document.querySelectorAll(".qva-left"), function (el) { el.textContent = qvaLeft(L); });
}

// The server's public configuration (browser edition only): cached, one request at a time,
// and a failure remembered for 30 s.
function qvcConfig() {
  if (CLOUD.cfg) return Promise.resolve(CLOUD.cfg);
  if (CLOUD.cfgP) return CLOUD.cfgP;
  if (CLOUD.cfgErr && Date.now() - CLOUD.cfgAt < 30000) return Promise.reject(CLOUD.cfgErr);
  CLOUD.cfgP = qvcApi("GET", "/config", null, null, 15000).then(function (c) {
    CLOUD.cfg = c;
    CLOUD.cfgErr = "";
    return c;
  }, function (e) {
    CLOUD.cfgErr = e && e.status === 0 ? "offline" : "elsewhere";
    CLOUD.cfgAt = Date.now();
    throw CLOUD.cfgErr;
  }).finally(function () { CLOUD.cfgP = null; });
  return CLOUD.cfgP;
}

function qvcConfigOnline() {
  if (CLOUD.cfgErr === "offline") CLOUD.cfgErr = "";
}

var QVC_GIS_LOAD = null;
var QVC_GIS_READY = false;
function qvcGis(clientId) {
  if (!QVC_GIS_LOAD) {
    QVC_GIS_LOAD = new Promise(function (resolve, reject) {
      var s = document.createElement("script");
      s.src = "https://" + QVC_GIS_HOST + "/gsi/client";
      s.async = true;
      s.onload = resolve;
      s.onerror = function () {
        s.remove();
        QVC_GIS_LOAD = null;
        reject(new Error("load"));
      };
      document.head.appendChild(s);
    });
  }
  return QVC_GIS_LOAD.then(function () {
    if (!QVC_GIS_READY) {
      google.accounts.id.initialize({ client_id: clientId, callback: function (r) { qvcGoogle(r && r.credential); },
        auto_select: false, cancel_on_tap_outside: true, itp_support: true, use_fedcm_for_button: true });
      QVC_GIS_READY = true;
    }
  });
}

function qvaDark() {
  var t = document.documentElement.getAttribute("data-theme");
  if (t) return t === "dark";
  return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
}

function qvcGisButtons() {
  if (qvcFlow() !== "google") return;
  var hosts = Array.prototype.filter.call(document.querySelectorAll(".qva-gbtn"), function (h) { return !h.qvaFilled; });
  if (!hosts.length) return;
  hosts.forEach(function (h) { h.qvaFilled = true; });
  qvcConfig().then(function (cfg) {
    var local = /^(localhost|127\.0\.0\.1|\[::1\])$/.test(location.hostname);
    if (cfg.devFakeGoogle === true && local) {
      hosts.forEach(function (h) { h.hidden = true; });
      if (!CLOUD.fake) {
        CLOUD.fake = true;
        qvcPaint();
      }
      return qvcGisFocus(".qva-fake input");
    }
    var id = typeof cfg.googleClientId === "string" ? cfg.googleClientId : "";
    if (!id || id.indexOf("REPLACE_ME") === 0) {
      hosts.forEach(function (h) { h.innerHTML = String(html`<p class="qva-alert">Sign-in isn't set up on this site yet.</p>`); });
      return;
    }
    return qvcGis(id).then(function () {
      hosts.forEach(function (h) {
        var w = Math.round(Math.min(320, Math.max(220, h.offsetWidth || 260)));
        google.accounts.id.renderButton(h, { theme: qvaDark() ? "filled_black" : "outline", size: "large", text: "signin_with",
          shape: "pill", logo_alignment: "left", width: w });
      });
      qvcGisFocus(".qva-gbtn [role=button], .qva-gbtn iframe");
    }, function () {
      hosts.forEach(function (h) {
        h.qvaFilled = false;
        h.innerHTML = String(html`<p class="qva-alert">Google sign-in couldn't load. Check your connection, or turn off anything that blocks ${QVC_GIS_HOST}</p>`);
      });
    });
  }, function () {
    qvcPaint();
  });
}

function qvcGisFocus(selector) {
  if (!CLOUD.gisFocus) return;
  var a = document.activeElement;
  if (a && a !== document.body && !a.closest(".qvacct")) return;
  CLOUD.gisFocus = false;
  var el = document.querySelector(selector);
  if (el) el.focus();
}

async function qvcGoogle(credential) {
  if (!credential) return;
  qvaNote("", false);
  qvcSet("setup", "Signing in…");
  try {
    var a = await qvcApi("POST", "/auth/google", { credential: credential, client: "web" }, null);
    await qvcSignedIn(a.token, a.user);
  } catch (e) {
    qvaNote("Couldn't sign in: " + qvcErrMsg(e), false);
    qvcSet("off");
  }
}

// Finishes a sign-in once the server has issued a token: the server profile, then which progress to keep.
async function qvcSignedIn(token, user) {
  qvcLinkStop();
  qvaNote("", false);
  CLOUD.edit = {};
  CLOUD.me = null;
  CLOUD.meAt = 0;
  user = user && typeof user === "object" ? user : {};
  var M = { v: 1, token: token, user: user, key: null, cursor: 0, docs: {}, edit: {}, at: 0, since: new Date().toISOString() };
  CLOUD.m = M;
  qvcSaveMeta();
  qvcSet("setup", "Setting up sync…");
  var current = function () { return CLOUD.m === M; };
  var quit = async function (text) {
    if (current()) await qvcLogout(true, false);
    if (text) qvaNote(text, false);
    qvcPaint();
  };
  var email = user.email || "";
  try {
    for (var i = 0; i < QV_DOCS.length; i++) await qvcSetBase(QV_DOCS[i], 0, null);
    var other = qvcOtherProfile(user.id);
    if (other) {
      var share = await qvcAsk({ title: "Already signed in on this device", lead: email,
        body: html`<p>${other}, another profile on this device, is signed in to this Google account. Two profiles on one account would mix their progress together.</p><p>Each person should use their own Google account.</p>`,
        answers: [{ value: "share", label: "Use it for this profile too", sub: "Both profiles will share one copy of the progress." }], cancel: "Sign out" });
      if (!current()) return;
      if (share !== "share") return quit();
    }
    var list = ((await qvcApi("GET", "/profiles", null, token, 15000)).profiles || []).filter(function (p) { return p && p.key; });
    if (!current()) return;
    var key;
    if (list.length === 1) {
      key = list[0].key;
    } else if (list.length > 1) {
      key = await qvcAsk({ title: "Which one is you?", lead: email,
        body: html`<p>Your account has more than one profile. Choose the one to keep in step with ${PROFILE ? PROFILE.name : "this profile"} on this device.</p>`,
        answers: list.map(function (p) {
          var when = p.updatedAt && !isNaN(Date.parse(p.updatedAt)) ? "Last changed " + fmt(new Date(p.updatedAt)) : "";
          return { value: p.key, label: p.name || p.key, sub: when };
        }), cancel: "Sign out" });
      if (!current()) return;
      if (!key) return quit();
    } else {
      key = "main";
      if (PROFILE) M.name = PROFILE.name;
    }
    var feed = await qvcFeed(0, key, Infinity);
    if (!current()) return;
    var mine = { config: await qvcRead("config"), state: state, settings: qvcPrefs() };
    if (!current()) return;
    var remote = feed.docs;
    var localHas = qvcLocalHas(!needsSetup() && !planFallback(mine.config), state);
    // This device's progress always carries every key of a blank one, so the account's is compared laid over it too.
    var alike = ["state", "config"].every(function (d) {
      return !remote[d] || QVMERGE.same(mine[d], d === "state" ? layOver(remote[d].data) : remote[d].data);
    });
    var how = qvcStartWith(localHas, qvcRemoteHas(remote), alike);
    var asked = how === "ask";
    if (asked) {
      how = await qvcAsk({ title: "Which progress should this device use?", lead: email,
        body: html`<p>This device and your account both have progress.</p><dl class="qva-compare">
          <dt>This device</dt><dd>${qvcSummary(mine.config, mine.state)}</dd>
          <dt>Your account</dt><dd>${qvcSummary(remote.config && remote.config.data, remote.state && remote.state.data)}</dd></dl>`,
        answers: [
          { value: "both", primary: true, label: "Combine them", sub: "Keeps everything from both: every ticked topic, card, map and mistake. Where both changed the same thing, the later change wins." },
          { value: "remote", label: "Use your account's progress", sub: "This device's progress is replaced by your account's. A backup of it is saved first." },
          { value: "mine", label: "Use this device's progress", sub: "Your account's copy is replaced by this device's, and your other devices get it when they next sync." },
        ], cancel: "Sign out" });
      if (!current()) return;
      if (!how) return quit();
    }
    if (how === "remote" && localHas) {
      var failed = null;
      try {
        await autoBackup(true);
      } catch (e) {
        failed = errText(e) || "it couldn't be saved";
      }
      if (!current()) return;
      if (failed !== null) {
        var go = await qvcAsk({ title: "Couldn't back up this device", lead: email,
          body: html`<p>A backup of this device's progress is saved before your account's replaces it, and that didn't work: ${failed}</p><p>Nothing has been replaced. To keep a copy, export this profile first (click your name, then Export) and sign in again.</p>`,
          answers: [{ value: "go", danger: true, label: "Replace it without a backup", sub: "This device's progress is gone for good." }], cancel: "Sign out" });
        if (!current()) return;
        if (go !== "go") return quit("Nothing was replaced: this device's progress couldn't be backed up first. Export this profile (click your name, then Export) and sign in again, or choose Combine them.");
      }
    }
    M.key = key;
    var newer = QVMERGE.lastDay(state) >= QVMERGE.lastDay(remote.state ? remote.state.data : null) ? "local" : "remote";
    // The plan's side goes by the plan's own changes: a plan nobody changed here yields to the account's.
    var planAt = planEditedAt();
    var theirs = remote.config && remote.config.updatedAt ? Date.parse(remote.config.updatedAt) : 0;
    var planNewer = planAt === null ? newer : planAt > (isFinite(theirs) ? theirs : 0) ? "local" : "remote";
    for (var j = 0; j < QV_DOCS.length; j++) {
      var doc = QV_DOCS[j];
      var r = remote[doc];
      if (how === "remote") {
        if (!r) continue;
        await qvcWrite(doc, r.data);
        M.docs[doc] = { rev: r.rev, hash: QVMERGE.hash(await qvcRead(doc)) };
        await qvcSetBase(doc, r.rev, r.data);
      } else {
        // Only "Use this device's progress" replaces the account's copy; otherwise nothing of it is lost.
        // A plan standing in for a damaged file is no plan of this device's: the account's comes down.
        var fallback = doc === "config" && planFallback(await qvcRead(doc));
        if (r && fallback) await qvcWrite(doc, r.data);
        else if (r && how !== "mine") await qvcWrite(doc, QVMERGE.merge(doc, null, await qvcRead(doc), r.data, doc === "config" ? planNewer : newer));
        M.docs[doc] = { rev: r ? r.rev : 0, hash: r && fallback ? QVMERGE.hash(await qvcRead(doc)) : null };
        await qvcSetBase(doc, r ? r.rev : 0, r ? r.data : null);
      }
      if (!current()) return;
    }
    M.cursor = feed.cursor;
    qvcSaveMeta();
    if (CLOUD.sheet) {
      CLOUD.sheet = false;
      qvcSheet();
    }
    if (how === "remote") qvaNote("Your account's progress is on this device now.", true);
    else if (how === "both") qvaNote(asked ? "Combined: this device and your account now have everything from both." : "Signed in. This device already matches your account.", true);
    await qvcSync(false);
  } catch (e) {
    if (!current()) return;
    await quit(e instanceof QvcErr && e.status === 0 ? "Couldn't finish signing in: no connection to Orvane. Try again when you're online."
      : "Couldn't finish signing in: " + (e instanceof QvcErr ? e.message : errText(e)));
  }
}

// Signs out; signing out everywhere passes on a failure (other than 401) and then changes nothing.
async function qvcLogout(tell, everywhere) {
  var M = CLOUD.m;
  if (tell && M) {
    try {
      await qvcApi("POST", everywhere ? "/auth/logout-all" : "/auth/logout", {}, M.token, 15000);
    } catch (e) {
      if (everywhere && !(e instanceof QvcErr && e.status === 401)) throw e;
    }
  }
  var pid = qvcPid();
  CLOUD.m = null;
  CLOUD.me = null;
  CLOUD.meAt = 0;
  CLOUD.edit = {};
  CLOUD.big = null;
  clearTimeout(CLOUD.timer);
  clearTimeout(CLOUD.retryT);
  CLOUD.timer = CLOUD.retryT = null;
  await qvcForget(pid);
  qvcSet("off");
}

async function qvcMe() {
  var M = CLOUD.m;
  CLOUD.meAt = Date.now();
  try {
    var a = await qvcApi("GET", "/me", null, undefined, 15000);
    if (CLOUD.m !== M) return;
    CLOUD.me = a;
    if (a.user && typeof a.user === "object") {
      M.user = Object.assign({}, M.user, a.user);
      qvcSaveMeta();
    }
    qvcPaint();
  } catch (e) {
    if (CLOUD.m === M && e instanceof QvcErr && e.status === 401) qvcDropped();
  }
}

function qvaEmail() {
  return CLOUD.m && CLOUD.m.user ? CLOUD.m.user.email || "" : "";
}

async function qvcAct(act) {
  if (act === "signin") return qvcLinkStart();
  if (act === "google") {
    CLOUD.gis = true;
    CLOUD.gisFocus = true;
    return qvcPaint();
  }
  if (act === "cancel") {
    qvcLinkStop();
    return qvcPaint();
  }
  if (act === "reopen") return qvcOpen();
  if (act === "sync") {
    qvaNote("", false);
    CLOUD.meAt = 0;
    return qvcSync(true);
  }
  if (act === "logout") {
    qvaNote("", false);
    var left = await qvcFlush();
    if (left.length && CLOUD.m) {
      var go = await qvcAsk({ title: "Log out before it syncs?", lead: qvaEmail(),
        body: html`${qvcLeftHtml(left)}<p>Stay signed in and they sync as soon as Orvane can be reached.</p>`,
        answers: [{ value: "go", danger: true, label: "Log out anyway", sub: "They stay on this device; your account won't have them." }], cancel: "Stay signed in" });
      if (go !== "go") return qvcPaint();
    }
    await qvcLogout(true, false);
    qvaNote("Logged out. Your progress is still on this device.", true);
    return qvcPaint();
  }
  if (act === "logoutall") {
    var rest = await qvcFlush();
    if (!CLOUD.m) return qvcPaint();
    var all = await qvcAsk({ title: "Log out everywhere?", lead: qvaEmail(),
      body: html`<p>Every device signed in to this account, this one included, stops syncing until you sign in on it again. The progress on each device stays there.</p><p>Use this if you've lost a device or signed in on someone else's.</p>${qvcLeftHtml(rest)}`,
      answers: [{ value: "all", danger: true, label: "Log out everywhere" }], cancel: "Cancel" });
    if (all !== "all") return;
    try {
      await qvcLogout(true, true);
      qvaNote("Every device is logged out of your account. Your progress is still on this device.", true);
    } catch (e) {
      qvaNote("Couldn't log out everywhere: " + qvcErrMsg(e), false);
    }
    return qvcPaint();
  }
  if (act === "export") {
    var M = CLOUD.m;
    qvaNote("Getting your data…", true);
    qvcPaint();
    try {
      var text = await qvcApi("GET", "/export", null, undefined, 60000, true);
      var path = await invoke("save_account_export", { text: text });
      qvaNote("Saved to " + path + ".", true);
    } catch (e) {
      if (e instanceof QvcErr && e.status === 401) {
        if (CLOUD.m === M) qvcDropped();
        return;
      }
      qvaNote("Couldn't download your data: " + (e instanceof QvcErr ? e.message : errText(e)), false);
    }
    return qvcPaint();
  }
  if (act === "delete") {
    var sure = await qvcAsk({ title: "Delete your Orvane account?", lead: qvaEmail(),
      body: html`<ul class="qva-points"><li><b>Deleted from Orvane's server, straight away:</b> your account, the copy of your progress, plan, cards and maps kept there, and the sign-in of every device.</li>
        <li><b>Not deleted:</b> anything on this device. Your progress stays here and the app keeps working without an account. Your other devices keep their own copies too; they just stop syncing.</li>
        <li>It can't be undone. Signing in again later starts a new, empty account. To keep a copy first, use <b>Download my data</b>.</li></ul>`,
      answers: [{ value: "delete", danger: true, label: "Delete my account", sub: "Deletes the account copy, not this device's data." }], cancel: "Keep my account" });
    if (sure !== "delete" || !CLOUD.m) return;
    var D = CLOUD.m;
    try {
      await qvcApi("DELETE", "/me", { confirm: "DELETE" }, D.token);
    } catch (e) {
      qvaNote("Couldn't delete your account: " + qvcErrMsg(e), false);
      return qvcPaint();
    }
    if (CLOUD.m === D) {
      CLOUD.m = null;
      clearTimeout(CLOUD.timer);
      clearTimeout(CLOUD.retryT);
    }
    await qvcForget();
    CLOUD.me = null;
    CLOUD.edit = {};
    qvaNote("Your account and everything synced to it are deleted. Everything on this device is still here.", true);
    qvcSet("off");
  }
}

// ---- wiring ------------------------------------------------------------

function qvcBind(el) {
  Array.prototype.forEach.call(el.querySelectorAll("[data-qva]"), function (b) {
    b.addEventListener("click", function () { qvcAct(b.getAttribute("data-qva")); });
  });
  Array.prototype.forEach.call(el.querySelectorAll("img.qva-face"), function (img) {
    img.addEventListener("error", function () {
      var span = document.createElement("span");
      span.className = "qva-face av";
      span.setAttribute("aria-hidden", "true");
      span.textContent = img.getAttribute("data-initials") || "?";
      img.replaceWith(span);
    });
  });
  var form = el.querySelector(".qva-fake");
  if (form) {
    form.addEventListener("submit", function (ev) {
      ev.preventDefault();
      qvcGoogle("fake:" + form.elements.id.value.trim() + ":" + form.elements.email.value.trim());
    });
  }
}

var QVC_BOUND = false;
function bindAccount() {
  if (QVC_BOUND || typeof document === "undefined") return;
  var el = document.getElementById("qvsheet");
  if (!el || typeof el.addEventListener !== "function") return;
  QVC_BOUND = true;
  el.addEventListener("keydown", function (ev) {
    if (ev.key !== "Escape") return;
    ev.preventDefault();
    if (QVC_ASK) qvaAnswer(QVC_ASK, undefined);
    else if (CLOUD.sheet) qvaCloseSheet();
  });
}
