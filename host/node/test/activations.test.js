'use strict';

// Clicks on the application's toasts, recorded in the store by the desktop agent, arriving as
// `activated` events: queued ones when the app starts listening, new ones while it runs, each once.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { once } = require('node:events');
const path = require('node:path');
const { test } = require('node:test');
const { lnp, recordActivation, dayRecord } = require('./support');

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
