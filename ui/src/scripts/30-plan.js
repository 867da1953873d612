// The page's copy of the plan: the plan globals every screen reads, filled from
// the back end's built plan.
// Globals: SUBJECTS, SUBJ_IDS, WEEKS, TOTAL, TESTS, TEST_BY_WEEK, TOPIC_DUE, REVIEW_GAPS, EXAM_START,
//   UNSCHEDULED, PAPER_LIST, ELEVATED, PLAN_FAILED, CFG, cur, curDay, menuKey, dirty, goWeek, backToThisWeek, applyPlan, reloadPlan, findTopic, lessonCoverage,
//   isSchool.
// Progress keys written: none.

// Whether the last build of the plan failed, so an empty Today says so rather than "no weeks yet".
var PLAN_FAILED = false;
var SUBJECTS = {};
var SUBJ_IDS = [];
var WEEKS = [];
var TOTAL = 0;
var TESTS = [];
var TEST_BY_WEEK = {};
var TOPIC_DUE = {};
var REVIEW_GAPS = [7, 21, 56];
var EXAM_START = "2028-05-08";
var UNSCHEDULED = [];
var PAPER_LIST = [];
var ELEVATED = false;
var CFG = null;
var cur = 1;
var curDay = null;
var menuKey = null;
var dirty = false;

// Today's shown week moves only through these two, which leave the drawing to the caller.
// Steps to week n (kept within the plan), shown from its Monday with the menu closed.
function goWeek(n) {
  cur = Math.min(Math.max(1, n), Math.max(1, TOTAL));
  curDay = 0;
  menuKey = null;
}

// Back to this week with today shown.
function backToThisWeek() {
  cur = WEEKS.length ? todayWeek() : 1;
  curDay = null;
  menuKey = null;
}

function pageTopic(t) {
  var topic = [t.code, t.title, t.hours];
  topic.id = t.id;
  topic.subj = t.subj;
  topic.idx = t.idx;
  topic.url = t.url || "";
  topic.objectives = t.objectives || [];
  topic.watch = t.watch || "";
  topic.videos = t.videos || [];
  topic.statements = t.statements || [];
  topic.lesson = !!t.lesson;
  return topic;
}

// Replaces every plan global from a built plan. It does not render.
function applyPlan(plan) {
  // Subject ids and topic codes are the student's own text: no name an object already has may pass for one.
  var subjects = Object.create(null);
  var ids = [];
  var topicById = Object.create(null);
  (plan.subjects || []).forEach(function (s) {
    var topics = (s.topics || []).map(pageTopic);
    topics.forEach(function (t) {
      topicById[t.id] = t;
    });
    if (subjects[s.id] === undefined) ids.push(s.id);
    subjects[s.id] = {
      name: s.name, full: s.full, color: safeColor(s.color), papers: s.papers, spec: s.spec, sections: s.sections,
      topics: topics, contentEndsWeek: s.contentEndsWeek, resources: s.resources || [], specRefs: s.specRefs || [],
      pace: s.pace || "ahead",
    };
  });
  var weeks = (plan.weeks || []).map(function (w) {
    var entries = Object.create(null);
    ids.forEach(function (id) {
      var given = (w.plan || {})[id];
      entries[id] = (Array.isArray(given) ? given : []).map(function (e) {
        if (e.kind === "topic") {
          return { kind: "topic", topic: topicById[e.topicId], hours: e.hours, partNo: e.partNo, parts: e.parts, final: e.final };
        }
        if (e.kind === "fixed") return { kind: "fixed", label: e.label, hours: e.hours, note: e.note };
        return { kind: "rev", section: e.section, hours: e.hours };
      });
    });
    return {
      n: w.n, start: localDate(w.start), type: w.type, label: w.label, year: w.year, block: w.block, last: w.last,
      first: w.first, termWeek: w.termWeek, plan: entries,
    };
  });
  var byWeek = {};
  (plan.tests || []).forEach(function (t) {
    (byWeek[t.week] = byWeek[t.week] || []).push(t);
  });
  SUBJECTS = subjects;
  SUBJ_IDS = ids;
  WEEKS = weeks;
  TOTAL = weeks.length;
  TESTS = plan.tests || [];
  TEST_BY_WEEK = byWeek;
  TOPIC_DUE = plan.topicDue || {};
  if (Array.isArray(plan.reviewGaps)) REVIEW_GAPS = plan.reviewGaps;
  if (plan.examStart) EXAM_START = plan.examStart;
  UNSCHEDULED = plan.unscheduled || [];
  // A synced or reset plan can be shorter than the week on show.
  cur = Math.min(Math.max(1, Math.round(Number(cur)) || 1), Math.max(1, TOTAL));
}

// Asks for the papers, the elevation and the plan all at once, and applies them in that
// order; true when a plan was applied.
async function reloadPlan() {
  var papers = invoke("list_papers");
  var elevated = invoke("running_elevated");
  var plan = invoke("get_plan", { catchUp: state.catchUp || null });
  // Each answer is waited for in turn; a failure that arrives early is handled when its turn comes.
  [papers, elevated, plan].forEach(function (p) { p.catch(function () {}); });
  try {
    PAPER_LIST = await papers;
  } catch (e) {
    PAPER_LIST = [];
  }
  try {
    ELEVATED = (await elevated) === true;
  } catch (e) {
    ELEVATED = false;
  }
  try {
    applyPlan(await plan);
    PLAN_FAILED = false;
    return true;
  } catch (e) {
    PLAN_FAILED = true;
    return false;
  }
}

function findTopic(id) {
  for (var i = 0; i < SUBJ_IDS.length; i++) {
    var topics = SUBJECTS[SUBJ_IDS[i]].topics;
    for (var j = 0; j < topics.length; j++) if (topics[j].id === id) return topics[j];
  }
  return null;
}

// How many of the plan's topics have a lesson in the app: {n, of}.
function lessonCoverage() {
  var n = 0;
  var of = 0;
  SUBJ_IDS.forEach(function (id) {
    (SUBJECTS[id] ? SUBJECTS[id].topics : []).forEach(function (t) {
      of++;
      if (t.lesson) n++;
    });
  });
  return { n: n, of: of };
}

function isSchool(id) {
  return !!(SUBJECTS[id] && SUBJECTS[id].pace === "school");
}
