// The page as one file (<build>/web/kelvora.html), opened from disk as a user opens a download:
// it gets ready, OK writes what the desktop's OK writes, a keyboard layout comes from the tables it
// carries, and it asks for nothing beyond itself. The file is copied alone into an empty folder,
// so that nothing it might look for beside it is there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { setUp, okWritesTable, oneFile } from './harness.mjs';
import { bytesWritten, clickOk, forgetReports, messages, setStringPedal, writeTableRow } from './steps.mjs';

let env;
let texts;
let folder;
let fileUrl;
const requests = [];  // every request of every page of the browser, by URL
before(async () => {
    assert.ok(fs.existsSync(oneFile), `no one-file page at "${oneFile}" (KELVORA_WEB_ONE_FILE)`);
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-one-file-'));
    fs.copyFileSync(oneFile, path.join(folder, 'kelvora.html'));
    fileUrl = pathToFileURL(path.join(folder, 'kelvora.html')).href;
    env = await setUp();
    env.context.on('request', (request) => requests.push(request.url()));
    const page = await env.open();
    texts = await page.evaluate(async () => (await import('./core.js').then((m) => m.loadCore())).texts);
    await page.close();
});
after(async () => {
    await env?.tearDown();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// The one file from disk, with the stand-in whose foot switch it carries along (a blob: URL).
async function openFromDisk(hidOptions = { granted: 1 }) {
    const page = await env.open({ url: fileUrl, carryStandIn: true, hidOptions });
    await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
    await forgetReports(page);
    return page;
}

// What the pages asked for since `from`, other than the one file and the stand-in's own blob.
function requestsBeyondTheFile(from) {
    return requests.slice(from).filter((url) => url !== fileUrl && !url.startsWith('blob:'));
}

test('the one file from disk writes every configuration of the shared table with OK, and asks for nothing', async () => {
    const from = requests.length;
    const page = await openFromDisk();
    try {
        assert.equal(await page.evaluate(() => location.protocol), 'file:');
        for (const row of okWritesTable().cases) await writeTableRow(page, row, texts.settingDone);
        assert.deepEqual(page.kelvoraErrors, []);
    } finally {
        await page.close();
    }
    assert.deepEqual(requestsBeyondTheFile(from), [], 'requests beyond the one file');
});

// The same steps on the served site and on the one file: a layout other than "us", chosen in the
// list, and a string typed on it.
async function writeOnLayout(page) {
    await page.waitForFunction(() => document.getElementById('layout').options.length > 1);
    await page.selectOption('#layout', 'de(nodeadkeys)');
    await page.waitForFunction(() => document.getElementById('caption').textContent.includes('de(nodeadkeys)'));
    await setStringPedal(page, 'left', 'Grüße');
    await setStringPedal(page, 'right', 'zY');
    await clickOk(page);
    const { reports, records } = await bytesWritten(page);
    return { layouts: await page.locator('#layout option').count(), messages: await messages(page), reports, records };
}

test('a keyboard layout from the tables the one file carries types as the served site\'s', async () => {
    const served = await env.open({ hidOptions: { granted: 1 } });
    let fromSite;
    try {
        await served.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        await forgetReports(served);
        fromSite = await writeOnLayout(served);
        // The page keeps the layout chosen for the next visit; the next page starts on "us" again.
        await served.evaluate(() => localStorage.clear());
    } finally {
        await served.close();
    }
    const from = requests.length;
    const page = await openFromDisk();
    try {
        const fromDisk = await writeOnLayout(page);
        assert.deepEqual(fromSite.messages, [texts.settingDone]);
        assert.ok(fromSite.reports.length > 0);
        assert.deepEqual(fromDisk, fromSite);
        assert.deepEqual(page.kelvoraErrors, []);
    } finally {
        await page.close();
    }
    assert.deepEqual(requestsBeyondTheFile(from), [], 'requests beyond the one file');
});
