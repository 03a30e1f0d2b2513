// OK and Return through the page's controls, against the stand-in's emulated foot switch: the
// bytes and the pauses between reports, the table of writes the desktop's OK is checked against,
// the refusals before the first report, and a foot switch unplugged in the middle of a write.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, setUp, okWritesTable } from './harness.mjs';
import {
    bytesWritten, clickOk, clickReturn, fakeHid, forgetReports, id, messages,
    runCtl, ctlPath, setKeyPedal, setStringPedal, shownPedals, status, typeAsFootSwitch, writeTableRow,
} from './steps.mjs';

let env;
let texts;
before(async () => {
    env = await setUp();
    texts = await env.texts();
});
after(async () => { await env?.tearDown(); });

// A page with one granted foot switch, read back at opening (in `context`, a browser of its own,
// or the file's).
async function openWithFootSwitch(hidOptions = {}, context = env.context) {
    const page = await openPage(context, env.server, { hidOptions: { granted: 1, ...hidOptions } });
    await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
    await forgetReports(page);
    return page;
}

test('OK sends every report with at least the pause the protocol asks after it, and says so', async () => {
    const page = await openWithFootSwitch();
    try {
        await setKeyPedal(page, 'left', { key: 'Control+KeyA' });
        await setKeyPedal(page, 'middle', { boxes: ['IDC_MOUSELEFT'] });
        await setStringPedal(page, 'right', 'abc');
        await clickOk(page);
        assert.deepEqual(await messages(page), [texts.settingDone]);
        const written = await bytesWritten(page);
        assert.ok(written.reports.length > 3, `reports: ${written.reports.join(' | ')}`);
        // 35 ms after the report that begins the write, 10 ms after every other one.
        assert.ok(written.gaps[0] >= 35, `the gap after the first report: ${written.gaps[0]} ms`);
        written.gaps.slice(1).forEach((gap, i) => assert.ok(gap >= 10, `gap ${i + 1}: ${gap} ms`));
        // What the foot switch now holds reads back as it was set.
        await page.click('#IDC_RESETALL');
        await clickReturn(page);
        const shown = await shownPedals(page);
        assert.equal(shown.L.key, 'Ctrl+a');
        assert.ok(shown.L.keyMouse && shown.L.boxes.includes('CTRL'));
        assert.equal(shown.M.key, 'MouseLeft');
        assert.deepEqual(shown.M.boxes, ['MOUSELEFT']);
        assert.ok(shown.R.string && shown.R.text === 'abc');
        assert.equal(await status(page), texts.readBackDoneStatus);
    } finally {
        await page.close();
    }
});

test('the page stays responsive while OK pauses between reports', async () => {
    const page = await openWithFootSwitch();
    try {
        for (const pedal of ['left', 'middle', 'right']) await setStringPedal(page, pedal, 'x'.repeat(38));
        // Between two reports the page's event loop must run: a timer set as one report goes out
        // has fired by the time the next one goes. A commit that waited out its pauses in a loop
        // would send every report of the write without letting it through. Nothing here depends
        // on how long anything takes, only on the order of events.
        const turns = await page.evaluate(async () => {
            const [device] = await navigator.hid.getDevices();
            const send = device.sendReport.bind(device);
            let reports = 0;
            let withoutATurn = 0;
            let turned = true;
            device.sendReport = (reportId, data) => {
                reports++;
                if (!turned) withoutATurn++;
                turned = false;
                setTimeout(() => { turned = true; }, 0);
                return send(reportId, data);
            };
            document.getElementById('IDC_OK').click();
            while (document.body.getAttribute('aria-busy') === 'true') await new Promise((r) => setTimeout(r, 5));
            delete device.sendReport;
            return { reports, withoutATurn };
        });
        assert.ok(turns.reports > 3, `reports sent: ${turns.reports}`);
        assert.equal(turns.withoutATurn, 0, `reports sent with no turn of the page's event loop before them`);
        assert.deepEqual(await messages(page), [texts.settingDone]);
    } finally {
        await page.close();
    }
});

test('each configuration of the shared table, imported and written with OK, gives the desktop\'s bytes', async () => {
    const table = okWritesTable();
    const rows = table.cases;
    assert.ok(rows.length > 0, 'the table has rows');
    const page = await openWithFootSwitch();
    try {
        for (const row of rows) await writeTableRow(page, row, texts.settingDone);
    } finally {
        await page.close();
    }
});

// Settings the foot switch cannot store: OK refuses the whole configuration before its first
// report, names the pedal, and never says it was set.
const refusals = [
    { name: 'Long Press with Ctrl', pedal: 'left',
      set: (page) => setKeyPedal(page, 'left', { boxes: ['IDC_CTRL', 'IDC_LONG'], key: 'KeyA' }) },
    { name: 'a key with a mouse button and no modifier', pedal: 'middle',
      set: (page) => setKeyPedal(page, 'middle', { boxes: ['IDC_MOUSELEFT'], key: 'KeyB' }) },
    { name: 'Single Press with no key', pedal: 'right',
      set: (page) => setKeyPedal(page, 'right', { boxes: ['IDC_SINGLE'] }) },
];

test('OK refuses a setting the foot switch cannot store before the first report', async () => {
    const page = await openWithFootSwitch();
    try {
        for (const refusal of refusals) {
            await page.click('#IDC_RESETALL');
            // A good pedal beside the refused one is not written either.
            const other = refusal.pedal === 'left' ? 'right' : 'left';
            await setStringPedal(page, other, 'ok');
            await refusal.set(page);
            await forgetReports(page);
            await clickOk(page);
            const shown = await messages(page);
            assert.equal((await bytesWritten(page)).reports.length, 0, `${refusal.name}: reports were sent`);
            assert.ok(!shown.includes(texts.settingDone), `${refusal.name}: claimed written`);
            assert.ok(shown.some((text) => text.toLowerCase().includes(refusal.pedal)),
                `${refusal.name}: no message names the ${refusal.pedal} pedal: ${JSON.stringify(shown)}`);
            await page.click(id('IDC_STRINGMODE', other));  // back to a clean pedal for the next case
        }
    } finally {
        await page.close();
    }
});

// The command buttons while a commit or read-back runs: disabled from the click on, so that no
// second one starts and a screen reader tells they are unavailable, and enabled again after.
test('OK and Return disable the command buttons until they end', async () => {
    const commands = ['IDC_OK', 'IDC_RETURN', 'import', 'choose'];
    const page = await openWithFootSwitch();
    try {
        for (const button of ['IDC_OK', 'IDC_RETURN']) {
            const disabledWhileRunning = await page.evaluate(({ button, commands }) => {
                document.getElementById(button).click();
                return commands.filter((command) => document.getElementById(command).disabled);
            }, { button, commands });
            assert.deepEqual(disabledWhileRunning, commands, `after a click on ${button}`);
            await page.waitForFunction(() => document.body.getAttribute('aria-busy') === 'false');
            const disabledAfter = await page.evaluate((commands) =>
                commands.filter((command) => document.getElementById(command).disabled), commands);
            assert.deepEqual(disabledAfter, [], `once ${button} has ended`);
        }
    } finally {
        await page.close();
    }
});

// After an OK that wrote nothing, Test pedals… names what arrives by what the foot switch still
// holds (here nothing, read with Return), not by the page's settings.
test('Test pedals… after a refused OK names presses by the foot switch\'s settings, not the page\'s', async () => {
    const page = await openWithFootSwitch();
    try {
        await clickReturn(page);
        // A key alone: with a modifier, what the field hears would depend on how soon the
        // browser tells of the key after the modifier.
        await setKeyPedal(page, 'left', { key: 'End' });
        await refusals.find((refusal) => refusal.pedal === 'right').set(page);
        await clickOk(page);
        assert.ok(!(await messages(page)).includes(texts.settingDone), 'a refused OK claimed written');
        await page.focus('#test-field');
        await page.keyboard.press('End');
        await page.locator('#test-field').blur();
        const lines = await page.$$eval('#test-lines li', (items) => items.map((item) => item.textContent));
        assert.deepEqual(lines, ['?: end down', '?: end up']);
    } finally {
        await page.close();
    }
});

test('a foot switch unplugged in the middle of a write: a clear message, never "Setting successfully."', async () => {
    const page = await openWithFootSwitch();
    try {
        for (const pedal of ['left', 'middle', 'right']) await setStringPedal(page, pedal, 'unplug me');
        await fakeHid(page, 'unplugAfterReports', 0, 8);   // gone after its 8th report, inside MIDDLE's record
        await clickOk(page, { answer: 'no' });
        const shown = [...await messages(page), ...page.kelvoraBoxes];
        assert.ok(!shown.includes(texts.settingDone), `claimed written: ${JSON.stringify(shown)}`);
        assert.ok(shown.length > 0, 'the page said nothing');
        assert.ok(shown.some((text) => text === texts.deviceMissingRetry || text === texts.writeFailure
            || text === texts.settingFailedRetry), `no failure message: ${JSON.stringify(shown)}`);
        assert.equal(await page.getAttribute('#IDC_DEVICE', 'data-present'), 'no');
        // What reached the foot switch: no more than the 8 reports before it went.
        assert.equal((await bytesWritten(page)).reports.length, 8);
    } finally {
        await page.close();
    }
});

test('Return and OK with no foot switch chosen say so and write nothing', async () => {
    const page = await env.open({ hidOptions: { granted: 0 } });
    try {
        await setStringPedal(page, 'left', 'abc');
        await clickOk(page);
        const afterOk = [...await messages(page), ...page.kelvoraBoxes];
        assert.ok(afterOk.length > 0 && !afterOk.includes(texts.settingDone), JSON.stringify(afterOk));
        await clickReturn(page);
        const afterReturn = [...await messages(page), ...page.kelvoraBoxes];
        assert.ok(afterReturn.length > 0, 'Return said nothing');
        assert.equal((await shownPedals(page)).L.text, 'abc', 'a failed read-back changed the pedals');
    } finally {
        await page.close();
    }
});

test('Test pedals…: what the pedals type into the field is named after the pedals, in kelvoractl watch\'s words', async () => {
    // A browser of its own: the clock the test stops is the whole browser's.
    const context = await launchBrowser();
    try {
        const page = await openWithFootSwitch({}, context);
        await setKeyPedal(page, 'left', { key: 'Control+KeyA' });
        await setStringPedal(page, 'middle', 'hello');
        await clickOk(page);
        // The keys the foot switch sends for LEFT and then for MIDDLE, typed into the test field,
        // which has the focus from the keyboard (a click there would be a mouse button of its own).
        await page.focus('#test-field');
        const reports = [{ atMs: 0, codes: ['ControlLeft', 'KeyA'] }, { atMs: 30, codes: [] }];
        [...'hello'].forEach((letter, n) => reports.push({ atMs: 100 + 30 * n, codes: [`Key${letter.toUpperCase()}`] },
                                                         { atMs: 115 + 30 * n, codes: [] }));
        // The typed text is named once no key has followed for a while, without the field losing the focus.
        await typeAsFootSwitch(page, reports, { thenMs: 1000 });
        const lines = await page.$$eval('#test-lines li', (items) => items.map((item) => item.textContent));
        assert.deepEqual(lines, ['left: Ctrl+a down', 'left: Ctrl+a up', 'middle: typed "hello"']);
        assert.equal(await page.inputValue('#test-field'), 'hello', 'the field shows what was typed');
    } finally {
        await context.close();
    }
});

test('ReSet clears one pedal on the page only, ReSetAll all three; OK then writes them as no action', async () => {
    const page = await openWithFootSwitch();
    try {
        await setKeyPedal(page, 'left', { boxes: ['IDC_CTRL'], key: 'KeyA' });
        await setStringPedal(page, 'middle', 'abc');
        await setKeyPedal(page, 'right', { boxes: ['IDC_MOUSERIGHT'] });
        await page.click(id('IDC_RESET', 'middle'));
        let shown = await shownPedals(page);
        // The string is gone and String unticked; the field stays as it was, and the others keep theirs.
        assert.equal(shown.M.text, '');
        assert.ok(!shown.M.string);
        assert.ok(await page.isEnabled(id('IDC_STRING', 'middle')));
        assert.equal(shown.L.key, 'Ctrl+a');
        assert.equal((await bytesWritten(page)).reports.length, 0, 'ReSet wrote to the foot switch');
        await page.click('#IDC_RESETALL');
        shown = await shownPedals(page);
        assert.deepEqual([shown.L.key, shown.R.key, shown.L.boxes, shown.R.boxes], ['', '', [], []]);
        assert.ok(shown.L.keyMouse, 'ReSet leaves KeyBoard/Mouse ticked');
        await clickOk(page);
        const records = (await bytesWritten(page)).records;
        if (ctlPath) {
            const ctl = runCtl([['set', 'left', 'ctrl+a'], ['clear', 'all']]);
            assert.equal(ctl.status, 0, ctl.stderr);
            assert.deepEqual(records, ctl.records, 'kelvoractl clears to other bytes');
        }
        assert.equal(new Set(records).size, 1, `the three pedals differ: ${records.join(' | ')}`);
    } finally {
        await page.close();
    }
});

test('a character the foot switch cannot type on the layout is not taken into a string, and the status says why', async () => {
    const page = await openWithFootSwitch();
    try {
        await setStringPedal(page, 'left', 'ab');
        await page.focus(id('IDC_STRING', 'left'));
        await page.keyboard.press('End');
        await page.keyboard.insertText('€');
        assert.equal(await page.inputValue(id('IDC_STRING', 'left')), 'ab');
        const said = await status(page);
        assert.ok(said.includes('€'), `the status line does not name the character: "${said}"`);
        await page.keyboard.type('c');
        assert.equal(await page.inputValue(id('IDC_STRING', 'left')), 'abc');
        await clickOk(page);
        assert.deepEqual(await messages(page), [texts.settingDone]);
        assert.equal((await bytesWritten(page)).records[0], '05 04 04 05 06');   // "abc", as in the shared table
    } finally {
        await page.close();
    }
});

// A paste puts many letters into the string field at once: the letters there stay, the first of
// those pasted fill it up to 38, and the page says that it cut the rest; up to the limit it says
// nothing. `at`: the key that puts the caret where the paste goes.
const PASTES = [
    { name: '40 letters into an empty field', before: '', at: 'End', pasted: 'abcdefghij'.repeat(4), kept: 'abcdefghij'.repeat(3) + 'abcdefgh', cut: true },
    { name: '10 letters after 30', before: 'x'.repeat(30), at: 'End', pasted: 'abcdefghij', kept: 'x'.repeat(30) + 'abcdefgh', cut: true },
    { name: '10 letters before 30', before: 'x'.repeat(30), at: 'Home', pasted: 'abcdefghij', kept: 'abcdefgh' + 'x'.repeat(30), cut: true },
    { name: 'exactly 38 letters', before: '', at: 'End', pasted: 'y'.repeat(38), kept: 'y'.repeat(38), cut: false },
];

test('a paste past the string field\'s limit is cut to it and the page says so', async () => {
    const page = await openWithFootSwitch();
    try {
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.server.origin });
        for (const paste of PASTES) {
            await page.click('#IDC_RESETALL');
            await setStringPedal(page, 'left', paste.before);
            await page.evaluate((text) => navigator.clipboard.writeText(text), paste.pasted);
            await page.focus(id('IDC_STRING', 'left'));
            await page.keyboard.press(paste.at);
            await page.keyboard.press('Control+V');
            assert.equal(await page.inputValue(id('IDC_STRING', 'left')), paste.kept, paste.name);
            assert.deepEqual(await messages(page), paste.cut ? [texts.stringCut] : [], paste.name);
            assert.equal(await status(page), 'You can input 0 letters', paste.name);
            // The caret stays after the letters pasted.
            const caret = await page.$eval(id('IDC_STRING', 'left'), (field) => field.selectionStart);
            assert.equal(caret, paste.at === 'End' ? 38 : 8, `${paste.name}: the caret`);
        }
        // What the field kept is what OK writes.
        await clickOk(page);
        assert.deepEqual(await messages(page), [texts.settingDone]);
        assert.equal((await bytesWritten(page)).records[0].split(' ').length, 2 + 38);
    } finally {
        await page.close();
    }
});
