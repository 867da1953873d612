// The real window under Xvfb reads a lesson aloud with the built-in voice: the back end
// synthesises the audio and the window's media stack plays it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { program, freshDir, dataEnv, waitOnProgram, stopProgramsFor, defer, removeDir, startXvfb } from "./harness.mjs";


// Run at every load: the first makes a profile (the page reloads), the second opens a lesson and presses Listen.
const journey = `
  const until = async (ok, ms) => {
    for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) if (ok()) return true;
    return false;
  };
  await until(() => document.body.hasAttribute("data-ready"), 120000);
  if (!((await invoke("list_profiles")).profiles || []).length) {
    remember(await invoke("create_profile", { name: "Ada", pin: null }));
    setTimeout(reloadPage, 50);
    return { phase: "profile" };
  }
  await until(() => document.body.hasAttribute("data-booted"), 120000);
  const cfg = await invoke("get_config");
  cfg.subjects = (await invoke("subject_catalog")).filter((s) => s.id === "maths");
  await invoke("save_config", { config: cfg });
  await reloadPlan();
  CFG = await invoke("get_config");
  localStorage.setItem("kq.tts.voice", "system");
  ttsVoiceName = "system";
  await openLesson("maths:2.8");
  await until(() => document.getElementById("llisten"), 60000);
  document.getElementById("llisten").click();
  const played = await until(() => narrAudio && narrAudio.currentTime > 0.3, 120000);
  // The ring follows the reading on its own timer: give a busy machine a moment to draw it.
  const ring = () => Number(document.querySelector(".lpring-arc").style.strokeDashoffset);
  await until(() => ring() < 100.53, 60000);
  const seen = {
    phase: "listen",
    played,
    state: narrState(),
    viaAudio: !!narrAudio,
    button: document.getElementById("llisten").textContent.trim(),
    label: document.querySelector("#lplayer .lplabel").textContent,
    ring: document.querySelector(".lpring-arc").style.strokeDashoffset,
  };
  stopNarration();
  seen.after = narrState();
  return seen;
`;

test("the window reads a lesson aloud with the built-in voice", async (t) => {
  const display = await startXvfb(t);
  const home = freshDir();
  defer(t, async () => {
    await stopProgramsFor(home);
    removeDir(home);
  });
  const env = { ...dataEnv(home), DISPLAY: display, NO_AT_BRIDGE: "1", ORVANE_JOURNEY: journey };
  const child = spawn(program(), [], { env, stdio: ["ignore", "ignore", "pipe"] });
  defer(t, () => child.kill("SIGTERM"));
  const found = [];
  const results = await waitOnProgram(child, {
    streams: [child.stderr],
    home,
    what: "the window's journey",
    until: (buffered) => {
      for (const match of buffered.matchAll(/orvane: journey (result|failed) (.*)\n/g)) {
        if (!found.some((r) => r.raw === match[0])) found.push({ raw: match[0], kind: match[1], value: match[2] });
      }
      const listened = found.some((r) => r.kind === "result" && JSON.parse(r.value)?.phase === "listen");
      return (listened || found.some((r) => r.kind === "failed")) && found;
    },
  });
  assert.deepEqual(results.filter((r) => r.kind === "failed"), []);
  const seen = results.map((r) => JSON.parse(r.value)).find((r) => r && r.phase === "listen");
  assert.equal(seen.played, true, "the narrator's audio plays in the window");
  assert.equal(seen.viaAudio, true);
  assert.equal(seen.state, "playing");
  assert.equal(seen.button, "Stop");
  assert.equal(seen.label, "Reading…");
  assert.ok(Number(seen.ring) < 100.53, `the ring fills (${seen.ring})`);
  assert.equal(seen.after, "idle");
});
