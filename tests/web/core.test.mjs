// The browser's core in node, without a browser: the keys the page captures by their
// KeyboardEvent.code, as the panel captures them.
//   KELVORA_WEB_SITE=<build>/web/site node --test tests/web/core.test.mjs
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const site = path.resolve(process.env.KELVORA_WEB_SITE ?? 'build/default/web/site');

let core;
before(async () => {
    // emscripten's node loader of this version expects these of a CommonJS module.
    globalThis.require = createRequire(import.meta.url);
    globalThis.__dirname = site;
    const { loadCore } = await import(path.join(site, 'core.js'));
    core = await loadCore({ wasmBinary: readFileSync(path.join(site, 'kelvora-core.wasm')) });
});

test('every function key the foot switch stores, F1 to F12, is captured under its own name; F13 to F24 are refused by name', () => {
    const numbers = Array.from({ length: 24 }, (_, i) => i + 1);
    const setting = core.setMode(core.emptySetting(), 'left', 'keyMouse').setting;
    const outcome = numbers.map((n) => {
        const result = core.captureKey(setting, 'left', { code: `F${n}` });
        return result.setting.keyText || result.status || `F${n}: ${result.message}`;
    });
    // The key field names them as the panel does: "f12". The foot switch's keyboard sends no usage
    // beyond the Application key, so F13 and up are refused as they are pressed, by name, and the
    // field keeps what it had.
    assert.deepEqual(outcome, numbers.map((n) => (n <= 12
        ? `f${n}`
        : `The left pedal's key "f${n}": the foot switch cannot store it. Choose another key.`)));
});
