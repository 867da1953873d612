// Typed answers and AI marking: the page's one road to the AI (the student's own
// key through the back end, else the account's free allowance on the sync
// server), the typed-answer boxes every sitting shares, the marking result, the
// allowance tags and the Settings page's "Who marks" box.
// Globals: TYPE_ANS, AI_CMD, AI_WAIT, AI_CAP, AI_NOUN, AI_LEFT, AI_SEEN, AI_USAGE, aiRoute, aiDay, aiCut, aiStore,
//   aiAsk, aiMark, aiMarkAll, aiPending, typeToggle, typedBox, typedWordCount, aiAllBtn, aiNoKey, aiBlock, aiResult,
//   bindTyped, aiMissNote, subjectFull, aiLeftTag, aiLeftPaint, aiLeftFetch, aiOut, aiLeftText, msLine, msPart, msLeft, bindMarkStatus.
// Progress keys written: none (storage: kq.typeAnswers).

var TYPE_ANS = storageGet("local", "kq.typeAnswers") === "1";
var AI_CMD = { mark: "mark_answer", coach: "coach_essay", draft: "draft_subject" };
// The server's own time limit and one retry, and a little more.
var AI_WAIT = { mark: 135000, coach: 260000, draft: 320000 };
// Cuts on the account route, in code points after trimming.
var AI_CAP = { subject: 120, answer: 12000, essay: 20000, draft: 60000 };
var AI_NOUN = { mark: ["AI mark", "AI marks"], coach: ["essay coaching", "essay coachings"], draft: ["subject draft", "subject drafts"] };
// Today's free allowance as the server last reported it: {uid, day, left {kind: n}, limit {kind: n}}.
var AI_LEFT = null;
// Marking results already shown once: their points animate in only the first time.
var AI_SEEN = typeof WeakSet === "function" ? new WeakSet() : null;
// The usage request in flight or just finished: {promise, done (time settled or 0), fresh}.
var AI_USAGE = null;
var AI_SIGNIN = "Sign in (free) to get AI marking, or add your own Anthropic key in Settings → AI marking.";
var AI_DROPPED = "You were signed out of your Orvane account. Sign in again in Settings → Account to keep using free AI marking.";

function aiRoute() {
  if (typeof settings !== "undefined" && settings && String(settings.apiKey || "").trim()) return "key";
  if (typeof CLOUD !== "undefined" && CLOUD.m && typeof CLOUD.m.token === "string" && CLOUD.m.token) return "account";
  return "none";
}

// The allowance's day: the server resets at midnight UK time, so its date is London's, whatever the clock here.
function aiDay(now) {
  var d = now ? new Date(now) : new Date();
  try {
    var parts = new Intl.DateTimeFormat("en-GB", { timeZone: "Europe/London", year: "numeric", month: "2-digit", day: "2-digit" })
      .formatToParts(d);
    var get = function (t) { return (parts.filter(function (p) { return p.type === t; })[0] || {}).value; };
    return get("year") + "-" + get("month") + "-" + get("day");
  } catch (e) {
    return d.toISOString().slice(0, 10);
  }
}

// Trimmed text cut to n code points, never splitting a surrogate pair.
function aiCut(text, n) {
  return cutText(String(text === undefined || text === null ? "" : text).trim(), n);
}

function aiUid() {
  return typeof CLOUD !== "undefined" && CLOUD.m && CLOUD.m.user ? String(CLOUD.m.user.id || "") : "";
}

// The allowance record for this account and day, started afresh when either differs.
function aiLeftNow() {
  var uid = aiUid();
  var day = aiDay();
  if (!AI_LEFT || AI_LEFT.uid !== uid || AI_LEFT.day !== day) AI_LEFT = { uid: uid, day: day, left: {}, limit: {} };
  return AI_LEFT;
}

// Stores what the server says is left; only whole numbers, a negative count as 0.
function aiStore(kind, remaining, limit) {
  var rec = aiLeftNow();
  if (Number.isInteger(remaining)) rec.left[kind] = Math.max(0, remaining);
  if (Number.isInteger(limit)) rec.limit[kind] = Math.max(0, limit);
}

async function aiAccountBody(kind, args) {
  var a = args || {};
  if (kind === "mark") {
    var req = Object.assign({}, a.req);
    req.subject = aiCut(req.subject, AI_CAP.subject);
    req.answer = aiCut(req.answer, AI_CAP.answer);
    return req;
  }
  if (kind === "coach") {
    var essay = Object.assign({}, a.req);
    essay.essay = aiCut(essay.essay, AI_CAP.essay);
    return essay;
  }
  var text = String(a.text || "").trim();
  // The link is always read on this machine, never by the server.
  if (!text) text = String((await invoke("spec_text", { url: a.url || "" })) || "");
  return { name: a.name, text: aiCut(text, AI_CAP.draft) };
}

// One AI request by the route in force; resolves with the command's result.
async function aiAsk(kind, args) {
  var route = aiRoute();
  if (route === "key") return invoke(AI_CMD[kind], args);
  if (route === "none") throw new Error(AI_SIGNIN);
  var body = await aiAccountBody(kind, args);
  var reply;
  try {
    reply = await qvcApi("POST", "/ai/" + kind, body, undefined, AI_WAIT[kind]);
  } catch (e) {
    var data = e && e.body;
    if (data && typeof data === "object" && Number.isInteger(data.remaining)) aiStore(kind, data.remaining, data.limit);
    if (e && e.status === 401) {
      callIf("qvcDropped");
      throw new Error(AI_DROPPED);
    }
    throw e;
  }
  aiStore(kind, reply.remaining, reply.limit);
  aiLeftPaint(true);
  return reply.result;
}

function aiSubject(subject, i) {
  return String(typeof subject === "function" ? subject(i) : subject || "");
}

// Marks one typed answer; the caller's `again` redraws (and does nothing once the sitting is gone).
async function aiMark(X, i, q, subject, again) {
  X.ai = X.ai || {};
  X.marks = X.marks || {};
  X.ai[i] = { busy: true };
  if (again) again();
  var answer = String((X.typed || {})[i] || "").trim();
  var cut = Array.from(answer).length > AI_CAP.answer;
  var req = {
    subject: aiSubject(subject, i), question: (q.q || []).join("\n"), scheme: (q.a || []).join("\n"), max: q.max, answer: answer,
  };
  try {
    var result = await aiAsk("mark", { req: req });
    var marks = result && typeof result.marks === "number" && isFinite(result.marks) ? result.marks : null;
    // A reply without a number is a failure: nothing may fill in the self-mark buttons from it.
    if (marks === null) throw new Error("The marking came back without a mark. Try again.");
    X.ai[i] = Object.assign({}, result, cut ? { cut: true } : {});
    X.marks[i] = Math.min(Math.max(0, Math.round(marks)), Number(q.max) || 0);
  } catch (e) {
    X.ai[i] = { err: errText(e) || "The marking failed. Try again." };
  }
  if (again) again();
}

// An answer is pending when it is typed and has no result, or only a failed one.
function aiPending(X, list) {
  var out = [];
  (list || []).forEach(function (q, i) {
    var text = String((X.typed || {})[i] || "").trim();
    var slot = (X.ai || {})[i];
    if (text && (!slot || slot.err)) out.push(i);
  });
  return out;
}

// Three at a time keeps within the API's rate limit.
async function aiMarkAll(X, list, subject, again) {
  var todo = aiPending(X, list);
  var next = 0;
  var worker = async function () {
    while (next < todo.length) {
      var i = todo[next++];
      await aiMark(X, i, list[i], subject, again);
    }
  };
  await Promise.all([worker(), worker(), worker()]);
}

function typeToggle() {
  return html`<label class="typetoggle"><input type="checkbox" data-typeans${TYPE_ANS ? " checked" : ""}> Type my answers here, so the AI can mark them${aiRoute() === "none" ? " — sign in (free) or add your own Anthropic key in Settings first" : ""}</label>`;
}

function typedWordCount(text) {
  var t = String(text || "").trim();
  return t ? t.split(/\s+/).length : 0;
}

function typedWords(text) {
  var n = typedWordCount(text);
  return n ? plural(n, "word") : "Not typed yet";
}

function typedBox(X, i, q) {
  if (!TYPE_ANS) return "";
  var max = Number(q.max) || 0;
  var rows = Math.min(16, Math.max(2, Math.round(max * 1.2)));
  var text = String((X.typed || {})[i] || "");
  return html`<div class="typed"><textarea class="typedbox" data-typed="${i}" rows="${rows}" placeholder="Your answer" aria-label="${"Your answer to question " + (i + 1)}">${text}</textarea><p class="muted small typedfoot"><span data-wc="${i}">${typedWords(text)}</span> · ${plural(max, "mark")}</p></div>`;
}

function aiAllBtn(X, list) {
  var n = aiPending(X, list).length;
  if (n < 2 || aiRoute() === "none") return "";
  return html`<div class="aiall"><button type="button" class="btn" data-aiall${aiOut("mark") ? " disabled" : ""}>✦ Mark all ${n} typed answers with AI</button>${aiLeftTag("mark")}</div>`;
}

// The note for a student with neither a key nor a sign-in; the links open Settings at the right card.
function aiNoKey(lead, tail) {
  return html`<p class="ainokey muted">ⓘ ${lead} <a href="#g-acct" data-goacct>sign in (free)</a>, or add your own Anthropic key in <a href="#g-ai" data-goai>Settings → AI marking</a>.${tail || ""}</p>`;
}

function aiPoints(points, hit) {
  return points.filter(function (p) { return !!p.hit === hit; });
}

// The marking result as text only: every piece of it came from the AI.
function aiResult(r, max) {
  var first = AI_SEEN && !AI_SEEN.has(r);
  if (AI_SEEN) AI_SEEN.add(r);
  var points = Array.isArray(r.points) ? r.points.filter(function (p) { return p && typeof p === "object"; }) : [];
  var got = aiPoints(points, true);
  var missed = aiPoints(points, false);
  var cols = points.length ? html`<div class="aicols${first ? " fresh" : ""}"><div class="aigot"><h5>You got · ${got.length}</h5>${got.length ? html`<ul>${got.map(function (p) {
    return html`<li>${String(p.point || "")}${p.evidence ? html`<span class="aiev muted">“${String(p.evidence)}”</span>` : ""}</li>`;
  })}</ul>` : html`<p class="muted">None of the scheme's points yet.</p>`}</div><div class="aimiss"><h5>You missed · ${missed.length}</h5>${missed.length ? html`<ul>${missed.map(function (p) {
    return html`<li>${String(p.point || "")}</li>`;
  })}</ul>` : html`<p class="muted">Nothing — every point earned.</p>`}</div></div>` : "";
  var improve = r.improve && Number(r.marks) < Number(max) ? html`<h5>How to get the missing marks</h5><p>${String(r.improve)}</p>` : "";
  return html`<div class="airesult"><p class="aihead"><b>AI mark: ${Math.min(Math.max(0, Math.round(Number(r.marks))), Number(max) || 0)} / ${max}</b>${r.by === "claude" ? html` <span class="badge" title="Marked by Claude Haiku 5.5">Claude</span>` : ""} <span class="muted">filled in below — change it if you disagree</span></p>${cols}${improve}${r.feedback ? html`<p>${String(r.feedback)}</p>` : ""}${r.note ? html`<p class="muted">ⓘ ${String(r.note)}</p>` : ""}${r.cut ? html`<p class="muted small">Only the first 12,000 characters of your answer were marked.</p>` : ""}</div>`;
}

function aiBlock(X, i, q) {
  var text = String((X.typed || {})[i] || "").trim();
  if (!text) return "";
  var slot = (X.ai || {})[i];
  var body;
  if (!slot) {
    body = aiRoute() === "none" ? aiNoKey("To have Claude mark it,", " Until then, mark it yourself from the scheme.")
      : html`<div class="aiask"><button type="button" class="btn small" data-aimark="${i}"${aiOut("mark") ? " disabled" : ""}>✦ Mark it with AI</button>${aiLeftTag("mark")}</div>`;
  } else if (slot.busy) {
    body = html`<div class="aibusy" role="status"><p class="muted">✦ Marking it against the scheme…</p><i class="ph" style="width:92%"></i><i class="ph" style="width:74%"></i><i class="ph" style="width:84%"></i></div>`;
  } else if (slot.err) {
    body = html`<div class="aierr"><p class="bad">${String(slot.err)}</p><button type="button" class="btn small" data-aimark="${i}"${aiOut("mark") ? " disabled" : ""}>Try again</button></div>`;
  } else {
    body = aiResult(slot, q.max);
  }
  return html`<div class="aiblock" data-aiq="${i}"><h5>Your answer</h5><p class="typedtext">${text}</p>${body}</div>`;
}

// Patches the counts a keystroke changes, in place: typing never redraws the sitting.
function typedPatch(el, X, list, i) {
  var text = String((X.typed || {})[i] || "");
  var has = !!text.trim();
  var wc = el.querySelector('[data-wc="' + i + '"]');
  if (wc) wc.textContent = typedWords(text);
  var bubble = el.querySelector('[data-bubble="' + i + '"]');
  if (bubble) bubble.classList.toggle("has", has);
  var chip = el.querySelector('[data-tchip="' + i + '"]');
  if (chip) chip.textContent = has ? "Typed" : "Not typed";
  var total = el.querySelector("[data-ttotal]");
  if (total) {
    var k = (list || []).filter(function (q, j) { return String((X.typed || {})[j] || "").trim(); }).length;
    total.textContent = k + " of " + (list || []).length + " typed";
  }
}

// Wires a sitting's typed answers. The element keeps the latest sitting, so a new sitting drawn
// into the same element is the one its listeners serve.
function bindTyped(el, X, list, subject, again) {
  if (!el) return;
  el.qvTyped = { X: X, list: list, subject: subject, again: again };
  if (el.getAttribute("data-typedbound") === "1") return;
  el.setAttribute("data-typedbound", "1");
  el.addEventListener("input", function (event) {
    var box = event.target.closest && event.target.closest("[data-typed]");
    if (!box || !el.qvTyped) return;
    var s = el.qvTyped;
    var i = Number(box.getAttribute("data-typed"));
    s.X.typed = s.X.typed || {};
    s.X.typed[i] = box.value;
    typedPatch(el, s.X, s.list, i);
  });
  el.addEventListener("change", function (event) {
    var sw = event.target.closest && event.target.closest("[data-typeans]");
    if (!sw || !el.qvTyped) return;
    TYPE_ANS = !!sw.checked;
    storageSet("local", "kq.typeAnswers", TYPE_ANS ? "1" : "0");
    callIf("qvcTouched", "settings");
    if (el.qvTyped.again) el.qvTyped.again();
  });
  el.addEventListener("click", function (event) {
    var s = el.qvTyped;
    if (!s) return;
    var one = event.target.closest && event.target.closest("[data-aimark]");
    if (one && !one.disabled) {
      event.preventDefault();
      var i = Number(one.getAttribute("data-aimark"));
      if (s.list[i]) aiMark(s.X, i, s.list[i], s.subject, s.again);
      return;
    }
    var all = event.target.closest && event.target.closest("[data-aiall]");
    if (all && !all.disabled) {
      event.preventDefault();
      aiMarkAll(s.X, s.list, s.subject, s.again);
    }
  });
}

// For the mistakes log: what the AI said was missed, cut to 220 characters.
function aiMissNote(X, i) {
  var r = (X.ai || {})[i];
  if (!r || r.busy || r.err || !Array.isArray(r.points)) return "";
  var missed = r.points.filter(function (p) { return p && !p.hit && p.point; }).map(function (p) { return String(p.point); });
  if (!missed.length) return "";
  return cutText(" — missed: " + missed.join("; "), 220);
}

function subjectFull(S) {
  return S ? String(S.full || S.name || "") : "";
}

function aiNoun(kind, n) {
  var nouns = AI_NOUN[kind] || [kind, kind + "s"];
  return n === 1 ? nouns[0] : nouns[1];
}

function aiLeftText(kind, n) {
  if (n === 0) return "That's all of today's free " + aiNoun(kind, 2) + " — more tomorrow. For unlimited use, add your own Anthropic key in Settings → AI marking.";
  return n + " " + aiNoun(kind, n) + " left today";
}

// The allowance beside an AI button, on the account route only; painted on the next tick.
function aiLeftTag(kind) {
  if (aiRoute() !== "account") return "";
  setTimeout(function () { aiLeftPaint(); }, 0);
  return html`<span class="aileft muted small" role="status" data-aileft="${kind}"></span>`;
}

// `settled` is set when painting after a fetch: a reply without counts must not ask again and again.
function aiLeftPaint(settled) {
  if (typeof document === "undefined" || !document.querySelectorAll) return;
  var tags = Array.prototype.slice.call(document.querySelectorAll("[data-aileft]"));
  if (!tags.length) return;
  var account = aiRoute() === "account";
  var rec = aiLeftNow();
  var unknown = false;
  tags.forEach(function (tag) {
    var kind = tag.getAttribute("data-aileft");
    var n = account ? rec.left[kind] : undefined;
    var button = tag.previousElementSibling;
    if (!Number.isInteger(n)) {
      tag.textContent = "";
      tag.classList.remove("out");
      unknown = unknown || account;
      return;
    }
    tag.textContent = aiLeftText(kind, n);
    tag.classList.toggle("out", n === 0);
    if (button && button.tagName === "BUTTON" && n === 0) button.disabled = true;
  });
  if (unknown && settled !== true) aiLeftFetch(false).then(function () { aiLeftPaint(true); }, function () {});
}

// Today's allowance from the server; a request in flight or settled under 30 s ago is reused.
function aiLeftFetch(fresh) {
  if (aiRoute() !== "account") return Promise.reject(new Error(AI_SIGNIN));
  var now = Date.now();
  if (AI_USAGE && (!AI_USAGE.done || (!fresh && now - AI_USAGE.done < 30000))) return AI_USAGE.promise;
  var entry = { done: 0, promise: null };
  var settle = function () {
    entry.done = Date.now();
    setTimeout(function () {
      if (AI_USAGE === entry) AI_USAGE = null;
    }, 30000);
  };
  entry.promise = qvcApi("GET", "/ai/usage", null, undefined, 15000).then(function (reply) {
    settle();
    var left = (reply && reply.remaining) || {};
    var limits = (reply && reply.limits) || {};
    ["mark", "coach", "draft"].forEach(function (kind) { aiStore(kind, left[kind], limits[kind]); });
    return reply;
  }, function (e) {
    settle();
    if (e && e.status === 401) callIf("qvcDropped");
    throw e;
  });
  AI_USAGE = entry;
  return entry.promise;
}

function aiOut(kind) {
  return aiRoute() === "account" && aiLeftNow().left[kind] === 0;
}

function msLine(on, content) {
  return html`<p class="${on ? "mson" : "msoff muted"}">${on ? "✓ " : "○ "}${content}</p>`;
}

function msPart(kind, r, l) {
  return r + " of " + l + " " + aiNoun(kind, l);
}

// The allowance line after a usage reply.
function msLeft(reply) {
  if (reply && reply.available === false) {
    return msLine(false, "Free AI marking is switched off on the server just now. Try again later, or add your own key above.");
  }
  var rec = aiLeftNow();
  var parts = ["mark", "coach", "draft"].map(function (k) { return msPart(k, rec.left[k] || 0, rec.limit[k] || 0); });
  return msLine(true, "Left today: " + parts[0] + ", " + parts[1] + " and " + parts[2] + ". They reset at midnight (UK time, give or take an hour).");
}

// Fills the Settings page's "Who marks" box with the route in force and, on the account route, today's allowance.
function bindMarkStatus() {
  var box = typeof document !== "undefined" && document.getElementById ? document.getElementById("markstatus") : null;
  if (!box) return;
  var route = aiRoute();
  var signed = typeof CLOUD !== "undefined" && !!(CLOUD.m && CLOUD.m.token);
  if (route === "key") {
    box.innerHTML = String(html`${msLine(true, "Your own API key is set, so Claude marks, coaches and drafts straight from here, with no daily limit.")}${signed ? msLine(false, "Your account's free allowance isn't used while your own key is set.") : ""}`);
    return;
  }
  if (route === "none") {
    box.innerHTML = String(msLine(false, html`Not signed in and no API key, so nothing can mark typed answers yet. <a href="#g-acct" data-goacct>Sign in</a> (free), or add your own key above.`));
    return;
  }
  var email = CLOUD.m.user && CLOUD.m.user.email ? String(CLOUD.m.user.email) : "";
  var head = msLine(true, "Signed in" + (email ? " as " + email : "") + ": AI marking is free through your account.");
  box.innerHTML = String(html`${head}<div data-msleft>${msLine(false, "Checking today's allowance…")}</div>`);
  aiLeftFetch(true).then(function (reply) {
    var slot = box.isConnected !== false ? box.querySelector("[data-msleft]") : null;
    if (!slot) return;
    slot.innerHTML = String(msLeft(reply));
  }, function (e) {
    var slot = box.isConnected !== false ? box.querySelector("[data-msleft]") : null;
    if (slot) slot.innerHTML = String(html`<p class="msoff muted">○ Couldn't check today's allowance: ${errText(e)}</p>`);
  });
}
