'use strict';

// What every suite shares: a store and data folder of its own (the user's are never touched), an
// application id of its own, the package loaded after both are set, and the programs the suites
// run beside it (lnp, and the helper that records an activation as the desktop agent does).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lnp-node-test-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

const store = path.join(folder, 'toasts.db');
const appId = `lnp.node.test.p${process.pid}`;
process.env.XDG_DATA_HOME = path.join(folder, 'data');
process.env.LNP_TOAST_STORE = store;
process.env.LNP_APP_ID = appId;

const buildTree = path.resolve(__dirname, '..', '..', '..', 'build');
const lnpProgram = process.env.LNP_BIN || path.join(buildTree, 'bin', 'lnp');
const recorder = process.env.LNP_RECORD_ACTIVATION || path.join(buildTree, 'bin', 'lnp_node_record_activation');

const lnp = require('..');

// Runs lnp on the suite's store and application; returns its parsed JSON output (null when it
// printed nothing). Throws with lnp's standard error when it fails.
function runLnp(...args) {
  return runLnpWith({}, ...args);
}

// runLnp with variables of the environment replaced.
function runLnpWith(env, ...args) {
  const result = spawnSync(lnpProgram, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  if (result.status !== 0) throw new Error(`lnp ${args.join(' ')} failed (${result.status}): ${result.stderr}`);
  return result.stdout.trim() === '' ? null : JSON.parse(result.stdout);
}

// Feeds json to `lnp schedule`.
function lnpSchedule(json) {
  const result = spawnSync(lnpProgram, ['schedule'], { encoding: 'utf8', env: process.env, input: JSON.stringify(json) });
  if (result.status !== 0) throw new Error(`lnp schedule failed (${result.status}): ${result.stderr}`);
}

// Records a click on a toast of app (the suite's by default) in the suite's store (or file's).
function recordActivation({ app = appId, tag = '', argumentsText = '', action = '', inputs = {}, file = store } = {}) {
  const args = [file, app, tag, argumentsText, action, ...Object.entries(inputs).map(([id, text]) => `${id}=${text}`)];
  const result = spawnSync(recorder, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`recording an activation failed: ${result.stderr}`);
}

// A record with a trigger `days` days from now, so it stays scheduled.
function dayRecord(id, title = `Notification ${id}`, days = 1) {
  const { Options } = lnp.LocalNotificationProxy.LocalNotification;
  const { Trigger } = lnp.LocalNotificationProxy.LocalNotification.Toast;
  const options = new Options();
  options.id = id;
  options.title = title;
  const trigger = new Trigger();
  trigger.in = days;
  trigger.unit = 'day';
  options.trigger = trigger;
  return options;
}

module.exports = { lnp, folder, store, appId, lnpProgram, runLnp, runLnpWith, lnpSchedule, recordActivation, dayRecord };
