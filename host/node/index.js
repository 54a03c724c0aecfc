'use strict';

// The LocalNotificationProxy component for Node.js applications: its classes under the
// component's namespaces, the application id the toasts are filed under, and the `activated`
// event that reports clicks on the application's toasts.
//
//   const lnp = require('localnotificationproxy');
//   const { Options } = lnp.LocalNotificationProxy.LocalNotification;
//   lnp.on('activated', ({ options, action, inputs }) => { ... });

const { EventEmitter } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');

// How often the store is asked for new activations while someone listens.
const POLL_INTERVAL_MS = 500;

// The addon: LNP_NODE_ADDON, else the package's own (native/: the npm tarball, an installed
// package), else the one built beside the package or in the project's build tree.
function findAddon() {
  const candidates = [
    process.env.LNP_NODE_ADDON,
    path.join(__dirname, 'native', 'lnp_node.node'),
    path.join(__dirname, 'build', 'lnp_node.node'),
    path.resolve(__dirname, '..', '..', 'build', 'lib', 'lnp_node.node'),
  ].filter(Boolean);
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (!found) {
    throw new Error(`the lnp_node addon is not built (looked for ${candidates.join(', ')}); ` +
      'build the project with CMake or set LNP_NODE_ADDON');
  }
  return found;
}

// The component: LNP_COMPONENT, else the one beside the addon (the npm tarball, the build tree),
// else the one an installed package's package.json names (`make install`, the Debian package):
// relative to the package's real folder, so that a moved tree and a linked package find it, then
// by the install's absolute path, for a copy of the package. Loaded on first use.
function findComponent(addon) {
  if (process.env.LNP_COMPONENT) return process.env.LNP_COMPONENT;
  const beside = path.join(path.dirname(addon), native.componentFileName);
  const installed = require('./package.json').lnp || {};
  const candidates = [
    beside,
    installed.component && path.resolve(fs.realpathSync(__dirname), installed.component),
    installed.installedComponent,
  ].filter(Boolean);
  return candidates.find((candidate) => fs.existsSync(candidate)) || beside;
}

const addonPath = findAddon();
const native = require(addonPath);
native.configure(findComponent(addonPath));

// The `name` of the package.json nearest to the application's main script (or the working
// folder), or null.
function applicationPackageName() {
  const start = require.main && require.main.filename ? path.dirname(require.main.filename) : process.cwd();
  for (let folder = start; ; folder = path.dirname(folder)) {
    const file = path.join(folder, 'package.json');
    if (fs.existsSync(file)) {
      try {
        const { name } = JSON.parse(fs.readFileSync(file, 'utf8'));
        return typeof name === 'string' && name !== '' ? name : null;
      } catch {
        return null;
      }
    }
    if (path.dirname(folder) === folder) return null;
  }
}

// The platform reads its settings from the environment when the component first works on toasts,
// so the application id is settled here, before anything can load it. The toasts live in the
// user's store unless LNP_TOAST_STORE names another file (or "memory").
if (!process.env.LNP_APP_ID) {
  const name = applicationPackageName();
  if (name) process.env.LNP_APP_ID = name;
}

// The id the application's toasts are filed under.
function getApplicationId() {
  return process.env.LNP_APP_ID || native.defaultApplicationId;
}

// Files the application's toasts under id. Takes effect only before the first object of the
// component is made; throws an Error after that for another id, TypeError for a non-string.
function setApplicationId(id) {
  if (typeof id !== 'string' || id === '') throw new TypeError('the application id must be a non-empty string');
  if (id === getApplicationId()) return;
  if (native.loaded()) {
    throw new Error(`the application id is ${getApplicationId()} already: ` +
      'call setApplicationId before the first notification object is made');
  }
  process.env.LNP_APP_ID = id;
}

// The store file the application's activations are recorded in, or null for the in-memory store.
function activationStorePath() {
  return native.storePath();
}

const LocalNotificationProxy = Object.freeze({
  LocalNotificationProxy: native.LocalNotificationProxy,
  LocalNotification: Object.freeze({
    Options: native.Options,
    Toast: Object.freeze({
      Trigger: native.Trigger,
      Every: native.Every,
      ProgressBar: native.ProgressBar,
      Button: native.Button,
      Input: native.Input,
    }),
  }),
});

const lnp = new EventEmitter();

// The event an activation record becomes.
function activationEvent(record) {
  let options = null;
  try {
    options = native.Options.parse(record.arguments);
  } catch {
    // A toast whose launch text is not an options text still reports its click.
  }
  return {
    options,
    id: options ? options.id : null,
    action: record.action,
    inputs: record.inputs,
    tag: record.tag,
    date: new Date(record.ticks / 10000),
  };
}

let inFlight = null;

// Takes the activations recorded for the application since the last look and emits one
// `activated` event for each, oldest first; resolves to their number. A failure of the store is
// emitted as `error` when someone listens for it, and rejects the Promise otherwise.
function checkActivations() {
  if (inFlight) return inFlight;
  const store = activationStorePath();
  if (store === null) return Promise.resolve(0);
  inFlight = native.takeActivationsAsync(store, getApplicationId()).then((records) => {
    inFlight = null;
    for (const record of records) {
      try {
        lnp.emit('activated', activationEvent(record));
      } catch (error) {
        // A throwing listener fails as it would on any emitter, after the others got their events.
        process.nextTick(() => { throw error; });
      }
    }
    return records.length;
  }, (error) => {
    inFlight = null;
    throw error;
  });
  return inFlight;
}

let timer = null;

function poll() {
  checkActivations().catch((error) => {
    if (lnp.listenerCount('error') > 0) lnp.emit('error', error);
  });
}

// Polling runs while anyone listens for `activated`, on a timer that keeps no process alive; the
// first look happens at once, so activations queued while the application was not running arrive.
lnp.on('newListener', (event) => {
  if (event !== 'activated' || timer) return;
  setImmediate(poll);
  timer = setInterval(poll, POLL_INTERVAL_MS);
  timer.unref();
});
lnp.on('removeListener', (event) => {
  if (event !== 'activated' || lnp.listenerCount('activated') > 0 || !timer) return;
  clearInterval(timer);
  timer = null;
});

Object.defineProperties(lnp, {
  LocalNotificationProxy: { value: LocalNotificationProxy, enumerable: true },
  getApplicationId: { value: getApplicationId, enumerable: true },
  setApplicationId: { value: setApplicationId, enumerable: true },
  checkActivations: { value: checkActivations, enumerable: true },
});

module.exports = lnp;
