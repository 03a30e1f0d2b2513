// Which foot switch the page uses and who may use it: choosing it, two foot switches, two tabs,
// a permission the user denies, a browser without WebHID, the presence line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import {
    bytesWritten, clickAndWait, clickOk, clickReturn, fakeHid, forgetReports, importThroughPage, messages, presence,
    setStringPedal, shownPedals,
} from './steps.mjs';

let env;
let texts;
before(async () => {
    env = await setUp();
    texts = await env.texts();
});
after(async () => { await env?.tearDown(); });

test('Choose foot switch… grants it, reads it back, and the presence line follows plugging', async () => {
    const page = await env.open({ hidOptions: { granted: 0, plugged: 1, records: ['05 04 04 05 06', '', ''] } });
    try {
        assert.equal((await presence(page)).present, 'no');
        assert.ok(!(await page.isVisible('#device-choice-row')), 'a list of foot switches with none to choose');
        await page.click('#choose');
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        assert.equal((await presence(page)).text, texts.deviceFound);
        // Choosing reads the foot switch back, as Return does.
        await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
        assert.equal((await shownPedals(page)).L.text, 'abc');
        assert.ok(!(await page.isVisible('#device-choice-row')), 'a list for one foot switch');
        await fakeHid(page, 'unplug', 0);
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'no');
        await page.waitForFunction((missing) => document.getElementById('IDC_DEVICE').textContent === missing,
            texts.deviceMissing);
        await fakeHid(page, 'replug', 0);
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
    } finally {
        await page.close();
    }
});

test('with two foot switches, OK writes only to the one chosen in the list', async () => {
    const page = await env.open({ hidOptions: { granted: 2 } });
    try {
        await page.waitForSelector('#device-choice-row', { state: 'visible' });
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

test('two tabs: the second waits for the first, and their writes never overlap', async () => {
    const first = await env.open({ hidOptions: { granted: 1 } });
    const second = await env.open({ hidOptions: { granted: 1 } });
    try {
        for (const page of [first, second]) {
            await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
            for (const pedal of ['left', 'middle', 'right']) await setStringPedal(page, pedal, 'x'.repeat(38));
            await forgetReports(page);
        }
        // OK in the second tab while the first is writing: the tabs share one lock.
        await first.click('#IDC_OK');
        await first.waitForFunction(() => window.kelvoraFakeHid.reports(0).length > 0, null, { polling: 5 });
        // (A tab behind another draws no frames, which a click and the default polling wait
        // for: the click event itself is what the button gets either way.)
        await second.locator('#IDC_OK').dispatchEvent('click');
        const waited = await second.waitForFunction((waiting) =>
            document.getElementById('IDC_STATUS').textContent === waiting
            || document.body.getAttribute('aria-busy') !== 'true', texts.tabLockWaiting, { polling: 5 }).then(() =>
            second.textContent('#IDC_STATUS'));
        for (const page of [first, second]) {
            await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true', null, { timeout: 20000 });
            assert.deepEqual(await messages(page), [texts.settingDone]);
        }
        assert.equal(waited, texts.tabLockWaiting, 'the second tab did not say it waits');
        // Each tab's stand-in has a foot switch of its own; on one clock, the second tab's first
        // report comes after the first tab's last.
        const spans = [];
        for (const page of [first, second]) {
            const origin = await page.evaluate(() => performance.timeOrigin);
            const reports = await fakeHid(page, 'reports', 0);
            assert.ok(reports.length > 0);
            spans.push([origin + reports[0].atMs, origin + reports.at(-1).atMs]);
        }
        assert.ok(spans[1][0] > spans[0][1], `the writes overlap: ${JSON.stringify(spans)}`);
    } finally {
        await first.close();
        await second.close();
    }
});

test('a tab keeps the foot switch between its own transfers and lets it go when another tab asks', async () => {
    const heldLocks = (page) => page.evaluate(async () => (await navigator.locks.query()).held.map((lock) => lock.name));
    const first = await env.open({ hidOptions: { granted: 1 } });
    let second = null;
    try {
        await first.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        await setStringPedal(first, 'left', 'abc');
        await clickOk(first);
        assert.deepEqual(await messages(first), [texts.settingDone]);
        assert.deepEqual(await heldLocks(first), ['kelvora-foot-switch'], 'the lock was let go after the commit');
        // Return in a second tab asks for it and gets it (its requests reach its foot switch, with
        // no word of waiting), and the first tab's next commit asks for it back.
        second = await env.open({ hidOptions: { granted: 1 } });
        await second.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        await clickReturn(second);
        assert.deepEqual(await messages(second), []);
        assert.equal(await second.textContent('#IDC_STATUS'), texts.readBackDoneStatus);
        assert.ok((await fakeHid(second, 'reports', 0)).length > 0, 'the second tab sent no request');
        await clickOk(first);
        assert.deepEqual(await messages(first), [texts.settingDone]);
    } finally {
        await first.close();
        await second?.close();
    }
});

test('a denied permission gets a clear message and leaves the page without a foot switch', async () => {
    const page = await env.open({ hidOptions: { granted: 0, plugged: 1, deny: 'Permission denied by the user.' } });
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
        assert.equal((await page.textContent('#no-webhid')).trim(), texts.noWebHid);
        assert.ok(await page.isVisible('#no-webhid'), 'no message about the missing WebHID');
        assert.ok(await page.isDisabled('#choose'));
        // OK and Return say why they cannot reach a foot switch, not that none was found.
        await setStringPedal(page, 'left', 'abc');
        for (const button of ['#IDC_OK', '#IDC_RETURN']) {
            await clickAndWait(page, button);
            assert.deepEqual(page.kelvoraBoxes, [], `${button} asked a question`);
            assert.deepEqual(await messages(page), [texts.noWebHid], button);
            assert.equal(await page.evaluate(() => document.activeElement?.id), button.slice(1));
        }
        await page.click('#IDC_RESETALL');
        await importThroughPage(page, 'pedals.json', JSON.stringify({
            format: 'kelvora-configuration', version: 1,
            pedals: { left: { action: ['ctrl', 'a'] }, middle: { action: ['none'] }, right: { action: ['none'] } },
        }));
        assert.equal((await shownPedals(page)).L.key, 'Ctrl+a');
    } finally {
        await page.close();
    }
});

// The foot switch in use goes: another one the page may use and that is plugged in takes over,
// and the page says so; one not in use going changes nothing; the last one going leaves none.
test('when the foot switch in use is unplugged, the page turns to another one and says so', async () => {
    const page = await env.open({ hidOptions: { granted: 2 } });
    try {
        await page.waitForSelector('#device-choice-row', { state: 'visible' });
        await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
        const inUse = () => page.$eval('#device-choice', (list) => list.selectedOptions[0]?.textContent ?? '');
        const first = await inUse();
        await fakeHid(page, 'unplug', 1);
        await page.waitForSelector('#device-choice-row', { state: 'hidden' });
        assert.equal((await presence(page)).present, 'yes');
        assert.deepEqual(await messages(page), [], 'a foot switch not in use went, and the page spoke');
        await fakeHid(page, 'replug', 1);
        await page.waitForSelector('#device-choice-row', { state: 'visible' });
        assert.equal(await inUse(), first);

        await fakeHid(page, 'unplug', 0);
        // Until the page has either taken the other foot switch and said so, or given up on any.
        await page.waitForFunction((note) => document.getElementById('IDC_DEVICE').dataset.present === 'no'
            || [...document.querySelectorAll('#messages p')].some((line) => line.textContent === note), texts.otherDevice);
        assert.ok((await messages(page)).includes(texts.otherDevice), 'the page did not say it took another foot switch');
        assert.equal((await presence(page)).present, 'yes', 'the other foot switch was not taken');
        await forgetReports(page, 1);
        await setStringPedal(page, 'left', 'other');
        await clickOk(page);
        assert.deepEqual(await messages(page), [texts.settingDone]);
        assert.ok((await bytesWritten(page, 1)).reports.length > 0, 'OK did not write to the other foot switch');

        await fakeHid(page, 'unplug', 1);
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'no');
        assert.ok(!(await messages(page)).includes(texts.otherDevice), 'a foot switch taken over though none is left');
    } finally {
        await page.close();
    }
});
