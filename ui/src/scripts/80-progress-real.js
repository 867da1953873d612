// Real past papers: each course's official components, sat outside the app and
// logged here as a total that becomes a grade on the course's mock-paper
// boundaries; the score joins the readiness trend on Progress and opens the
// past-paper mistakes book with the paper filled in.
// Globals: RP_BOARDS, RP_MONTHS, REAL_PAPERS, RP_FORM, RP_MSG, rpSeries, rpMins, rpGrade, realPapersOf, rpLog, rpDelete,
//   realPapersCard, bindRealPapers, rpBounds, rpPctText.
// Progress keys written: realPapers; days.

// Month numbers count from 0 (January), as the page's dates do.
// `papers` is the board's own past-paper finder, the link a course takes when no page of its own is known.
var RP_BOARDS = {
  eduqas: { name: "Eduqas", months: [5], papers: "https://www.eduqas.co.uk/" },
  aqa: { name: "AQA", months: [5], papers: "https://www.aqa.org.uk/find-past-papers-and-mark-schemes" },
  ocr: { name: "OCR", months: [5], papers: "https://www.ocr.org.uk/qualifications/past-paper-finder/" },
  cie: { name: "Cambridge", months: [2, 5, 10], papers: "https://www.cambridgeinternational.org/" },
  pearson: { name: "Pearson Edexcel", months: [0, 5], papers: "https://qualifications.pearson.com/en/support/support-topics/exams/past-papers.html" },
};
var RP_MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

// Course id -> its board, the first exam year of its specification, its own months where they differ
// from the board's, the exam-materials page, and its components [code, name, marks, minutes].
// A qualification's own page goes in only once it is known to be that page; until then the course
// links its board's past-paper finder.
var REAL_PAPERS = (function () {
  var higher4 = function (kinds, mins) {
    return kinds.map(function (k, i) { return [(i + 1) + "H", "Paper " + (i + 1) + " " + k + " (Higher)", 50, mins[i]]; });
  };
  var aqaLang = higher4(["Listening", "Speaking", "Reading", "Writing"], [45, 12, 60, 75]);
  var edxLang = higher4(["Speaking", "Listening", "Reading", "Writing"], [12, 60, 60, 80]);
  var aqa = function (path) { return "https://www.aqa.org.uk/subjects/" + path + "/assessment-resources"; };
  var pearson = function (path) { return "https://qualifications.pearson.com/en/qualifications/" + path + ".html"; };
  var row = function (board, from, comps, months, url) {
    var r = { board: board, from: from, url: url || RP_BOARDS[board].papers, comps: comps };
    if (months) r.months = months;
    return r;
  };
  var sci = function (letter) { return [["1" + letter, "Paper 1" + letter, 110, 120], ["2" + letter, "Paper 2" + letter, 70, 75]]; };
  var aqaSci = [["1H", "Paper 1H", 100, 105], ["2H", "Paper 2H", 100, 105]];
  return {
    combsci_aqa: row("aqa", 2018, [["B1H", "Biology 1H", 70, 75], ["B2H", "Biology 2H", 70, 75], ["C1H", "Chemistry 1H", 70, 75],
      ["C2H", "Chemistry 2H", 70, 75], ["P1H", "Physics 1H", 70, 75], ["P2H", "Physics 2H", 70, 75]], null, aqa("science/gcse/combined-science-trilogy-8464")),
    phys_aqa: row("aqa", 2018, aqaSci, null, aqa("physics/gcse/physics-8463")),
    chem_aqa: row("aqa", 2018, aqaSci, null, aqa("chemistry/gcse/chemistry-8462")),
    bio_aqa: row("aqa", 2018, aqaSci, null, aqa("biology/gcse/biology-8461")),
    maths_ocr: row("ocr", 2017, [["4", "Paper 4 (calculator)", 100, 90], ["5", "Paper 5 (non-calculator)", 100, 90], ["6", "Paper 6 (calculator)", 100, 90]], [5, 10]),
    maths_aqa: row("aqa", 2017, [["1H", "Paper 1H (non-calculator)", 80, 90], ["2H", "Paper 2H (calculator)", 80, 90], ["3H", "Paper 3H (calculator)", 80, 90]], [5, 10], aqa("mathematics/gcse/mathematics-8300")),
    maths_edx: row("pearson", 2017, [["1H", "Paper 1H (non-calculator)", 80, 90], ["2H", "Paper 2H (calculator)", 80, 90], ["3H", "Paper 3H (calculator)", 80, 90]], [5, 10], pearson("edexcel-gcses/mathematics-2015")),
    rs: row("aqa", 2018, [["1", "Paper 1 (Christianity and Islam)", 96, 105], ["2A", "Paper 2A (themes A, B, D, E)", 96, 105]], null, aqa("religious-studies/gcse/religious-studies-a-8062")),
    hist: row("pearson", 2018, [["1", "Paper 1 (Medicine and the Western Front)", 52, 80], ["2", "Paper 2 (Cold War and Elizabeth)", 64, 110],
      ["3", "Paper 3 (Weimar and Nazi Germany)", 52, 90]], [5], pearson("edexcel-gcses/history-2016")),
    geog: row("aqa", 2018, [["1", "Paper 1 (physical environment)", 88, 90], ["2", "Paper 2 (human environment)", 88, 90], ["3", "Paper 3 (geographical applications)", 76, 90]], null, aqa("geography/gcse/geography-8035")),
    maths: row("pearson", 2018, [["1H", "Paper 1H", 100, 120], ["2H", "Paper 2H", 100, 120]], null, pearson("edexcel-international-gcses/international-gcse-mathematics-a-2016")),
    fpm: row("pearson", 2019, [["1", "Paper 1", 100, 120], ["2", "Paper 2", 100, 120]], null, pearson("edexcel-international-gcses/international-gcse-further-pure-mathematics-2017")),
    bio: row("pearson", 2019, sci("B"), null, pearson("edexcel-international-gcses/international-gcse-biology-2017")),
    chem: row("pearson", 2019, sci("C"), null, pearson("edexcel-international-gcses/international-gcse-chemistry-2017")),
    phys: row("pearson", 2019, sci("P"), null, pearson("edexcel-international-gcses/international-gcse-physics-2017")),
    bus: row("aqa", 2019, [["1", "Paper 1", 90, 105], ["2", "Paper 2", 90, 105]], null, aqa("business/gcse/business-8132")),
    econ: row("cie", 2020, [["1", "Paper 1 (multiple choice)", 30, 45], ["2", "Paper 2 (structured)", 90, 135]]),
    cs: row("ocr", 2022, [["1", "Paper 1 (computer systems)", 80, 90], ["2", "Paper 2 (algorithms and programming)", 80, 90]]),
    englit: row("aqa", 2017, [["1", "Paper 1 (the set play and the novel)", 64, 105], ["2", "Paper 2 (modern texts and poetry)", 96, 135]], null, aqa("english/gcse/english-literature-8702")),
    englang: row("aqa", 2017, [["1", "Paper 1 (creative reading and writing)", 80, 105], ["2", "Paper 2 (viewpoints and perspectives)", 80, 105]], null, aqa("english/gcse/english-language-8700")),
    fre: row("aqa", 2026, aqaLang, null, aqa("french/gcse/french-8652")),
    spa: row("aqa", 2026, aqaLang, null, aqa("spanish/gcse/spanish-8692")),
    ger: row("aqa", 2026, aqaLang, null, aqa("german/gcse/german-8662")),
    music: row("eduqas", 2018, [["3", "Component 3 (appraising, listening)", 96, 75]], null, "https://www.eduqas.co.uk/qualifications/music-gcse/"),
    drama: row("aqa", 2018, [["W", "Component 1 (Understanding drama)", 80, 105]], null, aqa("drama/gcse/drama-8261")),
    pe: row("aqa", 2018, [["1", "Paper 1 (the human body and movement)", 78, 75], ["2", "Paper 2 (socio-cultural influences and well-being)", 78, 75]], null, aqa("physical-education/gcse/physical-education-8582")),
    media: row("eduqas", 2019, [["1", "Component 1 (Exploring the Media)", 80, 90], ["2", "Component 2 (Understanding Media Forms and Products)", 60, 90]], null, "https://www.eduqas.co.uk/qualifications/media-studies-gcse/"),
    dt: row("aqa", 2019, [["W", "Written paper", 100, 120]], null, aqa("design-and-technology/gcse/design-and-technology-8552")),
    food: row("aqa", 2018, [["W", "Paper 1 (food preparation and nutrition)", 100, 105]], null, aqa("food-preparation-and-nutrition/gcse/food-preparation-and-nutrition-8585")),
    englang_edq: row("eduqas", 2017, [["1", "Component 1 (20th-century literature reading and creative prose writing)", 80, 105],
      ["2", "Component 2 (19th- and 21st-century non-fiction reading and transactional writing)", 80, 120]], null, "https://www.eduqas.co.uk/qualifications/english-language-gcse/"),
    econ_aqa: row("aqa", 2019, [["1", "Paper 1 (How markets work)", 80, 105], ["2", "Paper 2 (How the economy works)", 80, 105]], null, aqa("economics/gcse/economics-8136")),
    englit_edq: row("eduqas", 2017, [["1", "Component 1 (the set play and poetry)", 80, 120], ["2", "Component 2 (post-1914 text, 19th-century novel, unseen poetry)", 120, 150]], null, "https://www.eduqas.co.uk/qualifications/english-literature-gcse/"),
    bus_edx: row("pearson", 2019, [["1", "Paper 1 (Investigating small business)", 90, 105], ["2", "Paper 2 (Building a business)", 90, 105]], [5], pearson("edexcel-gcses/business-2017")),
    cs_aqa: row("aqa", 2022, [["1B", "Paper 1 (computational thinking and programming; 1A C#, 1B Python, 1C VB.NET)", 90, 120], ["2", "Paper 2 (computing concepts)", 90, 105]], null, aqa("computer-science/gcse/computer-science-8525")),
    hist_aqa: row("aqa", 2018, [["1", "Paper 1 (Understanding the modern world: your Section A and B options)", 84, 120],
      ["2", "Paper 2 (Shaping the nation: your Section A and B options)", 84, 120]], null, aqa("history/gcse/history-8145")),
    rs_edq: row("eduqas", 2018, [["1", "Component 1 (philosophical and ethical studies)", 126, 120], ["2", "Component 2 (Christianity)", 66, 60], ["3", "Component 3 (Islam)", 60, 60]]),
    geog_edxb: row("pearson", 2018, [["1", "Paper 1 (global geographical issues)", 94, 90], ["2", "Paper 2 (UK geographical issues)", 94, 105],
      ["3", "Paper 3 (people and environment issues)", 64, 90]], [5], pearson("edexcel-gcses/geography-b-2016")),
    econ_ocr: row("ocr", 2019, [["1", "Paper 1 (Introduction to Economics)", 80, 90], ["2", "Paper 2 (National and International Economics)", 80, 90]]),
    fre_edx: row("pearson", 2026, edxLang, [5], pearson("edexcel-gcses/french-2024")),
    ger_edx: row("pearson", 2026, edxLang, [5], pearson("edexcel-gcses/german-2024")),
    spa_edx: row("pearson", 2026, edxLang, [5], pearson("edexcel-gcses/spanish-2024")),
  };
})();

// The card's form per course ({comp, series, mark}) and its last message, for this page run.
var RP_FORM = {};
var RP_MSG = {};

function rpRow(subjId) {
  return Object.prototype.hasOwnProperty.call(REAL_PAPERS, subjId) ? REAL_PAPERS[subjId] : null;
}

// The series a paper can be from: every sitting whose month has reached its 28th, newest first, then the two others.
function rpSeries(subjId, now) {
  var row = rpRow(subjId);
  if (!row) return [];
  var today = now ? new Date(now) : new Date();
  var months = (row.months || RP_BOARDS[row.board].months).slice().sort(function (a, b) { return b - a; });
  var out = [];
  for (var y = today.getFullYear(); y >= row.from; y--) {
    months.forEach(function (m) {
      if (dayNumber(new Date(y, m, 28)) <= dayNumber(today)) out.push(RP_MONTHS[m] + " " + y);
    });
  }
  return out.concat(["Specimen", "School mock"]);
}

function rpMins(m) {
  var h = Math.floor(m / 60);
  var rest = m % 60;
  if (m <= 60) return m + " min";
  return rest ? h + " h " + rest + " min" : h + " h";
}

// The course's first mock paper, whose boundaries grade a real paper; null without them.
function rpBounds(subjId) {
  var info = (Array.isArray(PAPER_LIST) ? PAPER_LIST : []).filter(function (p) { return p && p.subject === subjId; })[0];
  if (!info || !Array.isArray(info.boundaries) || !info.boundaries.length || !hostFn("paperGrade")) return null;
  return info;
}

// The grade of a mark on the course's first mock paper's boundaries, on the exact share; null without them.
function rpGrade(subjId, mark, marks) {
  var info = rpBounds(subjId);
  return info ? paperGrade(info, mark, marks) : null;
}

// A logged score's share as shown beside its grade, so the two never disagree.
function rpPctText(subjId, r) {
  var info = rpBounds(subjId);
  return info && r.t ? paperPctText(info, r.s, r.t) : r.pct + "%";
}

function realPapersOf(subjId) {
  return (Array.isArray(state.realPapers) ? state.realPapers : []).filter(function (r) { return r && r.subj === subjId; });
}

function rpForm(subjId) {
  var row = rpRow(subjId);
  if (!RP_FORM[subjId]) RP_FORM[subjId] = { comp: row && row.comps[0] ? row.comps[0][0] : "", series: "", mark: "" };
  return RP_FORM[subjId];
}

function rpComp(row, code) {
  return row.comps.filter(function (c) { return c[0] === code; })[0] || row.comps[0];
}

// Logs the card's form; false, with the card's message saying why, when something is missing.
function rpLog(subjId) {
  var row = rpRow(subjId);
  if (!row) return false;
  var f = rpForm(subjId);
  var comp = rpComp(row, f.comp);
  var marks = comp[2];
  if (!f.series) {
    RP_MSG[subjId] = { text: "Pick which series the paper is from.", bad: true };
    return false;
  }
  var text = String(f.mark === undefined || f.mark === null ? "" : f.mark).trim();
  var mark = text ? Math.round(Number(text)) : NaN;
  if (!isFinite(mark) || mark < 0 || mark > marks) {
    RP_MSG[subjId] = { text: "Enter your total out of " + marks + ".", bad: true };
    return false;
  }
  var pct = Math.round((100 * mark) / marks);
  var g = rpGrade(subjId, mark, marks);
  if (!Array.isArray(state.realPapers)) state.realPapers = [];
  state.realPapers.push({ id: Date.now().toString(36), subj: subjId, comp: comp[0], name: comp[1], series: f.series, d: todayISO(), s: mark, t: marks, pct: pct, g: g });
  RP_MSG[subjId] = {
    text: "Logged " + f.series + " " + comp[1] + ": " + mark + "/" + marks + " (" + rpPctText(subjId, { s: mark, t: marks, pct: pct }) + ")" + (g === null ? "" : ", grade " + gradeText(g)) +
      ". Now log each question you dropped marks on in the mistakes book — it is open with this paper filled in.",
    bad: false,
  };
  if (typeof PP_FORM !== "undefined") {
    PP_FORM[subjId] = { paper: cutText(f.series + " " + comp[1], 60), q: "", marks: "1", topic: "", note: "", open: true, msg: "" };
  }
  RP_FORM[subjId] = { comp: comp[0], series: "", mark: "" };
  markDay();
  persist();
  return true;
}

function rpDelete(id) {
  if (!Array.isArray(state.realPapers) || !confirm("Delete this score?")) return false;
  var before = state.realPapers.length;
  state.realPapers = state.realPapers.filter(function (r) { return !r || r.id !== id; });
  if (state.realPapers.length === before) return false;
  persist();
  return true;
}

function rpChip(g) {
  if (g === null || g === undefined) return "";
  return html`<span class="chip rpgrade${g >= 7 ? " hi" : g < 4 ? " lo" : ""}">Grade ${gradeText(g)}</span>`;
}

function realPapersCard(subjId) {
  var row = rpRow(subjId);
  if (!row || !SUBJECTS[subjId]) return "";
  var board = RP_BOARDS[row.board].name;
  var f = rpForm(subjId);
  var comp = rpComp(row, f.comp);
  var logged = realPapersOf(subjId);
  var msg = RP_MSG[subjId];
  var url = /^https:\/\//.test(row.url) ? row.url : RP_BOARDS[row.board].papers;
  var link = html`<a class="lnk" href="${url}">${board} past papers ↗</a>`;
  var comps = row.comps.map(function (c) {
    var last = logged.filter(function (r) { return r.comp === c[0]; }).slice(-1)[0];
    return html`<li><b>${c[1]}</b> <span class="muted small">· ${rpMins(c[3])} · ${c[2]} marks</span>${last ? html`<small class="rplast">Last: ${last.s}/${last.t} (${rpPctText(subjId, last)}) · ${rpChip(last.g)} · ${last.series}</small>` : ""}</li>`;
  });
  var series = rpSeries(subjId);
  var form = html`<div class="rpform" data-rpsubj="${subjId}"><select data-rp="comp" aria-label="Component">${row.comps.map(function (c) {
    return html`<option value="${c[0]}"${c[0] === comp[0] ? raw(" selected") : ""}>${c[1]}</option>`;
  })}</select><select data-rp="series" aria-label="Series"><option value="">Which series?</option>${series.map(function (s) {
    return html`<option value="${s}"${s === f.series ? raw(" selected") : ""}>${s}</option>`;
  })}</select><span class="rpmark"><input type="number" data-rp="mark" min="0" max="${comp[2]}" step="1" value="${f.mark}" aria-label="Your total"> / ${comp[2]}</span><button type="button" class="btn small primary" data-rpact="log">Log score</button></div>`;
  var newest = logged.slice().reverse();
  var list = newest.slice(0, 8).map(function (r) {
    return html`<li><span>${r.series} · ${r.name}</span><span class="num">${r.s}/${r.t} (${rpPctText(subjId, r)})</span>${rpChip(r.g)}<small class="muted">${r.d}</small><button type="button" class="btn small icon" data-rpact="del" data-id="${r.id}" aria-label="Delete this score">×</button></li>`;
  });
  return html`<div class="card realpapers" data-rpcard="${subjId}"><div class="shead"><h3>Real past papers</h3>${link}</div><p class="muted">Nothing beats the real thing. Download a paper and its mark scheme from ${board}, sit it closed book on the clock, mark it strictly, then log your total here for a grade. The questions you dropped go in the mistakes book.</p><ul class="rpcomps">${comps}</ul>${form}${msg ? html`<p class="small${msg.bad ? " bad" : ""}" role="status">${msg.text}</p>` : ""}${list.length ? html`<ul class="rplist">${list}</ul>` : ""}${newest.length > 8 ? html`<p class="muted small">+${newest.length - 8} older.</p>` : ""}<p class="muted small">Grades use this subject's recent boundaries, so treat them as an estimate: the board sets new ones each year.</p></div>`;
}

function rpAfterLog(root) {
  render();
  var book = document.querySelector("#view-subjects .ppbook") || (root && root.querySelector && root.querySelector(".ppbook"));
  if (book && book.scrollIntoView) book.scrollIntoView({ block: "center" });
}

// The card's wiring, once per root: the form keeps what is typed, Enter in the mark logs.
function bindRealPapers(root) {
  if (!root || root.getAttribute("data-rpbound") === "1") return;
  root.setAttribute("data-rpbound", "1");
  var subjOf = function (el) {
    var card = el.closest("[data-rpcard]");
    return card ? card.getAttribute("data-rpcard") : null;
  };
  root.addEventListener("click", function (event) {
    var el = event.target.closest && event.target.closest("[data-rpact]");
    if (!el || !root.contains(el)) return;
    var subjId = subjOf(el);
    if (!subjId) return;
    event.preventDefault();
    if (el.getAttribute("data-rpact") === "log") {
      if (rpLog(subjId)) rpAfterLog(root);
      else render();
    } else if (rpDelete(el.getAttribute("data-id"))) {
      render();
    }
  });
  var edit = function (event) {
    var el = event.target;
    var field = el.getAttribute && el.getAttribute("data-rp");
    var subjId = field ? subjOf(el) : null;
    if (!subjId) return;
    var f = rpForm(subjId);
    f[field] = el.value;
    if (field === "comp" && event.type === "change") render();
  };
  root.addEventListener("input", edit);
  root.addEventListener("change", edit);
  root.addEventListener("keydown", function (event) {
    var el = event.target;
    if (event.key !== "Enter" || !el.getAttribute || el.getAttribute("data-rp") !== "mark") return;
    var subjId = subjOf(el);
    if (!subjId) return;
    event.preventDefault();
    rpForm(subjId).mark = el.value;
    if (rpLog(subjId)) rpAfterLog(root);
    else render();
  });
}
