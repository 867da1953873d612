import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Frame, run, settle } from './harness.mjs';

const FEED = 'https://assignments.onenote.com/api/v1.0/edu/me/work';

// A Teams frame with inject.js in its page world, over a fetch that answers from `responses`.
function teamsFrame(responses = {}) {
  const frame = new Frame('https://teams.microsoft.com');
  const fetched = [];
  frame.window.fetch = function (input) {
    const url = typeof input === 'string' ? input : input.url;
    fetched.push(url);
    return Promise.resolve(new Response(responses[url] ?? '{}'));
  };
  class FakeXhr {
    constructor() {
      this.listeners = {};
    }
    open(method, url) {
      this.opened = [method, url];
    }
    send() {
      this.sent = true;
    }
    addEventListener(type, fn) {
      (this.listeners[type] ??= []).push(fn);
    }
    answer(text) {
      this.responseText = text;
      for (const fn of this.listeners.load ?? []) fn();
    }
  }
  frame.window.XMLHttpRequest = FakeXhr;
  const nativeFetch = frame.window.fetch;
  run('inject.js', { window: frame.window, URL });
  return { frame, fetched, nativeFetch, Xhr: FakeXhr };
}

const posted = (frame) => frame.received.map((m) => m.data);

test('a feed response is read from a copy and its assignments with an id are posted', async () => {
  const url = FEED + '?$top=20';
  const body = JSON.stringify({ value: [{ id: 'a1', displayName: '  Essay plan  ' }, { displayName: 'no id' }, null] });
  const { frame } = teamsFrame({ [url]: body });
  const response = await frame.window.fetch(url);
  // Teams still reads its own response whole.
  assert.equal(await response.text(), body);
  await settle();
  const [message] = posted(frame);
  assert.equal(frame.received.length, 1);
  assert.equal(message.__kqteams, 1);
  assert.equal(message.kind, 'assignments');
  assert.deepEqual(message.items.map((i) => [i.id, i.title]), [['a1', 'Essay plan']]);
  assert.equal(message.query, 'edu/me/work?$top=20');
  assert.equal(frame.received[0].targetOrigin, '*');
});

test('other requests and answers that are not the feed are left alone', async () => {
  const { frame } = teamsFrame({
    'https://teams.microsoft.com/api/chats': JSON.stringify({ value: [{ id: 'x' }] }),
    [FEED]: JSON.stringify({ error: 'nope' }),
    [FEED + '/broken']: '{not json',
  });
  await frame.window.fetch('https://teams.microsoft.com/api/chats');
  await frame.window.fetch(FEED);
  await frame.window.fetch(FEED + '/broken');
  await settle();
  assert.equal(frame.received.length, 0);
});

test('a bare list, a request object and another version of the feed are understood', async () => {
  const url = 'https://ASSIGNMENTS.onenote.com/api/v2.1/edu/me/work?x=1';
  const { frame } = teamsFrame({ [url]: JSON.stringify([{ id: 'b' }]) });
  await frame.window.fetch({ url });
  await settle();
  assert.deepEqual(posted(frame)[0].items.map((i) => i.id), ['b']);
});

test('each assignment is mapped to the fields the app reads', async () => {
  const raw = [
    {
      id: 'full',
      displayName: 'Poem essay',
      dueDateTime: '2026-03-01T23:59:00Z',
      assignedDateTime: '2026-02-01T09:00:00Z',
      createdDateTime: '2026-01-31T09:00:00Z',
      closeDateTime: '2026-03-08T23:59:00Z',
      status: 'assigned',
      isCompleted: false,
      allTurnedIn: 0,
      submissions: [{ status: 'working' }, { status: 'submitted' }],
      classId: 'c1',
      webUrl: 'https://teams.microsoft.com/l/entity/1',
      instructions: { content: '<p>Read</p>', contentType: 'html' },
      grading: { maxPoints: 0 },
      extra: 'dropped',
    },
    { id: 'bare', displayName: '', dueDateTime: '', createdDateTime: '2026-01-01T00:00:00Z', classId: 0, submissions: [{ status: '' }] },
    { id: 'none', isCompleted: 1, allTurnedIn: true, submissions: [] },
  ];
  const { frame } = teamsFrame({ [FEED]: JSON.stringify({ value: raw }) });
  await frame.window.fetch(FEED);
  await settle();
  const [full, bare, none] = posted(frame)[0].items;
  assert.deepEqual(full, {
    id: 'full',
    title: 'Poem essay',
    due: '2026-03-01T23:59:00Z',
    assigned: '2026-02-01T09:00:00Z',
    close: '2026-03-08T23:59:00Z',
    status: 'assigned',
    completed: false,
    turnedIn: false,
    submission: 'working',
    classId: 'c1',
    webUrl: 'https://teams.microsoft.com/l/entity/1',
    instructions: { content: '<p>Read</p>', contentType: 'html' },
    maxPoints: 0,
  });
  assert.equal(bare.title, '(untitled assignment)');
  assert.equal(bare.due, null);
  assert.equal(bare.assigned, '2026-01-01T00:00:00Z');
  assert.equal(bare.classId, null);
  assert.equal(bare.submission, '');
  assert.equal(bare.maxPoints, null);
  assert.equal(none.completed, true);
  assert.equal(none.turnedIn, true);
  assert.equal(none.submission, null);
  assert.equal(none.assigned, null);
});

test('the query for diagnostics is cut to 200 characters and decoded', async () => {
  const long = FEED + '?$filter=' + encodeURIComponent("status eq 'assigned' and " + 'x'.repeat(300));
  const { frame } = teamsFrame({ [long]: '[{"id":"q"}]' });
  await frame.window.fetch(long);
  await settle();
  const query = posted(frame)[0].query;
  assert.equal(query.length, 200);
  assert.ok(query.startsWith("edu/me/work?$filter=status eq 'assigned' and xxx"));
});

test('XMLHttpRequest responses of the feed are tapped too', async () => {
  const { frame, Xhr } = teamsFrame();
  const request = new Xhr();
  request.open('GET', FEED + '?page=2');
  request.send();
  assert.ok(request.sent);
  request.answer(JSON.stringify({ value: [{ id: 'x1' }] }));
  const other = new Xhr();
  other.open('GET', 'https://teams.microsoft.com/other');
  other.send();
  assert.equal(other.listeners.load, undefined);
  await settle();
  assert.deepEqual(posted(frame).map((m) => m.items.map((i) => i.id)), [['x1']]);
});
