// The Subject Spectrum: which subject the page wears after every render and how
// strongly, the theme and the tint, the colours of plan subjects the style sheet
// does not name, the entrance window and the count-up of numbers.
// Globals: QV_SUBJ, QV_STATIC, QV_TINT, qvTint, qvCtx, QV_PEEK, QV_PICK, QV_VIEW, QV_RM, QV_DARKQ, qvBase,
//   subjAttr, qvDark, qvHex, qvContextOf, qvContext, qvKk, qvSky, qvWeekTop, qvNextSubj, qvSync, qvSoon, qvPeek,
//   qvPick, qvEnter, countUp, countText, setTheme, setTint, QV_DRIFT_STEP, qvDriftAnimation, qvDriftStep, qvDriftTick,
//   qvDriftStart, bindTheme.
// Progress keys written: none (storage: qv.theme, qv.tint).

var QV_SUBJ = {};
var QV_STATIC = {};
QV_SUBJ_ROWS.forEach(function (r) {
  QV_SUBJ[r[0]] = { h: r[1], cl: r[2], al: r[3], at: r[4], cd: r[5], ad: r[6] };
  QV_STATIC[r[0]] = true;
  r[7].forEach(function (id) { QV_STATIC[id] = true; });
});
var QV_TINT = { calm: 0.6, balanced: 1, bold: 1.4 };
var qvTint = (function () {
  var t = storageGet("local", "qv.tint");
  return Object.prototype.hasOwnProperty.call(QV_TINT, t) ? t : "balanced";
})();
var qvCtx = { mode: "neutral", subj: null, k: 0.25, kk: 0.25, top: [], key: "start" };
var QV_PEEK = null;
var QV_PICK = null;
var QV_VIEW = null;
var QV_HOVER = null;
var QV_RM = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : { matches: false };
var QV_DARKQ = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : { matches: false };
var QV_LAST = null;
var QV_RULE_IDS = null;
var QV_TOP_CACHE = { sig: null, top: [] };
var QV_NEXT_CACHE = { sig: null, subj: null };
var QV_ENTER_T = null;
var QV_SOON = false;
var QV_COUNTS = {};

function own(map, key) {
  return Object.prototype.hasOwnProperty.call(map, key);
}

// The base subject whose colours an id wears: itself, else the base its plan colour token names, else null.
function qvBase(id) {
  if (!id) return null;
  if (own(QV_SUBJ, id)) return id;
  var s = typeof SUBJECTS !== "undefined" && own(SUBJECTS, id) ? SUBJECTS[id] : null;
  var m = s && /^var\(--([a-z0-9_]+)\)$/.exec(String(s.color || "").trim());
  return m && own(QV_SUBJ, m[1]) ? m[1] : null;
}

// The attribute text that scopes the palette to a subject, for templates (empty for none).
function subjAttr(id) {
  return id ? raw(html` data-subj="${id}"`) : raw("");
}

function qvDark() {
  var theme = document.documentElement.getAttribute("data-theme");
  return theme === "dark" || (theme !== "light" && !!QV_DARKQ.matches);
}

// An oklch colour as "#rrggbb" (the OKLab conversion of CSS Color 4).
function qvHex(L, C, H) {
  var h = (H * Math.PI) / 180;
  var a = C * Math.cos(h);
  var b = C * Math.sin(h);
  var l = Math.pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
  var m = Math.pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
  var s = Math.pow(L - 0.0894841775 * a - 1.291485548 * b, 3);
  var rgb = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
  return "#" + rgb.map(function (x) {
    x = Math.min(1, Math.max(0, x));
    x = x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055;
    var hex = Math.round(x * 255).toString(16);
    return hex.length < 2 ? "0" + hex : hex;
  }).join("");
}

// The context from what is open, as plain data: `env` holds the view and each area's state.
// Rooms whose subject has no base fall through to the next rule.
function qvContextOf(env) {
  var base = env.base || qvBase;
  var neutral = function (key) { return { mode: "neutral", subj: null, k: 0.25, top: [], key: key }; };
  if (env.picker) return neutral("picker");
  if (env.setup) return neutral("setup");
  if (!env.weeks) return neutral("start");
  if (env.view === "important" || env.view === "guide") return neutral(env.view);
  var rooms = [];
  if (env.view === "subjects") {
    var lesson = env.lesson;
    if (lesson && lesson.topicId) {
      var t = env.topicSubj ? env.topicSubj(lesson.topicId) : String(lesson.topicId).split(":")[0];
      rooms.push([t, lesson.test && lesson.test.phase === "answer" ? 0.5 : 1, "lesson:" + lesson.topicId]);
    }
    var paper = env.paper;
    if (paper && paper.info) rooms.push([paper.info.subject, paper.phase === "done" ? 1 : 0.5, "paper:" + paper.id]);
    if (env.fixit) rooms.push([env.fixit.subj, 0.5, "fixit:" + env.fixit.subj]);
    var coach = env.coach;
    if (coach) rooms.push([coach.subj, coach.phase === "write" ? 0.4 : coach.phase === "marking" ? 0.7 : 1, "coach:" + coach.subj]);
    if (env.qb) rooms.push(["englit", 1, "quotes"]);
    if (env.walk) rooms.push([env.walk.subj, 1, "walk:" + env.walk.subj]);
    if (env.curSubj) rooms.push([env.curSubj, 1, "subject:" + env.curSubj]);
  } else if (env.view === "cards" && env.fc && !env.fc.importing) {
    var fc = env.fc;
    var scope = env.fcSubj || function () { return null; };
    if (fc.study && ["study", "done", "mockres"].indexOf(fc.mode) >= 0) {
      rooms.push([scope(fc.study.kind, fc.study.arg), fc.study.mode === "mock" ? 0.5 : 1, "study:" + fc.study.kind + ":" + fc.study.arg]);
    }
    var deck = fc.mode === "setup" ? fc.setup : fc.mode === "deck" ? fc.deck : null;
    if (deck) rooms.push([scope(deck.kind, deck.arg), 1, "deck:" + deck.kind + ":" + deck.arg]);
  } else if (env.view === "maps" && env.map && env.map.subj) {
    rooms.push([env.map.subj, env.mapRecall ? 0.55 : 1, "map:" + env.map.id]);
  } else if (env.view === "today" && env.timer) {
    rooms.push([env.timer.subj, env.timer.phase === "break" ? 0.15 : 1, "timer:" + env.timer.key]);
  }
  for (var i = 0; i < rooms.length; i++) {
    var b = base(rooms[i][0]);
    if (b) return { mode: "room", subj: rooms[i][0], k: rooms[i][1], top: [], key: rooms[i][2] };
  }
  var top = env.top || [];
  var worn = base(env.peek) ? env.peek : base(env.pick) ? env.pick : null;
  if (!worn && env.view === "today" && env.next) worn = env.next;
  if (!worn && top.length) worn = top[0][0];
  return { mode: "multi", subj: worn, k: 0.35, top: top, key: "multi:" + env.view, peeked: !!(base(env.peek) || base(env.pick)) };
}

function defined(name) {
  return typeof window !== "undefined" && typeof window[name] !== "undefined" ? window[name] : null;
}

// The context for the page as it stands.
function qvContext() {
  var picker = defined("pick");
  var fc = defined("FC");
  var mm = defined("MM");
  var timer = defined("TIMER");
  var timerItem = null;
  if (timer && hostFn("itemFromKey")) {
    var item = itemFromKey(timer.key);
    timerItem = { subj: item && item.subj, phase: timer.phase, key: timer.key };
  }
  var setup = document.body.classList.contains("setup") || needsSetup();
  var weekN = view === "today" ? cur : WEEKS.length ? todayWeek() : 1;
  return qvContextOf({
    picker: !!(picker && picker.open),
    setup: setup,
    weeks: WEEKS.length > 0,
    view: view,
    lesson: defined("lesson"),
    topicSubj: function (id) {
      var t = findTopic(id);
      return t ? t.subj : String(id).split(":")[0];
    },
    paper: defined("paper"),
    fixit: defined("fixit"),
    coach: defined("coach"),
    qb: defined("qb"),
    walk: defined("walk"),
    curSubj: defined("curSubj"),
    fc: fc,
    fcSubj: function (kind, arg) {
      return hostFn("fcScope") ? fcScope(kind, arg).subj || null : null;
    },
    map: mm && mm.open && hostFn("mmCur") ? mmCur() : null,
    mapRecall: !!(mm && mm.recall),
    timer: timerItem,
    peek: QV_PEEK,
    pick: QV_PICK,
    top: WEEKS.length && !setup ? qvWeekTop(weekN) : [],
    next: view === "today" && !setup ? qvNextSubj() : null,
  });
}

// The ground strength after the tint, to three decimals.
function qvKk(k, tint) {
  return Math.round(k * (own(QV_TINT, tint) ? QV_TINT[tint] : 1) * 1000) / 1000;
}

// The three sky layers for a context: null when the worn subject's own hues stand at factor 1,
// else each layer's hue (null for the worn subject's own), chroma factor and alpha.
function qvSky(ctx, base) {
  base = base || qvBase;
  if (ctx.mode !== "multi") return null;
  var F = 1 / 0.35;
  var worn = base(ctx.subj);
  var own3 = function (f) {
    var h = worn ? QV_SUBJ[worn].h : 265;
    return [{ h: h, f: f, a: 1 }, { h: h + 12, f: f, a: 1 }, { h: h - 12, f: f, a: 1 }];
  };
  var top = (ctx.top || []).filter(function (p) { return base(p[0]); });
  if (ctx.peeked) return own3(0.8 * F);
  if (top.length >= 2) {
    var total = top.reduce(function (sum, p) { return sum + p[1]; }, 0) || 1;
    var layers = top.slice(0, 3).map(function (p) {
      return { h: QV_SUBJ[base(p[0])].h, f: (0.55 + p[1] / total) * F, a: 1 };
    });
    while (layers.length < 3) layers.push({ h: null, f: 1, a: 0 });
    return layers;
  }
  if (top.length === 1) return own3(F);
  return null;
}

// The top three subjects of a plan week by planned minutes: [id, minutes] pairs, largest first.
function qvWeekTop(n) {
  var sig = n + "|" + SUBJ_IDS.join(",") + "|" + JSON.stringify(state.moves || {}).length + "|" + JSON.stringify(state.skips || {}).length;
  if (QV_TOP_CACHE.sig === sig) return QV_TOP_CACHE.top;
  var totals = {};
  var order = [];
  try {
    var week = WEEKS.filter(function (w) { return w.n === n; })[0];
    if (week) {
      buildDays(week).forEach(function (day) {
        (day.items || []).forEach(function (item) {
          if (item.skipped || !qvBase(item.subj)) return;
          var m = item.entry && item.entry.hours !== undefined ? mins(item.entry.hours) : 30;
          if (!own(totals, item.subj)) totals[item.subj] = 0, order.push(item.subj);
          totals[item.subj] += m;
        });
      });
    }
  } catch (e) {
    // The counts made so far stand.
  }
  var top = order.map(function (id) { return [id, totals[id]]; })
    .sort(function (a, b) { return b[1] - a[1]; }).slice(0, 3);
  QV_TOP_CACHE = { sig: sig, top: top };
  return top;
}

// The subject of the viewed day's next unfinished session, once per render.
function qvNextSubj() {
  var sig = cur + "|" + curDay + "|" + QV_GEN;
  if (QV_NEXT_CACHE.sig === sig) return QV_NEXT_CACHE.subj;
  var subj = null;
  try {
    var week = WEEKS.filter(function (w) { return w.n === cur; })[0];
    if (week) {
      var d = curDay === null || curDay === undefined ? Math.max(0, todayIndex(week)) : curDay;
      var day = buildDays(week)[d];
      var live = ((day && day.items) || []).filter(function (item) {
        return item.entry && !item.skipped && qvBase(item.subj);
      });
      var next = live.filter(function (item) { return !itemDone(item); })[0] || live[0];
      subj = next ? next.subj : null;
    }
  } catch (e) {
    subj = null;
  }
  QV_NEXT_CACHE = { sig: sig, subj: subj };
  return subj;
}

function numbers(id) {
  var n = QV_SUBJ[id];
  return "--h:" + n.h + ";--cl:" + n.cl + ";--al:" + n.al + ";--at:" + n.at + ";--cd:" + n.cd + ";--ad:" + n.ad + ";";
}

// Rules for plan subjects the style sheet does not name: their base's numbers, in one style element.
function writeSubjectRules() {
  var ids = SUBJ_IDS.filter(function (id) { return !own(QV_STATIC, id) && qvBase(id); });
  var sig = ids.join("\n");
  if (sig === QV_RULE_IDS) return;
  var el = document.getElementById("qv-subj");
  if (!el) {
    el = document.createElement("style");
    el.id = "qv-subj";
    // The page's policy lets in only style elements that carry its nonce.
    var page = document.querySelector("style[nonce]");
    var nonce = page && (page.nonce || page.getAttribute("nonce"));
    if (nonce) el.setAttribute("nonce", nonce);
    document.head.appendChild(el);
  }
  el.textContent = ids.map(function (id) {
    return '[data-subj="' + CSS.escape(id) + '"]{' + numbers(qvBase(id)) + "}";
  }).join("\n");
  QV_RULE_IDS = sig;
}

function setVar(style, name, value) {
  if (value === null || value === undefined) style.removeProperty(name);
  else style.setProperty(name, value);
}

// Picks and applies the colour context; safe to call at any time.
function qvSync(force) {
  var root = document.documentElement;
  if (view !== QV_VIEW) {
    QV_PEEK = null;
    QV_PICK = null;
    QV_HOVER = null;
    QV_VIEW = view;
  }
  try {
    writeSubjectRules();
  } catch (e) {
    // Without the generated rules such subjects show graphite.
  }
  var ctx;
  try {
    ctx = qvContext();
  } catch (e) {
    ctx = { mode: "neutral", subj: null, k: 0.25, top: [], key: "?" };
  }
  if (ctx.mode !== "multi") {
    QV_PEEK = null;
    QV_HOVER = null;
  }
  ctx.kk = qvKk(ctx.k, qvTint);
  var sky = qvSky(ctx);
  qvCtx = ctx;
  var dark = qvDark();
  var sig = JSON.stringify([ctx.mode, ctx.subj, ctx.kk, sky, dark]);
  if (force || sig !== QV_LAST) {
    var first = QV_LAST === null;
    if (first || document.getElementsByTagName("*").length > 2500) {
      root.classList.add("qv-still");
      setTimeout(function () { root.classList.remove("qv-still"); }, 80);
    }
    if (ctx.subj) root.setAttribute("data-subj", ctx.subj);
    else root.removeAttribute("data-subj");
    root.setAttribute("data-qv", ctx.mode);
    root.style.setProperty("--kk", String(ctx.kk));
    for (var i = 0; i < 3; i++) {
      var layer = sky ? sky[i] : null;
      setVar(root.style, "--sh" + (i + 1), layer && layer.h !== null ? String(layer.h) : null);
      setVar(root.style, "--sf" + (i + 1), layer ? layer.f.toFixed(3) : null);
      setVar(root.style, "--sa" + (i + 1), layer && layer.a === 0 ? "0" : null);
    }
    var b = qvBase(ctx.subj);
    var hue = b ? QV_SUBJ[b].h : 265;
    var meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute("content", dark ? qvHex(0.17, 0.025 * ctx.kk, hue) : qvHex(0.972, 0.018 * ctx.kk, hue));
    QV_LAST = sig;
  }
  var enterKey = ctx.mode + "|" + ctx.key;
  if (enterKey !== qvSync.enterKey) {
    qvSync.enterKey = enterKey;
    qvEnter();
  }
  countUp(document);
}

// One sync on the next turn of the event loop, however often it is asked for.
function qvSoon() {
  if (QV_SOON) return;
  QV_SOON = true;
  setTimeout(function () {
    QV_SOON = false;
    qvSync();
  }, 0);
}

function qvPeek(id) {
  QV_PEEK = qvBase(id) ? id : null;
  qvSync();
}

function qvPick(id) {
  QV_PICK = qvBase(id) ? id : null;
  qvSync();
}

// Opens the entrance window: entrance classes play until 1,400 ms after the last call.
function qvEnter() {
  var root = document.documentElement;
  root.classList.add("qv-in");
  clearTimeout(QV_ENTER_T);
  QV_ENTER_T = setTimeout(function () { root.classList.remove("qv-in"); }, 1400);
}

// A number's text while it counts: British English with the target's decimals.
function countText(value, decimals) {
  return value.toLocaleString("en-GB", { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
}

// Counts each new number under `rootEl` from the last value shown under its key.
function countUp(rootEl) {
  var els = (rootEl || document).querySelectorAll("[data-count]");
  var section = view;
  for (var i = 0; i < els.length; i++) {
    var el = els[i];
    if (el.qvCounted) continue;
    el.qvCounted = true;
    var text = el.getAttribute("data-count");
    var target = Number(text);
    if (text === "" || !isFinite(target)) continue;
    var key = el.getAttribute("data-count-key") || section + ":" + i;
    var start = own(QV_COUNTS, key) ? QV_COUNTS[key] : 0;
    QV_COUNTS[key] = target;
    if (start === target || QV_RM.matches) continue;
    animateCount(el, start, target, (text.split(".")[1] || "").length, Number(el.getAttribute("data-count-ms")) || 900);
  }
}

function animateCount(el, start, target, decimals, ms) {
  var final = el.textContent;
  var node = el.firstChild && el.firstChild.nodeType === 3 ? el.firstChild : null;
  if (!node) return;
  var t0 = null;
  var done = false;
  var finish = function () {
    if (done) return;
    done = true;
    node.nodeValue = final;
  };
  var step = function (now) {
    if (done) return;
    if (!el.isConnected) return (done = true);
    if (t0 === null) t0 = now;
    var p = Math.min(1, (now - t0) / ms);
    if (p >= 1) return finish();
    var eased = 1 - Math.pow(1 - p, 3);
    node.nodeValue = countText(start + (target - start) * eased, decimals);
    requestAnimationFrame(step);
  };
  node.nodeValue = countText(start, decimals);
  requestAnimationFrame(step);
  setTimeout(finish, ms + 80);
}

// Stores and applies a theme: "light", "dark" or "system".
function setTheme(choice) {
  var root = document.documentElement;
  storageSet("local", "qv.theme", choice === "light" || choice === "dark" ? choice : null);
  if (choice === "light" || choice === "dark") root.setAttribute("data-theme", choice);
  else root.removeAttribute("data-theme");
  qvSync(true);
}

// Stores and applies a tint; anything but the three strengths is ignored.
function setTint(name) {
  if (!own(QV_TINT, name)) return false;
  qvTint = name;
  storageSet("local", "qv.tint", name);
  qvSync(true);
  return true;
}

function hoveredSubj(target) {
  var el = target && target.closest ? target.closest("[data-peek]") : null;
  if (!el) return null;
  return el.getAttribute("data-peek") || el.getAttribute("data-subj") || null;
}

// The sky's drift, stepped. The style sheet runs it as a continuous animation, which the
// browser redraws at every frame: the whole window, and the blur of the bar over it, sixty
// times a second for a wash that moves a pixel or two in that second. Held paused and moved
// once a step instead, it goes the same way at the same pace in changes too small to see
// (the washes fade over hundreds of pixels), and the page draws nothing in between.
var QV_DRIFT_STEP = 4000;
var QV_DRIFT_T = null;
var QV_DRIFT_START = null;

function qvDriftAnimation() {
  if (typeof document.getAnimations !== "function") return null;
  var all = document.getAnimations();
  for (var i = 0; i < all.length; i++) {
    if (all[i].animationName === "qv-drift") return all[i];
  }
  return null;
}

// Moves the drift to where the running animation would be now; true while there is one to move.
function qvDriftStep() {
  var drift = qvDriftAnimation();
  if (!drift) return false;
  var now = drift.timeline ? drift.timeline.currentTime : null;
  if (now === null || now === undefined) return true;
  if (QV_DRIFT_START === null) QV_DRIFT_START = now - (Number(drift.currentTime) || 0);
  if (drift.playState !== "paused") drift.pause();
  drift.currentTime = now - QV_DRIFT_START;
  return true;
}

function qvDriftTick() {
  QV_DRIFT_T = null;
  // Under reduced motion the style sheet takes the drift away; a hidden page draws nothing anyway.
  if (QV_RM.matches || document.visibilityState === "hidden") return;
  if (!qvDriftStep()) return;
  QV_DRIFT_T = setTimeout(qvDriftTick, QV_DRIFT_STEP);
}

function qvDriftStart() {
  if (QV_DRIFT_T === null) qvDriftTick();
}

// Keeps the colours up with changes made without render, hover and the system's theme.
function bindTheme() {
  var hoverT = null;
  var onHover = function (event) {
    var s = hoveredSubj(event.target);
    if (s === QV_HOVER) return;
    QV_HOVER = s;
    clearTimeout(hoverT);
    hoverT = setTimeout(function () {
      if (QV_PEEK !== (qvBase(s) ? s : null)) qvPeek(s);
    }, s ? 90 : 180);
  };
  document.addEventListener("pointerover", onHover);
  document.addEventListener("focusin", onHover);
  // render() runs its own pass, and a clock repaints only its text; what changes the context without
  // a render is an overlay or view shown or hidden, or the theme set from elsewhere (a sync).
  if (typeof MutationObserver === "function") {
    new MutationObserver(qvSoon).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["hidden"] });
    new MutationObserver(qvSoon).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  }
  var onScheme = function () { qvSync(true); };
  if (typeof QV_DARKQ.addEventListener === "function") QV_DARKQ.addEventListener("change", onScheme);
  qvDriftStart();
  document.addEventListener("visibilitychange", qvDriftStart);
  if (typeof QV_RM.addEventListener === "function") QV_RM.addEventListener("change", qvDriftStart);
  if (typeof window.addEventListener === "function") window.addEventListener("afterprint", qvDriftStart);
}
