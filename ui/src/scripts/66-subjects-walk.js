// "Where am I up to?": walking a subject's topics one at a time in
// specification order, ticking what is already known and stopping where the
// student is up to. Drawn in the Subjects view in place of the subject page.
// Globals: walk, startWalk, walkStep, walkTrail, renderWalk.
// Progress keys written: through setKnown (topics, reviews, knownDirty); days.

// {subj, idx, stopped, set}; null while no walk runs. Nothing of it is saved.
var walk = null;

function startWalk(subjId) {
  var subject = SUBJECTS[subjId];
  if (!subject) return;
  var idx = 0;
  while (idx < subject.topics.length && (state.topics[subject.topics[idx].id] || {}).known) idx++;
  walk = { subj: subjId, idx: idx, stopped: false, set: [] };
  curSubj = subjId;
  knowMode = false;
  openTopic = null;
  if (view !== "subjects") showView("subjects");
  else render();
  if (typeof window !== "undefined" && window.scrollTo) window.scrollTo(0, 0);
}

// One step of the walk; true when it changed the progress (the caller saves).
function walkStep(act) {
  var subject = walk && SUBJECTS[walk.subj];
  if (!subject) return false;
  var topics = subject.topics;
  walk.idx = Math.min(Math.max(0, walk.idx), topics.length);
  var t = topics[walk.idx];
  if (act === "done" && t && !walk.stopped) {
    if (!(state.topics[t.id] || {}).known) {
      setKnown(t.id, true);
      walk.set.push(t.id);
    }
    walk.idx++;
    markDay();
    return true;
  }
  if (act === "not" && t) walk.stopped = true;
  else if (act === "skip" && t && !walk.stopped) walk.idx++;
  else if (act === "keep" && walk.stopped) {
    walk.stopped = false;
    walk.idx++;
  } else if (act === "undo" && walk.idx > 0 && !walk.stopped) {
    walk.idx--;
    var back = topics[walk.idx];
    var at = back ? walk.set.indexOf(back.id) : -1;
    if (at >= 0) {
      setKnown(back.id, false);
      walk.set.splice(at, 1);
      return true;
    }
  } else if (act === "end") {
    walk = null;
  }
  return false;
}

function walkTrail(topics) {
  return html`<div class="wtrail" aria-hidden="true">${topics.map(function (t, i) {
    var known = !!(state.topics[t.id] || {}).known;
    return html`<i class="${known ? "on" : ""}${i === walk.idx ? " at" : ""}" title="${t[0]} ${t[1]}"></i>`;
  })}</div>`;
}

function renderWalk(el) {
  var subject = SUBJECTS[walk.subj];
  var topics = subject.topics;
  var n = topics.length;
  // A plan reload can shorten the list under a running walk.
  walk.idx = Math.min(Math.max(0, walk.idx), n);
  var school = subject.pace === "school";
  var back = html`<button type="button" class="btn small" data-act="walkgo" data-step="end">‹ ${subject.name}</button>`;
  var body;
  if (walk.idx >= n) {
    var known = topics.filter(function (t) { return (state.topics[t.id] || {}).known; }).length;
    body = html`<h2>That's the whole course</h2>${walkTrail(topics)}<p>${known} of ${n} topics ticked as known. Each comes back for a recall check — the first ones in ${(REVIEW_GAPS || [7])[0]} days.</p>${school ? "" : html`<p>Re-pour the plan so the freed hours go to what is left.</p>`}<div class="btnrow"><button type="button" class="btn primary" data-act="walkgo" data-step="end">Done</button></div>`;
  } else if (walk.stopped) {
    var t = topics[walk.idx];
    var before = topics.slice(0, walk.idx).filter(function (x) { return (state.topics[x.id] || {}).known; }).length;
    body = html`${walkTrail(topics)}<h2>You are up to here</h2><p class="wtopic"><span class="num code">${t[0]}</span> ${t[1]}</p><p>${before === 1 ? "1 topic before this is" : before + " topics before this are"} ticked as known and will come back for recall checks, a few a day. ${(state.topics[t.id] || {}).known ? "This one is ticked as known already, and everything after it stays as it is" : "This one and everything after it stays unticked"}${school ? " — tick them as school gets there." : " and the schedule starts from here once the plan is poured again: press Re-pour the plan on the subject page."}</p><div class="btnrow"><button type="button" class="btn primary" data-act="walkgo" data-step="end">Stop here</button><button type="button" class="btn" data-act="walkgo" data-step="keep">School has skipped around — keep checking the rest</button></div>`;
  } else {
    var q = topics[walk.idx];
    body = html`${walkTrail(topics)}<div class="whead"><h2>${subject.name} · where are you up to?</h2><span class="chip num">${walk.idx + 1} of ${n}</span></div><span class="bar"><i style="--f:${(Math.round((100 * walk.idx) / n) / 100).toFixed(2)}"></i></span><p class="wtopic"><span class="num code">${q[0]}</span> ${q[1]}</p>${hosted("lessonBar", q)}${objBlock(q)}${stmtBlock(q)}<div class="btnrow"><button type="button" class="btn primary" data-act="walkgo" data-step="done">✓ Done this — next</button><button type="button" class="btn" data-act="walkgo" data-step="not">Not yet — I'm up to here</button></div><div class="btnrow"><button type="button" class="btn small" data-act="walkgo" data-step="skip">Not sure, skip it</button>${walk.set.length || walk.idx > 0 ? html`<button type="button" class="btn small" data-act="walkgo" data-step="undo">‹ Undo last</button>` : ""}</div>`;
  }
  el.innerHTML = String(html`<div class="subjects walk"${sAttr(walk.subj)}><div class="stop">${back}</div><section class="card wcard qv-rise">${body}</section></div>`);
}

ACTIONS.walkgo = function (el) {
  if (walkStep(el.getAttribute("data-step"))) persist();
  render();
};
