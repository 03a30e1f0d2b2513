// A commit through web/page/core.js and hid.js into the stand-in of navigator.hid (fake-hid.js),
// in node: for every configuration of tests/data/ok-writes.json, the reports that reach the
// emulated foot switch must be the desktop's, byte for byte, and the foot switch must hold its
// records; a foot switch pulled out in the middle of a write must be told, with nothing claimed
// written that was not.
//   node tests/web/smoke-core.mjs <build>/web
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(process.argv[2] || 'build/web');
const site = path.join(webDir, 'site');
const testDir = path.join(webDir, 'test');

// emscripten's node loader of this version expects these of a CommonJS module.
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = site;
globalThis.navigator ??= {};

await import(path.join(here, 'fake-hid.js'));
const { default: createEmulated } = await import(path.join(testDir, 'kelvora-emulated.js'));
const fake = globalThis.installKelvoraFakeHid({
  createEmulated,
  navigatorObject: globalThis.navigator,
  emulatedOptions: { wasmBinary: readFileSync(path.join(testDir, 'kelvora-emulated.wasm')) },
});
const { loadCore } = await import(path.join(site, 'core.js'));
const { requestFootSwitch } = await import(path.join(site, 'hid.js'));
const core = await loadCore({ wasmBinary: readFileSync(path.join(site, 'kelvora-core.wasm')) });

const table = JSON.parse(readFileSync(path.join(here, '..', 'data', 'ok-writes.json'), 'utf8'));
const hex = (bytes) => bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
let failures = 0;
const expectEqual = (what, actual, expected) => {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) {
    failures += 1;
    console.log(`FAIL ${what}\n  expected ${e}\n  actual   ${a}`);
  }
};

const index = await fake.plug();
fake.choose(index);
const { device, message } = await requestFootSwitch();
if (!device) throw new Error(`no foot switch: ${message}`);

for (const c of table.cases) {
  fake.clearReports(index);
  const imported = await core.importFile(JSON.stringify(c.file, null, 2), `${c.name}.json`);
  expectEqual(`${c.name}: import`, imported.ok, true);
  if (!imported.ok) { console.log(`  ${imported.message}`); continue; }
  const result = await core.commit(imported.configuration, device);
  const reports = fake.reports(index);
  expectEqual(`${c.name}: reports`, reports.map((r) => hex(r.bytes)), c.reports);
  expectEqual(`${c.name}: every report taken at its pace`, reports.every((r) => r.taken), true);
  expectEqual(`${c.name}: records`, await fake.records(index), c.records);
  expectEqual(`${c.name}: messages`, result.messages.map((m) => m.text), [core.texts.settingDone]);
  expectEqual(`${c.name}: outcome`, [result.outcome, result.allWritten], ['done', true]);
}

// Pulled out after the begin report and the LEFT pedal's header: LEFT's record fails to go out,
// MIDDLE and RIGHT find no foot switch, and nothing counts as written.
const [unplugged] = table.cases;
fake.clearReports(index);
fake.unplugAfterReports(index, 2);
const imported = await core.importFile(JSON.stringify(unplugged.file), 'unplugged.json');
const result = await core.commit(imported.configuration, device);
expectEqual('unplugged: outcome', result.outcome, 'device-missing');
expectEqual('unplugged: written', result.pedals.map((p) => p.written), [false, false, false]);
expectEqual('unplugged: messages', result.messages.map((m) => m.text),
            [core.texts.writeFailure, core.texts.openFailure, core.texts.openFailure,
             'Not written: left, middle, right.', core.texts.deviceMissingRetry]);
expectEqual('unplugged: reports', fake.reports(index).map((r) => hex(r.bytes)), unplugged.reports.slice(0, 2));

// A file's text over 1 MiB handed to the core itself (not a File, whose size the core checks
// first) is refused by the core for its size, in kelvoractl's words; one of a field far over the
// string limit just under it reaches the file reader on the core's heap.
const oversized = await core.importFile(' '.repeat(2 ** 20 - 1) + '{}', 'big.json');
expectEqual('oversized text: refused for its size', [oversized.ok, oversized.message], [false, 'big.json: larger than 1048576 bytes']);
const longField = await core.importFile(JSON.stringify({ format: 'kelvora-configuration', version: 1,
  pedals: { left: { action: ['none'] }, middle: { action: ['string', '\\'.repeat(400000)] }, right: { action: ['none'] } } }), 'long.json');
expectEqual('long field: the file reader\'s place', /^long\.json:1:\d+: /.test(longField.message ?? ''), true);

console.log(failures === 0 ? `ok: ${table.cases.length} configurations and an unplugged write` : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
