// Export… and Import… through the page: the same files as kelvoractl, one format both ways, and a
// bad file refused with its line and column as kelvoractl says them, with nothing of it taken.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setUp } from './harness.mjs';
import {
    bytesWritten, clickOk, ctlPath, exportThroughPage, forgetReports, importThroughPage, messages, runCtl,
    setKeyPedal, setStringPedal, shownPedals,
} from './steps.mjs';

let env;
before(async () => { env = await setUp(); });
after(async () => { await env?.tearDown(); });

const file = (pedals, extra = {}) => JSON.stringify({
    format: 'kelvora-configuration', version: 1, layout: 'us', ...extra,
    pedals: Object.fromEntries(Object.entries(pedals).map(([pedal, action]) => [pedal, { action }])),
}, null, 2);

test('a file exported by the page is kelvoractl\'s: kelvoractl imports it to the bytes the page writes', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await setKeyPedal(page, 'left', { boxes: ['IDC_SHIFT'], key: 'F5' });
        await setKeyPedal(page, 'middle', { boxes: ['IDC_CTRL', 'IDC_MOUSERIGHT'] });
        await setStringPedal(page, 'right', 'Hello, World 42!');
        const exported = await exportThroughPage(page);
        const parsed = JSON.parse(exported);
        assert.equal(parsed.format, 'kelvora-configuration');
        await forgetReports(page);
        await clickOk(page);
        const written = await bytesWritten(page);
        if (ctlPath) {
            const ctl = runCtl(['import', 'pedals.json'], { files: { 'pedals.json': exported } });
            assert.equal(ctl.status, 0, ctl.stderr);
            assert.deepEqual(ctl.records, written.records, 'kelvoractl stored other bytes from the page\'s file');
        }
        // And back: the exported file imported into a cleared page shows the same pedals.
        const before = await shownPedals(page);
        await page.click('#IDC_RESETALL');
        await importThroughPage(page, 'pedals.json', exported);
        assert.deepEqual(await messages(page), []);
        assert.deepEqual(await shownPedals(page), before);
    } finally {
        await page.close();
    }
});

test('a file kelvoractl exported is imported by the page and written to the bytes kelvoractl wrote', { skip: !ctlPath && 'no kelvoractl (KELVORA_CTL)' }, async () => {
    const made = runCtl([['set', 'left', 'alt+tab'], ['set', 'middle', 'single', 'f5'],
                         ['set', 'right', 'string', 'git status'], ['export', 'out.json']], { read: ['out.json'] });
    assert.equal(made.status, 0, made.stderr);
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await importThroughPage(page, 'out.json', made.files['out.json']);
        assert.deepEqual(await messages(page), []);
        await forgetReports(page);
        await clickOk(page);
        assert.deepEqual((await bytesWritten(page)).records, made.records);
    } finally {
        await page.close();
    }
});

// Bad files: each refused with FILE:LINE:COLUMN and what was wrong, in kelvoractl's words.
const badFiles = [
    { name: 'not-json.json', text: '{\n  "format": "kelvora-configuration",\n  "version": 1,,\n}\n' },
    { name: 'other-format.json', text: file({ left: ['none'], middle: ['none'], right: ['none'] }).replace('kelvora-configuration', 'something-else') },
    { name: 'bad-key.json', text: file({ left: ['ctrl', 'no-such-key'], middle: ['none'], right: ['none'] }) },
    { name: 'long-string.json', text: file({ left: ['none'], middle: ['string', 'x'.repeat(39)], right: ['none'] }) },
    { name: 'missing-pedal.json', text: '{\n  "format": "kelvora-configuration",\n  "version": 1,\n  "pedals": {\n    "left": {"action": ["none"]}\n  }\n}\n' },
    { name: 'unknown-field.json', text: file({ left: ['none'], middle: ['none'], right: ['none'] }, { colour: 'red' }) },
];

test('a bad file is refused with its line and column, as kelvoractl says, and nothing of it is taken', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await setStringPedal(page, 'left', 'keep me');
        const before = await shownPedals(page);
        for (const bad of badFiles) {
            await importThroughPage(page, bad.name, bad.text);
            const shown = await messages(page);
            assert.equal(shown.length, 1, `${bad.name}: ${JSON.stringify(shown)}`);
            assert.match(shown[0], new RegExp(`^${bad.name.replace('.', '\\.')}:\\d+:\\d+: \\S`), bad.name);
            if (ctlPath) {
                const ctl = runCtl(['import', bad.name], { files: { [bad.name]: bad.text } });
                assert.notEqual(ctl.status, 0, `${bad.name}: kelvoractl took it`);
                assert.ok(ctl.stderr.includes(shown[0]),
                    `${bad.name}: the page says "${shown[0]}", kelvoractl "${ctl.stderr.trim()}"`);
            }
            assert.deepEqual(await shownPedals(page), before, `${bad.name}: the pedals changed`);
        }
        // Nothing reached the foot switch either.
        await forgetReports(page);
        assert.equal((await bytesWritten(page)).reports.length, 0);
    } finally {
        await page.close();
    }
});

// Counts every read of a file's bytes in the page (Blob's readers and FileReader's).
function countFileReads() {
    window.kelvoraFileReads = 0;
    for (const [owner, names] of [[Blob.prototype, ['text', 'arrayBuffer', 'stream', 'bytes']],
        [FileReader.prototype, ['readAsText', 'readAsArrayBuffer', 'readAsDataURL', 'readAsBinaryString']]]) {
        for (const name of names) {
            const original = owner[name];
            if (typeof original !== 'function') continue;
            owner[name] = function (...args) { window.kelvoraFileReads += 1; return original.apply(this, args); };
        }
    }
}

// Files too large for a configuration: refused for their size in kelvoractl's words before a byte
// of them is read; and one just under the limit whose long field the core itself refuses. The
// page goes on working after each.
test('a file over 1 MiB is refused for its size before it is read, as kelvoractl refuses it; one just under reaches the core', async () => {
    const mebibyte = 2 ** 20;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-web-big-'));
    // A field of 499 990 backslashes, each written "\\": the JSON the page hands the core holds
    // twice as many characters as the file, more than any stack of the core's.
    const longField = file({ left: ['none'], middle: ['string', '\\'.repeat(499990)], right: ['none'] });
    const cases = [
        { name: 'one-byte-over.json', write: (at) => fs.writeFileSync(at, Buffer.alloc(mebibyte + 1, 'A')), sizeRefused: true },
        { name: 'hundred-mb.json', write: (at) => fs.writeFileSync(at, Buffer.alloc(100 * 1000 * 1000, 'A')), sizeRefused: true },
        { name: 'long-field.json', write: (at) => fs.writeFileSync(at, longField), sizeRefused: false },
    ];
    assert.ok(Buffer.byteLength(longField) <= mebibyte && Buffer.byteLength(longField) > mebibyte - 100000);
    const page = await env.open({ hidOptions: { granted: 1 }, prepare: (p) => p.addInitScript(countFileReads) });
    try {
        await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
        await setStringPedal(page, 'left', 'keep me');
        const before = await shownPedals(page);
        await forgetReports(page);
        for (const c of cases) {
            const at = path.join(dir, c.name);
            c.write(at);
            await page.evaluate(() => { window.kelvoraFileReads = 0; });
            await importThroughPage(page, c.name, { path: at });
            const shown = await messages(page);
            assert.equal(shown.length, 1, `${c.name}: ${JSON.stringify(shown).slice(0, 300)}`);
            if (c.sizeRefused) {
                assert.equal(shown[0], `${c.name}: larger than ${mebibyte} bytes`);
                assert.equal(await page.evaluate(() => window.kelvoraFileReads), 0, `${c.name}: the page read the file`);
            } else {
                assert.match(shown[0], new RegExp(`^${c.name.replace('.', '\\.')}:\\d+:\\d+: \\S`), c.name);
            }
            if (ctlPath && fs.statSync(at).size <= 2 * mebibyte) {
                const ctl = runCtl(['import', c.name], { files: { [c.name]: fs.readFileSync(at) } });
                assert.notEqual(ctl.status, 0, `${c.name}: kelvoractl took it`);
                assert.ok(ctl.stderr.includes(shown[0]), `${c.name}: the page says "${shown[0]}", kelvoractl "${ctl.stderr.trim()}"`);
            }
            fs.rmSync(at);
            assert.deepEqual(await shownPedals(page), before, `${c.name}: the pedals changed`);
            assert.deepEqual(page.kelvoraErrors, [], `${c.name}: errors in the page`);
        }
        // The page still works: a good file is taken, and OK writes it as kelvoractl does.
        const good = file({ left: ['ctrl', 'a'], middle: ['none'], right: ['string', 'ok'] });
        await importThroughPage(page, 'good.json', good);
        assert.deepEqual(await messages(page), []);
        assert.equal((await shownPedals(page)).R.text, 'ok');
        assert.ok(await page.isEnabled('#IDC_KEY_L'), 'the key field stays disabled');
        await clickOk(page);
        assert.equal((await messages(page)).length, 1);
        assert.deepEqual(page.kelvoraErrors, []);
        if (ctlPath) {
            const ctl = runCtl(['import', 'good.json'], { files: { 'good.json': good } });
            assert.equal(ctl.status, 0, ctl.stderr);
            assert.deepEqual((await bytesWritten(page)).records, ctl.records);
        }
    } finally {
        await page.close();
        fs.rmSync(dir, { recursive: true, force: true });
    }
});
