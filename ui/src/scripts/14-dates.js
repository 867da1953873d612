// Dates: local calendar dates as "%Y-%m-%d" text, weeks from Monday, and day
// counts in whole calendar days so a clock change never moves a day.
// Globals: iso, todayISO, localDate, dayNumber, daysBetween, TODAY_WEEK, todayWeek, todayIndex.
// Progress keys written: none.

function pad2(n) {
  return (n < 10 ? "0" : "") + n;
}

// The local calendar date of a date (or anything a date can be made from) as "%Y-%m-%d".
function iso(value) {
  var d = value instanceof Date ? value : new Date(value);
  return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate());
}

function todayISO() {
  return iso(new Date());
}

// Local midnight of "%Y-%m-%d" text (never read as UTC), or null when it is no date.
function localDate(text) {
  var m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(text));
  if (!m) return null;
  var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getMonth() === Number(m[2]) - 1 ? d : null;
}

// A day count that is the same for every local time within one calendar day.
function dayNumber(d) {
  return Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86400000);
}

function daysBetween(from, to) {
  return dayNumber(to) - dayNumber(from);
}

// The number of the plan week that holds today: the last week not starting after today, else the first.
// The answer for the last plan and day asked about: every screen asks many times a render.
var TODAY_WEEK = { weeks: null, day: null, n: 1 };

function todayWeek(now) {
  var today = dayNumber(now || new Date());
  if (TODAY_WEEK.weeks === WEEKS && TODAY_WEEK.day === today) return TODAY_WEEK.n;
  var n = WEEKS.length ? WEEKS[0].n : 1;
  for (var i = 0; i < WEEKS.length; i++) if (dayNumber(WEEKS[i].start) <= today) n = WEEKS[i].n;
  TODAY_WEEK = { weeks: WEEKS, day: today, n: n };
  return n;
}

// Today's day index 0 (Monday) to 6 within the week, or -1 when today is outside it.
function todayIndex(week, now) {
  var i = daysBetween(week.start, now || new Date());
  return i >= 0 && i <= 6 ? i : -1;
}
