// The Kelvora core (the desktop's C++ in WebAssembly) as plain JavaScript values: JSON crosses the
// boundary, and every rule, text and byte comes from the core. web/README.md describes the API.
import createKelvoraCore from './kelvora-core.js';
import { transportFor } from './hid.js';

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

// Two instances of one compiled module: `rules` answers at once (the panel's rules, checks, files)
// while `transfers` may be waiting on the foot switch; the waiting one is never called into.
async function instances(options) {
  if (!inBrowser) return [await createKelvoraCore(options), await createKelvoraCore(options)];
  const url = new URL('kelvora-core.wasm', import.meta.url);
  // A host that serves .wasm under another type than application/wasm defeats streaming
  // compilation; the bytes are compiled whole then.
  const whole = () => fetch(url).then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
  const compiled = WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetch(url)).catch(whole) : whole();
  const make = () => createKelvoraCore({
    ...options,
    instantiateWasm(imports, receive) {
      compiled.then((module) => WebAssembly.instantiate(module, imports))
        .then((instance) => receive(instance));
      return {};
    },
  });
  return Promise.all([make(), make()]);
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
  const [rules, transfers] = await instances(options);
  const info = call(rules, 'kelvora_info');
  const status = { onStatus: () => {} };
  transfers.kelvoraLock = tabLock(status);
  let queue = Promise.resolve();

  // Runs one transfer sequence on `device` after the one before has ended.
  function transfer(name, argument, device, { onStatus = () => {} } = {}) {
    const run = async () => {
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
    const result = queue.then(run, run);
    queue = result.catch(() => {});
    return result;
  }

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
    importFile: (text, fileName) => call(rules, 'kelvora_import', { text, fileName }),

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
