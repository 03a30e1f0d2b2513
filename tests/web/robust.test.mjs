// The page against a foot switch that answers badly, writes that fail or never settle, and
// records the page's controls cannot reproduce, all through the page's real controls: a pedal
// whose answer is bad stays as it was and is named, a write that never settles ends the commit
// with the pedals written and not written named, and an odd record is kept byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import {
    bytesWritten, clickOk, clickReturn, fakeHid, forgetReports, id, messages, setStringPedal, shownPedals,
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

const PEDALS = ['left', 'middle', 'right'];
const KEY_A = '08 01 00 04 00 00 00 00';
const HELLO = '0F 04 0B 08 0F 0F 12 17 08 16 17 15 0C 11 0A';  // the string "hellotestring"
const CTRL_B = '08 03 01 05 00 00 00 00';

async function openWithRecords(records) {
    const page = await env.open({ hidOptions: { granted: 1, records } });
    await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
    await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
    await forgetReports(page);
    return page;
}

// Whether the tab holds or waits for the cross-tab lock. A tab keeps it after a transfer in
// which every pedal went well (another tab gets it by asking), and lets go after any other.
async function lockTaken(page) {
    return page.evaluate(async () => {
        const { held = [], pending = [] } = await navigator.locks.query();
        return held.length + pending.length > 0;
    });
}

const bytes = (hexText) => hexText.split(' ').map((b) => parseInt(b, 16));

// ---- Bad answers to Return ----------------------------------------------------------------------

// Each fault: the stand-in's control, the value that plans it and the value that undoes it.

const BAD_ANSWERS = [
    { name: 'short', fault: ['answerNextWith', [{ reportId: 0, bytes: bytes('08 01 00') }], null], read: [false, true, true] },
    { name: 'empty', fault: ['answerNextWith', [{ reportId: 0, bytes: [] }], null], read: [false, true, true] },
    { name: 'long', fault: ['answerNextWith', [{ reportId: 0, bytes: bytes(`${KEY_A} 00 00 00`) }], null],
      read: [false, true, true] },
    { name: 'garbled', fault: ['answerNextWith', [{ reportId: 0, bytes: bytes('01 82 08 01 00 00 00 00') }], null],
      read: [false, true, true] },
    { name: 'wrong report id', fault: ['answerNextWith', [{ reportId: 3, bytes: bytes(KEY_A) }], null],
      read: [false, true, true] },
    { name: 'extra reports after each answer',
      fault: ['followAnswersWith', [bytes('08 03 02 06 00 00 00 00'), bytes('05 04 04 05 06 00 00 00')], []],
      read: [true, true, true] },
    { name: 'late', fault: ['setAnswersLate', true, false], read: [false, false, false] },
    { name: 'cut after the first piece', fault: ['cutAnswersAfter', 1, 0], read: [true, false, true] },
    { name: 'silent', fault: ['setSilent', true, false], read: [false, false, false] },
];

test('Return believes no bad answer: the pedal stays as it was and is named', async () => {
    const page = await openWithRecords([KEY_A, HELLO, CTRL_B]);
    try {
        const asRead = { left: { key: 'a', string: false }, middle: { text: 'hellotestring', string: true },
                         right: { key: 'Ctrl+b', string: false } };
        for (const { name, fault, read } of BAD_ANSWERS) {
            // Each pedal set by hand, unlike anything it holds.
            for (const pedal of PEDALS) await setStringPedal(page, pedal, `as it was ${pedal}`);
            await fakeHid(page, fault[0], 0, fault[1]);
            await clickReturn(page);
            await fakeHid(page, fault[0], 0, fault[2]);
            const shown = await shownPedals(page);
            PEDALS.forEach((pedal, i) => {
                const s = shown[pedal[0].toUpperCase()];
                if (read[i]) {
                    assert.equal(s.string, asRead[pedal].string, `${name}: ${pedal} ${JSON.stringify(s)}`);
                    if (s.string) assert.equal(s.text, asRead[pedal].text, `${name}: ${pedal}`);
                    else assert.equal(s.key, asRead[pedal].key, `${name}: ${pedal}`);
                } else {
                    assert.ok(s.string && s.text === `as it was ${pedal}`, `${name}: ${pedal} changed: ${JSON.stringify(s)}`);
                }
            });
            const unread = PEDALS.filter((_, i) => !read[i]);
            const said = await messages(page);
            if (unread.length > 0) {
                assert.ok(said.includes(`Not read: ${unread.join(', ')}.`), `${name}: ${JSON.stringify(said)}`);
                assert.ok(said.some((text) => text.startsWith('Read Fail')), `${name}: ${JSON.stringify(said)}`);
            } else {
                assert.ok(!said.some((text) => text.startsWith('Not read') || text.startsWith('Read Fail')),
                          `${name}: ${JSON.stringify(said)}`);
            }
            if (unread.length > 0) assert.equal(await lockTaken(page), false, `${name}: the lock is still held`);
        }
        assert.deepEqual(page.kelvoraErrors, []);
    } finally {
        await page.close();
    }
});

// ---- Writes that fail or never settle -----------------------------------------------------------

// OK with three strings sends 7 reports: the begin report and LEFT's header and piece (1-3),
// MIDDLE's (4-5), RIGHT's (6-7).
const LAST_REPORT = { left: 3, middle: 5, right: 7 };
const FIRST_REPORT = { left: 1, middle: 4, right: 6 };
const MARK = '08 02 00 00 01 00 00 00';  // what each pedal holds before OK

test('a write that fails or never settles at any report: the commit ends, says what was written, frees the tab', async () => {
    const page = await openWithRecords([]);
    try {
        const strings = { left: 'abc', middle: 'def', right: 'ghi' };
        const records = { left: '05 04 04 05 06', middle: '05 04 07 08 09', right: '05 04 0A 0B 0C' };
        for (const kind of ['fail', 'hang']) {
            for (let n = 1; n <= 7; n++) {
                const name = `${kind} at report ${n}`;
                for (const pedal of PEDALS) {
                    await fakeHid(page, 'setRecord', 0, PEDALS.indexOf(pedal) + 1, bytes(MARK));
                    await setStringPedal(page, pedal, strings[pedal]);
                }
                await forgetReports(page);
                await fakeHid(page, 'failWriteAt', 0, n, kind);
                await clickOk(page, { answer: 'no' });
                // A failed report fails its pedal and the others go on; one that never settles
                // stops the commit there.
                const written = PEDALS.filter((pedal) => (kind === 'fail'
                    ? !(n >= FIRST_REPORT[pedal] && n <= LAST_REPORT[pedal])
                    : LAST_REPORT[pedal] < n));
                const notWritten = PEDALS.filter((pedal) => !written.includes(pedal));
                const said = [...await messages(page), ...page.kelvoraBoxes];
                assert.ok(!said.includes(texts.settingDone), `${name}: claimed written: ${JSON.stringify(said)}`);
                assert.ok(said.includes(texts.writeFailure), `${name}: ${JSON.stringify(said)}`);
                const summary = (written.length > 0 ? `Written: ${written.join(', ')}. ` : '')
                    + `Not written: ${notWritten.join(', ')}.`;
                assert.ok(said.includes(summary), `${name}: wanted ${summary} in ${JSON.stringify(said)}`);
                const held = (await bytesWritten(page)).records;
                PEDALS.forEach((pedal, i) => assert.equal(held[i], written.includes(pedal) ? records[pedal] : MARK,
                                                          `${name}: ${pedal}`));
                // Usable at once: not busy, the lock free, and Return reads the foot switch.
                assert.equal(await page.getAttribute('body', 'aria-busy'), 'false', name);
                assert.equal(await lockTaken(page), false, `${name}: the lock is still held`);
                for (const control of ['#IDC_OK', '#IDC_RETURN', '#import', '#choose']) {
                    assert.equal(await page.isDisabled(control), false, `${name}: ${control}`);
                }
            }
        }
        await clickReturn(page);
        assert.deepEqual(await messages(page), []);
    } finally {
        await page.close();
    }
});

// ---- Records the page's controls cannot reproduce -----------------------------------------------

const ODD_RECORDS = ['08 05 00 04 00 00 00 00', '08 01 00 66 00 00 00 00'];

test('a record the controls cannot reproduce is shown by its bytes and written back byte for byte', async () => {
    for (const odd of ODD_RECORDS) {
        for (const [i, pedal] of PEDALS.entries()) {
            const name = `${odd} on ${pedal}`;
            const stored = [KEY_A, HELLO, CTRL_B];
            stored[i] = odd;
            const page = await openWithRecords(stored);
            try {
                await clickReturn(page);
                assert.equal(await page.inputValue(id('IDC_KEY', pedal)), `record ${odd}`, name);
                await forgetReports(page);
                const other = PEDALS[(i + 1) % 3];
                await setStringPedal(page, other, 'abc');
                await clickOk(page);
                assert.deepEqual(await messages(page), [texts.settingDone], name);
                const held = (await bytesWritten(page)).records;
                assert.equal(held[i], odd, name);
                assert.equal(held[(i + 1) % 3], '05 04 04 05 06', name);
            } finally {
                await page.close();
            }
        }
    }
});

test('a kept record that is no whole record: OK says so and writes nothing', async () => {
    const page = await openWithRecords([KEY_A, '29 04 04 05 06 07 08 09', CTRL_B]);
    try {
        await clickReturn(page);
        assert.equal(await page.inputValue(id('IDC_KEY', 'middle')), 'record 29 04 04 05 06 07 08 09');
        await forgetReports(page);
        await clickOk(page);
        assert.equal((await bytesWritten(page)).reports.length, 0);
        const said = [...await messages(page), ...page.kelvoraBoxes];
        assert.ok(said.some((text) => text.startsWith('The middle pedal holds record 29 04')), JSON.stringify(said));
        assert.ok(!said.includes(texts.settingDone));
    } finally {
        await page.close();
    }
});
