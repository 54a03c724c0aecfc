'use strict';

// How an application is set up: the id its toasts are filed under and the store they live in,
// each run as an application of its own in a folder of its own.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { lnp, folder, runLnp, runLnpWith } = require('./support');

const packageFolder = path.resolve(__dirname, '..');
let apps = 0;

// Runs script as the main module of a new app folder with the given package.json name; returns
// its standard output, trimmed. env replaces variables of this process (undefined removes one).
function runApp(name, script, env = {}) {
  const app = path.join(folder, `app${++apps}`);
  fs.mkdirSync(app);
  if (name) fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name, version: '1.0.0' }));
  const main = path.join(app, 'main.js');
  fs.writeFileSync(main, `const lnp = require(${JSON.stringify(packageFolder)});\n` +
    `const { LocalNotificationProxy } = lnp.LocalNotificationProxy;\n${script}\n`);
  const merged = { ...process.env, ...env };
  for (const key of Object.keys(merged)) if (merged[key] === undefined) delete merged[key];
  const result = spawnSync(process.execPath, [main], { cwd: app, env: merged, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
}

const TOMORROW = `
const { Options } = lnp.LocalNotificationProxy.LocalNotification;
const { Trigger } = lnp.LocalNotificationProxy.LocalNotification.Toast;
const options = new Options(); options.id = 41; options.title = 'Tomorrow';
const trigger = new Trigger(); trigger.in = 1; trigger.unit = 'day'; options.trigger = trigger;
new LocalNotificationProxy().schedule([options]);`;

test('the application id is the app\'s package name unless LNP_APP_ID names one', () => {
  assert.equal(runApp('my.reminder.app', 'console.log(lnp.getApplicationId());', { LNP_APP_ID: undefined }), 'my.reminder.app');
  assert.equal(runApp('my.reminder.app', 'console.log(lnp.getApplicationId());', { LNP_APP_ID: 'set.outside' }), 'set.outside');
  assert.equal(runApp(null, 'console.log(lnp.getApplicationId());', { LNP_APP_ID: undefined }), 'LocalNotificationProxy.App');
  // A package name that is no application id is not used.
  assert.equal(runApp('@acme/tea', 'console.log(lnp.getApplicationId());', { LNP_APP_ID: undefined }), 'LocalNotificationProxy.App');
});

test('setApplicationId refuses what is no application id, whatever the id in force', () => {
  const E_INVALIDARG = -2147024809;
  for (const [id, reason] of [
    ['a\u0000b', /the byte 0 at 1/],
    ['a'.repeat(1 << 20), /1048576 bytes/],
    ['org..app', /an empty segment/],
    ['org.1app', /starts with a digit/],
    ['my app', /holds ' '/],
  ]) {
    assert.throws(() => lnp.setApplicationId(id), (error) => error.number === E_INVALIDARG && reason.test(error.message));
  }
  assert.doesNotThrow(() => lnp.setApplicationId(lnp.getApplicationId()));
  const store = path.join(folder, 'refused.db');
  const script = `try { lnp.setApplicationId('a\\u0000b'); } catch (error) { console.log(error.message); }${TOMORROW}`;
  assert.match(runApp('named.app', script, { LNP_TOAST_STORE: store, LNP_APP_ID: undefined }), /not valid/);
  assert.deepEqual(runLnpWith({ LNP_APP_ID: 'a' }, '--store', store, 'ids'), [], 'nothing filed under a');
  assert.deepEqual(runLnpWith({ LNP_APP_ID: 'named.app' }, '--store', store, 'ids'), [41]);
});

test('setApplicationId before first use files the toasts under that id', () => {
  const store = path.join(folder, 'explicit.db');
  runApp('named.app', `lnp.setApplicationId('explicit.id');${TOMORROW}`, { LNP_TOAST_STORE: store, LNP_APP_ID: undefined });
  assert.deepEqual(runLnp('--store', store, 'ids'), [], 'not under the id of the test');
  assert.deepEqual(runLnpWith({ LNP_APP_ID: 'explicit.id' }, '--store', store, 'ids'), [41]);
});

test('setApplicationId after first use refuses another id', () => {
  new lnp.LocalNotificationProxy.LocalNotificationProxy().ids();
  assert.doesNotThrow(() => lnp.setApplicationId(lnp.getApplicationId()));
  assert.throws(() => lnp.setApplicationId('too.late'), /before the first/);
  assert.throws(() => lnp.setApplicationId(''), TypeError);
  assert.throws(() => lnp.setApplicationId(7), TypeError);
});

test('without LNP_TOAST_STORE the toasts live in the user\'s store, where lnp finds them', () => {
  const home = path.join(folder, 'home-data');
  const env = { LNP_TOAST_STORE: undefined, XDG_DATA_HOME: home, LNP_APP_ID: 'user.store.app' };
  runApp('user.store.app', TOMORROW, env);
  const file = path.join(home, 'localnotification', 'toasts.db');
  assert.ok(fs.existsSync(file));
  assert.deepEqual(runLnpWith({ ...env, LNP_TOAST_STORE: '' }, 'ids'), [41]);
  assert.equal(runApp('user.store.app', 'console.log(JSON.stringify(new LocalNotificationProxy().ids()));', env), '[41]');
});
