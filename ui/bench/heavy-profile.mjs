// A heavy profile for the page benchmarks: two years of a student's progress on the usual ten
// subjects, in the page's own record shapes (every topic ticked and tapped, every planned session
// done, a day record for each day, 5,000 flashcards, 30 mind maps of 200–500 ideas, 300 real-paper
// scores, mock paper and topic test sittings, mistakes, quotes, essays). About 1.7 MB as JSON.
//
//   import { heavyProfile, loadHeavyProfile } from "./heavy-profile.mjs";
//   heavyProfile(plan, papers, { today, realPaperTable }) → the progress document (plain object), from the
//     back end's get_plan answer, its list_papers answer and the page's REAL_PAPERS table (optional); the
//     same inputs always give the same document.
//   await loadHeavyProfile(page) → { bytes, counts }: on a booted page with the usual subjects chosen,
//     builds the document from that page's plan, hands it to the back end (save_state) and to page
//     storage under the open profile's key, and reloads the page so it boots with it.
//
// Nothing here depends on the page's scripts: a benchmark can build the document in node and load it
// into a fresh profile by either path.

// A small seeded generator, so every run measures the same document.
function seeded(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}

const WORDS = (
  "energy force cell membrane enzyme reaction equation gradient velocity ratio market demand supply profit " +
  "cost revenue algorithm variable function array loop theme imagery stanza metaphor tone narrator character " +
  "context evidence quotation structure atom ion bond electron molecule acid base salt oxide current voltage " +
  "resistance circuit wave frequency amplitude photosynthesis respiration diffusion osmosis protein nucleus " +
  "chromosome gene inheritance evolution ecosystem population inflation interest tax trade budget graph vector " +
  "matrix integral derivative probability sequence series triangle circle angle area volume prime factor"
).split(" ");

const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
const addDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const parseDay = (s) => {
  const [y, m, d] = String(s).split("-").map(Number);
  return new Date(y, m - 1, d);
};

export const HEAVY_COUNTS = Object.freeze({ cards: 5000, maps: 30, realPapers: 300, days: 730 });

// The progress document of a heavy profile for this plan (get_plan's answer) and paper list (list_papers').
export function heavyProfile(plan, papers = [], { today = iso(new Date()), seed = 68, realPaperTable = {} } = {}) {
  const rnd = seeded(seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const int = (lo, hi) => lo + Math.floor(rnd() * (hi - lo + 1));
  const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(" ");
  const sentence = (n) => {
    const w = words(n);
    return w[0].toUpperCase() + w.slice(1) + ".";
  };
  const end = parseDay(today);
  const dayAgo = (n) => iso(addDays(end, -n));
  const subjects = (plan.subjects || []).filter((s) => Array.isArray(s.topics) && s.topics.length);
  const topics = subjects.flatMap((s) => s.topics.map((t) => ({ id: t.id, subj: s.id, name: t.name || t.title || t.id, s })));
  const doc = {
    topics: {}, tests: {}, sessions: {}, reviews: {}, days: {}, stmts: {}, inbox: {}, moves: {}, skips: {},
    cards: {}, mistakes: {}, examDates: {}, quotes: [], lessonQ: {}, lessonNotes: {}, topicTests: {}, papers: {},
  };

  // Two years of days studied.
  for (let i = 0; i < HEAVY_COUNTS.days; i++) if (rnd() < 0.85) doc.days[dayAgo(i)] = true;

  // Every topic ticked, most tapped for confidence, a few with their fix-up done.
  const marks = ["got", "got", "okay", "shaky", null];
  topics.forEach((t, i) => {
    const rec = { done: rnd() < 0.92, mark: pick(marks), fixed: rnd() < 0.2 };
    if (rnd() < 0.1) rec.known = true;
    doc.topics[t.id] = rec;
    // Spaced recall of the topic, some due soon.
    if (rec.done && rnd() < 0.7) {
      doc.reviews[t.id] = { stage: int(0, 4), label: t.name, due: dayAgo(-int(-10, 60)), conf: pick(["got", "okay", "shaky"]) };
    }
    // The lesson's questions self-marked.
    if (rnd() < 0.6) {
      const q = {};
      for (let k = 0, n = int(2, 8); k < n; k++) q[`q${k}`] = pick(["got", "part", "miss"]);
      doc.lessonQ[t.id] = q;
    }
    if (rnd() < 0.25) doc.lessonNotes[t.id] = Array.from({ length: int(1, 4) }, () => "• " + sentence(int(6, 14))).join("\n");
    // Topic tests: up to twelve sittings each.
    if (rnd() < 0.6) {
      doc.topicTests[t.id] = Array.from({ length: int(1, 6) }, (_, k) => {
        const total = int(10, 30);
        const s = int(0, total);
        return { d: dayAgo(int(0, 700)), s, t: total, pct: Math.round((100 * s) / total), secs: int(300, 1500) };
      }).sort((a, b) => (a.d < b.d ? -1 : 1));
    }
    // Mistakes from tests and by hand.
    if (rnd() < 0.4) {
      doc.mistakes[t.id] = Array.from({ length: int(1, 5) }, () => {
        const m = { t: dayAgo(int(0, 700)), text: sentence(int(6, 16)), src: pick(["test", "manual", "paper"]), fixed: rnd() < 0.4 };
        if (m.src === "test") m.ref = { t: t.id, q: int(0, 20) };
        if (rnd() < 0.2) Object.assign(m, { stage: int(1, 3), tries: int(1, 4), tried: dayAgo(int(0, 30)) });
        return m;
      });
    }
    // Specification statements checked off.
    (t.s.specRefs || []).slice(0, 3).forEach((ref) => {
      const code = typeof ref === "string" ? ref : ref && (ref.code || ref.ref);
      if (code && rnd() < 0.6) doc.stmts[`${t.id}|${code}`] = true;
    });
    if (i % 9 === 0) doc.inbox[t.id] = true;
  });

  // Every planned session of the two years done; a few moved or skipped; plan tests marked.
  (plan.weeks || []).forEach((w) => {
    Object.keys(w.plan || {}).forEach((subj) => {
      (w.plan[subj] || []).forEach((e, j) => {
        const key = `s:${w.n}:${subj}:${j}`;
        if (rnd() < 0.9) doc.sessions[key] = true;
        else if (rnd() < 0.3) doc.skips[key] = true;
      });
    });
  });
  (plan.tests || []).forEach((t) => {
    doc.sessions[`test:${t.id}`] = true;
    const rec = { marks: {}, fixed: {} };
    for (let k = 0, n = int(2, 6); k < n; k++) rec.marks[`p${k}`] = int(20, 95);
    doc.tests[t.id] = rec;
  });

  // 5,000 flashcards across the topics, most scheduled.
  for (let i = 0; i < HEAVY_COUNTS.cards; i++) {
    const t = topics[i % topics.length];
    const card = { f: `${words(int(1, 3))} (${i})`, b: sentence(int(2, 7)) };
    if (rnd() < 0.85) {
      const iv = int(1, 200);
      Object.assign(card, { iv, ez: Math.round(130 + rnd() * 170) / 100, due: dayAgo(-int(-20, iv)), reps: int(1, 20) });
      if (rnd() < 0.3) card.lapses = int(1, 5);
    }
    (doc.cards[t.id] ||= []).push(card);
  }
  doc.cardDay = { date: today, n: 12 };
  const fcDays = {};
  for (let i = 0; i < 700; i++) if (rnd() < 0.7) fcDays[dayAgo(i)] = int(5, 120);
  doc.fcStats = { xp: 48210, correct: 39110, seen: 51200, confSum: 140000, confN: 51200, secs: 610000, days: fcDays };
  doc.fcSessions = Array.from({ length: 60 }, (_, i) => {
    const n = int(10, 40);
    const t = pick(topics);
    return { at: dayAgo(60 - i), label: t.name, mode: pick(["learn", "quiz", "mock", "type"]), n, pct: int(30, 100), kind: "topic", arg: t.id };
  });

  // 30 mind maps of 200–500 ideas, laid out in rings as the editor would leave them.
  doc.maps = [];
  let mapId = 0;
  const newId = () => (mapId++).toString(36).padStart(8, "m");
  for (let m = 0; m < HEAVY_COUNTS.maps; m++) {
    const t = topics[(m * 37) % topics.length];
    const size = m === 0 ? 500 : int(200, 500);
    const root = newId();
    const n = { [root]: { t: t.name, p: null, k: [], x: 0, y: 0 } };
    const ids = [root];
    for (let i = 1; i < size; i++) {
      // Eight main branches, then ideas under the earlier ideas.
      const parent = i <= 8 ? root : ids[1 + Math.floor(rnd() * Math.min(ids.length - 1, i < 60 ? 8 : ids.length - 1))];
      const id = newId();
      const depth = parent === root ? 1 : 2;
      const angle = rnd() * Math.PI * 2;
      const r = 180 * depth + rnd() * 600;
      n[id] = { t: words(int(1, 3)), p: parent, k: [], x: Math.round(Math.cos(angle) * r), y: Math.round(Math.sin(angle) * r) };
      if (rnd() < 0.05) n[id].c = int(0, 7);
      n[parent].k.push(id);
      ids.push(id);
    }
    const map = { id: `map${m}`, title: `${t.name} map ${m + 1}`, subj: t.subj, topic: t.id, at: end.getTime() - m * 86400000 * 7, root, auto: rnd() < 0.5, n };
    if (rnd() < 0.6) map.tests = Array.from({ length: int(1, 4) }, () => ({ d: dayAgo(int(0, 400)), got: int(10, 90), of: 100 }));
    doc.maps.push(map);
  }

  // 300 real past papers logged, by subject and component.
  doc.realPapers = [];
  for (let i = 0; i < HEAVY_COUNTS.realPapers; i++) {
    const s = subjects[i % subjects.length];
    // The page's own components when it gave them ([code, name, marks]), else the plan's paper names.
    const comps = realPaperTable[s.id] && Array.isArray(realPaperTable[s.id].comps) && realPaperTable[s.id].comps.length
      ? realPaperTable[s.id].comps
      : [["1", "Paper 1", 80], ["2", "Paper 2", 80]];
    const [code, name, marks] = comps[Math.floor(i / subjects.length) % comps.length];
    const t = Number(marks) || 80;
    const sc = int(Math.floor(t / 5), t);
    doc.realPapers.push({
      id: `rp${i.toString(36)}`, subj: s.id, comp: String(code), name: String(name), series: `${pick(["June", "November"])} ${2015 + (i % 10)}`,
      d: dayAgo(int(0, 700)), s: sc, t, pct: Math.round((100 * sc) / t), g: int(3, 9),
    });
  }

  // Mock paper sittings: up to twelve for each paper on the list.
  (papers || []).forEach((p) => {
    if (!p || !p.id) return;
    doc.papers[p.id] = Array.from({ length: int(2, 12) }, () => {
      const t = int(60, 100);
      const s = int(10, t);
      return { d: dayAgo(int(0, 700)), s, t, pct: Math.round((100 * s) / t), g: int(3, 9), secs: int(1800, 6000), b: { a: int(20, 100), b: int(20, 100) } };
    }).sort((a, b) => (a.d < b.d ? -1 : 1));
  });

  // Saved quotes and marked essays for the English subjects, a draft in progress.
  for (let i = 0; i < 120; i++) {
    doc.quotes.push({ id: `qt${i}`, text: "poem-" + (i % 15), q: sentence(int(6, 18)), who: pick(["speaker", "narrator", ""]), themes: [pick(["power", "conflict", "nature", "love"])], note: sentence(int(4, 10)), added: dayAgo(int(0, 700)), ok: int(0, 5), last: dayAgo(int(0, 60)) });
  }
  doc.essays = Array.from({ length: 80 }, (_, i) => ({
    d: dayAgo(700 - i * 8), subj: i % 2 ? "englit" : "englang", src: `q${i}`, title: sentence(6), marks: int(8, 30), max: 30, level: int(2, 6),
    skills: { ao1: { band: int(2, 6), next_step: sentence(10) }, ao2: { band: int(2, 6), next_step: sentence(10) } },
    words: int(300, 700), secs: int(1200, 2700), text: Array.from({ length: 4 }, () => sentence(int(10, 20))).join(" "),
  }));
  doc.coachDraft = { englit: { q: { src: "q0", label: "A question" }, text: Array.from({ length: 6 }, () => sentence(14)).join(" "), secs: 400 } };

  // Daily questions, week reviews and exam dates.
  doc.daily = {};
  for (let i = 0; i < 400; i++) {
    const t = pick(topics);
    doc.daily[dayAgo(i)] = { topic: t.id, q: int(0, 8), done: rnd() < 0.8, got: int(0, 3) };
  }
  doc.weekReviews = {};
  (plan.weeks || []).forEach((w) => {
    if (w.start && rnd() < 0.7) doc.weekReviews[w.start] = { note: sentence(int(5, 15)), done: true };
  });
  subjects.forEach((s, i) => {
    doc.examDates[s.id] = iso(addDays(end, 30 + i * 3));
  });
  doc.knownDirty = 0;
  return doc;
}

// Builds the heavy profile from the page's own plan and hands it to the back end and to page storage,
// then reloads so the page boots with it. The page must be booted on a profile with its subjects chosen.
export async function loadHeavyProfile(page) {
  const { plan, papers, today, key, realPaperTable } = await page.evaluate(async () => ({
    plan: await invoke("get_plan", { catchUp: null }),
    papers: await invoke("list_papers"),
    today: todayISO(),
    key: LS,
    realPaperTable: typeof REAL_PAPERS === "undefined" ? {} : REAL_PAPERS,
  }));
  const doc = heavyProfile(plan, papers, { today, realPaperTable });
  const text = JSON.stringify(doc);
  await page.evaluate(async ({ text, key }) => {
    // The page's own copy becomes the document too, so no save the page still owes overwrites it.
    clearTimeout(SAVE_TIMER);
    state = layOver(JSON.parse(text));
    await window.OrvaneHost.invoke("save_state", { state: JSON.parse(text) });
    localStorage.setItem(key, text);
  }, { text, key });
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  const counts = {
    topics: Object.keys(doc.topics).length,
    cards: Object.values(doc.cards).reduce((n, l) => n + l.length, 0),
    maps: doc.maps.length,
    ideas: doc.maps.reduce((n, m) => n + Object.keys(m.n).length, 0),
    realPapers: doc.realPapers.length,
    mockSittings: Object.values(doc.papers).reduce((n, l) => n + l.length, 0),
  };
  return { bytes: text.length, counts, doc };
}
