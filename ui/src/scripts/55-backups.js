// Automatic backups from the page: the live progress handed to the back end
// when a weekly backup is due, checked at start and every six hours.
// Globals: BACKUP, BACKUP_TIMER, BK_WHERE, BACKUP_DUE_MS, autoBackup, backupDue, backupTime, startBackupWatch, backupWhen.
// Progress keys written: none.

var BACKUP = null;
var BACKUP_TIMER = null;
var BK_WHERE = typeof KQ_WEB !== "undefined" && KQ_WEB
  ? "Once a week a copy of your progress is saved inside this browser; up to 8 of the newest are kept. Clearing this site's data in the browser clears them too, so now and then download one and keep it somewhere safe."
  : "Once a week a copy of your progress is saved to your Documents folder, in <b>Orvane backups</b>. The newest 8 are kept.";

// The back end writes an automatic backup when the newest is at least this old.
var BACKUP_DUE_MS = 7 * 24 * 60 * 60 * 1000;

// Asks for a backup of the live progress; an unforced failure is silent. Unforced, the
// document goes out only when the status says a backup is due: the back end would
// otherwise take the whole of it just to write nothing.
async function autoBackup(force) {
  try {
    if (!force) {
      var status = await invoke("backup_status").catch(function () { return null; });
      if (status && !backupDue(status.last, Date.now())) {
        BACKUP = status;
        return BACKUP;
      }
    }
    BACKUP = await invoke("auto_backup", { state: state, force: !!force });
  } catch (e) {
    if (force) throw e;
  }
  return BACKUP;
}

// Whether a backup is due when the newest was made at `last` (local time text, or none);
// a newest time in the future is not due, one that does not read as a time is left to the back end.
function backupDue(last, now) {
  if (!last) return true;
  var t = backupTime(last);
  if (t === null) return true;
  return now - t >= BACKUP_DUE_MS;
}

function startBackupWatch() {
  if (BACKUP_TIMER) return;
  BACKUP_TIMER = setInterval(function () {
    autoBackup(false).catch(function () {});
  }, 6 * 60 * 60 * 1000);
}

// A status time as milliseconds, read as local time; null when it is no time.
function backupTime(value) {
  var m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(String(value));
  var d = m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0)) : new Date(String(value));
  return isNaN(d.getTime()) ? null : d.getTime();
}

// A status time for display, e.g. "Mon 14 Dec, 16:05"; empty for nothing or no date.
function backupWhen(value) {
  if (!value) return "";
  var t = backupTime(value);
  if (t === null) return "";
  var d = new Date(t);
  return d.toLocaleString("en-GB", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}
