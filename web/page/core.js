// The Kelvora core (the desktop's C++ in WebAssembly) as plain JavaScript values: JSON crosses the
// boundary, and every rule, text and byte comes from the core. web/README.md describes the API.
import createKelvoraCore from './kelvora-core.js';
import { transportFor } from './transport.js';
import { siteFile } from './site-files.js';

// The Web Locks API's name for the foot switch: every tab of this page's origin holds it for
// each whole commit or read-back (and the channel on which tabs ask each other for it).
const LOCK_NAME = 'kelvora-foot-switch';
const PEDALS = ['left', 'middle', 'right'];

let loading = null;

// The core, loaded once: later calls give the same object.
export function loadCore(options = {}) {
  if (!loading) loading = create(options);
  return loading;
}

// Linux (not ChromeOS), where the browser opens a foot switch through its hidraw node.
function onLinux() {
  if (typeof navigator === 'undefined') return false;
  const platform = navigator.userAgentData?.platform ?? navigator.platform ?? '';
  return /linux/i.test(platform) && !/CrOS/.test(navigator.userAgent ?? '');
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
  const whole = () => siteFile(wasm).then((r) => {
    if (!r.ok) throw new Error(`HTTP ${r.status} ${r.statusText}`.trim());
    return r.arrayBuffer();
  }).then((b) => WebAssembly.compile(b));
  const compiled = (WebAssembly.compileStreaming ? WebAssembly.compileStreaming(siteFile(wasm)).catch(whole) : whole())
    .catch((error) => { throw new Error(`The page could not load ${wasm}: ${error.message ?? error}`); });
  // A module that cannot be fetched, compiled or instantiated rejects the instance it was for.
  return () => new Promise((resolve, reject) => {
    createKelvoraCore({
      ...options,
      instantiateWasm(imports, receive) {
        compiled.then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => receive(instance)).catch(reject);
        return {};
      },
    }).then(resolve, reject);
  });
}

// The lock across tabs. A tab takes it for its first transfer sequence and keeps it between
// sequences, so that a commit does not wait for the browser to grant it each time; another tab
// that needs it says so on a channel of the same name, and the holder lets go as soon as no
// sequence of its own is under way.
function tabLock(status) {
  let release = null;  // ends the hold, while the lock is held
  let inUse = false;   // a transfer sequence holds it now
  let wanted = false;  // another tab asked for it meanwhile
  const letGo = () => {
    if (release) release();
    release = null;
    wanted = false;
  };
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(LOCK_NAME) : null;
  if (channel) channel.onmessage = () => { if (inUse) wanted = true; else letGo(); };
  return {
    async take(patienceMs, waitingText) {
      if (typeof navigator === 'undefined' || !navigator.locks) return true;
      inUse = true;
      if (release) return true;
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
      channel?.postMessage('wanted');
      const taken = await waited;
      clearTimeout(timer);
      inUse = taken;
      return taken;
    },
    // The sequence has ended: the lock stays, unless another tab asked for it or `keep` is false
    // (a sequence that went wrong lets go, so that nothing of it lingers).
    release(keep = true) {
      inUse = false;
      if (!keep || wanted || !channel) letGo();
    },
  };
}

// The argument's JSON text on the core's heap (never its stack, which is far smaller than a file
// may be): [types, values] for ccall, and the function that frees it again.
function argumentFor(module, argument) {
  if (argument === undefined) return { types: [], values: [], free() {} };
  const text = JSON.stringify(argument);
  const size = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(size);
  if (!pointer) throw new Error(`the core has no room for ${size} bytes`);
  module.stringToUTF8(text, pointer, size);
  return { types: ['number'], values: [pointer], free: () => module._free(pointer) };
}

function call(module, name, argument) {
  const passed = argumentFor(module, argument);
  try {
    return JSON.parse(module.ccall(name, 'string', passed.types, passed.values));
  } finally {
    passed.free();
  }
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
      const passed = argumentFor(transfers, argument);
      let wentWell = false;
      try {
        const answer = JSON.parse(await transfers.ccall(name, 'string', passed.types, passed.values, { async: true }));
        wentWell = answer.outcome === 'done' && (answer.pedals ?? []).every((pedal) => pedal.read ?? pedal.written);
        // Why the browser would not open the foot switch, when it would not.
        const reason = device ? link.openError() : '';
        if (reason) answer.openProblem = call(rules, 'kelvora_open_problem', { reason, linux: onLinux() }).text;
        return answer;
      } finally {
        passed.free();
        link.close();
        transfers.kelvoraLink = null;
        // The sequence ends here also when the core failed on the way; the lock stays only after
        // a sequence in which every pedal went well.
        transfers.kelvoraLock.release(wentWell);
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
    setString: (setting, pedal, text) => panel('setString', setting, pedal, { text, before: setting.text, mode: 'string' }),
    resetPedal: (setting, pedal) => panel('reset', setting, pedal),

    check: (configuration) => call(rules, 'kelvora_check', configuration),
    exportFile: (configuration) => call(rules, 'kelvora_export', configuration),
    // `source` is the file's text, or a File (a Blob with a name): one larger than the core takes
    // is refused for its size before a byte of it is read. A file typed on a layout not loaded yet
    // loads that layout's table first.
    async importFile(source, fileName = source?.name) {
      let text = source;
      if (typeof source !== 'string') {
        const sized = call(rules, 'kelvora_file_size', { fileName, bytes: source.size });
        if (!sized.ok) return sized;
        text = await source.text();
      }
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
      let response;
      try {
        response = await siteFile('layouts/index.txt');
      } catch (error) {
        throw new Error(`the list of keyboard layouts could not be fetched: ${error.message}`, { cause: error });
      }
      if (!response.ok) return [{ name: 'us', description: 'English (US)' }];
      return (await response.text()).split('\n').filter((line) => line).map((line) => {
        const [name, description = ''] = line.split('\t');
        return { name, description };
      });
    },
    // The index in `layouts` of the layout a user's text names, by its name or description, as
    // the panel's layout list finds it; null when none does.
    findLayout(text, layouts) { return call(rules, 'kelvora_find_layout', { text, layouts }).index; },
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
