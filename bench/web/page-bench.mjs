// The browser page's figures, measured on purpose (never a test): how soon the page is ready after
// it starts loading, on localhost in headless Chromium, and opened from disk as one file; how
// large its WebAssembly and scripts are, compressed, and the one file on disk; a commit of three
// 38-character strings against the protocol's pause floor; a reload with the network off against
// the same reload online, both answered by the service worker.
//
//   node bench/web/page-bench.mjs [--build build/default] [--loads 20] [--commits 10]
//
// Needs the built site (<build>/web/site, <build>/web/test) and the web tests' npm packages
// (`npm ci` in tests/web, or KELVORA_WEB_NODE_MODULES). Prints one table in Markdown.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '..', '..');
const options = { build: path.join(source, 'build', 'default'), loads: 20, commits: 10 };
for (let i = 2; i < process.argv.length; i += 2) {
    const name = process.argv[i].replace(/^--/, '');
    if (!(name in options)) {
        console.error(`page-bench: unknown option ${process.argv[i]}`);
        process.exit(2);
    }
    options[name] = name === 'build' ? path.resolve(process.argv[i + 1]) : Number(process.argv[i + 1]);
}
process.env.KELVORA_WEB_SITE ??= path.join(options.build, 'web', 'site');
process.env.KELVORA_WEB_TEST ??= path.join(options.build, 'web', 'test');
process.env.KELVORA_WEB_ONE_FILE ??= path.join(options.build, 'web', 'kelvora.html');
const { launchBrowser, openPage, setUp, startServer } = await import('../../tests/web/harness.mjs');
const { bytesWritten, clickOk, forgetReports, importThroughPage } = await import('../../tests/web/steps.mjs');

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const rows = [];

// ---- Size: what a user's browser downloads to run the page, gzip -9 as a server sends it ------
const site = process.env.KELVORA_WEB_SITE;
const sized = fs.readdirSync(site).filter((name) => /\.(wasm|js)$/.test(name)).sort();
let compressed = 0;
let raw = 0;
const perFile = [];
for (const name of sized) {
    const bytes = fs.readFileSync(path.join(site, name));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    compressed += gz;
    raw += bytes.length;
    perFile.push(`${name} ${(gz / 1024).toFixed(1)}`);
}
rows.push(['WebAssembly and scripts, gzip -9', `${(compressed / 1024).toFixed(1)} KiB (${(raw / 1024).toFixed(1)} KiB raw)`,
           'budget 400 KiB', (compressed / (400 * 1024)).toFixed(3), '≤ 1']);

// ---- The one file: its size on disk ----------------------------------------------------------------
const oneFile = process.env.KELVORA_WEB_ONE_FILE;
const oneFileSize = fs.statSync(oneFile).size;
rows.push(['the page as one file (kelvora.html), on disk', `${(oneFileSize / 1024).toFixed(1)} KiB`,
           'budget 1536 KiB', (oneFileSize / (1536 * 1024)).toFixed(3), '≤ 1']);

// The ready mark's time after navigation starts, in a page opened at `url` (or the site).
async function readyTimes(page) {
    return page.evaluate(() => ({
        start: performance.getEntriesByName('kelvora-start')[0].startTime,
        core: performance.getEntriesByName('kelvora-core-loaded')[0].startTime,
        ready: performance.getEntriesByName('kelvora-ready')[0].startTime,
        load: performance.getEntriesByType('navigation')[0].loadEventEnd,
    }));
}

// ---- Ready: from the start of navigation to the page's "ready" mark ----------------------------
const env = await setUp();
try {
    // A first visit (the browser's cache emptied: nothing of the site kept, no compiled code) and
    // then a reload of the same tab (each file asked for again and answered "304 Not Modified",
    // as a static file server answers, so the browser's copy is used), for the page and, taking turns
    // with it, a bare page of one module script that marks itself ready at once: what starting
    // any page costs this browser on this machine. The page runs without the tests' stand-in for
    // navigator.hid (which loads a WebAssembly foot switch of its own): the browser's own WebHID,
    // which finds no foot switch here, as a user's page loads.
    const bare = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-bare-page-'));
    fs.writeFileSync(path.join(bare, 'index.html'), '<!doctype html><html lang="en"><title>bare</title>'
        + '<script type="module" src="bare.js"></script></html>');
    fs.writeFileSync(path.join(bare, 'bare.js'), "performance.mark('kelvora-start');\n"
        + "performance.mark('kelvora-core-loaded');\nperformance.mark('kelvora-ready');\n"
        + "document.documentElement.dataset.ready = 'yes';\n");
    const bareServer = await startServer({ site: bare, test: '', revalidate: true });
    const siteServer = await startServer({ revalidate: true });
    const visits = { page: { first: [], cached: [], started: [], core: [] }, bare: { first: [], cached: [] } };
    const visitAndReload = async (url, into) => {
        const page = await env.context.newPage();
        try {
            const cdp = await env.context.newCDPSession(page);
            await cdp.send('Network.clearBrowserCache');
            await page.goto(url);
            await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes');
            into.first.push((await readyTimes(page)).ready);
            await page.reload();
            await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes');
            const times = await readyTimes(page);
            into.cached.push(times.ready);
            into.started?.push(times.start);
            into.core?.push(times.core);
        } finally {
            await page.close();
        }
    };
    try {
        for (let i = 0; i < options.loads; i++) {
            await visitAndReload(siteServer.url, visits.page);
            await visitAndReload(bareServer.url, visits.bare);
        }
    } finally {
        await siteServer.close();
        await bareServer.close();
        fs.rmSync(bare, { recursive: true, force: true });
    }
    for (const [kind, budget] of [['first', 500], ['cached', 250]]) {
        const label = kind === 'first' ? 'first visit (empty cache)' : 'reload from the cache';
        const measured = median(visits.page[kind]);
        rows.push([`page ready after navigation starts, ${label} (median of ${options.loads})`, ms(measured),
                   `budget ${budget} ms`, (measured / budget).toFixed(3), '≤ 1']);
        rows.push([`the same, slowest; and against a bare page (median)`, ms(Math.max(...visits.page[kind])),
                   `bare page ${ms(median(visits.bare[kind]))}`, (measured / median(visits.bare[kind])).toFixed(2),
                   '(information)']);
    }
    rows.push(['of which, on a reload: page.js starts / the core ready (median)',
               `${ms(median(visits.page.started))} / ${ms(median(visits.page.core))}`, '', '', '(information)']);

    // The one file opened from disk, in the same browser, taking turns with the served page so
    // that both see the same moments of a shared machine.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-one-file-bench-'));
    fs.copyFileSync(oneFile, path.join(folder, 'kelvora.html'));
    const fileUrl = pathToFileURL(path.join(folder, 'kelvora.html')).href;
    const fromDisk = [];
    const servedBeside = [];
    try {
        for (let i = 0; i < options.loads; i++) {
            for (const [url, into] of [[fileUrl, fromDisk], [null, servedBeside]]) {
                const page = await env.open({ hid: false, url });
                into.push((await readyTimes(page)).ready);
                await page.close();
            }
        }
    } finally {
        fs.rmSync(folder, { recursive: true, force: true });
    }
    rows.push([`the one file from disk, ready (median of ${options.loads})`, ms(median(fromDisk)),
               `served page ${ms(median(servedBeside))} (taking turns)`, (median(fromDisk) / median(servedBeside)).toFixed(2), '≤ 1.2']);

    // ---- OK with three strings of 38 characters ------------------------------------------------
    const page = await env.open({ hidOptions: { granted: 1 } });
    const text = JSON.stringify({
        format: 'kelvora-configuration', version: 1, layout: 'us',
        pedals: Object.fromEntries(['left', 'middle', 'right'].map((pedal, i) =>
            [pedal, { action: ['string', 'abcdefghijklmnopqrstuvwxyz0123456789'.slice(0, 36) + 'x' + String(i)] }])),
    });
    await importThroughPage(page, 'strings.json', text);
    const whole = [];
    const span = [];
    const before = [];
    const after = [];
    let reportCount = 0;
    for (let i = 0; i < options.commits; i++) {
        await forgetReports(page);
        await clickOk(page);
        const marks = await page.evaluate(() => ({
            start: performance.getEntriesByName('kelvora-commit-start').at(-1).startTime,
            end: performance.getEntriesByName('kelvora-commit-end').at(-1).startTime,
            reports: window.kelvoraFakeHid.reports(0).map((report) => report.atMs),
        }));
        const written = await bytesWritten(page);
        reportCount = written.reports.length;
        whole.push(marks.end - marks.start);
        span.push(marks.reports.at(-1) - marks.reports[0]);
        before.push(marks.reports[0] - marks.start);
        after.push(marks.end - marks.reports.at(-1));
    }
    // The protocol pauses 35 ms after the report that begins a write and 10 ms after each other
    // report: the floor of the whole commit; the first report to the last has one 10 ms pause less.
    const floor = 35 + 10 * (reportCount - 1);
    const spanFloor = floor - 10;
    rows.push([`OK, 3 strings of 38, the commit from call to result (median of ${options.commits}, ${reportCount} reports)`,
               ms(median(whole)), `pause floor ${floor} ms`, (median(whole) / floor).toFixed(3), '≤ 1.05']);
    rows.push(['the same, first report to last', ms(median(span)), `pause floor ${spanFloor} ms`,
               (median(span) / spanFloor).toFixed(3), '(information)']);
    rows.push(['the same, call to first report (lock, open)', ms(median(before)), '', '', '(information)']);
    rows.push(['the same, last report to result (its pause, the presence check)', ms(median(after)),
               'its pause 10 ms', '', '(information)']);
    await page.close();
} finally {
    await env.tearDown();
}

// ---- Offline: a reload the service worker answers, with the network on and off ---------------------
{
    const server = await startServer();
    const context = await launchBrowser({ serviceWorkers: 'allow' });
    try {
        const page = await openPage(context, server, { hid: false });
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
        const reloads = async () => {
            const times = [];
            for (let i = 0; i < options.loads; i++) {
                await page.reload();
                await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes');
                times.push((await readyTimes(page)).ready);
            }
            return times;
        };
        const cached = await reloads();
        await context.setOffline(true);
        const offline = await reloads();
        rows.push([`reload with the network off, ready (median of ${options.loads})`, ms(median(offline)),
                   `the same reload online ${ms(median(cached))}`, (median(offline) / median(cached)).toFixed(2), '≤ 1']);
    } finally {
        await context.close();
        await server.close();
    }
}

const load = os.loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`Kelvora page benchmark, ${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, load average ${load}`);
console.log(`files: ${perFile.join(', ')} (KiB, gzip -9)\n`);
console.log('| figure | measured | baseline | ratio | goal |');
console.log('|---|---|---|---|---|');
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
