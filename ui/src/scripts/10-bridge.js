// The one way the page calls the back end, and how its errors read.
// Globals: invoke, errText, openOut, CFG_PENDING, CFG_ISSUED.
// Progress keys written: none.

// The student's own plan saves still waiting for their answer; the sync reads the plan only after them.
var CFG_PENDING = [];
// How many of the student's own plan saves have been sent: a sync that sees it move while it
// reads or writes the plan knows a save of the student's came in between.
var CFG_ISSUED = 0;

// Calls a back-end command through the host's bridge; resolves with its JSON result,
// rejects with its error sentence. A saved plan configuration is marked for the sync;
// `from` is "sync" when the sync writes a copy of its own, "setup" for first-time setup's plan.
function invoke(cmd, args, from) {
  var call = window.OrvaneHost.invoke(cmd, args || {});
  if (cmd === "save_config" || cmd === "reset_config") {
    var own = from !== "sync";
    if (own) {
      CFG_PENDING.push(call);
      CFG_ISSUED++;
    }
    var settled = function () {
      var at = CFG_PENDING.indexOf(call);
      if (at >= 0) CFG_PENDING.splice(at, 1);
    };
    call.then(function () {
      settled();
      try {
        if (own && typeof planEdited === "function") planEdited(from === "setup");
        if (typeof qvcTouched === "function") qvcTouched("config", own);
      } catch (e) {
        // The sync's bookkeeping never fails a save.
      }
    }, settled);
  }
  return call;
}

// An error's text for showing: the error as text, without a leading "Error:" and the spaces after it.
function errText(error) {
  var text = error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
  return text.replace(/^Error:\s*/, "");
}

// Opens a web address in the system's browser; nothing else leaves the page this way.
function openOut(url) {
  if (!/^https?:\/\//i.test(String(url))) return;
  try {
    window.OrvaneHost.opener.openUrl(String(url));
  } catch (e) {
    // No opener (a test page): the link simply does nothing.
  }
}
