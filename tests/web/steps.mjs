// Steps a user takes through the page's real controls, and what the stand-in's foot switches
// received. Every test goes through these, so that a change of the page's markup or of the
// stand-in's controls is made here once.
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

export async function status(page) {
    return (await page.textContent('#IDC_STATUS')).trim();
}

// Imports a file through the Import… button and the browser's file chooser.
export async function importThroughPage(page, name, text) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import')]);
    await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.waitForFunction(() => document.activeElement?.id === 'import'
        || document.querySelector('#messages p'));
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
