// The day's timeline inside Your day: the selected day's calendar entries, the
// free gaps between them from 07:00 to 21:30 and the gap where the day's
// unfinished study fits best (after school when it can), drawn as rows and as
// a ribbon with a needle at the current time.
// Globals: DAY_START, DAY_END, MIN_SLOT, AFTER_SCHOOL, TD_ALIAS, TD_NEEDLE, eventsOn, freeSlots, needMinutes,
//   dailyOpenMins, bestSlot, tdEvSubj, tdRibbon, hhmm, minsOf, dur, nextStudy, dayTimeline, tdNeedleStart, tdNeedleMove.
// Progress keys written: none.

var DAY_START = 420;
var DAY_END = 1290;
var MIN_SLOT = 30;
var AFTER_SCHOOL = 930;
var TD_ALIAS = {
  maths: ["math", "maths", "mathematics"], fpm: ["further maths", "further mathematics", "further pure"],
  bus: ["business", "business studies"], econ: ["economics", "econ"], cs: ["computer science", "computing", "comp sci"],
  englit: ["english literature", "eng lit", "english lit"], englang: ["english language", "eng lang", "english lang"],
  bio: ["biology", "bio"], chem: ["chemistry", "chem"], phys: ["physics", "phys"], geog: ["geography", "geog"],
  hist: ["history"], rs: ["religious studies", "rs", "re"], fre: ["french"], spa: ["spanish"], ger: ["german"],
  music: ["music"], drama: ["drama"], pe: ["pe", "physical education"], media: ["media", "media studies"],
  dt: ["design and technology", "design technology", "dt"], food: ["food", "food preparation"],
};
var TD_NEEDLE = null;

function hhmm(m) {
  var h = Math.floor(m / 60);
  var r = Math.floor(m % 60);
  return (h < 10 ? "0" : "") + h + ":" + (r < 10 ? "0" : "") + r;
}

function minsOf(time) {
  var d = time instanceof Date ? time : new Date(time);
  return d.getHours() * 60 + d.getMinutes();
}

function dur(m) {
  if (m < 60) return m + "m";
  var h = Math.floor(m / 60);
  var r = m % 60;
  return h + "h" + (r ? " " + r + "m" : "");
}

function eventsOn(date) {
  if (!DAY) return [];
  var d0 = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  var d1 = addDays(d0, 1);
  return dayArr(DAY.events).map(function (ev) {
    if (!ev || typeof ev.start !== "string" || typeof ev.end !== "string") return null;
    var s = new Date(ev.start);
    var e = new Date(ev.end);
    if (isNaN(s.getTime()) || isNaN(e.getTime()) || !(s < d1 && e > d0)) return null;
    var placed = {};
    Object.keys(ev).forEach(function (k) { placed[k] = ev[k]; });
    placed.sm = s < d0 ? 0 : minsOf(s);
    placed.em = e >= d1 ? 1440 : minsOf(e);
    return placed;
  }).filter(Boolean).map(function (ev, i) { return { ev: ev, i: i }; }).sort(function (a, b) {
    return a.ev.sm - b.ev.sm || a.i - b.i;
  }).map(function (p) { return p.ev; });
}

function nowMinute() {
  var n = new Date();
  return n.getHours() * 60 + n.getMinutes() + n.getSeconds() / 60;
}

function freeSlots(events, isToday) {
  var cur = DAY_START;
  // From the next five minutes of the clock's minute: the seconds never push it on to the next five.
  if (isToday) cur = Math.max(DAY_START, Math.ceil(Math.floor(nowMinute()) / 5) * 5);
  var slots = [];
  events.forEach(function (ev) {
    if (ev.allDay) return;
    if (ev.sm - cur >= MIN_SLOT) slots.push({ s: cur, e: ev.sm });
    cur = Math.max(cur, ev.em);
  });
  if (DAY_END - cur >= MIN_SLOT) slots.push({ s: cur, e: DAY_END });
  return slots;
}

// Today's daily exam question while it is still to do: about max(3, round(1.3 × marks)) minutes.
function dailyOpenMins() {
  var entry = state.daily && typeof state.daily === "object" ? state.daily[todayISO()] : null;
  if (!entry || typeof entry !== "object" || entry.none || entry.done || entry.skipped || !(Number(entry.max) > 0)) return 0;
  return Math.max(3, Math.round(1.3 * Number(entry.max)));
}

// The day's unfinished study, counted as Today's line counts it: sessions, and on today the due recall checks
// and the daily question.
function needMinutes(d, isToday) {
  var m = d.items.reduce(function (sum, it) {
    if (!it.key || it.skipped || it.kind === "catchup" || it.kind === "exam" || itemDone(it)) return sum;
    return sum + sessMins(it);
  }, 0);
  if (isToday) {
    var checks = hostFn("dueChecks") ? dueChecks() : [];
    m += RECALL_MIN * dayArr(checks).length + dailyOpenMins();
  }
  return m;
}

function bestSlot(slots, need) {
  if (!slots.length || !need) return null;
  var fits = slots.filter(function (s) { return s.e - s.s >= need; });
  var after = fits.filter(function (s) { return s.s >= AFTER_SCHOOL; })[0];
  if (after) return after;
  if (fits.length) return fits[0];
  return slots.reduce(function (best, s) { return s.e - s.s > best.e - best.s ? s : best; }, slots[0]);
}

function tdKey(text) {
  return String(text).toLowerCase().replace(/[^a-z]+/g, " ").trim();
}

function tdEvSubj(name) {
  var n = " " + String(name || "").toLowerCase().replace(/[^a-z]+/g, " ") + " ";
  var best = null;
  var bestLen = 0;
  SUBJ_IDS.forEach(function (id) {
    var base = qvBase(id);
    if (!base || !SUBJECTS[id]) return;
    var keys = [String(SUBJECTS[id].name || "").toLowerCase()].concat(dayOwn(TD_ALIAS, base) ? TD_ALIAS[base] : []);
    keys.forEach(function (k) {
      var key = tdKey(k);
      if (!key || key.length <= bestLen) return;
      if (n.indexOf(" " + key + " ") >= 0) {
        best = id;
        bestLen = key.length;
      }
    });
  });
  return best;
}

function nextStudy(d) {
  return d.items.filter(function (it) { return it.key && !it.skipped && !itemDone(it); })[0] || null;
}

function xPct(m) {
  return Math.min(100, Math.max(0, ((m - DAY_START) / (DAY_END - DAY_START)) * 100)).toFixed(2);
}

function tdRibbon(events, slots, best, nextSubject, now, need) {
  var timed = events.filter(function (ev) { return !ev.allDay; });
  if (!timed.length && !slots.length) return "";
  var block = "";
  if (need > 0 && best) {
    var a = best.s < AFTER_SCHOOL && best.e - AFTER_SCHOOL >= need ? AFTER_SCHOOL : best.s;
    var b = Math.min(best.e, a + need);
    block = html`<i class="tdblock"${subjAttr(nextSubject)} style="left:${xPct(a)}%;width:${(xPct(b) - xPct(a)).toFixed(2)}%"></i>`;
  }
  var evs = timed.map(function (ev) {
    var subj = tdEvSubj(ev.subject);
    var w = Math.max(0.6, xPct(ev.em) - xPct(ev.sm));
    return html`<i class="tdev${subj ? "" : " plain"}"${subjAttr(subj)} style="left:${xPct(ev.sm)}%;width:${w.toFixed(2)}%"></i>`;
  });
  // On today the needle is always there, hidden outside the day's hours, so its timer can bring it in at 07:00.
  var off = now === null || now < DAY_START || now > DAY_END ? raw(" hidden") : "";
  var needle = now !== null
    ? html`<i class="tdpast" style="width:${xPct(now)}%"${off}></i><i class="tdneedle" style="left:${xPct(now)}%"${off}><span>${hhmm(now)}</span></i>` : "";
  return html`<div class="tdribbon" aria-hidden="true"><div class="tdtrack">${slots.map(function (s) {
    return html`<i class="tdfree" style="left:${xPct(s.s)}%;width:${(xPct(s.e) - xPct(s.s)).toFixed(2)}%"></i>`;
  })}${block}${evs}${needle}</div><div class="tdticks">${[480, 720, 960, 1200].map(function (m) {
    return html`<span style="left:${xPct(m)}%">${hhmm(m)}</span>`;
  })}</div></div>`;
}

function dayTimeline(d, isToday) {
  var events = eventsOn(d.date);
  var slots = freeSlots(events, isToday);
  var need = needMinutes(d, isToday);
  var best = bestSlot(slots, need);
  var next = nextStudy(d);
  var nextSubj = next && next.subj && SUBJECTS[next.subj] ? next.subj : null;
  var now = isToday ? Math.floor(nowMinute()) : null;
  var running = !!(TIMER && next && TIMER.key === next.key);
  var rows = [];
  events.forEach(function (ev) {
    var subj = tdEvSubj(ev.subject);
    if (ev.allDay) {
      rows.push({ at: -1, m: html`<li class="tdrow allday"${subjAttr(subj)}><span class="tdtime">all day</span><span><i class="tddot${subj ? "" : " plain"}" aria-hidden="true"></i><b>${ev.subject || ""}</b>${ev.location ? " · " + ev.location : ""}</span></li>` });
      return;
    }
    var past = isToday && ev.em <= now;
    var live = isToday && ev.sm <= now && now < ev.em;
    rows.push({ at: ev.sm, m: html`<li class="tdrow${past ? " past" : ""}${live ? " now" : ""}"${subjAttr(subj)}><span class="tdtime">${hhmm(ev.sm)}–${hhmm(ev.em)}</span><span><i class="tddot${subj ? "" : " plain"}" aria-hidden="true"></i><b>${ev.subject || ""}</b>${ev.location ? " · " + ev.location : ""}${live ? html` <span class="pill">Now</span>` : ""}</span></li>` });
  });
  slots.forEach(function (s) {
    var isBest = s === best;
    var text = isBest && need > 0 ? "Do your " + need + " min session here" : "Free";
    var start = isBest && isToday && need > 0 && next && !running
      ? html`<button type="button" class="btn small" data-act="daystart" data-key="${next.key}">Start here</button>` : "";
    rows.push({ at: s.s + 0.5, m: html`<li class="tdrow free${isBest ? " best" : ""}"${isBest ? subjAttr(nextSubj) : ""}><span class="tdtime">${hhmm(s.s)}–${hhmm(s.e)}</span><span>${text} · ${dur(s.e - s.s)}</span>${start}</li>` });
  });
  rows.sort(function (a, b) { return a.at - b.at; });
  var none = isToday && need > 0 && !best ? html`<p class="muted">No gap of ${need} minutes left today — do what you can, or catch up tomorrow.</p>` : "";
  return html`<div class="dsec dtime">${tdRibbon(events, slots, best, nextSubj, now, need)}${rows.length ? html`<ol class="tdrows">${rows.map(function (r) { return r.m; })}</ol>` : html`<p class="muted">Nothing in the calendar for this day.</p>`}${none}</div>`;
}

// Moves the needle, its label and the dimmed cover to the current minute without redrawing the page.
function tdNeedleMove() {
  var root = document.getElementById("view-today");
  var needle = root && root.querySelector ? root.querySelector(".tdneedle") : null;
  if (view !== "today" || !needle) {
    clearInterval(TD_NEEDLE);
    TD_NEEDLE = null;
    return;
  }
  var now = Math.floor(nowMinute());
  var off = now < DAY_START || now > DAY_END;
  var past = root.querySelector(".tdpast");
  needle.hidden = off;
  if (past) past.hidden = off;
  if (off) return;
  needle.style.left = xPct(now) + "%";
  var label = needle.querySelector("span");
  if (label) label.textContent = hhmm(now);
  if (past) past.style.width = xPct(now) + "%";
}

function tdNeedleStart() {
  if (TD_NEEDLE) return;
  var root = document.getElementById("view-today");
  if (!root || !root.querySelector || !root.querySelector(".tdneedle")) return;
  TD_NEEDLE = setInterval(tdNeedleMove, 30000);
}

ACTIONS.daystart = function (el) {
  callIf("startSession", el.getAttribute("data-key"));
};
