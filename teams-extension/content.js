// Orvane Teams sync: runs in the extension's own world on Teams, in every frame.
// Sub-frames pass the assignments their inject.js found up to the top frame;
// the top frame merges every response of the feed, keeps what is forthcoming,
// hands the list to background.js and shows a short note saying how it went.
(() => {
  'use strict';

  const IN_TOP = window.top === window;
  // The Teams web app's own origins, as the manifest's match patterns name them.
  const TEAMS_ORIGIN = /^https:\/\/(?:[a-z0-9-]+\.)*(?:teams\.microsoft\.com|cloud\.microsoft)$/;
  const GRACE_DAYS = 3;
  const UNDATED_DAYS = 14;
  const DAY_MS = 86400000;
  const MAX_CALLS = 15;
  const HANDED_IN = ['submitted', 'returned', 'excused'];

  const SEEN = new Map();
  const CALLS = [];

  function forthcoming(a, now) {
    if (a.completed === true || a.turnedIn === true) return false;
    if (HANDED_IN.includes(a.submission)) return false;
    if (a.due) {
      const due = Date.parse(a.due);
      // A deadline only just missed stays on the list.
      return Number.isNaN(due) || due >= now - GRACE_DAYS * DAY_MS;
    }
    // Teams keeps undated work that was never handed in forever; only recent work counts.
    const set = a.assigned ? Date.parse(a.assigned) : NaN;
    return !Number.isNaN(set) && set >= now - UNDATED_DAYS * DAY_MS;
  }

  let note = null;
  let noteTimer = null;

  function showNote(count, ok) {
    try {
      if (!note) {
        note = document.createElement('div');
        const style = note.style;
        style.position = 'fixed';
        style.right = '16px';
        style.bottom = '16px';
        style.zIndex = '2147483647';
        style.padding = '8px 12px';
        style.borderRadius = '8px';
        style.color = '#fff';
        style.font = '600 12px system-ui, -apple-system, "Segoe UI", sans-serif';
        style.boxShadow = '0 2px 10px rgba(0, 0, 0, 0.25)';
        style.transition = 'opacity 0.5s';
        // The faded note must not catch clicks meant for Teams underneath it.
        style.pointerEvents = 'none';
        document.documentElement.appendChild(note);
      }
      if (ok === false) {
        note.style.background = '#b3261e';
        note.textContent = "Orvane isn't open — open the app or Orvane in Chrome, then reload Teams";
      } else {
        note.style.background = '#1a7f37';
        note.textContent =
          count === 0
            ? 'Orvane · no upcoming assignments'
            : 'Orvane · synced ' + count + ' upcoming assignment' + (count === 1 ? '' : 's');
      }
      note.style.opacity = '1';
      clearTimeout(noteTimer);
      noteTimer = setTimeout(() => {
        note.style.opacity = '0';
      }, 3500);
    } catch (e) {
      // A page without a document element to hang the note on.
    }
  }

  function sync(data) {
    const received = Array.isArray(data.items) ? data.items : [];
    // A later copy replaces an earlier one; an item missing from a later response stays.
    for (const item of received) if (item && item.id) SEEN.set(item.id, item);
    CALLS.push({ q: typeof data.query === 'string' ? data.query : '', n: received.length, at: new Date().toISOString() });
    if (CALLS.length > MAX_CALLS) CALLS.shift();

    const now = Date.now();
    const all = Array.from(SEEN.values());
    const kept = all.map((a) => forthcoming(a, now));
    const items = all.filter((a, i) => kept[i]);
    const diag = {
      calls: CALLS.slice(),
      seen: all.map((a, i) => ({
        due: a.due,
        assigned: a.assigned,
        status: a.status,
        submission: a.submission,
        completed: a.completed,
        turnedIn: a.turnedIn,
        kept: kept[i],
      })),
    };
    try {
      chrome.runtime.sendMessage({ type: 'kq-assignments', items, diag }, (answer) => {
        // Read so the browser does not report an asleep worker as an error.
        void chrome.runtime.lastError;
        showNote(items.length, answer ? answer.ok : undefined);
      });
    } catch (e) {
      showNote(items.length, false);
    }
  }

  // The top frame's origin, which a sub-frame may not read directly.
  function topOrigin() {
    const ancestors = window.location.ancestorOrigins;
    return ancestors && ancestors.length ? ancestors[ancestors.length - 1] : null;
  }

  window.addEventListener('message', (event) => {
    try {
      const data = event.data;
      if (!data || data.__kqteams !== 1 || data.kind !== 'assignments') return;
      if (!IN_TOP) {
        // Pass on only what this frame's own inject.js found, and only to a Teams top frame.
        if (event.source !== window) return;
        const origin = topOrigin();
        if (origin && TEAMS_ORIGIN.test(origin)) window.top.postMessage(data, origin);
        return;
      }
      if (!TEAMS_ORIGIN.test(event.origin)) return;
      sync(data);
    } catch (e) {
      // A broken message never breaks the Teams page.
    }
  });
})();
