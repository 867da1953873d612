// First-time setup: a profile with no subjects says when its exams are and
// which boards it sits, and the back end builds its first plan from that.
// Globals: SETUP, schoolYear, setupYears, weeksTo, entryCode, tokenBase, entryAttr, entryBase, setupBlend, setupSky,
//   namesList, toggleChoice, setupPicks, setupMisfit, setupHolding, setupFitCard, renderSetup, buildFirstPlan, leaveSetup,
//   bindSetup.
// Progress keys written: none (the plan configuration is saved through the back end).

// `asked` is set once the catalogue was asked for, `failed` when that failed (a retry asks again);
// `fit` holds, once the plan is built, how many of its topics do not fit ({n, total}), while the
// screen says so.
var SETUP = { examYear: null, chosen: [], catalog: null, busy: false, msg: "", asked: false, failed: false, fit: null };

// The school year now: this calendar year from August on, else the year before.
function schoolYear(now) {
  return now.getMonth() >= 7 ? now.getFullYear() : now.getFullYear() - 1;
}

// The three summers offered, nearest first.
function setupYears(now) {
  var y = schoolYear(now);
  return [
    { year: y + 1, label: "Year 11 now" },
    { year: y + 2, label: "Year 10 now" },
    { year: y + 3, label: "Year 9 now" },
  ];
}

// Whole weeks (rounded) from now to 11 May of the summer, never below 0.
function weeksTo(now, year) {
  return Math.max(0, Math.round((new Date(year, 4, 11).getTime() - now.getTime()) / (7 * 86400000)));
}

// The code of a course: the last word inside the first brackets of its full name that ends in a
// code, or "". Brackets holding only a grade range ("Cambridge IGCSE (9-1) Economics (0987)") are
// passed over, and the brackets may stand anywhere ("… Mathematics A (4MA1) Higher").
function entryCode(full) {
  var groups = (String(full || "").match(/\(([^()]*)\)/g) || []).map(function (g) {
    var words = g.slice(1, -1).trim().split(/\s+/).filter(Boolean);
    return words.length ? words[words.length - 1] : "";
  }).filter(Boolean);
  var coded = groups.filter(function (w) { return /\d/.test(w) && !/^\d+-\d+$/.test(w); })[0];
  return coded || groups[0] || "";
}

// The base subject a colour token names ("var(--maths)"), when the subject table has it.
function tokenBase(color) {
  var m = /^var\(--([a-z0-9_]+)\)$/.exec(String(color || "").trim());
  return m && Object.prototype.hasOwnProperty.call(QV_SUBJ, m[1]) ? m[1] : null;
}

// The data-subj an entry carries: its own id when the style sheet names it, else its token's base.
function entryAttr(entry) {
  if (Object.prototype.hasOwnProperty.call(QV_STATIC, entry.id)) return entry.id;
  return tokenBase(entry.color);
}

// The base an entry lends to the blend and the sky: its token's base, else its own id when a base.
function entryBase(entry) {
  return tokenBase(entry.color) || (Object.prototype.hasOwnProperty.call(QV_SUBJ, entry.id) ? entry.id : null);
}

function pct(n) {
  return (Math.round(n * 100) / 100).toFixed(2) + "%";
}

// Up to three bases side by side with hard edges, never mixed into a new hue.
function setupBlend(bases) {
  var n = bases.length;
  if (!n) return "";
  var stops = bases.map(function (b, i) {
    return "var(--" + b + ") " + pct((i * 100) / n) + ", var(--" + b + ") " + pct(((i + 1) * 100) / n);
  });
  return "linear-gradient(90deg, " + stops.join(", ") + ")";
}

// The setup sky's three layers (hue, chroma factor, alpha) for the picks' first three bases.
function setupSky(bases) {
  if (!bases.length) return [0, 1, 2].map(function () { return { h: 265, f: 0.25, a: 1 }; });
  if (bases.length === 1) {
    var h = QV_SUBJ[bases[0]].h;
    return [{ h: h, f: 1, a: 1 }, { h: h + 12, f: 1, a: 1 }, { h: h - 12, f: 1, a: 1 }];
  }
  var f = 0.55 + 1 / bases.length;
  return [0, 1, 2].map(function (i) {
    return i < bases.length ? { h: QV_SUBJ[bases[i]].h, f: f, a: 1 } : { h: 265, f: f, a: 0 };
  });
}

// "A", "A and B", "A, B and C", "A, B and 3 more".
function namesList(names) {
  if (names.length <= 1) return names.join("");
  if (names.length <= 3) return names.slice(0, -1).join(", ") + " and " + names[names.length - 1];
  return names[0] + ", " + names[1] + " and " + (names.length - 2) + " more";
}

// The chosen ids after pressing one: a chosen id is unchosen; otherwise it replaces any board of the same name.
function toggleChoice(chosen, catalog, id) {
  if (chosen.indexOf(id) >= 0) return chosen.filter(function (c) { return c !== id; });
  var entry = catalog.filter(function (e) { return e.id === id; })[0];
  if (!entry) return chosen;
  var sameName = catalog.filter(function (e) { return e.name === entry.name; }).map(function (e) { return e.id; });
  return chosen.filter(function (c) { return sameName.indexOf(c) < 0; }).concat([id]);
}

// The picks in the order chosen, as catalogue entries.
function setupPicks() {
  var catalog = SETUP.catalog || [];
  return SETUP.chosen.map(function (id) {
    return catalog.filter(function (e) { return e.id === id; })[0];
  }).filter(Boolean);
}

function distinctBases(picks) {
  var out = [];
  picks.forEach(function (p) {
    var b = entryBase(p);
    if (b && out.indexOf(b) < 0) out.push(b);
  });
  return out.slice(0, 3);
}

var SETUP_CLOUD = '<svg class="zi" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><path d="M7 18h10a4 4 0 0 0 .6-8A6 6 0 0 0 6 9.5 4.3 4.3 0 0 0 7 18z"/></svg>';
var SETUP_TICK = '<svg class="zi" viewBox="0 0 24 24" width="14" height="14" aria-hidden="true"><path d="M5 12.5l4.5 4.5L19 7.5"/></svg>';

// While the plan is being built the choices cannot change.
function busyAttr() {
  return SETUP.busy ? raw(" disabled") : "";
}

function cloudIcon() {
  if (hostFn("qvcSvg") && typeof QVC_IC !== "undefined" && QVC_IC && QVC_IC.cloud) return raw(qvcSvg("cloud"));
  return raw(SETUP_CLOUD);
}

function hasAccount() {
  return typeof CLOUD !== "undefined" && !!(CLOUD && CLOUD.m && (CLOUD.m.token || CLOUD.m.key));
}

function setSky(bases) {
  var style = document.body.style;
  setupSky(bases).forEach(function (layer, i) {
    style.setProperty("--zsh" + (i + 1), String(layer.h));
    style.setProperty("--zsf" + (i + 1), layer.f.toFixed(3));
    style.setProperty("--zsa" + (i + 1), String(layer.a));
  });
}

function setupSteps(picks) {
  var steps = [["Exam year", true], ["Subjects", picks.length > 0], ["Build", false]];
  var current = -1;
  steps.forEach(function (s, i) {
    if (!s[1] && current < 0) current = i;
  });
  return html`<ol class="ststeps" aria-label="Setup progress">${steps.map(function (s, i) {
    var cls = (s[1] ? "done" : "") + (i === current ? " current" : "") + (i > 0 && s[1] && steps[i - 1][1] ? " joined" : "");
    return html`<li class="${cls.trim()}"${i === current ? raw(' aria-current="step"') : ""}><span class="stdot">${s[1] ? raw(SETUP_TICK) : String(i + 1)}</span>${s[0]}</li>`;
  })}</ol>`;
}

function setupHero(picks) {
  var name = PROFILE && PROFILE.name ? PROFILE.name : "";
  return html`<div class="sthero">
    <p class="eyebrow">Set up your plan</p>
    <h1 class="stwelcome">Welcome${name ? html`, <span class="${"stname" + (picks.length ? " blend" : "")}">${name}</span>` : ""}</h1>
    <p class="stlede">Two questions and your plan is built. Everything here can be changed later in the Plan tab.</p>
    ${hasAccount() ? "" : html`<button type="button" class="stsign" data-setup="signin">${cloudIcon()}<span>Already use Orvane on another device? <b>Sign in</b> to bring your plan and progress here.</span></button>`}
  </div>`;
}

function paletteCard(picks, now) {
  var chips = picks.map(function (p) {
    var attr = entryAttr(p);
    var code = entryCode(p.full);
    return html`<button type="button" class="${"stpchip" + (SETUP.last === p.id ? " qv-pop" : "")}"${subjAttr(attr)} data-pick="${p.id}" aria-label="${"Remove " + p.name}"${busyAttr()}>
      <span class="stdotc" aria-hidden="true"></span>${p.name}${code ? html` <span class="num muted">${code}</span>` : ""}<span aria-hidden="true" class="stx">×</span></button>`;
  });
  var segs = picks.map(function (p) {
    return html`<span class="${"stseg" + (SETUP.last === p.id ? " grow" : "")}"${subjAttr(entryAttr(p))}></span>`;
  });
  var weeks = weeksTo(now, SETUP.examYear);
  return html`<div class="card stpal">
    <p class="eyebrow">Your palette</p>
    <div class="stribbon">${segs}</div>
    <div class="stpchips">${picks.length ? chips : html`<p class="muted">No subjects yet — pick a board below and its colour lands here.</p>`}</div>
    <p class="stpfoot"><span>${picks.length} ${picks.length === 1 ? "subject" : "subjects"} · Summer ${SETUP.examYear}</span>
      <span><b class="num" data-count="${weeks}" data-count-ms="600" data-count-key="setup:wk">${weeks}</b> weeks to your first paper</span></p>
  </div>`;
}

function yearCard(now) {
  var years = setupYears(now);
  var latest = Math.max.apply(null, years.map(function (y) { return weeksTo(now, y.year); })) || 1;
  return html`<div class="card styear">
    <h2>When are your GCSE exams?</h2>
    <div class="styears" role="radiogroup" aria-label="Exam year">${years.map(function (y) {
      var weeks = weeksTo(now, y.year);
      var on = y.year === SETUP.examYear;
      return html`<button type="button" role="radio" aria-checked="${String(on)}" class="${"styr" + (on ? " on" : "")}" data-year="${y.year}"${busyAttr()}>
        <span class="styrname">Summer ${y.year} · <span class="muted">${y.label}</span></span>
        <span class="sttrack"><span class="sttrackfill" data-w="${Math.max(4, Math.round((100 * weeks) / latest))}"></span></span>
        <span class="num styrweeks">~${weeks} weeks</span></button>`;
    })}</div>
  </div>`;
}

function subjectCard() {
  var catalog = SETUP.catalog || [];
  var names = [];
  catalog.forEach(function (e) {
    if (names.indexOf(e.name) < 0) names.push(e.name);
  });
  names.sort(function (a, b) { return a.localeCompare(b); });
  var rows = names.map(function (name) {
    var boards = catalog.filter(function (e) { return e.name === name; });
    var chosen = boards.filter(function (e) { return SETUP.chosen.indexOf(e.id) >= 0; })[0];
    var rowSubj = chosen ? entryAttr(chosen) : entryAttr(boards[0]);
    // A row wears its board's colour only once chosen; until then only its dot knows the colour.
    return html`<div class="${"strow" + (chosen ? " on" : "")}"${subjAttr(chosen ? rowSubj : null)}>
      <div class="strowhead"><span class="${"stdotc" + (chosen ? "" : " dim")}" aria-hidden="true"${subjAttr(chosen ? null : rowSubj)}></span><b>${name}</b>${chosen ? html`<span class="${"sttick" + (SETUP.last === chosen.id ? " qv-pop" : "")}" aria-label="chosen">${raw(SETUP_TICK)}</span>` : ""}</div>
      <div class="stboards">${boards.map(function (e) {
        var on = SETUP.chosen.indexOf(e.id) >= 0;
        return html`<button type="button" class="stboard" aria-pressed="${String(on)}" data-pick="${e.id}"${subjAttr(entryAttr(e))}${busyAttr()}>${e.full}</button>`;
      })}</div>
    </div>`;
  });
  return html`<div class="card stsubj">
    <h2>Which subjects do you take? <span class="muted">(${SETUP.chosen.length} chosen)</span></h2>
    <div class="strows">${rows}</div>
    <p class="muted stnote">Pick the exam board your school uses for each subject you take — it's on your timetable or exam entries, or ask your teacher. Taking something that isn't listed, or on a board that isn't here? Add it yourself from the Plan tab once you're set up.</p>
  </div>`;
}

function closingCard(picks) {
  var ready = picks.length > 0 && !SETUP.busy;
  var summary = picks.length ? namesList(picks.map(function (p) { return p.name; })) + " · Summer " + SETUP.examYear
    : "Pick a board for at least one subject to build your plan.";
  var label = SETUP.busy ? html`<span class="stspin" aria-hidden="true"></span>Building your plan…`
    : html`Build my plan${picks.length ? html` <span class="num">(${picks.length})</span>` : ""} <span aria-hidden="true">→</span>`;
  return html`<div class="card stclose">
    <p class="muted">Term dates start from a typical school year. Check them against your school's calendar in Plan → Term dates.</p>
    <p class="muted">Outlook and Teams are not connected. If you want your timetable and homework on Today, turn them on later in Settings.</p>
    ${SETUP.msg ? html`<p class="stmsg" role="alert">${SETUP.msg}</p>` : ""}
    ${SETUP.failed ? html`<p><button type="button" class="btn small" data-setup="retry">Try again</button></p>` : ""}
    <p class="stsummary">${summary}</p>
    <div class="${"stgo" + (ready ? " live" : "")}">${ready ? html`<span class="stglow qv-breathe" aria-hidden="true"></span>` : ""}
      <button type="button" class="${"btn hero stbuild" + (picks.length ? " blend" : "") + (ready ? " qv-sheen" : "")}" data-setup="build"${ready ? "" : raw(" disabled")}>${label}</button></div>
  </div>`;
}

// Of the built plan's topics that the plan schedules (school-paced subjects apart), how many got no
// session before the exams: {n, total}.
function setupMisfit() {
  var total = 0;
  SUBJ_IDS.forEach(function (id) {
    var s = SUBJECTS[id];
    if (s && !isSchool(id)) total += s.topics.length;
  });
  return { n: UNSCHEDULED.length, total: total };
}

// The built plan that does not hold every topic keeps the screen until the student has read why.
function setupHolding() {
  return !!SETUP.fit;
}

function setupFitCard() {
  var f = SETUP.fit;
  var one = f.n === 1;
  return html`<div class="card stfit" role="status">
    <p class="eyebrow">Your plan is built</p>
    <h2><span class="num">${f.n}</span> of <span class="num">${f.total}</span> topics do not fit before your exams</h2>
    <p>At the hours a week each subject starts with, the weeks left run out first: ${one ? "that topic gets" : "those topics get"} no study sessions, so Today never brings ${one ? "it" : "them"} up and ${one ? "it stays" : "they stay"} uncovered unless you make room.</p>
    <p>To make room, give a subject more hours a week in Plan, or tick the topics you already know in Subjects: the plan is rebuilt around the change and your ticks are kept.</p>
    <div class="btnrow"><button type="button" class="btn primary" data-setup="plan">Give more hours in Plan</button><button type="button" class="btn" data-setup="today">Go to Today</button></div>
  </div>`;
}

// Draws first-time setup in place of every view.
function renderSetup() {
  var body = document.body;
  body.classList.add("setup");
  document.querySelectorAll("section.view").forEach(function (s) {
    s.hidden = s.id !== "view-today";
  });
  var section = document.getElementById("view-today");
  if (SETUP.fit) {
    var chosen = distinctBases(setupPicks());
    var who = PROFILE && PROFILE.name ? PROFILE.name : "";
    setSky(chosen);
    section.innerHTML = String(html`<div class="setup"><div class="sthero"><p class="eyebrow">Set up your plan</p>
    <h1 class="stwelcome">Welcome${who ? html`, <span class="stname blend">${who}</span>` : ""}</h1></div><div class="stgrid">${setupFitCard()}</div></div>`);
    var paint = setupBlend(chosen);
    section.querySelectorAll(".blend").forEach(function (el) { el.style.backgroundImage = paint; });
    return;
  }
  if (SETUP.catalog === null) {
    setSky([]);
    section.innerHTML = String(html`<div class="setup"><div class="card empty">Loading the subjects…</div></div>`);
    if (!SETUP.asked) {
      SETUP.asked = true;
      invoke("subject_catalog").then(function (list) {
        SETUP.catalog = Array.isArray(list) ? list : [];
        render();
      }, function (e) {
        SETUP.catalog = [];
        SETUP.failed = true;
        SETUP.msg = errText(e);
        render();
      });
    }
    return;
  }
  var now = new Date();
  if (!SETUP.examYear) SETUP.examYear = schoolYear(now) + 2;
  var picks = setupPicks();
  var bases = distinctBases(picks);
  setSky(bases);
  var y = window.scrollY;
  section.innerHTML = String(html`<div class="setup">${setupSteps(picks)}${setupHero(picks)}
    <div class="stgrid">${paletteCard(picks, now)}${yearCard(now)}${subjectCard()}${closingCard(picks)}</div></div>`);
  SETUP.last = undefined;
  var blend = setupBlend(bases);
  section.querySelectorAll(".blend").forEach(function (el) { el.style.backgroundImage = blend; });
  var glow = section.querySelector(".stglow");
  if (glow) glow.style.backgroundImage = blend;
  section.querySelectorAll("[data-w]").forEach(function (el) { el.style.width = el.getAttribute("data-w") + "%"; });
  window.scrollTo(0, y);
}

// Saves the chosen subjects with the chosen summer's calendar, then opens the plan.
async function buildFirstPlan() {
  if (SETUP.busy || !setupPicks().length) return;
  SETUP.busy = true;
  SETUP.msg = "";
  render();
  try {
    var blocks = await invoke("calendar_template", { examYear: SETUP.examYear });
    if (!Array.isArray(blocks) || !blocks.length) throw new Error("Those exams have already happened. Pick a later summer.");
    var subjects = SETUP.catalog.filter(function (e) { return SETUP.chosen.indexOf(e.id) >= 0; });
    var config = Object.assign({}, CFG || {}, { subjects: subjects, blocks: blocks });
    await invoke("save_config", { config: config }, "setup");
    await reloadPlan();
    CFG = await invoke("get_config");
  } catch (e) {
    SETUP.busy = false;
    SETUP.msg = errText(e);
    render();
    return;
  }
  SETUP.busy = false;
  var fit = setupMisfit();
  if (fit.n > 0) {
    SETUP.fit = fit;
    backToThisWeek();
    if (window.scrollTo) window.scrollTo(0, 0);
    return render();
  }
  leaveSetup("today");
}

// Leaves setup for a view (Today, or Plan to give more hours).
function leaveSetup(to) {
  SETUP.fit = null;
  document.body.classList.remove("setup");
  backToThisWeek();
  showView(to);
  if (to !== "today" && window.scrollTo) window.scrollTo(0, 0);
}

function bindSetup() {
  var section = document.getElementById("view-today");
  section.addEventListener("click", function (event) {
    if (!document.body.classList.contains("setup")) return;
    var pickEl = event.target.closest("[data-pick]");
    if (pickEl && !SETUP.busy) {
      var id = pickEl.getAttribute("data-pick");
      var was = SETUP.chosen.indexOf(id) >= 0;
      SETUP.chosen = toggleChoice(SETUP.chosen, SETUP.catalog || [], id);
      SETUP.last = was ? undefined : id;
      return render();
    }
    var yearEl = event.target.closest("[data-year]");
    if (yearEl && !SETUP.busy) {
      SETUP.examYear = Number(yearEl.getAttribute("data-year"));
      return render();
    }
    var act = event.target.closest("[data-setup]");
    if (!act) return;
    if (act.getAttribute("data-setup") === "build") return buildFirstPlan();
    if (act.getAttribute("data-setup") === "plan" || act.getAttribute("data-setup") === "today") return leaveSetup(act.getAttribute("data-setup"));
    if (act.getAttribute("data-setup") === "retry") {
      SETUP.catalog = null;
      SETUP.asked = false;
      SETUP.failed = false;
      SETUP.msg = "";
      return render();
    }
    if (act.getAttribute("data-setup") === "signin" && hostFn("qvcSheetPanel")) qvcSheetPanel();
  });
}
