// Orvane Teams sync: runs in the Teams page's own script world, before Teams'
// scripts, in every frame. It taps the responses of the assignments feed and
// hands the assignments found in them to content.js; it never changes a
// request or a response, and it filters nothing (only the top frame, which
// sees every response, decides what is forthcoming).
(() => {
  'use strict';

  const WORK_RE = /assignments\.onenote\.com\/api\/v[0-9.]+\/edu\/me\/work/i;

  // Empty text, zero and false read as null, as the feed leaves fields out.
  function orNull(value) {
    return value ? value : null;
  }

  function pick(a) {
    const name = a.displayName == null ? '' : String(a.displayName).trim();
    const first = Array.isArray(a.submissions) && a.submissions.length ? a.submissions[0] : null;
    const grading = a.grading;
    return {
      id: a.id,
      title: name || '(untitled assignment)',
      due: orNull(a.dueDateTime),
      assigned: a.assignedDateTime || a.createdDateTime || null,
      close: orNull(a.closeDateTime),
      status: orNull(a.status),
      completed: Boolean(a.isCompleted),
      turnedIn: Boolean(a.allTurnedIn),
      submission: first && first.status !== undefined ? first.status : null,
      classId: orNull(a.classId),
      webUrl: orNull(a.webUrl),
      instructions: orNull(a.instructions),
      maxPoints: grading && grading.maxPoints != null ? grading.maxPoints : null,
    };
  }

  // The request's path from its "edu/" segment on, with the decoded query, for diagnostics.
  function queryOf(url) {
    try {
      const parsed = new URL(url, window.location.href);
      const path = parsed.pathname.replace(/^.*?\/edu\//, 'edu/');
      return (path + decodeURIComponent(parsed.search)).slice(0, 200);
    } catch (e) {
      return '';
    }
  }

  function handle(url, text) {
    try {
      if (!WORK_RE.test(url) || !text) return;
      const data = JSON.parse(text);
      const list = data && Array.isArray(data.value) ? data.value : Array.isArray(data) ? data : null;
      if (!list) return;
      const items = list.filter((a) => a && a.id).map(pick);
      window.postMessage({ __kqteams: 1, kind: 'assignments', items, query: queryOf(url) }, '*');
    } catch (e) {
      // Not the feed after all, or a shape this version does not know.
    }
  }

  const nativeFetch = window.fetch;
  if (typeof nativeFetch === 'function') {
    window.fetch = function (input) {
      const answer = nativeFetch.apply(this, arguments);
      try {
        const url = typeof input === 'string' ? input : input && typeof input.url === 'string' ? input.url : '';
        if (WORK_RE.test(url)) {
          answer
            .then((response) => response.clone().text())
            .then((text) => handle(url, text))
            .catch(() => {});
        }
      } catch (e) {
        // Teams' own request goes on untouched.
      }
      return answer;
    };
  }

  const Xhr = window.XMLHttpRequest;
  if (Xhr && Xhr.prototype) {
    const nativeOpen = Xhr.prototype.open;
    const nativeSend = Xhr.prototype.send;
    Xhr.prototype.open = function (method, url) {
      try {
        this.__kqurl = String(url);
      } catch (e) {
        // An address that cannot be read as text is not the feed.
      }
      return nativeOpen.apply(this, arguments);
    };
    Xhr.prototype.send = function () {
      try {
        const url = this.__kqurl;
        if (typeof url === 'string' && WORK_RE.test(url)) {
          const request = this;
          request.addEventListener('load', () => {
            try {
              handle(url, request.responseText);
            } catch (e) {
              // A response that is not text.
            }
          });
        }
      } catch (e) {
        // Teams' own request goes on untouched.
      }
      return nativeSend.apply(this, arguments);
    };
  }
})();
