// The quote bank: every quote the student has chosen for the set texts and the
// anthology poems, by text and by theme, with a gap-fill test that keeps asking
// the ones not yet produced from memory. Nothing is pre-filled. It takes over the
// English Literature page while open; recall checks show a text's quotes as cards.
// Globals: QB_WHERE, QB_TEXTS, qb, qbText, qbQuotes, qbLevel, QB_LETTERS, qbCloze, quotesForTopic, quoteCards,
//   qbBlankForm, openQuoteBank, closeQuoteBank, qbThemes, qbFiltered, qbAddTheme, qbSave, qbOrder, startQuoteQuiz,
//   qbSkipGone, qbAnswer, qbMeter, qbQuizHtml, qbFormHtml, qbListHtml, qbSideHtml, qbSheetHtml, renderQuoteBank, qbPrint,
//   qbReadForm, qbAct, qbBind.
// Progress keys written: quotes, days.

var QB_WHERE = { play: "", poem: "Where in the poem — e.g. line 1, or the ending" };
var QB_TEXTS = (function () {
  var range = function (base, last) {
    var out = [];
    for (var c = 97; c <= last.charCodeAt(0); c++) out.push("englit:" + base + String.fromCharCode(c));
    return out;
  };
  var poem = function (id, name, by, letter, themes) {
    return { id: id, name: name, by: by, kind: "poem", topics: ["englit:3.2.2" + letter], where: QB_WHERE.poem, themes: themes };
  };
  return [
    { id: "mac", name: "Macbeth", by: "Shakespeare", kind: "play", topics: range("3.1.1", "f"), where: "Act and scene, and who says it — e.g. 1.7 Macbeth",
      themes: ["Ambition", "Power and kingship", "Guilt", "The supernatural", "Gender", "Appearance and reality", "Violence", "Fate and free will", "Loyalty and betrayal"] },
    { id: "acc", name: "A Christmas Carol", by: "Dickens", kind: "novel", topics: range("3.1.2", "e"), where: "Stave, and who — e.g. Stave 1 narrator",
      themes: ["Poverty", "Social responsibility", "Redemption", "Family", "Isolation", "Time and memory", "Greed", "Christmas spirit"] },
    { id: "aic", name: "An Inspector Calls", by: "Priestley", kind: "play", topics: range("3.2.1", "e"), where: "Act, and who — e.g. Act 3 Inspector",
      themes: ["Responsibility", "Class", "Gender", "Age and generation", "Capitalism and socialism", "Guilt", "Power", "Appearance and reality"] },
    poem("oz", "Ozymandias", "Shelley", "a", ["Power of humans", "Pride", "Power of nature", "Time"]),
    poem("lon", "London", "Blake", "b", ["Power of humans", "Individual experience", "Place", "Anger"]),
    poem("pre", "Extract from The Prelude", "Wordsworth", "c", ["Power of nature", "Memory", "Individual experience", "Fear"]),
    poem("mld", "My Last Duchess", "Browning", "d", ["Power of humans", "Pride", "Gender", "Control"]),
    poem("clb", "The Charge of the Light Brigade", "Tennyson", "e", ["Reality of war", "Power of humans", "Pride", "Loss and absence"]),
    poem("exp", "Exposure", "Owen", "f", ["Reality of war", "Power of nature", "Effects of conflict", "Individual experience"]),
    poem("sti", "Storm on the Island", "Heaney", "g", ["Power of nature", "Fear", "Place"]),
    poem("bay", "Bayonet Charge", "Hughes", "h", ["Reality of war", "Individual experience", "Fear", "Power of nature"]),
    poem("rem", "Remains", "Armitage", "i", ["Effects of conflict", "Guilt", "Memory", "Reality of war"]),
    poem("pop", "Poppies", "Weir", "j", ["Loss and absence", "Effects of conflict", "Memory", "Individual experience"]),
    poem("wph", "War Photographer", "Duffy", "k", ["Effects of conflict", "Memory", "Guilt", "Individual experience"]),
    poem("tis", "Tissue", "Dharker", "l", ["Power of humans", "Power of nature", "Identity", "Control"]),
    poem("emi", "The Émigrée", "Rumens", "m", ["Memory", "Identity", "Place", "Loss and absence"]),
    poem("com", "Checking Out Me History", "Agard", "n", ["Identity", "Power of humans", "Anger", "Memory"]),
    poem("kam", "Kamikaze", "Garland", "o", ["Individual experience", "Power of nature", "Loss and absence", "Identity", "Memory"]),
  ];
})();
// The open bank (page memory only).
var qb = null;

function qbText(id) {
  return QB_TEXTS.filter(function (t) { return t.id === id; })[0] || { id: id, name: "Unknown text", by: "", kind: "poem", topics: [], where: QB_WHERE.poem, themes: [] };
}

function qbQuotes() {
  return Array.isArray(state.quotes) ? state.quotes.filter(function (x) { return x && typeof x === "object"; }) : [];
}

function qbLevel(q) {
  var ok = Number(q.ok) || 0;
  if (ok >= 3) return { key: "solid", word: "Solid", sub: ok + " in a row" };
  if (ok >= 1) return { key: "learning", word: "Learning", sub: ok + " in a row" };
  if (q.last) return { key: "notyet", word: "Not yet", sub: "missed last time" };
  return { key: "new", word: "New", sub: "not tested yet" };
}

var QB_LETTERS = /[A-Za-zÀ-ÿ]/;

// The gap-fill: the same words blanked every time, from a hash of the quote.
function qbCloze(quote, reveal) {
  var text = String(quote || "");
  var h = 0;
  for (var i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) % 4294967296;
  var parts = text.split(/(\s+)/);
  var words = [];
  parts.forEach(function (p, k) { if (p && !/^\s+$/.test(p)) words.push(k); });
  var cands = words.filter(function (k) { return /[A-Za-zÀ-ÿ]{4,}/.test(parts[k]); });
  if (!cands.length) cands = words.filter(function (k) { return QB_LETTERS.test(parts[k]); });
  var blank = {};
  if (cands.length) {
    var n = Math.max(1, Math.round(cands.length / 3));
    var step = Math.max(1, Math.floor(cands.length / n));
    for (var j = 0; j < n; j++) blank[cands[(h + j * step) % cands.length]] = true;
  }
  return raw(parts.map(function (p, k) {
    if (!blank[k]) return esc(p);
    // A typed or a typographic apostrophe counts as a letter.
    var m = /^(.*?)([^A-Za-zÀ-ÿ'’]*)$/.exec(p);
    var core = m[1];
    var tail = m[2];
    if (reveal) return '<mark class="qbrev">' + esc(core) + "</mark>" + esc(tail);
    var count = (core.match(/[A-Za-zÀ-ÿ'’]/g) || []).length;
    return '<span class="qbgap" aria-label="gap">' + "_".repeat(Math.max(3, count)) + "</span>" + esc(tail);
  }).join(""));
}

function quotesForTopic(topicId) {
  return qbQuotes().filter(function (q) { return qbText(q.text).topics.indexOf(topicId) >= 0; });
}

// For a recall check: up to six of the text's quotes, lowest ok first, as flip cards.
function quoteCards(topicId) {
  var list = quotesForTopic(topicId).slice().sort(function (a, b) { return (Number(a.ok) || 0) - (Number(b.ok) || 0); }).slice(0, 6);
  if (!list.length) return "";
  var flips = typeof QUIZ_FLIPS !== "undefined" ? QUIZ_FLIPS : null;
  return html`<div class="quiz qbquiz">${list.map(function (q) {
    var k = "quote|" + q.id;
    var on = flips ? flips.has(k) : false;
    var t = qbText(q.text);
    var head = html`<small class="muted">${t.name}${q.who ? " · " + q.who : ""}</small>`;
    var back = (q.themes || []).join(" · ") + (q.note ? " — " + q.note : "");
    return html`<button type="button" class="qcard${on ? " on" : ""}" data-act="qflip" data-flip="${k}" aria-pressed="${on ? "true" : "false"}">${head}${on
      ? html`<span>“${q.q}”</span><small>${back}</small>` : html`<span>“${qbCloze(q.q, false)}”</span><small class="muted">tap to reveal</small>`}</button>`;
  })}</div>`;
}

function qbBlankForm(textId, extra) {
  return { text: textId || QB_TEXTS[0].id, q: "", who: "", themes: [], note: "", extra: extra || [] };
}

function openQuoteBank(textId) {
  var none = !qbQuotes().length;
  qb = { text: null, theme: null, add: none, edit: null, quiz: null, form: qbBlankForm(textId && qbText(textId).name !== "Unknown text" ? textId : null), err: "" };
  callIf("stopNarration");
  if (typeof lesson !== "undefined") lesson = null;
  if (typeof coach !== "undefined") coach = null;
  if (typeof poemOpen !== "undefined") poemOpen = null;
  if (typeof curSubj !== "undefined") curSubj = "englit";
  showView("subjects");
  if (typeof window !== "undefined" && window.scrollTo) window.scrollTo(0, 0);
}

function closeQuoteBank() {
  qb = null;
  render();
}

// Every theme on offer: the texts' expected ones, every theme on a quote, and the form's pinned ones.
function qbThemes() {
  var out = [];
  var add = function (t) {
    if (t && !out.some(function (x) { return x.toLowerCase() === String(t).toLowerCase(); })) out.push(String(t));
  };
  QB_TEXTS.forEach(function (t) { t.themes.forEach(add); });
  qbQuotes().forEach(function (q) { (q.themes || []).forEach(add); });
  if (qb && qb.form) qb.form.extra.forEach(add);
  return out;
}

function qbFiltered() {
  return qbQuotes().filter(function (q) {
    return (!qb || !qb.text || q.text === qb.text) && (!qb || !qb.theme || (q.themes || []).indexOf(qb.theme) >= 0);
  });
}

// A typed theme: white space collapsed, an existing spelling reused whatever its case; selected and pinned.
function qbAddTheme(form, typed) {
  var t = cutText(String(typed || "").replace(/\s+/g, " ").trim(), 40);
  if (!t) return null;
  var same = qbThemes().concat(form.extra || []).filter(function (x) { return x.toLowerCase() === t.toLowerCase(); })[0];
  var theme = same || t;
  if (form.themes.indexOf(theme) < 0) form.themes.push(theme);
  if (form.extra.indexOf(theme) < 0) form.extra.push(theme);
  return theme;
}

// Saves the form: "" when saved, "empty" or "twice" when refused.
function qbSave(form, editId) {
  var q = String(form.q || "").trim().replace(/^["'“”‘’]+|["'“”‘’]+$/g, "").trim();
  if (!q) return "empty";
  var twice = qbQuotes().some(function (x) { return x.id !== editId && x.text === form.text && String(x.q).toLowerCase() === q.toLowerCase(); });
  if (twice) return "twice";
  var who = cutText(String(form.who || "").trim(), 80);
  var note = cutText(String(form.note || "").trim(), 240);
  if (!Array.isArray(state.quotes)) state.quotes = [];
  var old = editId ? state.quotes.filter(function (x) { return x && x.id === editId; })[0] : null;
  if (old) Object.assign(old, { text: form.text, q: q.slice(0, 300), who: who, themes: form.themes.slice(), note: note });
  else {
    var id = "q" + Date.now().toString(36) + Array.from({ length: 4 }, function () { return Math.floor(Math.random() * 36).toString(36); }).join("");
    state.quotes.push({ id: id, text: form.text, q: q.slice(0, 300), who: who, themes: form.themes.slice(), note: note, added: todayISO(), ok: 0, last: "" });
  }
  markDay();
  persist();
  return "";
}

// The test's order: the least known first, then the longest untested, then at random.
function qbOrder(list, rnd) {
  var r = rnd || Math.random;
  return list.map(function (q) { return { q: q, r: r() }; }).sort(function (a, b) {
    return (Number(a.q.ok) || 0) - (Number(b.q.ok) || 0) || String(a.q.last || "").localeCompare(String(b.q.last || "")) || a.r - b.r;
  }).map(function (x) { return x.q; });
}

function startQuoteQuiz(mode, ids) {
  if (!qb) openQuoteBank(null);
  var pool = Array.isArray(ids) ? qbQuotes().filter(function (q) { return ids.indexOf(q.id) >= 0; }) : qbFiltered();
  qb.quiz = { mode: mode === "theme" ? "theme" : "gap", ids: qbOrder(pool).map(function (q) { return q.id; }), i: 0, shown: false, right: [], wrong: [] };
  qb.add = false;
  qbSkipGone(qb.quiz);
  render();
}

function qbSkipGone(z) {
  while (z.i < z.ids.length && !qbQuotes().some(function (q) { return q.id === z.ids[z.i]; })) z.i++;
}

function qbAnswer(got) {
  var z = qb && qb.quiz;
  if (!z) return;
  var q = qbQuotes().filter(function (x) { return x.id === z.ids[z.i]; })[0];
  if (q) {
    q.ok = got ? (Number(q.ok) || 0) + 1 : 0;
    q.last = todayISO();
    (got ? z.right : z.wrong).push(q.id);
    markDay();
    persist();
  }
  z.i++;
  z.shown = false;
  qbSkipGone(z);
}

function qbMeter(list) {
  var n = list.length || 1;
  var c = { solid: 0, learning: 0, rest: 0 };
  list.forEach(function (q) {
    var k = qbLevel(q).key;
    if (k === "solid") c.solid++;
    else if (k === "learning") c.learning++;
    else c.rest++;
  });
  return html`<div class="qbmeter" role="img" aria-label="${c.solid} solid, ${c.learning} learning, ${c.rest} not yet or new"><i class="solid" style="width:${((100 * c.solid) / n).toFixed(1)}%"></i><i class="learning" style="width:${((100 * c.learning) / n).toFixed(1)}%"></i><i class="notyet" style="width:${((100 * c.rest) / n).toFixed(1)}%"></i></div>
<p class="muted small">Solid ${c.solid} · Learning ${c.learning} · Not yet or new ${c.rest}</p>`;
}

function qbQuizHtml(z) {
  var n = z.ids.length;
  if (z.i >= n) {
    var k = z.wrong.length;
    return html`<section class="card qbend"><h2>${!n ? "Nothing to test" : k === 0 ? "All of them" : z.right.length + " of " + n}</h2>${n ? html`<div class="qbmeter"><i class="solid" style="width:${((100 * z.right.length) / n).toFixed(1)}%"></i><i class="notyet" style="width:${((100 * k) / n).toFixed(1)}%"></i></div>` : ""}
<p>${k ? k + " to go back over. They come first next time, and in that text's recall checks." : n ? "Every one right. They stay in the rotation — three in a row makes one solid." : ""}</p>
<div class="btnrow">${k ? html`<button type="button" class="btn primary" data-qb="again">Again — just the ${k} I missed</button>` : ""}<button type="button" class="btn" data-qb="quizdone">Done</button></div></section>`;
  }
  var q = qbQuotes().filter(function (x) { return x.id === z.ids[z.i]; })[0];
  var t = qbText(q.text);
  var lv = qbLevel(q);
  var themes = (q.themes || []).join(" · ");
  var prompt = z.mode === "gap" ? html`<p class="qbq">“${qbCloze(q.q, z.shown)}”</p>`
    : html`<p class="qbq">${themes || "A quote from this text"}</p><p class="muted small">Say the quote out loud, or write it down, then check.</p>${z.shown ? html`<p class="qbq">“${q.q}”</p>` : ""}`;
  return html`<section class="card qbtest"><p class="eyebrow">Quote test · ${z.mode === "gap" ? "fill the gaps" : "from the theme"} <span class="num">${z.i + 1} of ${n}</span></p><span class="bar"><i style="--f:${Math.max(0.03, z.i / n).toFixed(3)}"></i></span>
<p><b>${t.name}</b>${q.who ? " · " + q.who : ""} · <span class="muted small">${lv.word.toLowerCase()} · ${lv.sub}</span></p>${prompt}
${z.shown ? html`${z.mode === "gap" && themes ? html`<p class="small">${themes}</p>` : ""}${q.note ? html`<p class="small">${q.note}</p>` : ""}<div class="btnrow"><button type="button" class="btn primary" data-qb="got">Got it</button><button type="button" class="btn" data-qb="not">Not yet</button></div>`
    : html`<div class="btnrow"><button type="button" class="btn primary" data-qb="show">Show it</button></div>`}
<button type="button" class="btn small" data-qb="mode">${z.mode === "gap" ? "Switch to from the theme" : "Switch to fill the gaps"}</button></section>`;
}

function qbFormHtml() {
  var f = qb.form;
  var t = qbText(f.text);
  var groups = [["Plays", "play"], ["Novel", "novel"], ["Power and Conflict", "poem"]];
  var others = qbThemes().filter(function (x) { return t.themes.indexOf(x) < 0; });
  var chip = function (th) {
    var on = f.themes.indexOf(th) >= 0;
    return html`<button type="button" class="btn small${on ? " on" : ""}" data-qb="theme" data-theme="${th}" aria-pressed="${on ? "true" : "false"}">${th}</button>`;
  };
  return html`<section class="card qbform" data-qbform><h3>${qb.edit ? "Edit quote" : "Add a quote"}</h3>
<label>Text <select data-qbf="text">${groups.map(function (g) {
    return html`<optgroup label="${g[0]}">${QB_TEXTS.filter(function (x) { return x.kind === g[1]; }).map(function (x) {
      return html`<option value="${x.id}"${x.id === f.text ? " selected" : ""}>${x.name}${x.kind === "poem" ? " — " + x.by : ""}</option>`;
    })}</optgroup>`;
  })}</select></label>
<label>Where <input data-qbf="who" maxlength="80" value="${f.who}" placeholder="${t.where}"></label>
<label>Quote <textarea data-qbf="q" maxlength="300" rows="2" placeholder="The quote, word for word. Short — 3 to 8 words is what you can actually reproduce in an exam">${f.q}</textarea></label>
${qb.err ? html`<p class="err" role="alert">${qb.err}</p>` : ""}
<p class="small">Themes · ${t.name}</p><div class="qbthemes">${t.themes.map(chip)}</div>
${others.length ? html`<details><summary>Other themes</summary><div class="qbthemes">${others.map(chip)}</div></details>` : ""}
<label>Your own theme <input data-qbf="own" maxlength="40"></label><button type="button" class="btn small" data-qb="addtheme">Add theme</button>
<label>Note <input data-qbf="note" maxlength="240" value="${f.note}" placeholder="Technique and what it does — the sentence you would write about it"></label>
<div class="btnrow"><button type="button" class="btn primary" data-qb="save">${qb.edit ? "Save" : "Add quote"}</button><button type="button" class="btn" data-qb="cancel">${qb.edit ? "Cancel" : "Close"}</button></div></section>`;
}

function qbListHtml(all) {
  if (!all.length) return html`<p class="muted">No quotes yet. Add one from whichever text you are studying this week — three per poem is a good target, and one per theme for each of the three set texts.</p>`;
  var list = qbFiltered();
  if (!list.length) return html`<p class="muted">Nothing here yet for that filter.</p><button type="button" class="btn small" data-qb="all">Show every quote</button>`;
  return html`${QB_TEXTS.map(function (t) {
    var qs = list.filter(function (q) { return q.text === t.id; });
    if (!qs.length) return "";
    return html`<section class="qbgroup"><h3>${t.name} · ${t.by} <span class="muted small">${plural(qs.length, "quote")}</span></h3><ul class="qbcards">${qs.map(function (q) {
      var lv = qbLevel(q);
      var pips = Math.min(3, Number(q.ok) || 0);
      return html`<li class="qbcard"><p class="qbq">“${q.q}”</p><p class="small"><span class="qbmark">${String(q.text).toUpperCase()}</span> ${t.name}${t.kind === "poem" ? " · " + t.by : ""}${q.who ? " · " + q.who : ""}
<button type="button" class="btn small" data-qb="edit" data-id="${q.id}">Edit</button><button type="button" class="btn small" data-qb="del" data-id="${q.id}">Delete</button></p>
<p class="qbthemes">${(q.themes || []).map(function (th) { return html`<button type="button" class="chip" data-qb="ftheme" data-theme="${th}">${th}</button>`; })}</p>${q.note ? html`<p class="small">${q.note}</p>` : ""}
<p class="small"><span class="qbpips">${[0, 1, 2].map(function (k) { return html`<i class="${k < pips ? "on" : ""}"></i>`; })}</span> <b>${lv.word}</b> <span class="muted">${lv.sub}</span> <button type="button" class="btn small" data-qb="one" data-id="${q.id}">Test me</button></p></li>`;
    })}</ul></section>`;
  })}<p class="muted small">Solid means three right in a row in a test. A poem with no quotes shows as a zero above — that is the one to read next. Quotes also come up in that text's recall checks.</p>`;
}

function qbSideHtml(all) {
  if (!all.length) return "";
  var solid = all.filter(function (q) { return qbLevel(q).key === "solid"; }).length;
  var pct = Math.round((100 * solid) / all.length);
  var shown = qbFiltered().length;
  var meter = function (name, qs) {
    var s = qs.filter(function (q) { return qbLevel(q).key === "solid"; }).length;
    return html`<li><b>${name}</b> <span class="muted small">${plural(qs.length, "quote")} · ${s} solid</span><span class="bar"><i style="--f:${qs.length ? (s / qs.length).toFixed(3) : 0}"></i></span></li>`;
  };
  var poems = QB_TEXTS.filter(function (t) { return t.kind === "poem"; });
  var bare = poems.filter(function (t) { return !all.some(function (q) { return q.text === t.id; }); });
  return html`<aside class="qbside"><div class="card"><h3>Quote test</h3>${hosted("ttRing", pct, "solid")}<p>${all.length - solid} still to learn</p><p class="muted small">Three right in a row makes one solid.</p>
<button type="button" class="btn primary" data-qb="test"${shown ? "" : " disabled"}>Test me · ${shown}</button></div>
<div class="card"><h3>By text</h3><ul class="qbcover">${QB_TEXTS.filter(function (t) { return t.kind !== "poem"; }).map(function (t) { return meter(t.name, all.filter(function (q) { return q.text === t.id; })); })}${meter("Power and Conflict", all.filter(function (q) { return qbText(q.text).kind === "poem"; }))}</ul>
<p class="small">${poems.length - bare.length} of ${poems.length} Power and Conflict poems have a quote. Three per poem is a good target.</p>${bare.length ? html`<p class="qbthemes">${bare.map(function (t) { return html`<span class="chip zero">${t.name} · 0</span>`; })}</p><p class="muted small">A zero is the one to read next.</p>` : ""}</div></aside>`;
}

function qbSheetHtml() {
  var list = qbFiltered();
  var head = "Quote bank" + (qb.text ? " · " + qbText(qb.text).name : "") + (qb.theme ? " · " + qb.theme : "");
  return html`<div class="qbsheet"><h1>${head}</h1>${QB_TEXTS.map(function (t) {
    var qs = list.filter(function (q) { return q.text === t.id; });
    if (!qs.length) return "";
    return html`<h2>${t.name} ${t.by}</h2>${qs.map(function (q) {
      var under = (q.themes || []).join(" · ") + (q.note ? " — " + q.note : "");
      return html`<p>“${q.q}”${q.who ? " — " + q.who : ""}${under ? html`<br><small>${under}</small>` : ""}</p>`;
    })}`;
  })}</div>`;
}

function renderQuoteBank(el) {
  if (!qb) return;
  var S = (typeof SUBJECTS !== "undefined" && SUBJECTS.englit) || { name: "English Literature" };
  var all = qbQuotes();
  var solid = all.filter(function (q) { return qbLevel(q).key === "solid"; }).length;
  var shown = qbFiltered().length;
  var motto = "Closed book: what you can write from memory is what you can use.";
  var byText = html`<div class="qbfilters" role="group" aria-label="By text"><span class="small">By text</span><button type="button" class="btn small${qb.text ? "" : " on"}" data-qb="ftext" data-text="">All · ${all.length}</button>${QB_TEXTS.map(function (t) {
    var n = all.filter(function (q) { return q.text === t.id; }).length;
    return html`<button type="button" class="btn small${qb.text === t.id ? " on" : ""}${n ? "" : " zero"}" data-qb="ftext" data-text="${t.id}">${t.name} · ${n}</button>`;
  })}</div>`;
  var themes = [];
  all.forEach(function (q) { (q.themes || []).forEach(function (th) { if (themes.indexOf(th) < 0) themes.push(th); }); });
  if (qb.text) qbText(qb.text).themes.forEach(function (th) { if (themes.indexOf(th) < 0) themes.push(th); });
  var byTheme = html`<div class="qbfilters" role="group" aria-label="By theme"><span class="small">By theme</span><button type="button" class="btn small${qb.theme ? "" : " on"}" data-qb="ftheme" data-theme="">All</button>${themes.map(function (th) {
    var n = all.filter(function (q) { return (!qb.text || q.text === qb.text) && (q.themes || []).indexOf(th) >= 0; }).length;
    return html`<button type="button" class="btn small${qb.theme === th ? " on" : ""}" data-qb="ftheme" data-theme="${th}">${th}${n ? " · " + n : ""}</button>`;
  })}</div>`;
  var main = qb.quiz ? qbQuizHtml(qb.quiz) : html`${qb.add || qb.edit ? qbFormHtml() : ""}<section class="card">${byText}${byTheme}${qbListHtml(all)}</section>`;
  el.innerHTML = String(html`<div class="ttpage qbpage"${raw(hostFn("sAttr") ? String(sAttr("englit")) : "")}><header class="tthead"><button type="button" class="btn small" data-qb="back">${lic("back")}English Literature</button>
<div class="tttitles"><p class="eyebrow">${S.full || S.name}</p><h1 class="ltitle">Quote bank</h1><p class="muted">${all.length ? plural(all.length, "quote") + " · " + solid + " solid · " + (all.length - solid) + " still to learn" : motto}</p></div>
<div class="btnrow"><button type="button" class="btn small${qb.add ? " on" : ""}" data-qb="add">Add</button><button type="button" class="btn small" data-qb="print"${all.length ? "" : " disabled"}>Print</button><button type="button" class="btn small primary" data-qb="test"${shown ? "" : " disabled"}>Test me · ${shown}</button></div></header>
${all.length ? html`${qbMeter(all)}<p class="muted small">${motto}</p>` : ""}<div class="qbgrid"><div>${main}</div>${qbSideHtml(all)}</div></div>${qbSheetHtml()}`);
  qbBind(el);
}

function qbPrint() {
  document.body.classList.add("qbprint");
  var done = function () {
    window.removeEventListener("afterprint", done);
    document.body.classList.remove("qbprint");
  };
  window.addEventListener("afterprint", done);
  window.print();
}

function qbReadForm(root) {
  if (!qb || !root || !root.querySelector) return;
  var get = function (k) { var x = root.querySelector('[data-qbf="' + k + '"]'); return x ? x.value : null; };
  var f = qb.form;
  ["who", "q", "note"].forEach(function (k) { var v = get(k); if (v !== null) f[k] = v; });
}

function qbAct(act, el, root) {
  if (!qb) return;
  var id = el && el.getAttribute ? el.getAttribute("data-id") : null;
  qbReadForm(root);
  if (act === "back") return closeQuoteBank();
  if (act === "add") {
    qb.add = !qb.add;
    qb.edit = null;
    qb.quiz = null;
  } else if (act === "print") return qbPrint();
  else if (act === "test") return startQuoteQuiz(qb.quiz ? qb.quiz.mode : "gap");
  else if (act === "one") return startQuoteQuiz("gap", [id]);
  else if (act === "ftext") {
    qb.text = el.getAttribute("data-text") || null;
    qb.theme = null;
  } else if (act === "ftheme") qb.theme = el.getAttribute("data-theme") || null;
  else if (act === "all") qb.text = qb.theme = null;
  else if (act === "theme") {
    var th = el.getAttribute("data-theme");
    var at = qb.form.themes.indexOf(th);
    if (at >= 0) qb.form.themes.splice(at, 1);
    else qb.form.themes.push(th);
  } else if (act === "addtheme") {
    var own = root.querySelector('[data-qbf="own"]');
    qbAddTheme(qb.form, own ? own.value : "");
  } else if (act === "save") {
    var res = qbSave(qb.form, qb.edit);
    var field = root.querySelector('[data-qbf="q"]');
    if (res) {
      qb.err = res === "twice" ? "That quote is already in the bank for this text." : "";
      render();
      var again = document.querySelector('#view-subjects [data-qbf="q"]');
      if (again) (res === "twice" ? again.select() : again.focus());
      return;
    }
    qb.err = "";
    if (qb.edit) {
      qb.edit = null;
      qb.add = false;
    }
    qb.form = qbBlankForm(qb.form.text, qb.form.extra);
    void field;
  } else if (act === "cancel") {
    qb.add = false;
    qb.edit = null;
    qb.form = qbBlankForm(qb.form.text, qb.form.extra);
  } else if (act === "edit") {
    var q = qbQuotes().filter(function (x) { return x.id === id; })[0];
    if (!q) return;
    qb.edit = id;
    qb.form = { text: q.text, q: q.q, who: q.who || "", themes: (q.themes || []).slice(), note: q.note || "", extra: qb.form.extra };
  } else if (act === "del") {
    state.quotes = qbQuotes().filter(function (x) { return x.id !== id; });
    persist();
  } else if (act === "show") qb.quiz.shown = true;
  else if (act === "got" || act === "not") qbAnswer(act === "got");
  else if (act === "mode") qb.quiz.mode = qb.quiz.mode === "gap" ? "theme" : "gap";
  else if (act === "again") return startQuoteQuiz(qb.quiz.mode, qb.quiz.wrong.slice());
  else if (act === "quizdone") qb.quiz = null;
  render();
}

function qbBind(el) {
  if (el.getAttribute("data-qb-bound") === "1") return;
  el.setAttribute("data-qb-bound", "1");
  el.addEventListener("click", function (event) {
    var b = event.target.closest && event.target.closest("[data-qb]");
    if (!b || !el.contains(b) || b.disabled || !qb) return;
    event.preventDefault();
    qbAct(b.getAttribute("data-qb"), b, el);
  });
  el.addEventListener("change", function (event) {
    var t = event.target;
    if (!qb || !t || t.getAttribute("data-qbf") !== "text") return;
    qbReadForm(el);
    qb.form.text = t.value;
    qb.form.themes = [];
    render();
  });
  el.addEventListener("keydown", function (event) {
    var t = event.target;
    if (!qb || !t || !t.getAttribute || event.key !== "Enter") return;
    var k = t.getAttribute("data-qbf");
    if ((k === "q" && !event.shiftKey) || k === "note") {
      event.preventDefault();
      qbAct("save", t, el);
    } else if (k === "own") {
      event.preventDefault();
      qbAct("addtheme", t, el);
    }
  });
}

SITTING_CHECKS.push(function () {
  return !!(qb && qb.quiz && qb.quiz.i < qb.quiz.ids.length);
});
