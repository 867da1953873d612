// The one way the page calls the back end.
function invoke(cmd, args) {
  return window.OrvaneHost.invoke(cmd, args || {});
}

// An error's text for showing, without a leading "Error:".
function errText(error) {
  var text = error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
  return text.replace(/^Error:\s*/, "");
}
