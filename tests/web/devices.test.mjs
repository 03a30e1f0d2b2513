// Which foot switch the page uses and who may use it: choosing it, two foot switches, two tabs,
// a permission the user denies, a browser without WebHID, the presence line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import {
    bytesWritten, clickOk, fakeHid, forgetReports, importThroughPage, messages, setStringPedal, shownPedals,
} from './steps.mjs';

let env;
let texts;
before(async () => {
    env = await setUp();
    const page = await env.open();
    texts = await page.evaluate(async () => (await import('./core.js').then((m) => m.loadCore())).texts);
    await page.close();
});
after(async () => { await env?.tearDown(); });

const presence = (page) => page.evaluate(() => {
    const line = document.getElementById('IDC_DEVICE');
    return { present: line.dataset.present, text: line.textContent };
});

test('Choose foot switch… grants it, reads it back, and the presence line follows plugging', async () => {
    const page = await env.open({ hidOptions: { granted: 0, available: 1, records: ['string abc'] } });
    try {
        assert.equal((await presence(page)).present, 'no');
        await page.click('#choose');
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        assert.equal((await presence(page)).text, texts.deviceFound);
        // Choosing reads the foot switch back, as Return does.
        await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
        assert.equal((await shownPedals(page)).L.text, 'abc');
        await fakeHid(page, 'unplug', 0);
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'no');
        await page.waitForFunction((missing) => document.getElementById('IDC_DEVICE').textContent === missing,
            texts.deviceMissing);
        await fakeHid(page, 'plug', 0);
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
    } finally {
        await page.close();
    }
});

test('with two foot switches, OK writes only to the one chosen in the list', async () => {
    const page = await env.open({ hidOptions: { granted: 2 } });
    try {
        await page.waitForSelector('#device-choice-row:not([hidden])');
        assert.equal(await page.locator('#device-choice option').count(), 2);
        await page.selectOption('#device-choice', '1');
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        await forgetReports(page, 0);
        await forgetReports(page, 1);
        await setStringPedal(page, 'middle', 'second');
        await clickOk(page);
        assert.deepEqual(await messages(page), [texts.settingDone]);
        assert.equal((await bytesWritten(page, 0)).reports.length, 0, 'the first foot switch got reports');
        assert.ok((await bytesWritten(page, 1)).reports.length > 0, 'the second foot switch got none');
    } finally {
        await page.close();
    }
});

test('two tabs: the second waits for the first, and their reports never mix', async () => {
    const first = await env.open({ hidOptions: { granted: 1 } });
    const second = await env.open({ hidOptions: { granted: 1 } });
    try {
        for (const page of [first, second]) {
            await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        }
        // Each tab's write alone first, to know its reports.
        await setStringPedal(first, 'left', 'f'.repeat(38));
        await setStringPedal(second, 'left', 's'.repeat(38));
        const alone = [];
        for (const page of [first, second]) {
            await forgetReports(first);
            await clickOk(page);
            alone.push((await bytesWritten(first)).reports);
        }
        assert.notDeepEqual(alone[0], alone[1]);
        await forgetReports(first);
        // Both OKs at once: the tabs share one lock, which the second waits for.
        await Promise.all([first.click('#IDC_OK'), second.click('#IDC_OK')]);
        const waited = await second.waitForFunction((waiting) =>
            document.getElementById('IDC_STATUS').textContent === waiting
            || document.body.getAttribute('aria-busy') !== 'true', texts.tabLockWaiting).then(() =>
            second.textContent('#IDC_STATUS'));
        for (const page of [first, second]) {
            await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true', null, { timeout: 20000 });
            assert.deepEqual(await messages(page), [texts.settingDone]);
        }
        assert.equal(waited, texts.tabLockWaiting, 'the second tab did not say it waits');
        // The foot switch both tabs share received one whole write after the other.
        const reports = (await bytesWritten(first)).reports;
        assert.ok(JSON.stringify(reports) === JSON.stringify([...alone[0], ...alone[1]])
            || JSON.stringify(reports) === JSON.stringify([...alone[1], ...alone[0]]),
            `the tabs' reports mixed: ${reports.join(' | ')}`);
    } finally {
        await first.close();
        await second.close();
    }
});

test('a denied permission gets a clear message and leaves the page without a foot switch', async () => {
    const page = await env.open({ hidOptions: { granted: 0, available: 1, deny: true } });
    try {
        await page.click('#choose');
        await page.waitForSelector('#hid-problem:not([hidden])');
        const problem = (await page.textContent('#hid-problem')).trim();
        assert.ok(problem.length > 0, 'an empty message');
        assert.equal((await presence(page)).present, 'no');
        // OK then writes nothing and does not claim to have.
        await setStringPedal(page, 'left', 'abc');
        await clickOk(page);
        assert.ok(!(await messages(page)).includes(texts.settingDone));
    } finally {
        await page.close();
    }
});

test('a browser without WebHID: the page says so, and files still work', async () => {
    const page = await env.context.newPage();
    try {
        await page.addInitScript(() => {
            Object.defineProperty(Navigator.prototype, 'hid', { get: () => undefined, configurable: true });
        });
        await page.goto(env.server.url);
        await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes');
        assert.ok(await page.isVisible('#no-webhid'), 'no message about the missing WebHID');
        assert.ok(await page.isDisabled('#choose'));
        await importThroughPage(page, 'pedals.json', JSON.stringify({
            format: 'kelvora-configuration', version: 1,
            pedals: { left: { action: ['ctrl', 'a'] }, middle: { action: ['none'] }, right: { action: ['none'] } },
        }));
        assert.equal((await shownPedals(page)).L.key, 'Ctrl+a');
    } finally {
        await page.close();
    }
});
