import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fakeStorage, run, settle } from './harness.mjs';

// background.js with a receiver that answers `status` (or is absent when null).
function worker({ status = 200, storage = fakeStorage() } = {}) {
  const posts = [];
  let listener = null;
  const chrome = {
    runtime: { onMessage: { addListener: (fn) => (listener = fn) } },
    storage,
  };
  const fetch = async (url, options) => {
    posts.push({ url, options: structuredClone(options) });
    if (status === null) throw new TypeError('Failed to fetch');
    return { status };
  };
  run('background.js', { chrome, fetch });
  // Sends one runtime message and waits for the answer.
  async function send(message) {
    let answer;
    const open = listener(message, { id: 'self' }, (a) => (answer = structuredClone(a)));
    await settle();
    return { open, answer };
  }
  return { posts, storage, send };
}

const sync = { type: 'kq-assignments', items: [{ id: 'a', title: 'Essay' }], diag: { calls: [], seen: [] } };

test('a sync is posted to the app on this computer and kept for the browser edition', async () => {
  const w = worker();
  const { open, answer } = await w.send(sync);
  assert.equal(open, true);
  assert.deepEqual(answer, { ok: true, desktop: true, web: false });
  assert.equal(w.posts.length, 1);
  const [{ url, options }] = w.posts;
  assert.equal(url, 'http://127.0.0.1:47814/teams');
  assert.equal(options.method, 'POST');
  assert.deepEqual(options.headers, { 'Content-Type': 'application/json' });
  const body = JSON.parse(options.body);
  assert.deepEqual(Object.keys(body), ['items', 'diag', 'syncedAt']);
  assert.deepEqual(body.items, sync.items);
  assert.deepEqual(body.diag, sync.diag);
  assert.match(body.syncedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(w.storage.data.latest, { items: sync.items, syncedAt: body.syncedAt });
});

test('the answer says which way the sync got through', async () => {
  const cases = [
    { status: 200, webSeen: undefined, answer: { ok: true, desktop: true, web: false } },
    { status: 204, webSeen: 1700000000000, answer: { ok: true, desktop: true, web: true } },
    { status: 403, webSeen: undefined, answer: { ok: false, desktop: false, web: false } },
    { status: 400, webSeen: 1700000000000, answer: { ok: true, desktop: false, web: true } },
    { status: null, webSeen: undefined, answer: { ok: false, desktop: false, web: false } },
  ];
  for (const c of cases) {
    const storage = fakeStorage(c.webSeen === undefined ? {} : { webSeen: c.webSeen });
    const { answer } = await worker({ status: c.status, storage }).send(sync);
    assert.deepEqual(answer, c.answer, JSON.stringify(c));
  }
  const storage = fakeStorage({ webSeen: 1 });
  storage.failing = true;
  assert.deepEqual((await worker({ storage }).send(sync)).answer, { ok: true, desktop: true, web: false });
});

test('a sync without a list sends an empty one, and other messages are ignored', async () => {
  const w = worker();
  await w.send({ type: 'kq-assignments', items: 'oops' });
  const body = JSON.parse(w.posts[0].options.body);
  assert.deepEqual(body.items, []);
  assert.equal(body.diag, null);
  const other = await w.send({ type: 'something-else' });
  assert.equal(other.open, false);
  assert.equal(other.answer, undefined);
  assert.equal(w.posts.length, 1);
});
