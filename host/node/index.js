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

// When the store is asked after a change to it: first once it has been quiet for 5 ms (a writer's
// burst of changes becomes one look), then further and further apart. A commit is seen only once
// its writer has synced the log, which makes no change event and may take a while on a busy disk.
const LOOK_DELAYS_MS = [5, 20, 100, 400, 1500, 5000];
// A burst never puts the first look off longer than this.
const SETTLE_MAX_MS = 50;
// How often the store is asked when its folder cannot be watched.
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

// Whether the text is an application id (a package name like '@scope/app' is not).
function isApplicationId(text) {
  try {
    native.checkApplicationId(text);
    return true;
  } catch {
    return false;
  }
}

// The platform reads its settings from the environment when the component first works on toasts,
// so the application id is settled here, before anything can load it. The toasts live in the
// user's store unless LNP_TOAST_STORE names another file (or "memory").
if (!process.env.LNP_APP_ID) {
  const name = applicationPackageName();
  if (name && isApplicationId(name)) process.env.LNP_APP_ID = name;
}

// The id the application's toasts are filed under.
function getApplicationId() {
  return process.env.LNP_APP_ID || native.defaultApplicationId;
}

// Files the application's toasts under id. Takes effect only before the first object of the
// component is made; throws an Error after that for another id, TypeError for a non-string, and
// the component's Error (number E_INVALIDARG) for a text that is no application id.
function setApplicationId(id) {
  if (typeof id !== 'string' || id === '') throw new TypeError('the application id must be a non-empty string');
  native.checkApplicationId(id);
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

// Whether id can name a desktop file and a bus name: two or more '.'-separated parts of letters,
// digits, '_' and '-', none starting with a digit, at most 255 bytes (as lnp checks it).
function validApplicationId(id) {
  return Buffer.byteLength(id) <= 255 && /^[A-Za-z_-][A-Za-z0-9_-]*(\.[A-Za-z_-][A-Za-z0-9_-]*)+$/.test(id);
}

// A text as a desktop entry's string value holds it.
function entryValue(text) {
  return text.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/\t/g, '\\t').replace(/\r/g, '\\r');
}

// A word as one quoted argument of a desktop entry's Exec.
function execArgument(word) {
  return `"${word.replace(/["`$\\]/g, '\\$&').replace(/%/g, '%%')}"`;
}

// Writes the application's desktop entry, as `lnp app register` does, so that a click on one of
// its toasts starts it when it is not running (it then gets the click as an `activated` event)
// and desktops show its name and icon. Returns the entry's path.
function registerApplication({ name, icon = '', exec } = {}) {
  const id = getApplicationId();
  if (!validApplicationId(id)) {
    throw new RangeError(`the application id ${id} cannot name a desktop entry: give one such as ` +
      'org.example.App (setApplicationId or LNP_APP_ID)');
  }
  for (const [what, text] of [['name', name], ['icon', icon], ['exec', exec ?? '']]) {
    if (typeof text !== 'string' || /[\u0000-\u001f\u007f]/.test(text)) {
      throw new TypeError(`the ${what} must be a string without control characters`);
    }
  }
  if (name === '') throw new TypeError('the name must not be empty');
  const main = require.main && require.main.filename;
  if (exec === undefined && !main) throw new TypeError('no main script to start: give exec');
  const command = exec ?? `${execArgument(process.execPath)} ${execArgument(main)}`;
  const dataHome = process.env.XDG_DATA_HOME && path.isAbsolute(process.env.XDG_DATA_HOME)
    ? process.env.XDG_DATA_HOME : path.join(require('node:os').homedir(), '.local', 'share');
  const folder = path.join(dataHome, 'applications');
  const file = path.join(folder, `${id}.desktop`);
  if (fs.existsSync(file) && !/^X-Lnp-Registered=true$/m.test(fs.readFileSync(file, 'utf8'))) {
    throw new Error(`${file} exists and was not registered by lnp: left alone`);
  }
  let text = `[Desktop Entry]\nType=Application\nName=${entryValue(name)}\n`;
  if (icon !== '') text += `Icon=${entryValue(icon)}\n`;
  text += `Exec=${entryValue(command)}\nNoDisplay=true\nX-Lnp-Registered=true\n`;
  fs.mkdirSync(folder, { recursive: true });
  const temporary = path.join(folder, `.${id}.desktop.${process.pid}`);
  try {
    fs.writeFileSync(temporary, text, { mode: 0o644 });
    fs.renameSync(temporary, file);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw error;
  }
  return file;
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

function report(error) {
  if (lnp.listenerCount('error') > 0) lnp.emit('error', error);
}

function poll() {
  checkActivations().catch(report);
}

// While anyone listens for `activated`, the store's folder is watched (inotify, through fs.watch)
// and the store is asked after each change to the store file or its log; the first look happens
// at once, so activations queued while the application was not running arrive. Nothing of it
// keeps a process alive, and nothing runs while the store is quiet.
const watch = {
  store: null, // the store file watched for, resolved when listening started
  folder: null, // the folder watched: the store's, or its nearest existing parent until it exists
  watcher: null,
  timer: null, // the timer of the next look
  step: 0, // the index in LOOK_DELAYS_MS of the next look
  burstStart: 0,
  fallback: null, // the polling timer when the folder cannot be watched
};

// The folder below watch.folder on the way to the store's folder, or null when it is that folder.
function nextFolderName() {
  const storeFolder = path.dirname(watch.store);
  if (watch.folder === storeFolder) return null;
  return path.relative(watch.folder, storeFolder).split(path.sep)[0];
}

// A change in the watched folder: the store's own files lead to a look; while a parent is watched,
// the folder on the way appearing moves the watch closer; the watched folder going away moves it up.
function folderChanged(type, name) {
  const next = nextFolderName();
  if (next === null) {
    const file = path.basename(watch.store);
    if (name === null || name === file || name === `${file}-wal` || name === `${file}-journal`) {
      storeChanged();
      return;
    }
  } else if (name === next) {
    moveWatch();
    return;
  }
  if (type === 'rename' && name === path.basename(watch.folder) && !fs.existsSync(watch.folder)) moveWatch();
}

// Watches anew from the store's folder up and looks, as the store may have changed unwatched.
function moveWatch() {
  startWatching();
  storeChanged();
}

// Starts the looks after a change anew; a change within a burst puts the first look off.
function storeChanged() {
  if (watch.store === null) return;
  if (watch.timer && watch.step === 0) {
    if (performance.now() - watch.burstStart < SETTLE_MAX_MS) watch.timer.refresh();
    return;
  }
  clearTimeout(watch.timer);
  watch.step = 0;
  watch.burstStart = performance.now();
  lookLater();
}

function lookLater() {
  watch.timer = setTimeout(look, LOOK_DELAYS_MS[watch.step]);
  watch.timer.unref();
}

// Asks the store, then arms the next look; a look still under way may have read before the
// change, so this one waits for it.
function look() {
  watch.timer = null;
  if (inFlight) {
    lookLater();
    return;
  }
  checkActivations().catch(report);
  watch.step += 1;
  if (watch.step < LOOK_DELAYS_MS.length) lookLater();
}

// Watches the store's folder, or its nearest existing parent while it does not exist (a look
// creates it, and so may another process). A folder that cannot be watched is reported, and the
// store is then asked every POLL_INTERVAL_MS instead.
function startWatching() {
  closeWatcher();
  for (let folder = path.dirname(watch.store); !watch.watcher; folder = path.dirname(folder)) {
    try {
      // A file where a folder belongs is passed over like a missing folder.
      if (fs.statSync(folder).isDirectory()) {
        watch.watcher = fs.watch(folder, { persistent: false }, folderChanged);
        watch.folder = folder;
      }
    } catch (error) {
      if ((error.code !== 'ENOENT' && error.code !== 'ENOTDIR') || path.dirname(folder) === folder) {
        pollInstead(error);
        return;
      }
    }
  }
  watch.watcher.on('error', pollInstead);
}

function pollInstead(error) {
  report(error);
  closeWatcher();
  watch.fallback = setInterval(poll, POLL_INTERVAL_MS);
  watch.fallback.unref();
}

function closeWatcher() {
  if (watch.watcher) watch.watcher.close();
  watch.watcher = null;
  watch.folder = null;
}

function stopWatching() {
  closeWatcher();
  clearTimeout(watch.timer);
  clearInterval(watch.fallback);
  Object.assign(watch, { store: null, timer: null, step: 0, fallback: null });
}

let listening = false;

lnp.on('newListener', (event) => {
  if (event !== 'activated' || listening) return;
  listening = true;
  setImmediate(poll);
  let store = null;
  try {
    store = activationStorePath();
  } catch {
    // The first look reports it.
  }
  if (store === null) return;
  watch.store = path.resolve(store);
  startWatching();
});
lnp.on('removeListener', (event) => {
  if (event !== 'activated' || lnp.listenerCount('activated') > 0 || !listening) return;
  listening = false;
  stopWatching();
});

Object.defineProperties(lnp, {
  LocalNotificationProxy: { value: LocalNotificationProxy, enumerable: true },
  getApplicationId: { value: getApplicationId, enumerable: true },
  setApplicationId: { value: setApplicationId, enumerable: true },
  checkActivations: { value: checkActivations, enumerable: true },
  registerApplication: { value: registerApplication, enumerable: true },
});

module.exports = lnp;
