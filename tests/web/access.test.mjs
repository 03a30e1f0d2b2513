// The page with the keyboard alone, for screen readers (axe-core), on light and dark themes and in
// a window 360 pixels wide.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, axeSource } from './harness.mjs';
import {
    bytesWritten, clickOk, ctlPath, forgetReports, importThroughPage, pressKeysIn, runCtl,
} from './steps.mjs';

let env;
before(async () => { env = await setUp(); });
after(async () => { await env?.tearDown(); });

// axe-core's violations of the whole page (dialogs included when open), as readable lines.
async function axeViolations(page) {
    await page.addScriptTag({ content: axeSource() });
    const result = await page.evaluate(async () => {
        // eslint-disable-next-line no-undef
        const run = await axe.run(document, { resultTypes: ['violations'] });
        return run.violations.map((v) => `${v.id} (${v.impact}): ${v.help} at `
            + v.nodes.map((node) => node.target.join(' ')).join(', '));
    });
    return result;
}

for (const colorScheme of ['light', 'dark']) {
    test(`axe-core finds no violation in the ${colorScheme} theme, with pedals set, a message and the help box`, async () => {
        const page = await env.open();
        try {
            await page.emulateMedia({ colorScheme });
            assert.deepEqual(await axeViolations(page), [], 'the page at opening');
            // Every kind of control enabled and filled: a key pedal, a string pedal, a message.
            await page.click('#IDC_KEYMOUSE_L');
            await page.click('#IDC_CTRL_L');
            await page.click('#IDC_STRINGMODE_M');
            await page.fill('#IDC_STRING_M', 'abc');
            await page.click('#IDC_OK');
            await page.waitForSelector('#messages p');
            assert.deepEqual(await axeViolations(page), [], 'the page with pedals set and a message');
            await page.click('#IDC_HELPBTN');
            await page.waitForSelector('#help[open]');
            assert.deepEqual(await axeViolations(page), [], 'the help box');
        } finally {
            await page.close();
        }
    });
}

test('the status and device lines keep a contrast of 4.5:1 on both themes', async () => {
    const page = await env.open();
    try {
        for (const colorScheme of ['light', 'dark']) {
            await page.emulateMedia({ colorScheme });
            const ratios = await page.evaluate(() => {
                const channel = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
                const luminance = (rgb) => {
                    const [r, g, b] = rgb.match(/\d+(\.\d+)?/g).map(Number);
                    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
                };
                const ground = luminance(getComputedStyle(document.documentElement).backgroundColor);
                const ratio = (element) => {
                    const text = luminance(getComputedStyle(element).color);
                    const [hi, lo] = text > ground ? [text, ground] : [ground, text];
                    return (hi + 0.05) / (lo + 0.05);
                };
                const line = document.getElementById('IDC_DEVICE');
                const result = { status: ratio(document.getElementById('IDC_STATUS')) };
                line.dataset.present = 'no';
                result.missing = ratio(line);
                line.dataset.present = 'yes';
                result.found = ratio(line);
                return result;
            });
            for (const [name, ratio] of Object.entries(ratios)) {
                assert.ok(ratio >= 4.5, `${colorScheme}: the ${name} line's contrast is ${ratio.toFixed(2)}:1`);
            }
        }
    } finally {
        await page.close();
    }
});

test('a 360-pixel window scrolls only up and down, and every control stays inside it', async () => {
    const page = await env.open();
    try {
        await page.setViewportSize({ width: 360, height: 740 });
        await page.click('#IDC_KEYMOUSE_R');
        const layout = await page.evaluate(() => ({
            scrollWidth: document.documentElement.scrollWidth,
            clientWidth: document.documentElement.clientWidth,
            outside: [...document.querySelectorAll('button, input:not([type=file]), select, textarea, legend')]
                .filter((element) => element.getClientRects().length > 0)
                .filter((element) => {
                    const box = element.getBoundingClientRect();
                    return box.left < 0 || box.right > document.documentElement.clientWidth + 0.5;
                })
                .map((element) => element.id || element.textContent.trim()),
        }));
        assert.equal(layout.scrollWidth, layout.clientWidth, 'no horizontal scroll');
        assert.deepEqual(layout.outside, [], 'controls cut off at the sides');
        // A 4K screen: the pedals side by side, and the type larger than at 1280.
        await page.setViewportSize({ width: 3840, height: 2160 });
        const wide = await page.evaluate(() => {
            const tops = ['L', 'M', 'R'].map((s) => document.querySelector(`[data-pedal="${s}"]`).getBoundingClientRect().top);
            return { sameRow: tops.every((top) => Math.abs(top - tops[0]) < 1),
                     font: parseFloat(getComputedStyle(document.documentElement).fontSize) };
        });
        assert.ok(wide.sameRow, 'the three pedals side by side on a 4K screen');
        assert.ok(wide.font > 16, `the type grows on a 4K screen (${wide.font} px)`);
    } finally {
        await page.close();
    }
});

test('keyboard alone: Tab, Space and Enter set Ctrl+a on LEFT and a string on RIGHT, and OK writes them', async () => {
    const page = await env.open({ hidOptions: { granted: 1 } });
    try {
        // The opening focus is LEFT's KeyBoard/Mouse, as on the panel.
        assert.equal(await page.evaluate(() => document.activeElement.id), 'IDC_KEYMOUSE_L');
        await page.keyboard.press('Space');                     // KeyBoard/Mouse: the key field gets the focus
        assert.equal(await page.evaluate(() => document.activeElement.id), 'IDC_KEY_L');
        await page.keyboard.press('Enter');                     // capture starts
        await pressKeysIn(page, ['Control+KeyA']);              // Ctrl ticks its box, then the key
        assert.equal(await page.inputValue('#IDC_KEY_L'), 'Ctrl+a');
        assert.ok(await page.isChecked('#IDC_CTRL_L'));
        // Tab on to RIGHT's String box without setting anything on the way.
        for (let i = 0; i < 40; i++) {
            const at = await page.evaluate(() => document.activeElement.id);
            if (at === 'IDC_STRINGMODE_R') break;
            await page.keyboard.press('Tab');
        }
        assert.equal(await page.evaluate(() => document.activeElement.id), 'IDC_STRINGMODE_R');
        assert.equal(await page.inputValue('#IDC_KEY_L'), 'Ctrl+a', 'Tab set no pedal');
        await page.keyboard.press('Space');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'IDC_STRING_R');
        await page.keyboard.type('git status');
        assert.equal(await page.textContent('#IDC_STATUS'), 'You can input 28 letters');
        // To OK by Tab and Enter.
        for (let i = 0; i < 40; i++) {
            if (await page.evaluate(() => document.activeElement.id) === 'IDC_OK') break;
            await page.keyboard.press('Tab');
        }
        await page.keyboard.press('Enter');
        await page.waitForSelector('#messages p[data-kind="done"]');
        const written = (await bytesWritten(page)).records;
        // The same pedals from a file, and from kelvoractl, give the same bytes.
        await page.click('#IDC_RESETALL');
        await importThroughPage(page, 'same.json', JSON.stringify({
            format: 'kelvora-configuration', version: 1,
            pedals: { left: { action: ['ctrl', 'a'] }, middle: { action: ['none'] },
                      right: { action: ['string', 'git status'] } },
        }));
        await forgetReports(page);
        await clickOk(page);
        assert.deepEqual((await bytesWritten(page)).records, written);
        if (ctlPath) {
            const ctl = runCtl([['set', 'left', 'ctrl+a'], ['set', 'right', 'string', 'git status']]);
            assert.equal(ctl.status, 0, ctl.stderr);
            assert.deepEqual(ctl.records, written, 'kelvoractl writes other bytes for the same pedals');
        }
        // The Help box opens and closes with the keyboard alone, and the focus comes back.
        await page.focus('#IDC_HELPBTN');
        await page.keyboard.press('Enter');
        await page.waitForSelector('#help[open]');
        const help = await page.evaluate(async () => ({
            shown: document.getElementById('IDC_HELPTEXT').textContent,
            list: document.getElementById('IDC_SHORTCUTS').value,
            focus: document.activeElement.id,
            core: (await (await import('./core.js')).loadCore()).info.help,
        }));
        assert.ok(help.core.instructions.length > 0);
        assert.equal(help.shown, help.core.instructions);
        assert.equal(help.list, help.core.shortcuts.replaceAll('\r\n', '\n'));  // a text field keeps \n only
        assert.equal(help.focus, 'IDC_SHORTCUTS', 'the help box opens on its list, as the panel\'s does');
        await page.keyboard.press('Escape');
        assert.equal(await page.locator('#help[open]').count(), 0);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'IDC_HELPBTN');
        // Enter closes it too, from its list.
        await page.keyboard.press('Enter');
        await page.waitForSelector('#help[open]');
        await page.keyboard.press('Enter');
        assert.equal(await page.locator('#help[open]').count(), 0);
    } finally {
        await page.close();
    }
});

test('Pedal quantity with the keyboard: "1" leaves only MIDDLE to set and empties every pedal, "3" all three', async () => {
    const page = await env.open({ hidOptions: { granted: 0 } });
    try {
        await page.click('#IDC_STRINGMODE_L');
        await page.fill('#IDC_STRING_L', 'gone');
        await page.focus('#IDC_PEDALCOUNT');
        await page.keyboard.press('ArrowUp');                   // "1"
        assert.equal(await page.inputValue('#IDC_PEDALCOUNT'), '1');
        const enabled = () => page.evaluate(() => ['L', 'M', 'R'].map((s) =>
            ['IDC_KEYMOUSE', 'IDC_STRINGMODE'].map((id) => !document.getElementById(`${id}_${s}`).disabled)));
        assert.deepEqual(await enabled(), [[false, false], [true, true], [false, false]]);
        assert.equal(await page.inputValue('#IDC_STRING_L'), '', 'LEFT kept its string');
        assert.ok(!(await page.isChecked('#IDC_STRINGMODE_L')));
        assert.equal(await page.textContent('#picture-name'), 'Picture: a foot switch with one pedal');
        const pedalsDrawn = () => page.$$eval('#IDC_PICTURE rect', (rects) =>
            rects.filter((rect) => rect.getBoundingClientRect().width > 0).length);
        assert.equal(await pedalsDrawn(), 1);
        await page.keyboard.press('ArrowDown');                 // "3"
        assert.deepEqual(await enabled(), [[true, true], [true, true], [true, true]]);
        assert.equal(await page.textContent('#picture-name'), 'Picture: a foot switch with three pedals');
        assert.equal(await pedalsDrawn(), 3);
    } finally {
        await page.close();
    }
});

test('the missing foot switch\'s line blinks without a new text each second, so a screen reader says it once', async () => {
    const page = await env.open({ hidOptions: { granted: 0 } });
    try {
        const seen = await page.evaluate(async () => {
            const line = document.getElementById('IDC_DEVICE');
            let changes = 0;
            const looks = new Set();
            new MutationObserver((records) => {
                changes += records.filter((r) => r.type !== 'attributes').length;
                looks.add(line.hasAttribute('data-blank'));
            }).observe(line, { childList: true, characterData: true, subtree: true, attributes: true });
            await new Promise((resolve) => setTimeout(resolve, 2600));
            return { changes, looks: [...looks], role: line.getAttribute('role'), text: line.textContent };
        });
        assert.equal(seen.changes, 0, 'the line\'s text changed while the foot switch stayed away');
        assert.deepEqual(seen.looks.sort(), [false, true], 'the line did not blink');
        assert.equal(seen.role, 'status');
        assert.ok(seen.text.length > 0, 'the line says nothing');
    } finally {
        await page.close();
    }
});
