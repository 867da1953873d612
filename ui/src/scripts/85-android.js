// What the page does inside the Android app, through the bridge object the app
// offers (`OrvaneAndroid`): the home-screen widget's data, the daily reminder's
// "already studied" hook, the Study reminder and widget cards in Settings, and
// the app's own update state as a banner on Today and a card in Settings.
// Without the bridge every piece here draws nothing and calls nothing.
// Globals: APK, APK_SKIP_KEY, REMINDER_DEFAULT, WIDGET_SEND_T, androidHas, androidCall, hexRgb, widgetData, sendWidget,
//   androidPersistHooks, reminderRead, reminderCard, widgetCard, bindReminderCard, reminderSave, refreshReminderCard, apkCheck,
//   apkNewer, apkBusy, apkMb, apkCut, apkSay, apkBlock, apkSkipped, apkBanner, apkSlot, apkPill, apkWhen, apkCardBody,
//   apkCard, apkPaint, apkAct, bindApk, bridgeTrue, bridgeJson, rgbText, __qvReminderChanged, __qvApkUpdate.
// Progress keys written: none (storage: qv.apkSkip).

var APK = null;
var APK_SKIP_KEY = "qv.apkSkip";
var REMINDER_DEFAULT = { on: false, h: 18, m: 0, allowed: true };
var WIDGET_SEND_T = null;

// True when the app's bridge offers the operation.
function androidHas(name) {
  try {
    return typeof OrvaneAndroid !== "undefined" && !!OrvaneAndroid && typeof OrvaneAndroid[name] === "function";
  } catch (e) {
    return false;
  }
}

// Calls a bridge operation (as a method of the bridge, which the app's interface needs).
function androidCall(name) {
  var args = Array.prototype.slice.call(arguments, 1);
  return OrvaneAndroid[name].apply(OrvaneAndroid, args);
}

// Bridge results are text: "true" and true both count.
function bridgeTrue(value) {
  return value === true || value === "true";
}

// A bridge answer that is JSON text (or already an object), as an object, or null.
function bridgeJson(value) {
  if (value && typeof value === "object") return value;
  if (typeof value !== "string" || !value) return null;
  var parsed = JSON.parse(value);
  return parsed && typeof parsed === "object" ? parsed : null;
}

// Any colour the page's style understands, as red, green and blue 0-255. The browser resolves
// tokens and modern colour spaces; a canvas turns the result into plain numbers.
function hexRgb(color) {
  var fallback = [93, 95, 239];
  var computed = "";
  try {
    var probe = document.createElement("span");
    probe.style.color = String(color || "");
    probe.style.display = "none";
    (document.body || document.documentElement).appendChild(probe);
    computed = getComputedStyle(probe).color;
    probe.remove();
  } catch (e) {
    return fallback;
  }
  try {
    var canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    var ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.fillStyle = "#000";
    ctx.fillStyle = computed;
    ctx.fillRect(0, 0, 1, 1);
    var px = ctx.getImageData(0, 0, 1, 1).data;
    return [px[0], px[1], px[2]];
  } catch (e) {
    var nums = String(computed).match(/-?\d+(\.\d+)?/g);
    if (nums && nums.length >= 3) {
      return nums.slice(0, 3).map(function (n) { return Math.max(0, Math.min(255, Math.round(Number(n)))); });
    }
    return fallback;
  }
}

function rgbText(rgb) {
  return "#" + rgb.map(function (n) { return (n < 16 ? "0" : "") + n.toString(16); }).join("");
}

// This week's and next week's live sessions, day by day, for the widget.
function widgetData(now) {
  var days = {};
  var colors = {};
  var colorOf = function (id) {
    if (!id || !SUBJECTS[id]) return "#5d5fef";
    if (!own(colors, id)) {
      try {
        colors[id] = rgbText(hexRgb(SUBJECTS[id].color));
      } catch (e) {
        colors[id] = "#5d5fef";
      }
    }
    return colors[id];
  };
  var first = todayWeek(now);
  [first, first + 1].forEach(function (n) {
    var w = WEEKS[n - 1];
    if (!w || n > WEEKS.length) return;
    buildDays(w).forEach(function (d) {
      days[iso(d.date)] = d.items.filter(function (it) { return it.key && !it.skipped; }).map(function (it) {
        return { t: sessTitle(it), s: it.subj && SUBJECTS[it.subj] ? SUBJECTS[it.subj].name : "", c: colorOf(it.subj), m: sessMins(it), d: !!itemDone(it) };
      });
    });
  });
  return { days: days, streak: streak(now), name: PROFILE && PROFILE.name ? String(PROFILE.name) : "" };
}

function sendWidget() {
  try {
    if (!androidHas("widgetData") || !WEEKS.length || needsSetup()) return;
    androidCall("widgetData", JSON.stringify(widgetData()));
  } catch (e) {
    // The widget keeps what it last had.
  }
}

// Every save: tell the app whether today is studied (so the reminder stays quiet), and send
// the widget its sessions once the saves settle.
function androidPersistHooks() {
  try {
    if (androidHas("reminderState")) {
      androidCall("reminderState", (state.days || {})[todayISO()] ? todayISO() : "", streak());
    }
  } catch (e) {
    // The reminder keeps its last answer.
  }
  if (!androidHas("widgetData")) return;
  clearTimeout(WIDGET_SEND_T);
  WIDGET_SEND_T = setTimeout(function () {
    WIDGET_SEND_T = null;
    sendWidget();
  }, 800);
}

// -- the Study reminder and widget cards ------------------------------------------------

function reminderRead() {
  try {
    var r = bridgeJson(androidCall("reminder"));
    if (!r) return Object.assign({}, REMINDER_DEFAULT);
    var h = Number(r.h);
    var m = Number(r.m);
    return {
      on: r.on === true || r.on === "true",
      h: Number.isInteger(h) && h >= 0 && h <= 23 ? h : 18,
      m: Number.isInteger(m) && m >= 0 && m <= 59 ? m : 0,
      allowed: !(r.allowed === false || r.allowed === "false"),
    };
  } catch (e) {
    return Object.assign({}, REMINDER_DEFAULT);
  }
}

function reminderCard() {
  if (!androidHas("setReminder")) return "";
  var r = reminderRead();
  var time = (r.h < 10 ? "0" : "") + r.h + ":" + (r.m < 10 ? "0" : "") + r.m;
  var warn = r.on && !r.allowed
    ? html`<div class="gwarn" role="alert">${gSvg(G_IC.warn)}<span>Notifications are off for Orvane, so the reminder can't show.</span><button type="button" class="btn small" id="remallow">Turn them on</button></div>`
    : "";
  var card = gCard("remcard", gSvg(G_IC.bell, 18), "Study reminder", "On Orvane for Android", gPill(r.on ? { text: "On", tone: "good" } : { text: "Off", tone: "off" }),
    html`<p class="muted">A notification once a day. It stays quiet on days you've already studied.</p>
    <div class="grow remrow"><label for="remtime">Remind me at</label><input type="time" id="remtime" aria-label="Reminder time" value="${time}">
    <label class="gswitch remswitch"><input type="checkbox" role="switch" id="remon" aria-label="Study reminder"${r.on ? raw(" checked") : ""}><span class="gtrack" aria-hidden="true"></span></label></div>
    ${warn}`);
  return html`${card}${widgetCard()}`;
}

function widgetCard() {
  if (!androidHas("pinWidget")) return "";
  var there = false;
  try {
    there = androidHas("hasWidget") && bridgeTrue(androidCall("hasWidget"));
  } catch (e) {
    there = false;
  }
  return gCard("widgetcard", gSvg(G_IC.widget, 18), "Home-screen widget", "", "", html`
    <p class="muted">Today's sessions and your streak on your home screen, ticked off as you go.</p>
    ${there ? html`<p class="gok">${gSvg(G_IC.tick)}✓ It's on your home screen.</p>`
            : html`<div class="grow"><button type="button" class="btn" id="pinwidget">${gSvg(G_IC.widget)}Add it to my home screen</button></div><p class="muted" id="pinnote" role="status"></p>`}`);
}

function bindReminderCard() {
  var card = document.getElementById("remcard");
  if (!card || card.getAttribute("data-bound")) return;
  card.setAttribute("data-bound", "1");
  var save = function () {
    reminderSave(!!(document.getElementById("remon") || {}).checked, (document.getElementById("remtime") || {}).value);
  };
  var on = document.getElementById("remon");
  var time = document.getElementById("remtime");
  if (on) on.addEventListener("change", save);
  if (time) time.addEventListener("change", save);
  var allow = document.getElementById("remallow");
  if (allow) allow.addEventListener("click", function () {
    try {
      if (androidHas("notificationSettings")) androidCall("notificationSettings");
    } catch (e) {
      // Android's settings could not be opened from here.
    }
  });
  var pin = document.getElementById("pinwidget");
  if (pin && !pin.getAttribute("data-bound")) {
    pin.setAttribute("data-bound", "1");
    pin.addEventListener("click", function () {
      var asked = false;
      try {
        asked = bridgeTrue(androidCall("pinWidget"));
      } catch (e) {
        asked = false;
      }
      var note = document.getElementById("pinnote");
      if (note) {
        note.textContent = asked ? "Your phone will ask where to put it."
          : "Your launcher can't add it from here: press and hold an empty space on your home screen, tap Widgets, and find Orvane.";
      }
    });
  }
}

// Saves the reminder as the card holds it: an emptied time is 18:00, a missing part 0.
function reminderSave(on, value) {
  var text = String(value || "") || "18:00";
  var parts = text.split(":");
  var h = Number(parts[0]) || 0;
  var m = Number(parts[1]) || 0;
  try {
    androidCall("setReminder", !!on, h, m);
  } catch (e) {
    // The card shows what the app holds when it redraws.
  }
  persist();
  setTimeout(refreshReminderCard, 400);
}

// Redraws the reminder and widget cards in place, when they are on screen.
function refreshReminderCard() {
  var card = document.getElementById("remcard");
  if (!card) return;
  var widget = document.getElementById("widgetcard");
  if (widget) widget.remove();
  var holder = document.createElement("div");
  holder.innerHTML = String(reminderCard());
  var fresh = Array.prototype.slice.call(holder.children);
  if (!fresh.length) return;
  fresh.forEach(function (el) { card.parentNode.insertBefore(el, card); });
  card.remove();
  bindReminderCard();
}

function __qvReminderChanged() {
  refreshReminderCard();
}

// -- the app's updates --------------------------------------------------------------------

function apkNewer(st) {
  return !!(st && st.latest && Number(st.latest.code) > Number(st.installedCode));
}

function apkBusy(st) {
  return !!st && (st.state === "downloading" || st.state === "verifying" || st.state === "installing");
}

function apkMb(bytes) {
  return ((Number(bytes) || 0) / 1048576).toFixed(1);
}

// At most n characters, never splitting a character in two.
function apkCut(text, n) {
  return cutText(String(text), n);
}

// What to say of an update status: {title, line, bar (per cent or null), buttons}, or null.
function apkSay(st) {
  if (!st || typeof st !== "object") return null;
  var v = st.latest && st.latest.version !== undefined ? String(st.latest.version) : "";
  var newer = apkNewer(st);
  var required = newer && st.latest.required === true;
  var go = function (label, primary) { return { label: label, act: "go", primary: !!primary }; };
  var later = { label: "Not now", act: "later", primary: false };
  switch (st.state) {
    case "downloading": {
      var total = Number(st.total) || 0;
      var done = Number(st.done) || 0;
      return {
        title: "Downloading Orvane " + v + "…",
        line: total > 0 ? apkMb(done) + " of " + apkMb(total) + " MB" : apkMb(done) + " MB",
        bar: total > 0 ? Math.max(0, Math.min(100, Math.round((100 * done) / total))) : 0,
        buttons: [],
      };
    }
    case "verifying":
      return { title: "Checking the download…", line: "Making sure it's the real Orvane, signed with the same key as this copy.", bar: 100, buttons: [] };
    case "installing":
      return { title: "Over to Android", line: "Tap Update on Android's screen. Orvane closes while it installs, so open it again afterwards. Your progress stays.", bar: null, buttons: [go("Show Android's screen again")] };
    case "permission":
      return { title: "Allow Orvane to install its update", line: "Turn on “Allow from this source” for Orvane, then come back here. Nothing else changes.", bar: null, buttons: [go("Open the setting", true)] };
    case "failed":
      return {
        title: "The update didn't install",
        line: st.error ? String(st.error) : "Something went wrong. Try again in a while.",
        bar: null,
        buttons: [go("Try again", true)].concat(newer && !required ? [later] : []),
      };
    default: {
      if (!newer) return null;
      var notes = st.latest.notes ? apkCut(String(st.latest.notes).split(/\r?\n/)[0].trim(), 160) : "";
      var line = [st.note ? String(st.note) : "", required ? "This version is too old for some of what's new." : "", notes, "Your progress stays."]
        .filter(function (part) { return part; }).join(" · ");
      return {
        title: (required ? "Update needed" : "Update available") + " — Orvane " + v,
        line: line,
        bar: null,
        buttons: [go("Update", true)].concat(required ? [] : [later]),
      };
    }
  }
}

function apkBlock(say, cls) {
  return html`<div class="${cls}"><div class="apkmsg"><b>${say.title}</b><span>${say.line}</span></div>
    ${say.bar === null ? "" : html`<div class="apkbar" role="progressbar" aria-label="Update progress" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${say.bar}"><i style="--p:${say.bar}%"></i></div>`}
    ${say.buttons.length ? html`<div class="apkbtns">${say.buttons.map(function (b) {
      return html`<button type="button" class="${b.primary ? "btn small primary" : "btn small"}" data-apk="${b.act}">${b.label}</button>`;
    })}</div>` : ""}</div>`;
}

function apkSkipped() {
  return Number(storageGet("local", APK_SKIP_KEY)) || 0;
}

// The Today banner, or the empty text.
function apkBanner() {
  if (!androidHas("checkUpdate")) return "";
  var st = APK;
  var say = apkSay(st);
  if (!say) return "";
  var required = apkNewer(st) && st.latest.required === true;
  if (!required && apkNewer(st) && Number(st.latest.code) <= apkSkipped() && (st.state === "available" || st.state === "failed")) return "";
  return html`<div class="banner apkban" role="status"><span class="apkico">${gSvg(G_IC.down, 18)}</span>${apkBlock(say, "apkbody")}</div>`;
}

// Today's place for the banner, there only when the app can report its updates.
function apkSlot() {
  if (!androidHas("checkUpdate")) return "";
  return html`<div id="apkban">${apkBanner()}</div>`;
}

function apkPill(st) {
  if (st && st.state === "checking") return { text: "Checking…", tone: "off", spin: true };
  if (apkBusy(st)) return { text: "Updating…", tone: "off", spin: true };
  if (apkNewer(st)) return { text: "Update available", tone: "warn" };
  if (st && st.state === "current") return { text: "Up to date", tone: "good" };
  return { text: "Not checked yet", tone: "off" };
}

function apkWhen(at) {
  if (at === undefined || at === null || at === "") return "";
  var d = new Date(typeof at === "string" && /^\d+$/.test(at) ? Number(at) : at);
  if (isNaN(d.getTime())) return "";
  return d.toLocaleString("en-GB", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}

function apkCardBody(st) {
  var say = apkSay(st);
  var installed = st && st.installed ? String(st.installed) : "";
  var idle = !(st && st.state === "checking") && !apkBusy(st);
  var when = st ? apkWhen(st.checkedAt) : "";
  var status = "";
  if (st && st.checkFailed) status = "Couldn't reach Orvane just now. It'll try again later.";
  else if (st && st.state === "current") status = "You have the newest version" + (when ? " · checked " + when : "") + ".";
  else if (when) status = "Last checked " + when + ".";
  return html`<p>This is <b>Orvane ${installed}</b>. Updates come from Orvane's own site and install over this copy, so your progress stays.</p>
    ${say ? apkBlock(say, "apkbox") : st && st.note ? html`<p class="muted">${String(st.note)}</p>` : ""}
    ${idle ? html`<div class="grow"><button type="button" class="btn" data-apk="check">${gSvg(G_IC.upd)}Check for updates</button></div><p class="muted" id="apkstatus">${status}</p>` : ""}`;
}

function apkCard() {
  if (!androidHas("checkUpdate")) return "";
  return gCard("g-apk", gSvg(G_IC.upd, 18), "App version", "Orvane for Android", gPill(apkPill(APK), "apkpill"),
    html`<div class="apkcardbody">${apkCardBody(APK)}</div>`);
}

// Redraws the banner, the card's body and its pill where they are on screen.
function apkPaint() {
  var ban = document.getElementById("apkban");
  if (ban) ban.innerHTML = String(apkBanner());
  var body = document.querySelector("#g-apk .apkcardbody");
  if (body) body.innerHTML = String(apkCardBody(APK));
  var pill = document.getElementById("apkpill");
  if (pill) pill.outerHTML = String(gPill(apkPill(APK), "apkpill"));
}

// Asks the app for its update status (at once when `now`); a status that cannot be read
// leaves the last one in place.
function apkCheck(now) {
  if (!androidHas("checkUpdate")) return;
  try {
    var st = bridgeJson(androidCall("checkUpdate", !!now));
    if (st) APK = st;
  } catch (e) {
    // The last status stays.
  }
  apkPaint();
}

function __qvApkUpdate(status) {
  try {
    var st = bridgeJson(status);
    if (st) APK = st;
  } catch (e) {
    return;
  }
  apkPaint();
}

// An update button's action: go on with the update, check now, or put this version off.
function apkAct(act) {
  if (act === "go") {
    try {
      if (androidHas("startUpdate")) androidCall("startUpdate", typeof __qvApkKey === "string" ? __qvApkKey : "");
    } catch (e) {
      // The app reports what happened through its status.
    }
  } else if (act === "check") {
    apkCheck(true);
  } else if (act === "later") {
    if (apkNewer(APK)) storageSet("local", APK_SKIP_KEY, String(Number(APK.latest.code)));
    apkPaint();
  }
}

// The update buttons on Today and in Settings, and a fresh status when the page is shown again.
function bindApk() {
  if (typeof document === "undefined" || !document.addEventListener) return;
  document.addEventListener("click", function (ev) {
    var el = ev.target && ev.target.closest ? ev.target.closest("[data-apk]") : null;
    if (!el || !androidHas("checkUpdate")) return;
    apkAct(el.getAttribute("data-apk"));
  });

  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible" && androidHas("checkUpdate")) apkCheck(false);
  });
}

bindApk();
