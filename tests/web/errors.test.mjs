// Failures on the page's way to its core and to the foot switch, each ending in a message on the
// page: a core module that cannot be loaded, a foot switch the browser will not open, and the calls
// the page makes in the background (the list of layouts, the watch on foot switches coming).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import { clickOk, clickReturn, fakeHid, messages, presence, setStringPedal, status } from './steps.mjs';

let env;
let texts;
before(async () => {
    env = await setUp();
    texts = await env.texts();
});
after(async () => { await env?.tearDown(); });

const coreModules = [
    { name: 'not on the site', answer: (route) => route.fulfill({ status: 404, body: 'not found' }), says: /HTTP 404/ },
    { name: 'not WebAssembly', answer: (route) => route.fulfill({ status: 200, contentType: 'application/wasm', body: 'not a module' }),
      says: /CompileError|compile/i },
    { name: 'the connection fails', answer: (route) => route.abort('failed'), says: /fetch/i },
];

test('a core module that cannot be fetched or compiled: the page says so and does not hang', async () => {
    for (const c of coreModules) {
        const page = await env.open({ ready: false, prepare: (p) => p.route('**/kelvora-core.wasm', c.answer) });
        try {
            await page.waitForFunction(() => document.documentElement.dataset.ready === 'failed', null, { timeout: 15000 })
                .catch(() => assert.fail(`${c.name}: the page never said that its core failed`));
            const shown = await messages(page);
            assert.equal(shown.length, 1, `${c.name}: ${JSON.stringify(shown)}`);
            assert.match(shown[0], /^The page could not load kelvora-core\.wasm: /, c.name);
            assert.match(shown[0], c.says, c.name);
            assert.ok(await page.isVisible('#messages p'), `${c.name}: the message is not shown`);
            assert.equal(await status(page), shown[0], `${c.name}: the status line`);
        } finally {
            await page.close();
        }
    }
});

// A foot switch the browser will not open (Chromium on Linux without access to its hidraw node).
const refusedOpens = [
    { name: 'OK', click: (page) => clickOk(page) },
    { name: 'Return', click: (page) => clickReturn(page) },
];

test('a foot switch the browser will not open: its reason and the udev rule shown, the device line not "found"', async () => {
    for (const c of refusedOpens) {
        const page = await env.open({ hidOptions: { granted: 1 } });
        try {
            await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
            await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
            await setStringPedal(page, 'left', 'abc');
            await fakeHid(page, 'refuseOpen', 0, 'Failed to open the device.');
            await c.click(page);
            const shown = await messages(page);
            const problem = shown.find((line) => line.includes('Failed to open the device.'));
            assert.ok(problem, `${c.name}: the browser's reason is not shown: ${JSON.stringify(shown)}`);
            assert.match(problem, /70-kelvora\.rules/, `${c.name}: no udev rule named`);
            assert.match(problem, /udevadm control --reload-rules/, c.name);
            assert.deepEqual(await presence(page), { present: 'no', text: texts.deviceMissing },
                `${c.name}: the device line says the foot switch was found`);
            assert.ok(page.kelvoraBoxes.includes(texts.deviceMissingRetry), `${c.name}: ${JSON.stringify(page.kelvoraBoxes)}`);
            // Allowed again, the next commit finds it, and the line says so.
            await fakeHid(page, 'refuseOpen', 0, null);
            await clickOk(page);
            assert.deepEqual(await messages(page), [texts.settingDone], c.name);
            assert.deepEqual(await presence(page), { present: 'yes', text: texts.deviceFound }, c.name);
        } finally {
            await page.close();
        }
    }
});

// Calls the page makes on its own, not from a control, and what each failure shows.
const backgroundFailures = [
    {
        name: 'the list of keyboard layouts',
        open: { hidOptions: { granted: 0, plugged: 0 },
                prepare: (page) => page.route('**/layouts/index.txt', (route) => route.abort('failed')) },
        cause: async () => {},
        says: /^the list of keyboard layouts could not be fetched: /,
    },
    {
        name: 'a foot switch plugged in while the browser cannot list the granted ones',
        open: { hidOptions: { granted: 1 } },
        cause: async (page) => {
            // Once the read-back at opening has ended (it clears the messages).
            await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
            await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
            await fakeHid(page, 'failGetDevices', 'The browser lost its list.');
            await fakeHid(page, 'plug');
        },
        says: /The browser lost its list\./,
    },
];

test('a call the page makes in the background that fails ends in a message on the page', async () => {
    for (const c of backgroundFailures) {
        const page = await env.open(c.open);
        try {
            await c.cause(page);
            await page.waitForFunction(() => document.querySelector('#messages p[data-kind="failure"]'), null,
                { timeout: 10000 }).catch(() => assert.fail(`${c.name}: no message`));
            const shown = await messages(page);
            assert.equal(shown.length, 1, `${c.name}: ${JSON.stringify(shown)}`);
            assert.match(shown[0], c.says, c.name);
        } finally {
            await page.close();
        }
    }
});
