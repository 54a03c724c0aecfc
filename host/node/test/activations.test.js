'use strict';

// Clicks on the application's toasts, recorded in the store by the desktop agent, arriving as
// `activated` events: queued ones when the app starts listening, new ones while it runs, each once,
// on a change of the store rather than on a clock.

const assert = require('node:assert/strict');
const { createHook } = require('node:async_hooks');
const { spawnSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { lnp, folder, store, recordActivation, dayRecord } = require('./support');

const { Options } = lnp.LocalNotificationProxy.LocalNotification;

// The next `count` activated events, or a rejection after ms.
function nextActivations(count, ms = 3000) {
  return new Promise((resolve, reject) => {
    const events = [];
    const timeout = setTimeout(() => {
      lnp.off('activated', listener);
      reject(new Error(`${events.length} of ${count} activations arrived`));
    }, ms);
    function listener(event) {
      events.push(event);
      if (events.length < count) return;
      clearTimeout(timeout);
      lnp.off('activated', listener);
      resolve(events);
    }
    lnp.on('activated', listener);
  });
}

test('an activation queued before the app listens arrives once, with its options, action and inputs', async () => {
  const record = dayRecord(31, 'Water the plants');
  const before = Date.now();
  recordActivation({ tag: '31', argumentsText: record.getXml(), action: 'done', inputs: { note: 'all of them', mood: '☀' } });
  const [event] = await once(lnp, 'activated');
  assert.ok(event.options instanceof Options);
  assert.equal(event.options.id, 31);
  assert.equal(event.options.title, 'Water the plants');
  assert.equal(event.id, 31);
  assert.equal(event.action, 'done');
  assert.deepEqual(event.inputs, { note: 'all of them', mood: '☀' });
  assert.equal(event.tag, '31');
  assert.ok(event.date instanceof Date);
  assert.ok(Math.abs(event.date.getTime() - before) < 60000, event.date.toISOString());
  assert.equal(await lnp.checkActivations(), 0, 'taken once');
});

test('activations recorded while the app listens arrive in order', async () => {
  const arriving = nextActivations(2);
  recordActivation({ tag: '32', argumentsText: dayRecord(32).getXml() });
  recordActivation({ tag: '33', argumentsText: dayRecord(33).getXml(), action: 'snooze' });
  const events = await arriving;
  assert.deepEqual(events.map((event) => [event.id, event.action]), [[32, ''], [33, 'snooze']]);
});

test('checkActivations delivers at once and counts; other applications\' clicks stay theirs', async () => {
  recordActivation({ tag: '34', argumentsText: dayRecord(34).getXml() });
  recordActivation({ app: 'another.app', tag: '35', argumentsText: dayRecord(35).getXml() });
  const seen = [];
  const listener = (event) => seen.push(event.id);
  lnp.on('activated', listener);
  await new Promise(setImmediate);
  const counted = seen.length + await lnp.checkActivations();
  lnp.off('activated', listener);
  assert.equal(counted, 1);
  assert.deepEqual(seen, [34]);
});

test('a launch text that is no options text still arrives, without options', async () => {
  recordActivation({ tag: '36', argumentsText: 'not options', action: 'open' });
  const [event] = await nextActivations(1);
  assert.equal(event.options, null);
  assert.equal(event.id, null);
  assert.equal(event.action, 'open');
});

test('listening for activations keeps no process alive', () => {
  const script = `require(${JSON.stringify(path.resolve(__dirname, '..'))}).on('activated', () => {});`;
  const started = Date.now();
  const result = spawnSync(process.execPath, ['-e', script], { env: process.env, timeout: 10000 });
  assert.equal(result.status, 0, String(result.stderr));
  assert.ok(Date.now() - started < 5000);
});

// Counts the looks in the store that start from now until the returned function, which gives
// their number, is called.
function countLooks() {
  let looks = 0;
  const hook = createHook({ init(id, type) { if (type === 'takeActivations') looks += 1; } }).enable();
  return () => {
    hook.disable();
    return looks;
  };
}

// Resolves once the look that starts with a new listener has ended.
async function firstLookEnded() {
  await new Promise(setImmediate);
  await lnp.checkActivations();
}

// Resolves at the first change of the suite's store or its log, after every watcher of the
// store's folder got it.
function storeChange() {
  return new Promise((resolve) => {
    const watcher = fs.watch(path.dirname(store), (type, name) => {
      if (!name || !name.startsWith(path.basename(store))) return;
      watcher.close();
      setImmediate(resolve);
    });
  });
}

test('an idle app with a listener never looks in the store; a click recorded meanwhile arrives, once', { timeout: 10000 }, async (t) => {
  await lnp.checkActivations();
  const seen = [];
  const listener = (event) => seen.push(event.tag);
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  lnp.on('activated', listener);
  t.after(() => lnp.off('activated', listener));
  await firstLookEnded();
  const looks = countLooks();
  t.mock.timers.tick(10 * 60 * 1000);
  assert.equal(looks(), 0, 'ten idle minutes made looks');
  t.mock.timers.reset();

  const arriving = nextActivations(1);
  recordActivation({ tag: '37', argumentsText: dayRecord(37).getXml() });
  const [event] = await arriving;
  assert.equal(event.id, 37);
  assert.equal(await lnp.checkActivations(), 0);
  assert.deepEqual(seen, ['37']);
});

test('without a listener the store is not watched: a click waits there for the next listener', { timeout: 10000 }, async (t) => {
  const listener = () => {};
  lnp.on('activated', listener);
  await firstLookEnded();
  lnp.off('activated', listener);
  const looks = countLooks();
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const changed = storeChange();
  recordActivation({ tag: '38', argumentsText: dayRecord(38).getXml() });
  await changed;
  t.mock.timers.tick(60 * 1000);
  assert.equal(looks(), 0, 'the store was looked in without listener');
  t.mock.timers.reset();

  const [event] = await nextActivations(1);
  assert.equal(event.id, 38);
});

test('a store whose folder appears only after the app listens delivers, and the failed first look goes to `error`', { timeout: 10000 }, async (t) => {
  // A file where the store's folder belongs: the first look cannot make the store.
  const blocker = path.join(folder, 'later');
  const file = path.join(blocker, 'store', 'toasts.db');
  fs.writeFileSync(blocker, '');
  process.env.LNP_TOAST_STORE = file;
  t.after(() => { process.env.LNP_TOAST_STORE = store; });
  const failed = once(lnp, 'error');
  const arriving = nextActivations(1, 8000);
  const [error] = await failed;
  assert.equal(typeof error.number, 'number');

  fs.rmSync(blocker);
  recordActivation({ tag: '39', argumentsText: dayRecord(39).getXml(), file });
  const [event] = await arriving;
  assert.equal(event.id, 39);
});

test('with the store in memory a listener has nothing to watch and nothing fails', async () => {
  process.env.LNP_TOAST_STORE = 'memory';
  const errors = [];
  const onError = (error) => errors.push(error);
  const listener = () => {};
  try {
    lnp.on('error', onError);
    lnp.on('activated', listener);
    await new Promise(setImmediate);
    assert.equal(await lnp.checkActivations(), 0);
    lnp.off('activated', listener);
  } finally {
    lnp.off('error', onError);
    process.env.LNP_TOAST_STORE = store;
  }
  assert.deepEqual(errors, []);
});
