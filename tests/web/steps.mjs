// Steps a user takes through the page's real controls, and what the stand-in's foot switches
// received. Every test goes through these, so that a change of the page's markup or of the
// stand-in's controls is made here once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

// ---- The stand-in's test controls (tests/web/fake-hid.js) ----------------------------------------

// Calls one of the stand-in's test controls in the page.
export function fakeHid(page, method, ...args) {
    return page.evaluate(({ method, args }) => window.kelvoraFakeHid[method](...args), { method, args });
}

// The reports foot switch `device` (0: the first) received, as hex texts of their bytes after the
// report id ("01 80 08 01 00 00 00 00", as tests/data/ok-writes.json has them), the milliseconds
// between each and the next, and the records its pedals hold ([left, middle, right], hex).
export async function bytesWritten(page, device = 0) {
    const reports = await fakeHid(page, 'reports', device);
    return {
        reports: reports.map((report) => hex(report.bytes)),
        gaps: reports.slice(1).map((report) => report.gapMs),
        taken: reports.every((report) => report.taken),
        records: await fakeHid(page, 'records', device),
    };
}

export const hex = (bytes) => bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

export async function forgetReports(page, device = 0) {
    await fakeHid(page, 'clearReports', device);
}

// ---- The controls ---------------------------------------------------------------------------------

const SUFFIX = { left: 'L', middle: 'M', right: 'R' };
export const id = (name, pedal) => `#${name}_${SUFFIX[pedal]}`;

export async function pressKeysIn(page, chords) {
    for (const chord of chords) await page.keyboard.press(chord);
}

// A key pedal through clicks and key presses: KeyBoard/Mouse, the boxes, then the key field.
export async function setKeyPedal(page, pedal, { boxes = [], key = null } = {}) {
    if (!(await page.isChecked(id('IDC_KEYMOUSE', pedal)))) await page.click(id('IDC_KEYMOUSE', pedal));
    for (const box of boxes) await page.click(id(box, pedal));
    if (key) {
        await page.click(id('IDC_KEY', pedal));
        await page.keyboard.press(key);
    }
}

export async function setStringPedal(page, pedal, text) {
    if (!(await page.isChecked(id('IDC_STRINGMODE', pedal)))) await page.click(id('IDC_STRINGMODE', pedal));
    await page.fill(id('IDC_STRING', pedal), text);
}

// Clicks a command button and waits until its commit or read has ended. A box that comes up on
// the way is answered with `answer` (a question: "yes" or "no", "no" unless told; otherwise its
// OK); the boxes' texts are kept in page.kelvoraBoxes. `timeout` bounds each wait.
export async function clickAndWait(page, selector, { answer = 'no', timeout = 30000 } = {}) {
    page.kelvoraBoxes = [];
    await page.click(selector);
    for (;;) {
        const handle = await page.waitForFunction(() => {
            if (document.getElementById('box').open) return 'box';
            return document.body.getAttribute('aria-busy') !== 'true' ? 'idle' : false;
        }, null, { timeout });
        if ((await handle.jsonValue()) === 'idle') return;
        page.kelvoraBoxes.push(await page.textContent('#box-text'));
        const button = (await page.isVisible('#box-ok')) ? '#box-ok' : `#box-${answer}`;
        await page.click(button);
    }
}

export const clickOk = (page, options) => clickAndWait(page, '#IDC_OK', options);
export const clickReturn = (page, options) => clickAndWait(page, '#IDC_RETURN', options);

export async function messages(page) {
    return page.$$eval('#messages p', (lines) => lines.map((line) => line.textContent));
}

// The device line: {present: "yes" | "no", text}.
export const presence = (page) => page.evaluate(() => {
    const line = document.getElementById('IDC_DEVICE');
    return { present: line.dataset.present, text: line.textContent };
});

export async function status(page) {
    return (await page.textContent('#IDC_STATUS')).trim();
}

// Imports a file through the Import… button and the browser's file chooser: `text` is the file's
// text, or {path} of a file on disk (named `name` there).
export async function importThroughPage(page, name, text) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import')]);
    // The click leaves the focus on Import…, where the page puts it back once a file is taken:
    // moved off it first, its return (or a message) says that this import has ended.
    await page.evaluate(() => document.activeElement?.blur());
    await chooser.setFiles(typeof text === 'string'
        ? { name, mimeType: 'application/json', buffer: Buffer.from(text) } : text.path);
    await page.waitForFunction(() => document.activeElement?.id === 'import'
        || document.querySelector('#messages p'));
}

// One configuration of the shared table (tests/data/ok-writes.json, okWritesTable()) imported
// through Import… and written with OK: no refusal, `settingDone` said, the table's reports sent
// no sooner than the foot switch takes them, and its records held.
export async function writeTableRow(page, row, settingDone) {
    await page.click('#IDC_RESETALL');
    await importThroughPage(page, `${row.name}.json`, JSON.stringify(row.file, null, 2));
    assert.deepEqual(await messages(page), [], `${row.name}: the import was refused`);
    await forgetReports(page);
    await clickOk(page);
    assert.deepEqual(await messages(page), [settingDone], row.name);
    const written = await bytesWritten(page);
    assert.deepEqual(written.reports, row.reports, `${row.name}: the reports OK sent`);
    assert.deepEqual(written.records, row.records, `${row.name}: what the foot switch holds`);
    assert.ok(written.taken, `${row.name}: a report came sooner than the foot switch takes it`);
}

// Exports through the Export… button; resolves to the file's text.
export async function exportThroughPage(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
    const file = await download.path();
    return fs.readFileSync(file, 'utf8');
}

// What the page shows of each pedal.
export async function shownPedals(page) {
    return page.evaluate(() => Object.fromEntries(['L', 'M', 'R'].map((s) => {
        const value = (name) => document.getElementById(`${name}_${s}`);
        return [s, {
            keyMouse: value('IDC_KEYMOUSE').checked, string: value('IDC_STRINGMODE').checked,
            key: value('IDC_KEY').value, text: value('IDC_STRING').value,
            boxes: ['ALT', 'CTRL', 'SHIFT', 'WIN', 'MOUSELEFT', 'MOUSERIGHT', 'SINGLE', 'LONG']
                .filter((box) => value(`IDC_${box}`).checked),
        }];
    })));
}

// ---- The foot switch typing ------------------------------------------------------------------------

const isModifier = (code) => /^(Control|Shift|Alt|Meta)(Left|Right)$/.test(code);

// Types as the foot switch does: `reports` are the keys it holds from each time on,
// [{atMs, codes: ['ControlLeft', 'KeyA']}, {atMs, codes: []}, ...], a key and its modifiers
// going down in one report. The page's clock (performance.now, its timers and the events'
// timeStamp; Playwright's clock) stands still but for the test moving it to each report's time,
// so what the page makes of the keys does not depend on how soon the browser gets to each one.
// `thenMs`: the clock moves on that much after the last report. The clock stays stopped for every
// page of the browser, later ones too: give the page a browser of its own.
export async function typeAsFootSwitch(page, reports, { thenMs = 0 } = {}) {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    let held = [];
    let at = 0;
    for (const { atMs, codes } of reports) {
        if (atMs > at) await page.clock.runFor(atMs - at);
        at = Math.max(at, atMs);
        // Keys let go first (others before modifiers), then the new ones down (modifiers first).
        const up = held.filter((code) => !codes.includes(code));
        for (const code of [...up.filter((c) => !isModifier(c)), ...up.filter(isModifier)]) await page.keyboard.up(code);
        const down = codes.filter((code) => !held.includes(code));
        for (const code of [...down.filter(isModifier), ...down.filter((c) => !isModifier(c))]) await page.keyboard.down(code);
        held = [...codes];
    }
    if (thenMs > 0) await page.clock.runFor(thenMs);
}

// ---- kelvoractl, for what the desktop says of the same file ------------------------------------

export const ctlPath = process.env.KELVORA_CTL ?? '';

// Runs kelvoractl commands one after the other on one emulated foot switch of their own, in a
// folder holding `files`; resolves to the last command's {status, stdout, stderr}, the state
// file's records ([left, middle, right], hex) and the texts of the files named in `read`.
export function runCtl(commands, { files = {}, read = [] } = {}) {
    const steps = Array.isArray(commands[0]) ? commands : [commands];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-web-ctl-'));
    try {
        for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
        const state = path.join(dir, 'state.txt');
        let run = null;
        for (const args of steps) {
            run = spawnSync(ctlPath, [`--emulate=${state}`, ...args], { cwd: dir, encoding: 'utf8' });
            if (run.status !== 0) break;
        }
        const records = ['', '', ''];
        if (fs.existsSync(state)) {
            for (const line of fs.readFileSync(state, 'utf8').split('\n')) {
                const match = /^(\d): (.*)$/.exec(line.trim());
                if (match) records[Number(match[1]) - 1] = match[2].toUpperCase();
            }
        }
        const texts = Object.fromEntries(read.filter((name) => fs.existsSync(path.join(dir, name)))
            .map((name) => [name, fs.readFileSync(path.join(dir, name), 'utf8')]));
        return { status: run.status, stdout: run.stdout, stderr: run.stderr, records, files: texts };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}
