// Reading a lesson aloud: the Listen button, the voice and speed box, and the
// floating player with its ring. A neural voice is downloaded on first use;
// whatever fails, the lesson is still read: another installed voice, then the
// built-in voice, then the browser's own speech.
// Globals: narrating, narrPreparing, narrPaused, narratingText, narrAudio, narrToken, narrParts, ttsVoiceName,
//   ttsRate, PIPER_VOICES, PIPER_ENGINE, voiceNote, narrNote, narrWhy, NARR_DEFAULT_SHORT, NARR_RING, NARR_BOUND,
//   ttsReadRate, saveTts, loadPiperVoices, engineMissing, systemVoiceName, voiceLabel, fillPiperVoices, ttsDownload, ensureVoice,
//   narrSpeech, speakNow, playNarration, narrDetach, narrDropAudio, narrCancelSpeech, webSpeechSpeak, ttsVoice, narrMark, lpRing, narrState, NARR_LOOK, narrLabel, updateNarrUI,
//   stopNarration, pauseNarration, resumeNarration, narrSetRate, restartNarration, toggleNarration, narrToggle,
//   narrControls, narrPlayer, narrPickVoice, bindNarration.
// Progress keys written: none (kq.tts.voice and kq.tts.rate in page storage).

// A speed that is not a number, or is 0, reads as 1; any other is held to 0.7..1.4.
function ttsReadRate(text) {
  var r = Number(text);
  if (text === null || text === undefined || !isFinite(r) || r === 0) return 1;
  return Math.min(1.4, Math.max(0.7, r));
}

var narrating = false;
var narrPreparing = false;
var narrPaused = false;
var narratingText = null;
var narrAudio = null;
var narrToken = 0;
var narrParts = [];
var ttsVoiceName = storageGet("local", "kq.tts.voice") || "";
var ttsRate = ttsReadRate(storageGet("local", "kq.tts.rate"));
var PIPER_VOICES = null;
var PIPER_ENGINE = null;
var voiceNote = "";
var narrNote = "";
var narrWhy = "";
var NARR_DEFAULT_SHORT = "Jenny";
// The ring's circumference: radius 16.
var NARR_RING = 100.53;
var NARR_BOUND = null;

LIC_PATHS.stop = '<rect x="6" y="6" width="12" height="12" rx="2"/>';
LIC_PATHS.speed = '<path d="M4 18a8 8 0 1 1 16 0"/><path d="M12 18l4-6"/>';

function saveTts() {
  storageSet("local", "kq.tts.voice", ttsVoiceName);
  storageSet("local", "kq.tts.rate", String(ttsRate));
  callIf("qvcTouched", "settings");
}

// The voice list, once per run unless forced; the engine's status only when there are voices.
async function loadPiperVoices(force) {
  if (PIPER_VOICES && !force) return PIPER_VOICES;
  var list;
  try {
    list = await invoke("voices");
    if (!Array.isArray(list)) list = [];
  } catch (e) {
    list = [];
  }
  PIPER_VOICES = list;
  PIPER_ENGINE = null;
  if (list.length) {
    try {
      PIPER_ENGINE = await invoke("engine_status");
    } catch (e) {
      PIPER_ENGINE = null;
    }
  }
  return PIPER_VOICES;
}

function engineMissing() {
  return !!PIPER_ENGINE && !PIPER_ENGINE.installed;
}

// The built-in system voice by what it is, from its own label in the voice list ("System voice
// (eSpeak NG)" on this computer); lower-cased at the start for the middle of a sentence.
function systemVoiceName(inSentence) {
  var v = (PIPER_VOICES || []).filter(function (x) { return x && x.id === "system"; })[0];
  var name = v && v.label ? String(v.label).split(" — ")[0].trim() : "";
  if (!name) return inSentence ? "the built-in voice" : "Built-in voice";
  return inSentence && /^System voice\b/.test(name) ? "the s" + name.slice(1) : name;
}

function voiceLabel(v) {
  var mb = v.installed ? 0 : Number(v.size_mb) || 60;
  if (v.id !== "system" && engineMissing()) mb += (PIPER_ENGINE && Number(PIPER_ENGINE.size_mb)) || 22;
  return mb > 0 ? v.label + " · download " + mb + " MB" : String(v.label);
}

function fillPiperVoices(picker, list) {
  if (!picker) return;
  if (!list || !list.length) {
    picker.disabled = true;
    picker.innerHTML = String(html`<option value="">${NARR_DEFAULT_SHORT}</option>`);
    return;
  }
  picker.disabled = false;
  var ordered = list.filter(function (v) { return v.id !== "system"; }).concat(list.filter(function (v) { return v.id === "system"; }));
  picker.innerHTML = String(join(ordered.map(function (v) {
    return html`<option value="${v.id}">${voiceLabel(v)}</option>`;
  })));
  if (!list.some(function (v) { return v.id === ttsVoiceName; })) ttsVoiceName = list[0].id;
  picker.value = ttsVoiceName;
}

// A download with its progress in the player and in the voice's option.
async function ttsDownload(cmd, args, progressId, who, voice, onDone) {
  var show = function (t) {
    voiceNote = t ? who + " " + t : "";
    updateNarrUI();
    var picker = typeof document !== "undefined" && document.getElementById("ttsvoice");
    if (!picker || !voice || !picker.querySelectorAll) return;
    Array.prototype.forEach.call(picker.querySelectorAll("option"), function (o) {
      if (o.value === voice.id) o.textContent = t ? voice.label + " · " + (progressId === "engine" ? "narrator " : "") + t : voiceLabel(voice);
    });
  };
  show("downloading…");
  var unlisten = null;
  var bridge = window.OrvaneHost && window.OrvaneHost.event;
  if (bridge && bridge.listen) {
    try {
      unlisten = await bridge.listen("tts-progress", function (event) {
        var p = (event && event.payload) || {};
        if (p.id !== progressId || !Number(p.total)) return;
        show("downloading " + Math.min(99, Math.round((100 * Number(p.done)) / Number(p.total))) + "%");
      });
    } catch (e) {
      unlisten = null;
    }
  }
  try {
    await invoke(cmd, args);
    onDone();
  } finally {
    show("");
    if (typeof unlisten === "function") unlisten();
  }
}

// Makes a voice ready; resolves to the id to read with.
async function ensureVoice(id, strict) {
  var list = await loadPiperVoices();
  if (!list.length) return id || null;
  var voice = list.filter(function (v) { return v.id === id; })[0] || list[0];
  if (voice.id === "system") return "system";
  var fail = function (error, fromEngine) {
    var why = errText(error);
    var fallback = list.filter(function (v) {
      return v.installed && (v.id === "system" || (PIPER_ENGINE && PIPER_ENGINE.installed));
    })[0];
    if (strict || !fallback) {
      throw new Error(fromEngine ? why : "Could not download the voice — check the connection and try again. " + why);
    }
    if (fallback.id === "system") {
      narrNote = systemVoiceName(false) + (/offline|could not reach/i.test(why) ? " · offline" : "");
      narrWhy = (fromEngine ? why : "The voice could not be downloaded. " + why) + " Reading with " + systemVoiceName(true) + " until then.";
    }
    return fallback.id;
  };
  if (engineMissing()) {
    try {
      await ttsDownload("download_engine", {}, "engine", "Narrator", voice, function () { PIPER_ENGINE.installed = true; });
    } catch (e) {
      return fail(e, true);
    }
  }
  if (voice.installed) return voice.id;
  try {
    await ttsDownload("download_voice", { id: voice.id }, voice.id, "Voice", voice, function () { voice.installed = true; });
  } catch (e) {
    return fail(e, false);
  }
  return voice.id;
}

// The lesson's spoken parts, where each ends as a share of the whole, and the text to say.
function narrSpeech(text) {
  var parts = lessonSpeechParts(text);
  var say = parts.map(function (p) { return p.s; }).join(". ");
  var run = 0;
  var ends = parts.map(function (p) {
    run += p.s.length + 2;
    return { b: p.b, end: Math.min(1, run / Math.max(1, say.length)) };
  });
  return { say: say, parts: ends };
}

function speakNow(text) {
  var spoken = narrSpeech(text);
  if (!spoken.say) return Promise.resolve(false);
  narrParts = spoken.parts;
  var token = ++narrToken;
  narrDropAudio();
  narrCancelSpeech();
  narrating = true;
  narrPaused = false;
  narratingText = text;
  narrPreparing = true;
  narrNote = "";
  narrWhy = "";
  updateNarrUI();
  var stale = function () { return token !== narrToken; };
  return (async function () {
    try {
      var id = await ensureVoice(ttsVoiceName || null, false);
      if (stale()) return false;
      var audio;
      try {
        audio = await invoke("narrate", { text: spoken.say, voice: id });
      } catch (e) {
        if (id === "system") throw e;
        if (stale()) return false;
        audio = await invoke("narrate", { text: spoken.say, voice: "system" });
      }
      if (stale()) return false;
      await playNarration(audio, token);
      return true;
    } catch (e) {
      if (stale()) return false;
      narrPreparing = false;
      if (webSpeechSpeak(spoken.say, token)) return true;
      stopNarration();
      return false;
    }
  })();
}

// Plays the WAV; an error before playback starts is a failure of the read (the caller falls back),
// after it a stop.
function playNarration(base64, token) {
  return new Promise(function (resolve, reject) {
    var audio = new Audio("data:audio/wav;base64," + base64);
    var started = false;
    audio.preservesPitch = true;
    audio.playbackRate = ttsRate;
    var current = function () { return token === narrToken && narrAudio === audio; };
    audio.onended = function () {
      if (current()) stopNarration();
    };
    audio.onerror = function () {
      if (!started) {
        if (narrAudio === audio) narrAudio = null;
        return reject(new Error("the audio could not be played"));
      }
      if (current()) stopNarration();
    };
    audio.ontimeupdate = function () {
      if (current() && audio.duration > 0) narrMark(audio.currentTime / audio.duration);
    };
    narrAudio = audio;
    narrPreparing = false;
    updateNarrUI();
    Promise.resolve(audio.play()).then(function () {
      started = true;
      if (narrAudio === audio) updateNarrUI();
      resolve();
    }, function (e) {
      if (narrAudio === audio) {
        narrDetach(audio);
        narrAudio = null;
      }
      reject(e);
    });
  });
}

function narrDetach(audio) {
  audio.onended = audio.onerror = audio.ontimeupdate = null;
  try {
    audio.pause();
  } catch (e) {
    // already gone
  }
}

function narrDropAudio() {
  if (!narrAudio) return;
  narrDetach(narrAudio);
  narrAudio = null;
}

function narrCancelSpeech() {
  try {
    if (window.speechSynthesis) window.speechSynthesis.cancel();
  } catch (e) {
    // no speech to cancel
  }
}

// The browser's speech as the last resort; false when the browser has none. Its voices often load
// only after the first use, so an empty list still speaks, as British English.
function webSpeechSpeak(text, token) {
  var synth = window.speechSynthesis;
  if (!synth || typeof SpeechSynthesisUtterance === "undefined") return false;
  var voices = [];
  try {
    voices = synth.getVoices() || [];
  } catch (e) {
    voices = [];
  }
  synth.cancel();
  var u = new SpeechSynthesisUtterance(text);
  u.rate = ttsRate;
  u.pitch = 1;
  var v = ttsVoice(voices);
  if (v) {
    u.voice = v;
    u.lang = v.lang;
  } else {
    u.lang = "en-GB";
  }
  var current = function () { return token === narrToken; };
  u.onend = u.onerror = function () {
    if (current()) stopNarration();
  };
  u.onboundary = function (e) {
    if (current()) narrMark(Math.min(1, e.charIndex / Math.max(1, text.length)));
  };
  synth.speak(u);
  narrating = true;
  narrPaused = false;
  updateNarrUI();
  return true;
}

function ttsVoice(voices) {
  var has = function (s, part) { return String(s || "").toLowerCase().indexOf(part) >= 0; };
  var starts = function (s) { return String(s || "").toLowerCase().indexOf("en") === 0; };
  var rules = [
    function (v) { return v.name === ttsVoiceName; },
    function (v) { return has(v.lang, "en-gb") && has(v.name, "natural"); },
    function (v) { return has(v.lang, "en-gb"); },
    function (v) { return has(v.name, "natural") && starts(v.lang); },
    function (v) { return starts(v.lang); },
  ];
  for (var i = 0; i < rules.length; i++) {
    var found = voices.filter(rules[i])[0];
    if (found) return found;
  }
  return voices[0] || null;
}

// The share read so far moves the ring and outlines the card being read; null clears both.
function narrMark(share) {
  lpRing(share);
  if (typeof document === "undefined" || !document.querySelectorAll) return;
  var block = null;
  if (share !== null && narrParts.length) {
    var part = narrParts.filter(function (p) { return p.end >= share; })[0] || narrParts[narrParts.length - 1];
    block = String(part.b);
  }
  Array.prototype.forEach.call(document.querySelectorAll(".lsec[data-block]"), function (el) {
    el.classList.toggle("lreading", block !== null && el.getAttribute("data-block") === block);
  });
}

function lpRing(share) {
  if (typeof document === "undefined" || !document.querySelectorAll) return;
  Array.prototype.forEach.call(document.querySelectorAll(".lpring-arc"), function (arc) {
    if (share === null || share === undefined) {
      arc.style.strokeDashoffset = "";
      return;
    }
    var s = Math.min(1, Math.max(0, Number(share) || 0));
    arc.style.strokeDashoffset = (NARR_RING * (1 - s)).toFixed(2);
  });
}

function narrState() {
  if (narrPreparing) return "preparing";
  if (!narrating) return "idle";
  return narrPaused ? "paused" : "playing";
}

var NARR_LOOK = {
  idle: { listen: "Listen", icon: "listen", glyph: "▶", title: "Read the explanation aloud" },
  preparing: { listen: "Stop", icon: "stop", glyph: "…", title: "Preparing…" },
  playing: { listen: "Stop", icon: "stop", glyph: "⏸", title: "Pause" },
  paused: { listen: "Stop", icon: "stop", glyph: "▶", title: "Resume" },
};

function narrLabel(st) {
  if (st === "idle") return "Listen";
  if (st === "preparing") return voiceNote || "Preparing…";
  if (st === "playing") return narrNote || "Reading…";
  return "Paused";
}

function updateNarrUI() {
  if (typeof document === "undefined" || !document.getElementById) return;
  var st = narrState();
  var look = NARR_LOOK[st];
  var on = st !== "idle";
  var listen = document.getElementById("llisten");
  if (listen && listen.classList) {
    listen.innerHTML = String(html`${lic(look.icon)}${look.listen}`);
    listen.classList.toggle("on", on);
    listen.setAttribute("aria-pressed", on ? "true" : "false");
  }
  var player = document.getElementById("lplayer");
  if (!player || !player.classList) return;
  player.classList.toggle("on", on);
  player.classList.toggle("busy", st === "preparing");
  player.classList.toggle("paused", st === "paused");
  player.title = on && narrWhy ? narrWhy : "Listen to this lesson";
  var play = document.getElementById("lpplay");
  if (play) {
    play.title = look.title;
    play.setAttribute("aria-label", look.title);
    var glyph = play.querySelector(".lpglyph");
    if (glyph) glyph.textContent = look.glyph;
  }
  var label = player.querySelector(".lplabel");
  if (label) label.textContent = narrLabel(st);
  var stop = document.getElementById("lpstop");
  if (stop) stop.hidden = !on;
  if (st === "idle") lpRing(null);
  else if (st === "preparing") {
    var pct = /(\d+)%/.exec(voiceNote);
    lpRing(pct ? Number(pct[1]) / 100 : 0);
  }
}

function stopNarration() {
  narrToken++;
  narrPreparing = false;
  narrNote = "";
  narrWhy = "";
  narrDropAudio();
  narrCancelSpeech();
  narrating = false;
  narrPaused = false;
  narratingText = null;
  updateNarrUI();
  narrMark(null);
}

function pauseNarration() {
  if (!narrating || narrPaused) return;
  narrPaused = true;
  if (narrAudio) narrAudio.pause();
  else if (window.speechSynthesis) window.speechSynthesis.pause();
  updateNarrUI();
}

function resumeNarration() {
  if (!narrPaused) return;
  narrPaused = false;
  if (narrAudio) Promise.resolve(narrAudio.play()).catch(function () {});
  else if (window.speechSynthesis) window.speechSynthesis.resume();
  updateNarrUI();
}

function narrSetRate(r) {
  ttsRate = Math.min(1.4, Math.max(0.7, Number(r) || 1));
  if (narrAudio) narrAudio.playbackRate = ttsRate;
}

function restartNarration() {
  if (narrating && narratingText) return speakNow(narratingText);
  return Promise.resolve(false);
}

// The Listen button.
function toggleNarration(text) {
  if (narrating || narrPreparing) {
    stopNarration();
    return Promise.resolve(false);
  }
  return speakNow(text);
}

// The player's play button.
function narrToggle(text) {
  var st = narrState();
  if (st === "idle") return speakNow(text);
  if (st === "playing") pauseNarration();
  else if (st === "paused") resumeNarration();
  else stopNarration();
  return Promise.resolve(false);
}

// The lesson head's controls: Listen, and the speed button with its voice and speed box.
function narrControls() {
  return html`<button type="button" class="btn small" id="llisten" aria-pressed="false">${lic("listen")}Listen</button>
<span class="ttswrap"><button type="button" class="btn small" id="ltts" title="Narration speed" aria-label="Narration speed" aria-expanded="false" aria-controls="ttscfg">${lic("speed")}</button>
<div class="ttscfg card" id="ttscfg" hidden><label>Voice <select id="ttsvoice" disabled><option value="">${NARR_DEFAULT_SHORT}</option></select></label>
<label>Speed <input type="range" id="ttsrate" min="0.7" max="1.4" step="0.1" value="${ttsRate}"> <span id="ttsratev" class="num">${ttsRate.toFixed(1)}×</span></label></div></span>`;
}

// The floating player: the ring around the play button, its label, and stop.
function narrPlayer() {
  return html`<div class="lplayer" id="lplayer" title="Listen to this lesson">
<button type="button" class="lpplay" id="lpplay" title="Read the explanation aloud" aria-label="Read the explanation aloud"><svg class="lpring" viewBox="0 0 40 40" aria-hidden="true"><circle class="lpring-bg" cx="20" cy="20" r="16"/><circle class="lpring-arc" cx="20" cy="20" r="16"/></svg><span class="lpglyph">▶</span></button>
<span class="lplabel">Listen</span><span class="lpbars" aria-hidden="true"><i></i><i></i><i></i></span>
<button type="button" class="lpstop" id="lpstop" title="Stop" aria-label="Stop" hidden>×</button></div>`;
}

// A new voice from the picker: downloaded now when it needs it and nothing is reading.
async function narrPickVoice(picker) {
  ttsVoiceName = picker.value;
  saveTts();
  var v = (PIPER_VOICES || []).filter(function (x) { return x.id === ttsVoiceName; })[0];
  var needs = v && (!v.installed || (v.id !== "system" && engineMissing()));
  if (needs && !narrating && !narrPreparing) {
    try {
      await ensureVoice(ttsVoiceName, true);
    } catch (e) {
      alert(errText(e) + " Until then, reading aloud uses " + systemVoiceName(true) + ".");
    }
    fillPiperVoices(document.getElementById("ttsvoice"), await loadPiperVoices(true));
  }
  if (narrating || narrPreparing) restartNarration();
}

// After each draw of the lesson: the picker filled, the listeners set once on the view element.
function bindNarration(el) {
  var picker = document.getElementById("ttsvoice");
  if (picker) {
    loadPiperVoices().then(function (list) {
      if (document.getElementById("ttsvoice") === picker) fillPiperVoices(picker, list);
    });
  }
  if (!el || NARR_BOUND === el) return;
  NARR_BOUND = el;
  var text = function () { return typeof lesson !== "undefined" && lesson ? lesson.text : ""; };
  el.addEventListener("click", function (event) {
    var hit = event.target.closest && event.target.closest("#llisten, #ltts, #lpplay, #lpstop");
    if (!hit) return;
    if (hit.id === "llisten") toggleNarration(text());
    else if (hit.id === "lpplay") narrToggle(text());
    else if (hit.id === "lpstop") stopNarration();
    else {
      var box = document.getElementById("ttscfg");
      if (!box) return;
      box.hidden = !box.hidden;
      hit.setAttribute("aria-expanded", box.hidden ? "false" : "true");
    }
  });
  el.addEventListener("change", function (event) {
    if (event.target.id === "ttsvoice") narrPickVoice(event.target);
    else if (event.target.id === "ttsrate") {
      narrSetRate(event.target.value);
      saveTts();
      if (narrating && !narrAudio) restartNarration();
    }
  });
  el.addEventListener("input", function (event) {
    if (event.target.id !== "ttsrate") return;
    var shown = document.getElementById("ttsratev");
    if (shown) shown.textContent = Number(event.target.value).toFixed(1) + "×";
    narrSetRate(event.target.value);
  });
}
