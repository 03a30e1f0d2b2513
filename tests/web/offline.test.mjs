// The served site as an installable app that keeps working offline: after one visit the page
// opens and writes with the browser's network switched off; a new build's service worker takes
// over with a cache of its own and removes the one before; a build that cannot be installed
// whole leaves the one before in charge. The site is a copy of <build>/web/site that the tests
// turn into "new builds" with the build's own script (web/offline/make-service-worker.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launchBrowser, okWritesTable, openPage, siteDir, sourceDir, startServer, waitReady } from './harness.mjs';
import { writeTableRow } from './steps.mjs';

let site;
let server;
let context;
let texts;
before(async () => {
    site = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-offline-site-'));
    fs.cpSync(siteDir, site, { recursive: true });
    server = await startServer({ site });
    context = await launchBrowser({ serviceWorkers: 'allow' });
});
after(async () => {
    await context?.close();
    await server?.close();
    if (site) fs.rmSync(site, { recursive: true, force: true });
});

// The cache name the site's service worker was built with.
const cacheOfSite = () => /"cache":"([^"]+)"/.exec(fs.readFileSync(path.join(site, 'service-worker.js'), 'utf8'))[1];

// A new build of the site: index.html changed, the worker written again by the build's script.
function buildAgain(mark) {
    const index = path.join(site, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<head>', `<head>\n<meta name="build-mark" content="${mark}">`));
    const made = spawnSync(process.execPath, [path.join(sourceDir, 'web', 'offline', 'make-service-worker.mjs'), site, '0.0.0'],
                           { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
}

const buildMark = (page) => page.evaluate(() => document.querySelector('meta[name="build-mark"]')?.content ?? null);
const cacheNames = (page) => page.evaluate(() => caches.keys());

// Opens the site with the stand-in (whose foot switch it carries, so that it needs no network
// either) and waits until the service worker serves the page.
async function openControlled() {
    const page = await openPage(context, server, { carryStandIn: true, hidOptions: { granted: 1 } });
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    return page;
}

// Reloads and waits for the page to be ready and to find its foot switch.
async function reload(page) {
    await page.reload();
    await waitReady(page);
    await page.evaluate(() => window.kelvoraFakeHidSetUp);
    await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
}

// OK with the first configuration of the shared table gives its bytes.
const writeFirstRow = (page) => writeTableRow(page, okWritesTable().cases[0], texts.settingDone);

test('the site is installable, and after one visit opens, writes and changes its keyboard layout with the network off', async () => {
    const page = await openControlled();
    try {
        texts = await page.evaluate(async () => (await import('./core.js').then((m) => m.loadCore())).texts);
        assert.deepEqual(await cacheNames(page), [cacheOfSite()]);
        // Installable: Chromium misses nothing (the manifest, its icons, the service worker).
        const devtools = await context.newCDPSession(page);
        assert.deepEqual((await devtools.send('Page.getInstallabilityErrors')).installabilityErrors, []);
        await devtools.detach();
        await context.setOffline(true);
        await reload(page);
        assert.equal(await page.evaluate(() => navigator.onLine), false, 'the browser is not offline');
        await writeFirstRow(page);
        await page.waitForFunction(() => document.getElementById('layout').options.length > 1);
        await page.selectOption('#layout', 'de(nodeadkeys)');
        await page.waitForFunction(() => document.getElementById('caption').textContent.includes('de(nodeadkeys)'));
        await page.evaluate(() => localStorage.clear());
        assert.deepEqual(page.kelvoraErrors, []);
    } finally {
        await context.setOffline(false);
        await page.close();
    }
});

test('a new build takes over with a cache of its own, removes the one before and says so', async () => {
    const page = await openControlled();
    try {
        const first = cacheOfSite();
        assert.deepEqual(await cacheNames(page), [first]);
        buildAgain('second');
        const second = cacheOfSite();
        assert.notEqual(second, first, 'a changed file must give a new cache name');
        // The page in use stays as it loaded; the new build's worker takes over beside it.
        await reload(page);
        await page.waitForSelector('#update-note', { state: 'visible' });
        // The page is handed over as the worker starts to activate; it has cleared up once active.
        await page.waitForFunction(() => navigator.serviceWorker.controller?.state === 'activated');
        assert.deepEqual(await cacheNames(page), [second]);
        await context.setOffline(true);
        await reload(page);
        assert.equal(await buildMark(page), 'second');
        await writeFirstRow(page);
    } finally {
        await context.setOffline(false);
        await page.close();
    }
});

test('a build that cannot be had whole leaves the one before in charge, offline too', async () => {
    const page = await openControlled();
    try {
        const working = cacheOfSite();
        const mark = await buildMark(page);
        buildAgain('broken');
        fs.rmSync(path.join(site, 'hid.js'));  // listed by the new worker, gone from the server
        await page.evaluate(async () => {
            const registration = await navigator.serviceWorker.getRegistration();
            await registration.update().catch(() => {});
            const worker = registration.installing;
            window.installOutcome = worker ? worker.state : 'no installation';
            worker?.addEventListener('statechange', () => { window.installOutcome = worker.state; });
        });
        await page.waitForFunction(() => ['redundant', 'activated', 'no installation'].includes(window.installOutcome));
        const outcome = await page.evaluate(() => window.installOutcome);
        assert.equal(outcome, 'redundant');
        assert.deepEqual(await cacheNames(page), [working], 'the failed build left a cache behind or took the working one');
        await context.setOffline(true);
        await reload(page);
        assert.equal(await buildMark(page), mark);
        await writeFirstRow(page);
    } finally {
        await context.setOffline(false);
        await page.close();
    }
});
