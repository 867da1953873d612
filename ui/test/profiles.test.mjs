// The profile picker's own rules: what a profile leaves in page storage, the PIN on
// export and import, the sentences for files that are no profile files, and the
// notices the back end says once.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

const SCRIPTS = ["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "30-plan.js", "50-profiles.js"];

// A page whose bridge answers `commands`, whose prompts answer from `answers` in turn.
function page(commands = {}, answers = []) {
  const browser = fakeBrowser(commands);
  const prompts = [];
  const ctx = loadScripts(SCRIPTS, {
    ...browser.globals,
    prompt: (text) => (prompts.push(text), answers.length ? answers.shift() : null),
    confirm: () => true,
  });
  let reloaded = 0;
  ctx.reloadPage = () => void reloaded++;
  return { ctx, calls: browser.calls, prompts, store: browser.globals.localStorage, reloads: () => reloaded };
}

const ANNA = { id: "anna", name: "Anna", hasPin: true };
const BEN = { id: "ben", name: "Ben", hasPin: false };
const LIST = { current: "ben", profiles: [ANNA, BEN] };

// What one device keeps for anna, and for profiles whose ids merely begin like hers.
function fillStorage(store) {
  const keys = {
    "kestro-tracker-v2:anna": "{}", "kestro-tracker-v2:anna:mails": "{}", "qv.cloud:anna": "{}",
    "qv.papersit.anna.p1": "{}", "qv.poemcopy.anna.englit:1": "text",
    "qv.testsit.anna.maths:1.1": "{}", "qv.essaytexts.anna": "{}", "qv.planEdit:anna": "0",
    "kestro-tracker-v2:anna-2": "{}", "qv.cloud:anna-2": "{}", "qv.papersit.anna-2.p1": "{}", "kestro-tracker-v2:ben": "{}",
    "qv.testsit.anna-2.maths:1.1": "{}", "qv.essaytexts.anna-2": "{}", "qv.planEdit:anna-2": "0",
    "qv.theme": "dark",
  };
  for (const [k, v] of Object.entries(keys)) store.setItem(k, v);
  store.setItem("qv.profsubj", JSON.stringify({ anna: { s: "maths", n: "Maths" }, ben: { s: "bio", n: "Biology" } }));
}

const kept = ["kestro-tracker-v2:anna-2", "kestro-tracker-v2:ben", "qv.cloud:anna-2", "qv.essaytexts.anna-2", "qv.papersit.anna-2.p1",
  "qv.planEdit:anna-2", "qv.profsubj", "qv.testsit.anna-2.maths:1.1", "qv.theme"];

test("deleting a profile clears every page-storage key of it, and only its", async () => {
  const p = page({ list_profiles: () => ({ current: "ben", profiles: [BEN] }), delete_profile: () => null }, ["1234"]);
  fillStorage(p.store);
  p.ctx.PROFILES = LIST;
  p.ctx.PROFILE = BEN;
  await p.ctx.pickerAction("really-delete", "anna");
  assert.deepEqual(plain(p.calls.find((c) => c.cmd === "delete_profile").args), { id: "anna", pin: "1234" });
  assert.deepEqual([...p.store.data.keys()].sort(), kept);
  assert.deepEqual(JSON.parse(p.store.getItem("qv.profsubj")), { ben: { s: "bio", n: "Biology" } });
  // A refused delete leaves everything.
  const q = page({ delete_profile: () => { throw new Error("Wrong PIN."); } }, ["0000"]);
  fillStorage(q.store);
  q.ctx.PROFILES = LIST;
  await q.ctx.pickerAction("really-delete", "anna");
  assert.equal(q.ctx.pick.msg, "Wrong PIN.");
  assert.equal(q.store.getItem("kestro-tracker-v2:anna"), "{}");
});

test("a new profile never opens with what a deleted one of the same id left", async () => {
  for (const [how, commands, run] of [
    ["created", { create_profile: () => "anna" }, (ctx) => ctx.createProfile()],
    ["imported", { import_profile: () => "anna", switch_profile: () => null },
      (ctx) => ctx.importProfile({ size: 40, text: async () => '{"kestroProfile":1,"name":"Anna"}' })],
  ]) {
    const p = page(commands);
    fillStorage(p.store);
    p.ctx.PROFILES = { current: "ben", profiles: [BEN] };
    p.ctx.pick.newName = "Anna";
    await run(p.ctx);
    assert.equal(p.reloads(), 1, how);
    assert.deepEqual([...p.store.data.keys()].sort(), kept, how);
  }
});

test("a profile with a PIN is exported only with its PIN", async () => {
  const p = page({ export_profile: () => "/data/exports/Anna-2027-01-14.kqprofile.json" }, [null, "1234"]);
  p.ctx.PROFILES = LIST;
  await p.ctx.pickerAction("export", "anna");
  assert.equal(p.calls.length, 0, "cancelling the PIN exports nothing");
  await p.ctx.pickerAction("export", "anna");
  assert.deepEqual(p.prompts, ["PIN for Anna:", "PIN for Anna:"]);
  assert.deepEqual(plain(p.calls[0]), { cmd: "export_profile", args: { id: "anna", pin: "1234" } });
  assert.match(p.ctx.pick.msg, /^Exported Anna-[\d-]+\.kqprofile\.json to /);
  await p.ctx.pickerAction("export", "ben");
  assert.deepEqual(plain(p.calls[1].args), { id: "ben", pin: null });
  assert.equal(p.prompts.length, 2);
});

test("a bundle of a PIN profile is imported with its PIN, which opens it too", async () => {
  const bundle = { kestroProfile: 1, name: "Anna", pinHash: "$argon2id$v=19$x", pinId: "anna" };
  const file = { size: 100, text: async () => JSON.stringify(bundle) };
  const p = page({ import_profile: () => "anna-2", switch_profile: () => null }, [null, "1234"]);
  p.ctx.PROFILES = LIST;
  await p.ctx.importProfile(file);
  assert.equal(p.calls.length, 0, "cancelling the PIN imports nothing");
  await p.ctx.importProfile(file);
  assert.deepEqual(p.prompts, ["PIN for Anna:", "PIN for Anna:"]);
  assert.deepEqual(p.calls.map((c) => [c.cmd, c.args.pin]), [["import_profile", "1234"], ["switch_profile", "1234"]]);
  assert.equal(p.reloads(), 1);
});

test("files that are no profile files, and the transport's refusals, get sentences a student reads", async () => {
  const deep = "[".repeat(300) + "]".repeat(300);
  const cases = [
    ["a picture", { size: 2000, text: async () => "\u0089PNG\r\n\u001a\n\u0000\u0000" }, null,
      "That file is not a profile file. Choose the .kqprofile.json file that Export made."],
    ["a zip", { size: 2000, text: async () => "PK\u0003\u0004\u0014\u0000" }, null,
      "That file is not a profile file. Choose the .kqprofile.json file that Export made."],
    ["80 MB", { size: 80 * 1024 * 1024, text: async () => { throw new Error("read"); } }, null,
      "That file is too big to be a profile file. Choose the .kqprofile.json file that Export made."],
    ["300 deep", { size: deep.length, text: async () => deep }, null, "That profile file is damaged, so it can't be imported."],
    ["refused as too large", { size: 10, text: async () => "{}" }, "The back end refused the call (HTTP 413)",
      "That file is too big to be a profile file. Choose the .kqprofile.json file that Export made."],
    ["refused by the bridge", { size: 10, text: async () => "{}" }, "The page sent a message the bridge does not understand",
      "That profile file is damaged, so it can't be imported."],
    ["a full disk", { size: 10, text: async () => "{}" },
      "There is no space left on this computer's disk: free some space and try again (os error 28)",
      "There is no space left on this computer's disk: free some space and try again (os error 28)"],
  ];
  for (const [what, file, refusal, sentence] of cases) {
    const p = page({ import_profile: () => { throw new Error(refusal); } });
    p.ctx.PROFILES = LIST;
    await p.ctx.importProfile(file);
    assert.equal(p.ctx.pick.msg, "Could not import: " + sentence, what);
    assert.equal(p.calls.length, refusal ? 1 : 0, what);
  }
  assert.equal(page().ctx.jsonDepth({ a: [{ b: 1 }, []], c: 2 }, 250), 3);
});

test("what the back end says once is shown above the views, escaped, until dismissed", async () => {
  const p = page({
    list_profiles: () => ({ current: "ada", profiles: [{ id: "ada", name: "Ada", hasPin: false }], notice: "Rebuilt; copy at <C:\\x>." }),
    load_state: () => { throw new Error("Your progress file was damaged, so it was kept aside as /d/state.unusable.json; what you see here is saved from now on."); },
    get_config: () => ({}), get_settings: () => ({}),
  });
  const { ctx } = p;
  await ctx.loadProfiles();
  const notices = ctx.document.getElementById("notices");
  assert.equal(notices.hidden, false);
  assert.match(notices.innerHTML, /<p>Rebuilt; copy at &lt;C:\\x&gt;\.<\/p>/);
  ctx.renderTop();
  assert.doesNotMatch(ctx.document.getElementById("top").innerHTML, /Rebuilt/, "the header holds no notice");
  // The picker that a rebuilt list forces open says it as well.
  ctx.showPicker(true);
  assert.match(ctx.document.getElementById("picker").innerHTML, /class="pknotice" role="status">Rebuilt/);
  // A damaged progress file's sentence joins it at boot; the same sentence twice shows once.
  ctx.reloadPlan = async () => false;
  await ctx.boot();
  await ctx.loadProfiles();
  assert.equal(ctx.NOTICES.length, 2);
  assert.match(notices.innerHTML, /kept aside as \/d\/state\.unusable\.json/);
});

test("a save that set a damaged progress file aside says so once", async () => {
  const notice = "Your progress file was damaged, so it was kept aside as /d/state.unusable.json; what you see here is saved from now on.";
  const replies = [{ notice }, null];
  const { ctx } = page({ save_state: () => replies.shift() });
  for (let i = 0; i < 2; i++) {
    ctx.persist();
    await new Promise((resolve) => setTimeout(resolve, 350));
  }
  assert.deepEqual([...ctx.NOTICES], [notice]);
  assert.equal(ctx.document.getElementById("sync").textContent, "Saved");
});
