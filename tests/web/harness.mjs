// The web tests' harness: serves the built site on 127.0.0.1 from node's own http module, starts
// Debian's Chromium through playwright-core with a fresh profile, and opens the page with the
// stand-in for navigator.hid installed before any of the page's scripts run.
//
// Paths come from the environment that tests/web/CMakeLists.txt sets:
//   KELVORA_WEB_SITE          <build>/web/site (what a user serves)
//   KELVORA_WEB_TEST          <build>/web/test (the emulated foot switch for the stand-in)
//   KELVORA_WEB_ONE_FILE      <build>/web/kelvora.html (the page as one file)
//   KELVORA_WEB_NODE_MODULES  where `npm ci` put playwright-core and axe-core
//   KELVORA_CHROMIUM          the browser (default /usr/bin/chromium)
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export const siteDir = process.env.KELVORA_WEB_SITE ?? '';
export const testDir = process.env.KELVORA_WEB_TEST ?? '';
export const oneFile = process.env.KELVORA_WEB_ONE_FILE ?? '';
export const sourceDir = path.resolve(here, '..', '..');
const nodeModules = path.resolve(process.env.KELVORA_WEB_NODE_MODULES ?? path.join(here, 'node_modules'));
const requireModule = createRequire(path.join(nodeModules, 'noop.js'));

export const chromiumPath = process.env.KELVORA_CHROMIUM ?? '/usr/bin/chromium';

// Flags for a headless Chromium as root on a machine without a network.
export const chromiumArgs = [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const contentTypes = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm', '.json': 'application/json', '.svg': 'image/svg+xml',
    '.png': 'image/png', '.ico': 'image/x-icon', '.txt': 'text/plain; charset=utf-8',
};

// The file a URL path names inside root, or null when it leaves root.
function fileUnder(root, urlPath) {
    const decoded = decodeURIComponent(urlPath);
    const file = path.resolve(root, '.' + path.posix.normalize('/' + decoded));
    return file === root || file.startsWith(root + path.sep) ? file : null;
}

// Serves siteDir at / and testDir at /test/ on a free port of 127.0.0.1 (localhost is a secure
// context, as WebHID needs). Resolves to {origin, url, close()}.
// Files are sent with "no-store" so that every test loads the build as it is; `revalidate` sends
// them as a static file server does instead (Last-Modified, and 304 for a copy still current), so
// that a browser keeps them in its cache.
export async function startServer({ site = siteDir, test = testDir, revalidate = false } = {}) {
    if (!site || !fs.existsSync(path.join(site, 'index.html'))) {
        throw new Error(`no built site at "${site}" (KELVORA_WEB_SITE): build with KELVORA_BUILD_WEB=ON`);
    }
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://127.0.0.1');
        let root = path.resolve(site);
        let rest = url.pathname;
        if (rest.startsWith('/test/') && test) {
            root = path.resolve(test);
            rest = rest.slice('/test'.length);
        }
        if (rest.endsWith('/')) rest += 'index.html';
        const file = fileUnder(root, rest);
        if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404, { 'content-type': 'text/plain' });
            response.end('not found');
            return;
        }
        const type = contentTypes[path.extname(file)] ?? 'application/octet-stream';
        if (revalidate) {
            const modified = new Date(Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);
            const since = Date.parse(request.headers['if-modified-since'] ?? '');
            if (since >= modified.getTime()) {
                response.writeHead(304);
                response.end();
                return;
            }
            response.writeHead(200, { 'content-type': type, 'cache-control': 'no-cache',
                                      'last-modified': modified.toUTCString() });
        } else {
            response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' });
        }
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', resolve);
    });
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {
        origin,
        url: `${origin}/`,
        close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
    };
}

export function playwright() {
    return requireModule('playwright-core');
}

// A Chromium with a profile of its own, removed again by close(). Resolves to the persistent
// context (its pages share one browser profile, as a user's tabs do).
// The page's service worker (offline.js) is blocked unless `serviceWorkers` is 'allow': the other
// tests load the files as built, each time, and only the offline tests keep them in its cache.
export async function launchBrowser({ viewport = { width: 1280, height: 900 }, colorScheme = 'light',
                                      serviceWorkers = 'block' } = {}) {
    if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath} (apt-get install chromium)`);
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-web-profile-'));
    const { chromium } = playwright();
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath,
        headless: true,
        args: chromiumArgs,
        viewport,
        colorScheme,
        serviceWorkers,
    });
    const close = context.close.bind(context);
    context.close = async () => {
        await close().catch(() => {});
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return context;
}

// The stand-in for navigator.hid, as its author ships it.
export function fakeHidScript() {
    return fs.readFileSync(path.join(sourceDir, 'tests', 'web', 'fake-hid.js'), 'utf8');
}

// The emulated foot switch carried into the page itself (its module as a blob: URL, its
// WebAssembly as bytes), for pages that may ask the network for nothing: the one file opened
// from disk, the site with the network off.
function carriedEmulated() {
    return {
        source: fs.readFileSync(path.join(testDir, 'kelvora-emulated.js'), 'utf8'),
        wasm: fs.readFileSync(path.join(testDir, 'kelvora-emulated.wasm')).toString('base64'),
    };
}

// Installs the stand-in for navigator.hid in `page` before any of its scripts run, with
// `plugged` emulated foot switches plugged in (default: as many as granted), the first `granted`
// of them granted to the page (default 1), `chosen` the one the browser's chooser picks, `deny` a
// message with which it refuses, and `records` hex records stored in the first foot switch
// beforehand (["05 04 04 05 06", "", ""]). With `carried`, the stand-in's foot switch comes with
// it rather than from the server's /test/.
async function installStandIn(page, hidOptions, carried) {
    const { granted = 1, plugged = granted, chosen = 0, deny = null, records = [] } = hidOptions;
    await page.addInitScript({ content: fakeHidScript() });
    await page.addInitScript((setup) => {
        let install = { emulatedUrl: '/test/kelvora-emulated.js' };
        if (setup.carried) {
            const binary = atob(setup.carried.wasm);
            const wasmBinary = new Uint8Array(binary.length);
            for (let i = 0; i < binary.length; i++) wasmBinary[i] = binary.charCodeAt(i);
            const blob = new Blob([setup.carried.source], { type: 'text/javascript' });
            install = { emulatedUrl: URL.createObjectURL(blob), emulatedOptions: { wasmBinary, locateFile: (name) => name } };
        }
        const fake = window.installKelvoraFakeHid(install);
        window.kelvoraFakeHidSetUp = (async () => {
            for (let i = 0; i < setup.plugged; i++) {
                fake.grantOnPlug(i < setup.granted);
                const index = await fake.plug();
                if (index === 0) {
                    for (const [n, record] of setup.records.entries()) {
                        if (!record) continue;
                        const bytes = record.split(' ').map((byte) => parseInt(byte, 16));
                        const answer = await fake.setRecord(0, n + 1, bytes);
                        if (!answer.ok) throw new Error(`the stand-in took no record: ${answer.message}`);
                    }
                }
            }
            fake.grantOnPlug(false);
            fake.choose(setup.chosen);
            if (setup.deny !== null) fake.denyPermission(setup.deny);
        })();
    }, { granted, plugged, chosen, deny, records, carried: carried ? carriedEmulated() : null });
}

// Opens the page in a new tab of context: the served site (`path` below its address), or `url`
// (the one file from disk). With hid (the default) the stand-in replaces navigator.hid first
// (hidOptions: see installStandIn; carryStandIn: its foot switch asks the network for nothing).
// `prepare(page)` runs before the page is loaded (routes that fail a request); with `ready` false
// the page is not waited for. Page errors are collected in page.kelvoraErrors so that a test can
// show them.
export async function openPage(context, server, { hid = true, hidOptions = {}, path: at = '', url = null,
                                                  carryStandIn = false, prepare = null, ready = true } = {}) {
    const page = await context.newPage();
    page.kelvoraErrors = [];
    page.on('pageerror', (error) => page.kelvoraErrors.push(String(error)));
    page.on('console', (message) => {
        if (message.type() === 'error') page.kelvoraErrors.push(message.text());
    });
    if (hid) await installStandIn(page, hidOptions, carryStandIn);
    if (prepare) await prepare(page);
    await page.goto(url ?? server.url + at);
    if (!ready) return page;
    await waitReady(page);
    if (hid) await page.evaluate(() => window.kelvoraFakeHidSetUp);
    return page;
}

// The page sets data-ready on <html> once the core is loaded and the controls are live.
export async function waitReady(page, timeout = 15000) {
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes'
        || document.documentElement.dataset.ready === 'failed', null, { timeout });
    const state = await page.evaluate(() => document.documentElement.dataset.ready);
    if (state !== 'yes') {
        const status = await page.locator('#IDC_STATUS').textContent().catch(() => '');
        throw new Error(`the page did not get ready: ${status} ${page.kelvoraErrors.join(' | ')}`);
    }
}

// axe-core's source, to run in the page.
export function axeSource() {
    return fs.readFileSync(requireModule.resolve('axe-core/axe.min.js'), 'utf8');
}

// The shared table of configurations and the bytes OK writes for them.
export function okWritesTable() {
    return JSON.parse(fs.readFileSync(path.join(sourceDir, 'tests', 'data', 'ok-writes.json'), 'utf8'));
}

// One browser and one server for a whole test file: `const env = await setUp(); ... env.tearDown()`.
export async function setUp(options = {}) {
    const server = await startServer();
    const context = await launchBrowser(options);
    return {
        server,
        context,
        open: (pageOptions) => openPage(context, server, pageOptions),
        // The core's texts (core.texts), read in a page of their own.
        async texts() {
            const page = await openPage(context, server);
            try {
                return await page.evaluate(async () => (await import('./core.js').then((m) => m.loadCore())).texts);
            } finally {
                await page.close();
            }
        },
        tearDown: async () => { await context.close(); await server.close(); },
    };
}
