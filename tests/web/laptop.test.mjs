// What a laptop's or a phone's window shows after a command: the outcome (the status line and
// the messages) inside the window without scrolling, and the focus back on the button that
// started it, at 1280 × 800 and 360 × 740 pixels; the help box from its heading down.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import { clickAndWait, messages, setStringPedal, status } from './steps.mjs';

let env;
before(async () => { env = await setUp(); });
after(async () => { await env?.tearDown(); });

const WINDOWS = [{ width: 1280, height: 800 }, { width: 360, height: 740 }];
const COMMANDS = [
    { name: 'OK that writes', button: '#IDC_OK', granted: 1, prepare: (page) => setStringPedal(page, 'left', 'abc') },
    { name: 'OK without a foot switch', button: '#IDC_OK', granted: 0, prepare: (page) => setStringPedal(page, 'left', 'abc') },
    { name: 'Return', button: '#IDC_RETURN', granted: 1, prepare: async () => {} },
];

// Where the status line and the last message are against the window.
function outcomePlaces(page) {
    return page.evaluate(() => {
        const place = (element) => {
            const box = element.getBoundingClientRect();
            return { top: Math.round(box.top), bottom: Math.round(box.bottom) };
        };
        const last = [...document.querySelectorAll('#messages p')].at(-1);
        return {
            window: window.innerHeight,
            status: place(document.getElementById('IDC_STATUS')),
            message: last ? place(last) : null,
            focus: document.activeElement?.id || document.activeElement?.tagName,
        };
    });
}

for (const size of WINDOWS) {
    for (const command of COMMANDS) {
        test(`${size.width} × ${size.height}: ${command.name} shows its outcome in the window and gives the focus back`, async () => {
            const page = await env.open({ hidOptions: { granted: command.granted } });
            try {
                await page.setViewportSize(size);
                if (command.granted) {
                    await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
                    await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
                }
                await command.prepare(page);
                await clickAndWait(page, command.button);
                const shown = await outcomePlaces(page);
                const where = JSON.stringify(shown);
                assert.ok((await messages(page)).length > 0 || (await status(page)) !== '', 'the command said nothing');
                assert.equal(`#${shown.focus}`, command.button, `the focus: ${where}`);
                for (const part of [shown.status, shown.message].filter(Boolean)) {
                    assert.ok(part.top >= 0 && part.bottom <= shown.window, `the outcome is out of the window: ${where}`);
                }
                const button = await page.locator(command.button).boundingBox();
                assert.ok(button.y >= 0 && button.y + button.height <= shown.window, `the button left the window: ${where}`);
            } finally {
                await page.close();
            }
        });
    }
}

for (const size of WINDOWS) {
    test(`${size.width} × ${size.height}: Help opens at its heading, the focus in the shortcut list`, async () => {
        const page = await env.open({ hidOptions: { granted: 0 } });
        try {
            await page.setViewportSize(size);
            await page.click('#IDC_HELPBTN');
            await page.waitForSelector('#help[open]');
            const shown = await page.evaluate(() => {
                const box = document.getElementById('help');
                const heading = document.getElementById('help-caption').getBoundingClientRect();
                const inside = box.getBoundingClientRect();
                return { scrollTop: box.scrollTop, headingTop: Math.round(heading.top), boxTop: Math.round(inside.top),
                         focus: document.activeElement?.id };
            });
            assert.equal(shown.scrollTop, 0, `the help box opened scrolled: ${JSON.stringify(shown)}`);
            assert.ok(shown.headingTop >= shown.boxTop, `the heading is above the box's top: ${JSON.stringify(shown)}`);
            assert.equal(shown.focus, 'IDC_SHORTCUTS');
        } finally {
            await page.close();
        }
    });
}
