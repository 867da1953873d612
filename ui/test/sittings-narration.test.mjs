import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser, fakeStorage } from "./support/fake-dom.mjs";

const LESSON = "## What it is\n\nA ratio compares two amounts.\n\n::: q\nQ (1)\n---\nA\n:::\n";
const VOICES = (installed = false) => [
  { id: "en_GB-jenny_dioco-medium", label: "Jenny — British, warm", installed, size_mb: 63 },
  { id: "en_GB-cori-medium", label: "Cori — British, bright", installed: false, size_mb: 63 },
  { id: "system", label: "System voice (eSpeak NG) — built in, no download", installed: true, size_mb: 0 },
];

// A page with a fake bridge, a fake audio element and, when asked, fake browser speech.
function narrator({ commands = {}, audio = "plays", speech = null, stored = {} } = {}) {
  const browser = fakeBrowser(commands);
  const played = [];
  let listener = null;
  class Audio {
    constructor(src) {
      this.src = src;
      this.currentTime = 0;
      this.duration = 10;
      played.push(this);
    }
    play() {
      if (audio === "rejects") return Promise.reject(new Error("no decoder"));
      if (audio === "errors") {
        setTimeout(() => this.onerror && this.onerror(), 0);
        return new Promise(() => {});
      }
      this.playing = true;
      return Promise.resolve();
    }
    pause() { this.playing = false; }
  }
  const localStorage = fakeStorage();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  const spoken = [];
  const synth = speech && {
    getVoices: () => speech,
    cancel() {},
    speak(u) { spoken.push(u); },
  };
  const host = { ...browser.globals.OrvaneHost, event: { listen: (name, fn) => { listener = { name, fn }; return Promise.resolve(() => { listener = null; }); } } };
  const page = loadScripts(["10-bridge.js", "12-html.js", "45-lesson-format.js", "48-lesson-speech.js", "69-narration.js"], {
    ...browser.globals, localStorage, OrvaneHost: host, Audio, alert() {},
    speechSynthesis: synth || undefined,
    SpeechSynthesisUtterance: synth ? class { constructor(text) { this.text = text; } } : undefined,
  });
  const narrates = () => browser.calls.filter((c) => c.cmd === "narrate").map((c) => c.args.voice);
  return { page, browser, played, spoken, narrates, progress: (p) => listener && listener.fn({ payload: p }), listening: () => listener };
}

test("stored speed and voice labels", () => {
  for (const [text, want] of [["2", 1.4], ["0.5", 0.7], ["abc", 1], ["0", 1], [null, 1], ["1.2", 1.2]]) {
    const { page } = narrator({ stored: text === null ? {} : { "kq.tts.rate": text } });
    assert.equal(page.ttsRate, want, String(text));
  }
  const { page } = narrator();
  page.PIPER_ENGINE = { installed: false, size_mb: 22 };
  const [jenny, , system] = VOICES();
  assert.equal(page.voiceLabel(jenny), "Jenny — British, warm · download 85 MB");
  assert.equal(page.voiceLabel(system), "System voice (eSpeak NG) — built in, no download");
  page.PIPER_ENGINE = { installed: true, size_mb: 22 };
  assert.equal(page.voiceLabel({ ...jenny, installed: true }), "Jenny — British, warm");
  assert.equal(page.voiceLabel({ id: "x", label: "X", installed: false }), "X · download 60 MB");
});

test("the picker: an unknown saved voice gives way to the default, the system voice last, none when voices fail", async () => {
  const { page } = narrator({ stored: { "kq.tts.voice": "Google UK English Female" }, commands: { voices: () => [VOICES()[2], ...VOICES().slice(0, 2)], engine_status: () => ({ installed: true, size_mb: 22 }) } });
  const picker = { innerHTML: "", disabled: true, value: "" };
  page.fillPiperVoices(picker, await page.loadPiperVoices());
  assert.equal(picker.disabled, false);
  assert.deepEqual([...picker.innerHTML.matchAll(/value="([^"]*)"/g)].map((m) => m[1]), ["en_GB-jenny_dioco-medium", "en_GB-cori-medium", "system"]);
  assert.equal(page.ttsVoiceName, "system", "the list's first voice");
  assert.equal(page.localStorage.getItem("kq.tts.voice"), "Google UK English Female", "not stored until saved");

  const failing = narrator({ commands: {} });
  const empty = { innerHTML: "", disabled: false };
  failing.page.fillPiperVoices(empty, await failing.page.loadPiperVoices());
  assert.equal(empty.disabled, true);
  assert.match(empty.innerHTML, /<option value="">Jenny<\/option>/);
  assert.deepEqual(failing.browser.calls.map((c) => c.cmd), ["voices"], "no engine status for an empty list");
  await failing.page.loadPiperVoices();
  assert.equal(failing.browser.calls.length, 1, "the empty list stays cached");
});

test("the fall-back chain: downloads, the system voice, browser speech", async () => {
  // Everything works: the engine and the voice download, then the voice reads.
  const ok = narrator({ commands: { voices: () => VOICES(), engine_status: () => ({ installed: false, size_mb: 22 }), download_engine: () => null, download_voice: () => null, narrate: () => "UklGRg==" } });
  assert.equal(await ok.page.speakNow(LESSON), true);
  assert.deepEqual(ok.browser.calls.map((c) => c.cmd), ["voices", "engine_status", "download_engine", "download_voice", "narrate"]);
  assert.deepEqual(ok.narrates(), ["en_GB-jenny_dioco-medium"]);
  assert.equal(ok.played[0].src, "data:audio/wav;base64,UklGRg==");
  assert.equal(ok.played[0].preservesPitch, true);
  assert.equal(ok.page.narrState(), "playing");
  assert.equal(plain(ok.browser.calls[4].args).text, "What it is A ratio compares two amounts");

  // Offline: the engine fails, the system voice reads and the player says why.
  const off = narrator({ commands: { voices: () => VOICES(), engine_status: () => ({ installed: false, size_mb: 22 }), download_engine: () => { throw new Error("You're offline, so the narrator can't be fetched yet."); }, narrate: () => "UklGRg==" } });
  assert.equal(await off.page.speakNow(LESSON), true);
  assert.deepEqual(off.narrates(), ["system"]);
  assert.equal(off.page.narrNote, "System voice (eSpeak NG) · offline", "the system voice named by what it is");
  assert.equal(off.page.narrWhy, "You're offline, so the narrator can't be fetched yet. Reading with the system voice (eSpeak NG) until then.");

  // The voice download fails for another reason; the note names the voice.
  const voiceFail = narrator({ commands: { voices: () => VOICES(), engine_status: () => ({ installed: true, size_mb: 22 }), download_voice: () => { throw new Error("server said 500"); }, narrate: () => "UklGRg==" } });
  await voiceFail.page.speakNow(LESSON);
  assert.equal(voiceFail.page.narrNote, "System voice (eSpeak NG)");
  assert.equal(voiceFail.page.narrWhy, "The voice could not be downloaded. server said 500 Reading with the system voice (eSpeak NG) until then.");

  // narrate fails with the neural voice: asked again with the system voice.
  let n = 0;
  const retry = narrator({ commands: { voices: () => VOICES(true), engine_status: () => ({ installed: true }), narrate: () => { if (n++ === 0) throw new Error("narrator could not read that"); return "UklGRg=="; } } });
  assert.equal(await retry.page.speakNow(LESSON), true);
  assert.deepEqual(retry.narrates(), ["en_GB-jenny_dioco-medium", "system"]);

  // Audio that cannot start is a failure: browser speech reads, with the en-GB voice.
  const voices = [{ name: "US", lang: "en-US" }, { name: "Daniel", lang: "en-GB" }];
  for (const audio of ["rejects", "errors"]) {
    const broken = narrator({ audio, speech: voices, commands: { voices: () => VOICES(true), engine_status: () => ({ installed: true }), narrate: () => "UklGRg==" } });
    assert.equal(await broken.page.speakNow(LESSON), true, audio);
    assert.equal(broken.spoken.length, 1, audio);
    assert.equal(broken.spoken[0].voice.name, "Daniel");
    assert.equal(broken.page.narrAudio, null);
    assert.equal(broken.page.narrState(), "playing");
  }

  // Nothing works and the browser lists no voices yet: the browser still reads, in British English.
  const unlisted = narrator({ speech: [], commands: { narrate: () => { throw new Error("the system voice produced no audio"); } } });
  assert.equal(await unlisted.page.speakNow(LESSON), true);
  assert.deepEqual(unlisted.narrates(), [null, "system"], "voices failing goes straight to narrate with the saved voice or none");
  assert.deepEqual([unlisted.spoken.length, unlisted.spoken[0].lang, unlisted.spoken[0].voice], [1, "en-GB", undefined]);
  assert.equal(unlisted.page.narrState(), "playing");

  // Nothing works and the browser has no speech at all: the narration stops quietly.
  const none = narrator({ speech: null, commands: { narrate: () => { throw new Error("the system voice produced no audio"); } } });
  assert.equal(await none.page.speakNow(LESSON), false);
  assert.equal(none.page.narrState(), "idle");

  // A lesson with nothing to read starts nothing.
  assert.equal(await none.page.speakNow("::: q\nQ\n---\nA\n:::"), false);
  assert.equal(none.browser.calls.filter((c) => c.cmd === "narrate").length, 2);
});

test("a stop or a second start makes earlier steps give up", async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  const { page, browser, played, narrates } = narrator({ commands: { voices: () => VOICES(), engine_status: () => ({ installed: true }), download_voice: () => held, narrate: () => "UklGRg==" } });
  const first = page.speakNow(LESSON);
  await new Promise((r) => setTimeout(r, 5));
  assert.equal(page.narrState(), "preparing");
  page.stopNarration();
  assert.equal(page.narrState(), "idle");
  release(null);
  assert.equal(await first, false);
  assert.deepEqual(narrates(), [], "the finished download starts nothing");
  assert.equal(played.length, 0);
  // The voice is installed now: Listen, Stop, Listen plays only once.
  const a = page.speakNow(LESSON);
  page.stopNarration();
  const b = page.speakNow(LESSON);
  assert.deepEqual([await a, await b], [false, true]);
  assert.equal(played.length, 1);
  assert.equal(browser.calls.filter((c) => c.cmd === "download_voice").length, 1);
});

test("download progress labels", async () => {
  let release;
  const { page, progress, listening } = narrator({ commands: { voices: () => VOICES(), engine_status: () => ({ installed: true }), download_voice: () => new Promise((r) => { release = r; }), narrate: () => "UklGRg==" } });
  const going = page.speakNow(LESSON);
  await new Promise((r) => setTimeout(r, 5));
  assert.equal(page.voiceNote, "Voice downloading…");
  progress({ id: "engine", done: 5, total: 10 });
  progress({ id: "en_GB-jenny_dioco-medium", done: 5, total: 0 });
  assert.equal(page.voiceNote, "Voice downloading…", "other ids and a total of 0 are ignored");
  progress({ id: "en_GB-jenny_dioco-medium", done: 40, total: 100 });
  assert.equal(page.voiceNote, "Voice downloading 40%");
  progress({ id: "en_GB-jenny_dioco-medium", done: 100, total: 100 });
  assert.equal(page.voiceNote, "Voice downloading 99%", "never 100%");
  release(null);
  await going;
  assert.equal(page.voiceNote, "");
  assert.equal(listening(), null, "stops listening");
});

test("player controls and marks", async () => {
  const { page, played } = narrator({ commands: { voices: () => VOICES(true), engine_status: () => ({ installed: true }), narrate: () => "UklGRg==" } });
  await page.narrToggle(LESSON);
  assert.equal(page.narrState(), "playing");
  page.narrToggle(LESSON);
  assert.equal(page.narrState(), "paused");
  assert.equal(played[0].playing, false);
  page.narrToggle(LESSON);
  assert.equal(page.narrState(), "playing");
  page.narrSetRate(3);
  assert.equal(played[0].playbackRate, 1.4);
  page.toggleNarration(LESSON);
  assert.equal(page.narrState(), "idle");
  assert.equal(page.narratingText, null);
  // Where each part ends: a running length of the part plus 2 over the whole text, never past 1.
  assert.deepEqual(plain(page.narrSpeech("## A\n\nOne.\n\n::: method\nTwo\n:::").parts), [{ b: 0, end: 7 / 10 }, { b: 1, end: 1 }]);
});
