// Automatic backups from the page: the live progress handed to the back end
// when a weekly backup is due, checked at start and every six hours.
// Globals: BACKUP, BACKUP_TIMER, BK_WHERE, autoBackup, startBackupWatch, backupWhen.
// Progress keys written: none.

var BACKUP = null;
var BACKUP_TIMER = null;
var BK_WHERE = typeof KQ_WEB !== "undefined" && KQ_WEB
  ? "Once a week a copy of your progress is saved inside this browser; up to 8 of the newest are kept. Clearing this site's data in the browser clears them too, so now and then download one and keep it somewhere safe."
  : "Once a week a copy of your progress is saved to your Documents folder, in <b>Orvane backups</b>. The newest 8 are kept.";

// Asks for a backup of the live progress; an unforced failure is silent.
async function autoBackup(force) {
  try {
    BACKUP = await invoke("auto_backup", { state: state, force: !!force });
  } catch (e) {
    if (force) throw e;
  }
  return BACKUP;
}

function startBackupWatch() {
  if (BACKUP_TIMER) return;
  BACKUP_TIMER = setInterval(function () {
    autoBackup(false).catch(function () {});
  }, 6 * 60 * 60 * 1000);
}

// A status time for display, e.g. "Mon 14 Dec, 16:05"; empty for nothing or no date.
function backupWhen(value) {
  if (!value) return "";
  var m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(String(value));
  var d = m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0)) : new Date(String(value));
  if (isNaN(d.getTime())) return "";
  return d.toLocaleString("en-GB", { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}
