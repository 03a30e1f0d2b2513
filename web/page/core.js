// The Kelvora core (the desktop's C++ in WebAssembly) as plain JavaScript values: JSON crosses the
// boundary, and every rule, text and byte comes from the core. web/README.md describes the API.
import createKelvoraCore from './kelvora-core.js';
import { transportFor } from './transport.js';
import { siteFile } from './site-files.js';

// The Web Locks API's name for the foot switch: every tab of this page's origin takes it for a
// whole commit or read-back.
const LOCK_NAME = 'kelvora-foot-switch';
const PEDALS = ['left', 'middle', 'right'];

let loading = null;

// The core, loaded once: later calls give the same object.
export function loadCore(options = {}) {
  if (!loading) loading = create(options);
  return loading;
}

const inBrowser = typeof window !== 'undefined' || typeof WorkerGlobalScope !== 'undefined';

// Makes instances of one compiled module: `rules` answers at once (the panel's rules, checks,
// files) while `transfers` may be waiting on the foot switch; the waiting one is never called
// into. The module is compiled once; each call of the result instantiates it again.
function instanceMaker(options) {
  if (!inBrowser) return () => createKelvoraCore(options);
  const wasm = 'kelvora-core.wasm';
  // A host that serves .wasm under another type than application/wasm defeats streaming
  // compilation; the bytes are compiled whole then.
  const whole = () => siteFile(wasm).then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
  const compiled = WebAssembly.compileStreaming ? WebAssembly.compileStreaming(siteFile(wasm)).catch(whole) : whole();
  return () => createKelvoraCore({
    ...options,
    instantiateWasm(imports, receive) {
      compiled.then((module) => WebAssembly.instantiate(module, imports))
        .then((instance) => receive(instance));
      return {};
    },
  });
}

// Holds the lock across tabs for one transfer sequence.
function tabLock(status) {
  let release = null;
  return {
    async take(patienceMs, waitingText) {
      if (typeof navigator === 'undefined' || !navigator.locks) return true;
      const held = (lock) => new Promise((resolve) => { release = resolve; granted(lock !== null); });
      let granted;
      const first = new Promise((resolve) => { granted = resolve; });
      navigator.locks.request(LOCK_NAME, { ifAvailable: true }, (lock) => (lock ? held(lock) : granted(false)));
      if (await first) return true;
      status.onStatus(waitingText);
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), patienceMs);
      const waited = new Promise((resolve) => { granted = resolve; });
      navigator.locks.request(LOCK_NAME, { signal: controller.signal }, held).catch(() => granted(false));
      const taken = await waited;
      clearTimeout(timer);
      return taken;
    },
    release() {
      if (release) release();
      release = null;
    },
  };
}

function call(module, name, argument) {
  const text = argument === undefined
    ? module.ccall(name, 'string', [], [])
    : module.ccall(name, 'string', ['string'], [JSON.stringify(argument)]);
  return JSON.parse(text);
}

async function create(options) {
  const make = instanceMaker(options);
  const rules = await make();
  const info = call(rules, 'kelvora_info');
  const status = { onStatus: () => {} };
  let queue = Promise.resolve();

  // The transfer instance is made when the first commit or read needs it, so that the page is
  // ready sooner; what the rules instance was told of layouts meanwhile is told to it then.
  let transfers = null;
  let making = null;
  const told = [];  // [function, argument] of every layout call, in order
  function transferInstance() {
    if (!making) {
      making = make().then((instance) => {
        instance.kelvoraLock = tabLock(status);
        for (const [name, argument] of told) call(instance, name, argument);
        transfers = instance;
        return instance;
      });
    }
    return making;
  }
  // A layout call for both instances; run only when no transfer is under way (exclusive).
  function tellBoth(name, argument) {
    const answer = call(rules, name, argument);
    if (!answer.ok) return answer;
    told.push([name, argument]);
    if (transfers) call(transfers, name, argument);
    return answer;
  }

  // Runs one transfer sequence on `device` after the one before has ended.
  function transfer(name, argument, device, { onStatus = () => {} } = {}) {
    const run = async () => {
      const transfers = await transferInstance();
      const link = transportFor(device);
      await link.open();
      transfers.kelvoraLink = link;
      status.onStatus = onStatus;
      try {
        const args = argument === undefined ? [[], []] : [['string'], [JSON.stringify(argument)]];
        const text = await transfers.ccall(name, 'string', args[0], args[1], { async: true });
        return JSON.parse(text);
      } finally {
        link.close();
        transfers.kelvoraLink = null;
        transfers.kelvoraLock.release();  // already released, unless the core failed on the way
        status.onStatus = () => {};
      }
    };
    return exclusive(run);
  }

  // Runs `job` when no transfer is under way, and keeps the next transfer waiting until it ends:
  // the waiting instance is never called into.
  function exclusive(job) {
    const result = queue.then(job, job);
    queue = result.catch(() => {});
    return result;
  }

  // A layout's table, fetched from the site's layouts/ folder and registered in both instances.
  const registered = new Set(['us']);
  async function register(name) {
    if (registered.has(name)) return { ok: true };
    let text;
    try {
      const response = await siteFile(`layouts/${encodeURIComponent(name)}.txt`);
      if (!response.ok) return { ok: false, message: `the keyboard layout "${name}" is not on this site` };
      text = await response.text();
    } catch (error) {
      return { ok: false, message: `the keyboard layout "${name}" could not be fetched: ${error.message}` };
    }
    return exclusive(() => {
      const answer = tellBoth('kelvora_register_layout', { table: text });
      if (!answer.ok) return { ok: false, message: `the keyboard layout "${name}" on this site is broken: ${answer.message}` };
      registered.add(name);
      return { ok: true };
    });
  }
  let layout = info.layout;

  const panel = (op, setting, pedal, fields = {}) =>
    call(rules, 'kelvora_panel', { op, pedal, setting, ...fields });

  return {
    info,
    texts: info.texts,
    caption: info.caption,
    help: info.help,
    stringLimit: info.stringLimit,
    deviceFilter: info.deviceFilter,
    pedals: PEDALS,
    emptySetting: () => ({ ...info.emptySetting }),
    emptyConfiguration: () => PEDALS.map(() => ({ ...info.emptySetting })),

    setMode: (setting, pedal, to) => panel('setMode', setting, pedal, { to }),
    setBox: (setting, pedal, box, ticked) => panel('setBox', setting, pedal, { box, ticked }),
    captureKey: (setting, pedal, { code, numLock = true }) => panel('captureKey', setting, pedal, { code, numLock }),
    setString: (setting, pedal, text) => panel('setString', setting, pedal, { text, mode: 'string' }),
    resetPedal: (setting, pedal) => panel('reset', setting, pedal),

    check: (configuration) => call(rules, 'kelvora_check', configuration),
    exportFile: (configuration) => call(rules, 'kelvora_export', configuration),
    // A file typed on a layout not loaded yet loads that layout's table first.
    async importFile(text, fileName) {
      let answer = call(rules, 'kelvora_import', { text, fileName });
      if (!answer.ok && answer.needsLayout) {
        const loaded = await register(answer.needsLayout);
        if (!loaded.ok) return { ok: false, message: `${fileName}: ${loaded.message}` };
        answer = call(rules, 'kelvora_import', { text, fileName });
      }
      return answer;
    },

    // The layouts this site has tables for: [{name, description}], "us" first.
    async knownLayouts() {
      const response = await siteFile('layouts/index.txt');
      if (!response.ok) return [{ name: 'us', description: 'English (US)' }];
      return (await response.text()).split('\n').filter((line) => line).map((line) => {
        const [name, description = ''] = line.split('\t');
        return { name, description };
      });
    },
    get layout() { return layout; },
    // Types on `name` from now on; gives {ok, layout, configuration} with the captured keys of
    // `configuration` renamed for it, or {ok: false, message}.
    async useLayout(name, configuration) {
      const loaded = await register(name);
      if (!loaded.ok) return loaded;
      return exclusive(() => {
        const answer = tellBoth('kelvora_use_layout', { name, configuration });
        if (answer.ok) layout = answer.layout;
        return answer;
      });
    },

    commit: (configuration, device, opts) => transfer('kelvora_commit', configuration, device, opts),
    read: (device, opts) => transfer('kelvora_read', undefined, device, opts),

    pedalTest(configuration) {
      const step = (request) => call(rules, 'kelvora_pedal_test', request);
      const started = step({ op: 'start', configuration });
      if (!started.ok) throw new Error(started.message);
      return {
        key: (type, code, timeMs) => step({ op: 'key', type, code, timeMs }),
        mouse: (type, button, timeMs) => step({ op: 'mouse', type, button, timeMs }),
        tick: (timeMs) => step({ op: 'tick', timeMs }),
        flush: () => step({ op: 'flush' }),
      };
    },
  };
}
