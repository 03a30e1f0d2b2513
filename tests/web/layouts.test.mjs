// The keyboard layout of the computer the pedals type into, chosen in the page: strings and keys
// are encoded for it from the table the desktop's build wrote, to the bytes kelvoractl writes for
// the same layout, and a file typed on another layout imports to its own bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import {
    bytesWritten, clickOk, clickReturn, ctlPath, forgetReports, id, importThroughPage, messages, runCtl, setKeyPedal,
    setStringPedal, status,
} from './steps.mjs';

let env;
before(async () => { env = await setUp(); });
after(async () => { await env?.tearDown(); });

async function chooseLayout(page, name) {
    await page.selectOption('#layout', name);
    await page.waitForFunction((want) => document.title.endsWith(`(keyboard layout: ${want})`), name);
}

// The layout chosen is kept for the next page of the profile: a test that chooses one forgets it
// again in its `finally`, passed or failed, so that the tests after it open on us.
async function forgetLayout(page) {
    await page.evaluate(() => localStorage.removeItem('kelvora-layout'));
}

test('the layouts listed are the site\'s tables, us first', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await page.waitForFunction(() => document.querySelectorAll('#layout option').length > 100);
        const names = await page.$$eval('#layout option', (options) => options.map((o) => o.value));
        assert.equal(names[0], 'us');
        for (const name of ['de', 'de(nodeadkeys)', 'fr', 'ru']) assert.ok(names.includes(name), name);
        assert.match(await page.title(), /\(keyboard layout: us\)$/);
    } finally {
        await page.close();
    }
});

// What is typed into the search field, and the entry the list then stands at: by name, by a
// description, by the start of a description's word, in any case.
const LAYOUT_SEARCHES = [
    ['fr', 'fr'],
    ['French', 'fr'],
    ['german (no dead', 'de(nodeadkeys)'],
    ['RUSSIAN', 'ru'],
    ['de(nodeadkeys)', 'de(nodeadkeys)'],
];

test('the layout search finds by name or description, and one Return chooses', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await page.waitForFunction(() => document.querySelectorAll('#layout option').length > 100);
        for (const [typed, found] of LAYOUT_SEARCHES) {
            await page.fill('#layout-search', typed);
            assert.equal(await page.inputValue('#layout'), found, `"${typed}": the list stands elsewhere`);
            assert.match(await page.title(), /\(keyboard layout: us\)$/, `"${typed}" chose before Return`);
        }
        // Escape puts the list back on the layout in use.
        await page.press('#layout-search', 'Escape');
        assert.equal(await page.inputValue('#layout'), 'us');
        // One Return chooses what the text finds.
        await page.fill('#layout-search', 'French');
        await page.press('#layout-search', 'Enter');
        await page.waitForFunction(() => document.title.endsWith('(keyboard layout: fr)'));
        assert.equal(await page.inputValue('#layout'), 'fr');
        assert.deepEqual(await messages(page), []);
        // A text that names no layout: the core says why, and the layout stays.
        await page.fill('#layout-search', 'no such layout');
        await page.press('#layout-search', 'Enter');
        await page.waitForFunction(() => document.querySelector('#messages p') !== null);
        assert.equal(await page.inputValue('#layout'), 'fr');
        assert.match(await page.title(), /\(keyboard layout: fr\)$/);
        assert.ok((await messages(page)).some((text) => text.includes('no such layout')), JSON.stringify(await messages(page)));
    } finally {
        await forgetLayout(page);
        await page.close();
    }
});

test('on a German layout the page writes what kelvoractl writes for it, and renames captured keys', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        // The key at the US Y position, captured on us, is the German z once the layout changes.
        await setKeyPedal(page, 'left', { boxes: ['IDC_CTRL'], key: 'KeyY' });
        assert.equal(await page.inputValue(id('IDC_KEY', 'left')), 'Ctrl+y');
        await chooseLayout(page, 'de(nodeadkeys)');
        assert.equal(await page.inputValue(id('IDC_KEY', 'left')), 'Ctrl+z');

        await setStringPedal(page, 'right', 'yz\u00E4\u00F6 Z');
        // @ needs AltGr on a German keyboard: refused, with the reason, and not taken.
        await page.focus(id('IDC_STRING', 'right'));
        await page.keyboard.type('@');
        assert.equal(await page.inputValue(id('IDC_STRING', 'right')), 'yz\u00E4\u00F6 Z');
        assert.match(await status(page), /only with AltGr/);

        await forgetReports(page);
        await clickOk(page);
        const written = await bytesWritten(page);
        assert.equal(written.records[2], '08 04 1D 1C 34 33 2C 9C');
        if (ctlPath) {
            const ctl = runCtl([['--layout', 'de(nodeadkeys)', 'set', 'left', 'ctrl+z'],
                                ['--layout', 'de(nodeadkeys)', 'set', 'right', 'string', 'yz\u00E4\u00F6 Z']]);
            assert.equal(ctl.status, 0, ctl.stderr);
            assert.equal(written.records[0], ctl.records[0]);
            assert.equal(written.records[2], ctl.records[2]);
        }
        // The page opens on the layout chosen last.
        const again = await env.open({ hidOptions: { granted: 1 } });
        try {
            await again.waitForFunction(() => document.title.endsWith('(keyboard layout: de(nodeadkeys))'));
        } finally {
            await again.close();
        }
    } finally {
        await forgetLayout(page);
        await page.close();
    }
});

// Return makes the instance of the core that writes; a layout chosen after it must reach that
// instance too, or OK writes strings for the layout before.
test('a layout chosen after Return is the one OK writes strings for', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
        await clickReturn(page);
        await chooseLayout(page, 'de(nodeadkeys)');
        await setStringPedal(page, 'left', 'yz');
        await forgetReports(page);
        await clickOk(page);
        assert.equal((await bytesWritten(page)).records[0], '04 04 1D 1C');
    } finally {
        await forgetLayout(page);
        await page.close();
    }
});

test('a file typed on French imports on a US page to the bytes French gives', async () => {
    const text = JSON.stringify({
        format: 'kelvora-configuration', version: 1, layout: 'fr',
        pedals: { left: { action: ['string', 'a2\u00E9'] }, middle: { action: ['none'] }, right: { action: ['none'] } },
    });
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        await importThroughPage(page, 'fr.json', text);
        assert.equal((await messages(page)).length, 1, 'more than the note of another layout');
        await forgetReports(page);
        await clickOk(page);
        // a, 2 and é on their French keys: Q's position, Shift+the 2 key, the 2 key alone.
        assert.equal((await bytesWritten(page)).records[0], '05 04 14 9F 1F');
        assert.match(await page.title(), /\(keyboard layout: us\)$/);
    } finally {
        await page.close();
    }
});

// A file whose layout is not the page's says so, names both and offers the file's layout; a file
// for the page's own layout (one naming none is for us) says nothing.
const FILE_LAYOUTS = [
    { page: 'us', file: 'fr', note: true },
    { page: 'fr', file: null, note: true },
    { page: 'us', file: 'us', note: false },
    { page: 'us', file: null, note: false },
    { page: 'fr', file: 'fr', note: false },
];

test('a file made for another layout says so, and its offer types on that layout and shows the file as it is', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        const fileOf = (layout, text) => JSON.stringify({
            format: 'kelvora-configuration', version: 1, ...(layout ? { layout } : {}),
            pedals: { left: { action: ['string', text] }, middle: { action: ['none'] }, right: { action: ['none'] } },
        });
        await page.waitForFunction(() => document.querySelectorAll('#layout option').length > 1);
        for (const row of FILE_LAYOUTS) {
            const name = `page ${row.page}, file ${row.file ?? 'naming none'}`;
            if (row.page !== (await page.inputValue('#layout'))) await chooseLayout(page, row.page);
            await importThroughPage(page, 'pedals.json', fileOf(row.file, 'ab'));
            const said = await messages(page);
            if (!row.note) {
                assert.deepEqual(said, [], name);
                continue;
            }
            assert.equal(said.length, 1, name);
            assert.ok(said[0].includes('pedals.json') && said[0].includes(`"${row.file ?? 'us'}"`) && said[0].includes(`"${row.page}"`),
                `${name}: the note names neither the file nor both layouts: ${said[0]}`);
            assert.ok(await page.isVisible('#messages button'), `${name}: no offer of the file's layout`);
        }

        // On us, a French file's é is a key us types otherwise; its offer makes the page French and the
        // string the file's own, which OK writes to the bytes French gives.
        await chooseLayout(page, 'us');
        await importThroughPage(page, 'fr.json', fileOf('fr', 'a2\u00E9'));
        assert.notEqual(await page.inputValue(id('IDC_STRING', 'left')), 'a2\u00E9');
        await page.click('#messages button');
        // The offer ends with the focus back on Import… (its own button is gone with the note).
        await page.waitForFunction(() => document.activeElement?.id === 'import');
        assert.match(await page.title(), /\(keyboard layout: fr\)$/);
        assert.equal(await page.inputValue(id('IDC_STRING', 'left')), 'a2\u00E9', 'the file is not shown as it was made');
        assert.deepEqual(await messages(page), [], 'the note stays once the page types on the file\'s layout');
        await forgetReports(page);
        await clickOk(page);
        assert.equal((await bytesWritten(page)).records[0], '05 04 14 9F 1F');
    } finally {
        await forgetLayout(page);
        await page.close();
    }
});

test('a layout the site has no table for is refused and the layout stays', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        const answer = await page.evaluate(async () => {
            const { loadCore } = await import('./core.js');
            const core = await loadCore();
            return { answer: await core.useLayout('xx', [{}, {}, {}]), layout: core.layout };
        });
        assert.equal(answer.answer.ok, false);
        assert.match(answer.answer.message, /"xx" is not on this site/);
        assert.equal(answer.layout, 'us');
    } finally {
        await page.close();
    }
});

// Keys beyond the US table, the keypad's among them, read back with Return and written back with
// OK byte for byte, on us and on a layout that names some of them otherwise (the key left of Z
// is "<" on de): a key the page cannot name would be written as nothing.
test('keys beyond the US table survive Return and OK byte for byte', async () => {
    const rounds = [
        ['08 01 00 32 00 00 00 00', '08 01 00 46 00 00 00 00', '08 03 01 58 00 00 00 00'],
        ['08 01 00 64 00 00 00 00', '08 03 01 65 01 00 00 00', '08 01 00 65 00 00 00 00'],
        ['08 01 00 54 00 00 00 00', '08 03 04 59 00 00 00 00', '08 01 00 63 00 00 00 00'],
    ];
    for (const layout of ['us', 'de(nodeadkeys)']) {
        for (const records of rounds) {
            const page = await env.open({ hidOptions: { granted: 1, records } });
            try {
                await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
                if (layout !== 'us') await chooseLayout(page, layout);
                await clickReturn(page);
                // Each key by its name, not as the bytes of a record the page cannot name.
                for (const pedal of ['left', 'middle', 'right']) {
                    const shown = await page.inputValue(id('IDC_KEY', pedal));
                    assert.match(shown, /^(?!record )\S/, `${layout} ${records}: ${pedal} shows "${shown}"`);
                }
                await forgetReports(page);
                await clickOk(page);
                assert.deepEqual((await bytesWritten(page)).records, records, `${layout}: ${await status(page)}`);
            } finally {
                await forgetLayout(page);
                await page.close();
            }
        }
    }
});
