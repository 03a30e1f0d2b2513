// The page in Debian's Chromium against the foot switch on the kernel's USB stack: run by the test
// VM (tests/vm/run-vm-test.sh --browser) on the host's root, as root, with the VM's own /sys, /dev
// and configfs. kelvora-virtual-footswitch plays the foot switch as a USB gadget on dummy_hcd, so
// Chromium's WebHID meets it through usbhid and hidraw, as it meets the real one. The page is served
// on http://localhost and granted the foot switch by Chromium's managed policy
// WebHidAllowDevicesForUrls, without a chooser; everything then goes through the page's controls.
//
// Each check prints "PASS: name" or "FAIL: name" and its findings; the exit status is 0 only when
// every check passed. The paths come from the environment (see run-vm-test.sh):
//   KELVORA_VIRTUAL_FOOTSWITCH, KELVORA_CTL, KELVORA_UDEVADM, KELVORA_VM_WORK, and harness.mjs's.
import fs from 'node:fs';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';

import { chromiumArgs, chromiumPath, playwright, startServer, waitReady } from '../web/harness.mjs';
import { clickOk, clickReturn, messages, setKeyPedal, setStringPedal, shownPedals } from '../web/steps.mjs';

const toolPath = process.env.KELVORA_VIRTUAL_FOOTSWITCH ?? '';
const ctlPath = process.env.KELVORA_CTL ?? '';
const udevadmPath = process.env.KELVORA_UDEVADM ?? '';
const work = process.env.KELVORA_VM_WORK ?? '/tmp/work';

// The foot switch's USB ids, as the policy takes them (decimal): 0x0C45, 0x7403.
const VENDOR_ID = 3141;
const PRODUCT_ID = 29699;
const POLICY_FILE = '/etc/chromium/policies/managed/kelvora-foot-switch.json';
const CONTROLLER = 'dummy_udc.0';
const GADGET_INTERFACES = 3;          // keyboard, configuration, mouse

// Deadlines: everything runs under software emulation, tens of times slower than on the host and
// a hundred times slower on a busy one (Chromium took 220 s to start at a load of 24 on two cores).
const SECOND = 1000;
const DEVICE_WAIT = 60 * SECOND;      // a gadget's hidraw nodes, or their going
const CTL_WAIT = 120 * SECOND;        // one kelvoractl run
const BROWSER_START = 400 * SECOND;
const PAGE_READY = 300 * SECOND;
const STEP_WAIT = 180 * SECOND;       // one click's commit or read, and each of the page's steps
const POLL_STEP = 50;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it gives something other than undefined/false, or the deadline passes.
async function waitFor(probe, timeout) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await probe();
        if (value !== undefined && value !== false) return value;
        if (Date.now() >= deadline) return undefined;
        await sleep(POLL_STEP);
    }
}

// ---- The gadget, udevd and kelvoractl ----------------------------------------------------------------

const hidrawNodes = () => (fs.existsSync('/sys/class/hidraw') ? fs.readdirSync('/sys/class/hidraw') : []);

// The records the gadget's state file holds, [left, middle, right] as hex ("" for none).
function stateRecords(file) {
    const records = ['', '', ''];
    if (!fs.existsSync(file)) return records;
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        const match = /^([123]): (.*)$/.exec(line.trim());
        if (match) records[Number(match[1]) - 1] = match[2].toUpperCase();
    }
    return records;
}

class Gadget {
    constructor(name, extra = []) {
        this.state = path.join(work, `${name}.state`);
        this.logFile = path.join(work, `${name}.log`);
        fs.rmSync(this.state, { force: true });
        const log = fs.openSync(this.logFile, 'w');
        this.process = spawn(toolPath, ['--gadget', CONTROLLER, '--state', this.state, ...extra],
            { stdio: ['ignore', log, log] });
        fs.closeSync(log);
        this.exit = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({ code, signal })));
        this.ended = null;
        this.exit.then((how) => { this.ended = how; });
    }

    log() { return fs.existsSync(this.logFile) ? fs.readFileSync(this.logFile, 'utf8').trim() : ''; }

    // True once its interfaces are there as hidraw nodes.
    async plugged() {
        return (await waitFor(() => this.ended !== null || hidrawNodes().length === GADGET_INTERFACES,
            DEVICE_WAIT)) === true && this.ended === null;
    }

    async stop() {
        if (this.ended === null) this.process.kill('SIGTERM');
        const how = await Promise.race([this.exit, sleep(DEVICE_WAIT).then(() => null)]);
        if (how === null) {
            this.process.kill('SIGKILL');
            await this.exit;
        }
        await waitFor(() => hidrawNodes().length === 0, DEVICE_WAIT);
        return how;
    }
}

// kelvoractl against the gadget: {code, out, err, said}.
function ctl(...args) {
    const run = spawnSync(ctlPath, args, { encoding: 'utf8', timeout: CTL_WAIT, killSignal: 'SIGKILL' });
    const said = `kelvoractl ${args.join(' ')} ended with ${run.status ?? run.signal}; ` +
        `stdout: ${JSON.stringify(run.stdout)}; stderr: ${JSON.stringify(run.stderr)}`;
    return { code: run.status, out: run.stdout ?? '', err: run.stderr ?? '', said };
}

// udevd makes the kernel's plug and unplug events into the udev events that Chromium listens for
// (without it Chromium sees only the devices there when it starts). Started as systemd-udevd.
function startUdevd() {
    fs.mkdirSync('/run/udev', { recursive: true });
    const log = fs.openSync(path.join(work, 'udevd.log'), 'w');
    const udevd = spawn(udevadmPath, [], { argv0: 'systemd-udevd', stdio: ['ignore', log, log] });
    fs.closeSync(log);
    return udevd;
}

// ---- Chromium ----------------------------------------------------------------------------------------

function writePolicy(url) {
    fs.mkdirSync(path.dirname(POLICY_FILE), { recursive: true });
    fs.writeFileSync(POLICY_FILE, JSON.stringify({
        WebHidAllowDevicesForUrls: [{ devices: [{ vendor_id: VENDOR_ID, product_id: PRODUCT_ID }], urls: [url] }],
    }, null, 2));
}

async function launchChromium() {
    const profile = fs.mkdtempSync(path.join(work, 'profile-'));
    const { chromium } = playwright();
    return chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath, headless: true, args: chromiumArgs, timeout: BROWSER_START,
        viewport: { width: 1280, height: 900 },
    });
}

async function openPage(context, url) {
    const page = context.pages()[0] ?? await context.newPage();
    page.setDefaultTimeout(STEP_WAIT);
    page.kelvoraErrors = [];
    page.on('pageerror', (error) => page.kelvoraErrors.push(String(error)));
    page.on('console', (message) => {
        if (message.type() === 'error') page.kelvoraErrors.push(message.text());
    });
    await page.goto(url, { timeout: PAGE_READY });
    await waitReady(page, PAGE_READY);
    page.texts = await page.evaluate(async () => (await import('./core.js').then((m) => m.loadCore())).texts);
    return page;
}

// The foot switch's devices as navigator.hid gives them to the page, with their collections.
function grantedDevices(page) {
    return page.evaluate(async () => (await navigator.hid.getDevices()).map((device) => ({
        vendorId: device.vendorId, productId: device.productId, productName: device.productName,
        collections: device.collections.map((c) => ({
            usagePage: c.usagePage, usage: c.usage, inputReports: c.inputReports.length,
            outputReports: c.outputReports.length, featureReports: c.featureReports.length,
        })),
    })));
}

const presence = (page) => page.getAttribute('#IDC_DEVICE', 'data-present');

const hex4 = (n) => `0x${n.toString(16).toUpperCase().padStart(4, '0')}`;
const describeDevice = (device) => `${hex4(device.vendorId)}:${hex4(device.productId)} "${device.productName}" ` +
    device.collections.map((c) => `collection usage page ${hex4(c.usagePage)} usage ${hex4(c.usage)} ` +
        `(${c.inputReports} input, ${c.outputReports} output, ${c.featureReports} feature reports)`).join(', ');

// ---- The checks ----------------------------------------------------------------------------------------

// The settings the page sets through its controls, and kelvoractl's words for the same.
const FIRST = {
    async set(page) {
        await setKeyPedal(page, 'left', { key: 'Control+KeyA' });
        await setStringPedal(page, 'middle', 'Hi there, 38 letters: OK?');
        await setKeyPedal(page, 'right', { boxes: ['IDC_MOUSERIGHT'] });
    },
    ctl: [['left', 'ctrl+a'], ['middle', 'string', 'Hi there, 38 letters: OK?'], ['right', 'mouse-right']],
    json: { left: ['ctrl', 'a'], middle: ['string', 'Hi there, 38 letters: OK?'], right: ['mouse-right'] },
};
const NONE = { left: ['none'], middle: ['none'], right: ['none'] };

function shownActions(run) {
    try {
        return Object.fromEntries(Object.entries(JSON.parse(run.out).pedals).map(([pedal, v]) => [pedal, v.action]));
    } catch {
        return null;
    }
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// OK writes the page's settings; kelvoractl reads them back as the same settings, and writing the
// same settings with kelvoractl changes nothing: its records and the page's are the same bytes.
// Then kelvoractl clears and writes them, and the gadget holds what the page had written.
async function okWritesWhatKelvoractlWrites({ page, gadget }, f) {
    await FIRST.set(page);
    await clickOk(page, { timeout: STEP_WAIT });
    const said = [...await messages(page), ...page.kelvoraBoxes];
    f.expect(same(said, [page.texts.settingDone]), `OK said ${JSON.stringify(said)}`);
    const show = ctl('show', '--json');
    f.expect(show.code === 0 && same(shownActions(show), FIRST.json), `${show.said}; expected ${JSON.stringify(FIRST.json)}`);
    const byPage = stateRecords(gadget.state);
    f.note(`the page's OK stored ${JSON.stringify(byPage)}`);
    for (const [pedal, ...action] of FIRST.ctl) {
        const set = ctl('set', '--json', pedal, ...action);
        f.expect(set.code === 0 && set.out.trim() === '{"changed":false}',
            `${set.said}; expected no change: the page wrote other bytes for ${pedal}`);
    }
    const clear = ctl('clear', 'all');
    f.expect(clear.code === 0 && clear.out === 'changed\n', clear.said);
    for (const [pedal, ...action] of FIRST.ctl) {
        const set = ctl('set', pedal, ...action);
        f.expect(set.code === 0 && set.out === 'changed\n', set.said);
    }
    const byCtl = stateRecords(gadget.state);
    f.expect(same(byCtl, byPage), `kelvoractl stored ${JSON.stringify(byCtl)}, the page ${JSON.stringify(byPage)}`);
}

// Return shows what kelvoractl wrote, in the fields the page's controls set.
async function returnShowsWhatKelvoractlWrote({ page }, f) {
    for (const args of [['left', 'shift', 'f5'], ['middle', 'mouse-left'], ['right', 'string', 'xyz 123']]) {
        const set = ctl('set', ...args);
        f.expect(set.code === 0, set.said);
    }
    await clickReturn(page, { timeout: STEP_WAIT });
    const said = [...await messages(page), ...page.kelvoraBoxes];
    f.expect(!said.some((text) => /fail/i.test(text)), `Return said ${JSON.stringify(said)}`);
    const shown = await shownPedals(page);
    const expected = {
        L: { keyMouse: true, string: false, key: 'Shift+f5', text: '', boxes: ['SHIFT'] },
        M: { keyMouse: true, string: false, key: 'MouseLeft', text: '', boxes: ['MOUSELEFT'] },
        R: { keyMouse: false, string: true, key: '', text: 'xyz 123', boxes: [] },
    };
    f.expect(same(shown, expected), `the page shows ${JSON.stringify(shown)}, expected ${JSON.stringify(expected)}`);
}

// ReSetAll and OK leave the pedals with no action, as kelvoractl clear all does.
async function resetAllClears({ page, gadget }, f) {
    await page.click('#IDC_RESETALL');
    await clickOk(page, { timeout: STEP_WAIT });
    const said = [...await messages(page), ...page.kelvoraBoxes];
    f.expect(same(said, [page.texts.settingDone]), `OK said ${JSON.stringify(said)}`);
    const show = ctl('show', '--json');
    f.expect(show.code === 0 && same(shownActions(show), NONE), `${show.said}; expected no action on any pedal`);
    const byPage = stateRecords(gadget.state);
    const clear = ctl('clear', '--json', 'all');
    f.expect(clear.code === 0 && clear.out.trim() === '{"changed":false}',
        `${clear.said}; expected no change after the page's ReSetAll and OK (${JSON.stringify(byPage)})`);
}

// The gadget goes after `UNPLUG_AFTER` reports, in the middle of OK's writes: the page never says
// "Setting successfully.", says what failed, and the presence line follows the unplug.
const UNPLUG_AFTER = 4;   // the begin report, LEFT's header and two of its record's pieces

async function unplugInTheMiddleOfOk({ page, gadget }, f) {
    f.expect(await gadget.stop() !== null, `the first gadget did not end: ${gadget.log()}`);
    const gone = await waitFor(async () => (await presence(page)) === 'no', DEVICE_WAIT);
    f.expect(gone === true, 'the page still finds the foot switch after its gadget ended');
    const unplugging = new Gadget('unplug', ['--unplug-after', String(UNPLUG_AFTER)]);
    try {
        f.expect(await unplugging.plugged(), `the second gadget did not come up: ${unplugging.log()}`);
        const back = await waitFor(async () => (await presence(page)) === 'yes', DEVICE_WAIT);
        f.expect(back === true, 'the page did not find the foot switch plugged in again');
        for (const pedal of ['left', 'middle', 'right']) await setStringPedal(page, pedal, 'unplug me');
        await clickOk(page, { answer: 'no', timeout: STEP_WAIT });
        const said = [...await messages(page), ...page.kelvoraBoxes];
        f.note(`OK said ${JSON.stringify(said)}`);
        f.expect(!said.includes(page.texts.settingDone), `claimed written: ${JSON.stringify(said)}`);
        f.expect(said.some((text) => [page.texts.writeFailure, page.texts.deviceMissingRetry,
            page.texts.settingFailedRetry, page.texts.openFailure].includes(text)),
        `no failure message: ${JSON.stringify(said)}`);
        const ended = await Promise.race([unplugging.exit, sleep(DEVICE_WAIT).then(() => null)]);
        f.expect(ended?.code === 0 && unplugging.log().includes(`unplugged after ${UNPLUG_AFTER} reports`),
            `the gadget did not unplug itself: ${unplugging.log()}`);
        const missing = await waitFor(async () => (await presence(page)) === 'no', DEVICE_WAIT);
        f.expect(missing === true, 'the presence line still says the foot switch is there');
    } finally {
        await unplugging.stop();
    }
}

const CHECKS = [
    ['OK writes what kelvoractl writes for the same settings', okWritesWhatKelvoractlWrites],
    ['Return shows what kelvoractl wrote', returnShowsWhatKelvoractlWrote],
    ['ReSetAll and OK clear the pedals as kelvoractl clear all does', resetAllClears],
    ['the gadget unplugged in the middle of OK: never "Setting successfully."', unplugInTheMiddleOfOk],
];

// ---- The run -------------------------------------------------------------------------------------------

class Findings {
    constructor() { this.failures = []; this.notes = []; }
    expect(ok, what) { if (!ok) this.failures.push(what); return ok; }
    note(what) { this.notes.push(what); }
}

// A line of progress on the console (no check's result): a slow run shows where it is.
function progress(what, started) {
    console.log(`browser-test: ${what} after ${((Date.now() - started) / SECOND).toFixed(1)} s`);
}

function report(name, f, started) {
    console.log(`${f.failures.length ? 'FAIL' : 'PASS'}: ${name} (${((Date.now() - started) / SECOND).toFixed(1)} s)`);
    for (const failure of f.failures) console.log(`  ${failure}`);
    for (const note of f.notes) console.log(`  note: ${note}`);
    return f.failures.length === 0;
}

async function main() {
    fs.mkdirSync(work, { recursive: true });
    for (const [what, file] of [['kelvora-virtual-footswitch', toolPath], ['kelvoractl', ctlPath], ['udevadm', udevadmPath]]) {
        if (!fs.existsSync(file)) throw new Error(`${what} is not at "${file}"`);
    }
    const udevd = startUdevd();
    const server = await startServer({ test: '' });
    const url = `http://localhost:${new URL(server.origin).port}/`;
    writePolicy(url.slice(0, -1));
    let context = null;
    let gadget = null;
    let allPassed = true;
    try {
        let started = Date.now();
        const setup = new Findings();
        gadget = new Gadget('gadget');
        setup.expect(await gadget.plugged(), `the gadget did not come up: ${gadget.log()}`);
        const nodes = hidrawNodes();
        context = await launchChromium();
        progress(`Chromium ${context.browser()?.version() ?? ''} started`, started);
        const page = await openPage(context, url);
        progress('the page is ready', started);
        const found = await waitFor(async () => (await presence(page)) === 'yes', DEVICE_WAIT);
        setup.expect(found === true, `the page did not find the granted foot switch: ${await page.textContent('#IDC_DEVICE')}; ${page.kelvoraErrors.join(' | ')}`);
        const devices = await grantedDevices(page);
        setup.note(`the kernel made ${nodes.length} hidraw nodes of the gadget (${nodes.join(', ')}); ` +
            `navigator.hid.getDevices() gives the page ${devices.length}: ${devices.map(describeDevice).join('; ')}`);
        const configuration = devices.filter((d) => d.vendorId === VENDOR_ID && d.productId === PRODUCT_ID
            && d.collections.some((c) => c.usagePage >= 0xFF00 && c.inputReports > 0 && c.outputReports > 0));
        setup.expect(configuration.length === 1, 'the page was not given the configuration interface once');
        allPassed = report('Chromium grants the page the gadget by policy, without a chooser', setup, started) && allPassed;
        if (setup.failures.length) return false;

        const env = { page, gadget };
        for (const [name, check] of CHECKS) {
            started = Date.now();
            const f = new Findings();
            try {
                await check(env, f);
            } catch (error) {
                f.expect(false, `threw ${error.stack ?? error}`);
            }
            if (page.kelvoraErrors.length) f.note(`the page's console: ${page.kelvoraErrors.splice(0).join(' | ')}`);
            allPassed = report(name, f, started) && allPassed;
        }
        return allPassed;
    } finally {
        if (context) await context.close().catch(() => {});
        if (gadget) await gadget.stop();
        await server.close();
        udevd.kill('SIGTERM');
    }
}

main().then((ok) => process.exit(ok ? 0 : 1), (error) => {
    console.log(`FAIL: the browser test could not run: ${error.stack ?? error}`);
    process.exit(1);
});
