// What a laptop's or a phone's window shows after a command: the outcome (the status line and
// the messages) inside the window without scrolling, and the focus back on the button that
// started it, at 1280 × 800 and 360 × 740 pixels; the help box from its heading down; the key
// field's whole combination and the whole title in a narrow window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp } from './harness.mjs';
import { clickAndWait, id, importThroughPage, messages, setKeyPedal, setStringPedal, status } from './steps.mjs';

let env;
let texts;
before(async () => {
    env = await setUp();
    texts = await env.texts();
});
after(async () => { await env?.tearDown(); });

const WINDOWS = [{ width: 1280, height: 800 }, { width: 360, height: 740 }];
const pedalsFile = (layout, text) => JSON.stringify({
    format: 'kelvora-configuration', version: 1, layout,
    pedals: { left: { action: ['string', text] }, middle: { action: ['none'] }, right: { action: ['none'] } },
});
// Each command through its button, and what says that it has ended; `said` names a text that
// must be among its messages.
const COMMANDS = [
    { name: 'OK that writes', button: '#IDC_OK', granted: 1,
      run: async (page) => { await setStringPedal(page, 'left', 'abc'); await clickAndWait(page, '#IDC_OK'); } },
    { name: 'OK without a foot switch', button: '#IDC_OK', granted: 0,
      run: async (page) => { await setStringPedal(page, 'left', 'abc'); await clickAndWait(page, '#IDC_OK'); } },
    { name: 'Return', button: '#IDC_RETURN', granted: 1, run: (page) => clickAndWait(page, '#IDC_RETURN') },
    { name: 'Choose… that reads the foot switch back', button: '#choose', granted: 0, plugged: 1,
      run: async (page) => {
          await page.click('#choose');
          await page.waitForFunction((done) => document.getElementById('IDC_STATUS').textContent === done
              && document.body.getAttribute('aria-busy') !== 'true', texts.readBackDoneStatus);
      } },
    { name: 'Import… of a file it refuses', button: '#import', granted: 0,
      run: (page) => importThroughPage(page, 'broken.json', '{"format": "kelvora-configuration",\n  "version": 7}') },
    { name: 'Import… of a file for another layout', button: '#import', granted: 0,
      run: (page) => importThroughPage(page, 'fr.json', pedalsFile('fr', 'a2\u00E9')) },
    { name: 'ReSetAll', button: '#IDC_RESETALL', granted: 1,
      run: async (page) => { await setStringPedal(page, 'left', 'abc'); await page.click('#IDC_RESETALL'); } },
];

// Where the status line and the last message are against the window.
function outcomePlaces(page) {
    return page.evaluate(() => {
        const place = (element) => {
            const box = element.getBoundingClientRect();
            return { top: Math.round(box.top), bottom: Math.round(box.bottom) };
        };
        const last = [...document.querySelectorAll('#messages p')].at(-1);
        // A screen reader reads out what changes inside a live region.
        const live = (element) => Boolean(element?.closest('[role="status"], [role="alert"], [aria-live]'));
        return {
            live: live(document.getElementById('IDC_STATUS')) && (!last || live(last)),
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
            const page = await env.open({ hidOptions: { granted: command.granted, plugged: command.plugged } });
            try {
                await page.setViewportSize(size);
                if (command.granted) {
                    await page.waitForFunction(() => document.getElementById('IDC_DEVICE').dataset.present === 'yes');
                    await page.waitForFunction(() => document.body.getAttribute('aria-busy') !== 'true');
                }
                await command.run(page);
                const shown = await outcomePlaces(page);
                const where = JSON.stringify(shown);
                assert.ok((await messages(page)).length > 0 || (await status(page)) !== '', 'the command said nothing');
                assert.equal(`#${shown.focus}`, command.button, `the focus: ${where}`);
                assert.ok(shown.live, `the outcome is outside every live region: ${where}`);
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

// The longest names the core gives a key, with every box that adds to the combination ticked.
const LONG_KEYS = [
    { key: 'PageDown', shown: 'MouseLeft+Windows+Ctrl+Alt+Shift+page down' },
    { key: 'ScrollLock', shown: /^MouseLeft\+Windows\+Ctrl\+Alt\+Shift\+\S.+$/ },
    { key: 'NumpadDecimal', shown: /^MouseLeft\+Windows\+Ctrl\+Alt\+Shift\+\S.+$/ },
];

test('360 × 740: the key field shows its whole combination', async () => {
    const page = await env.open({ hidOptions: { granted: 0 } });
    try {
        await page.setViewportSize(WINDOWS[1]);
        for (const { key, shown } of LONG_KEYS) {
            await page.click('#IDC_RESETALL');
            await setKeyPedal(page, 'left', { boxes: ['IDC_MOUSELEFT', 'IDC_WIN', 'IDC_CTRL', 'IDC_ALT', 'IDC_SHIFT'], key });
            const field = await page.evaluate((selector) => {
                const element = document.querySelector(selector);
                const box = element.getBoundingClientRect();
                return { value: element.value, scrollWidth: element.scrollWidth, clientWidth: element.clientWidth,
                         scrollHeight: element.scrollHeight, clientHeight: element.clientHeight,
                         right: Math.round(box.right), window: window.innerWidth };
            }, id('IDC_KEY', 'left'));
            const where = `${key}: ${JSON.stringify(field)}`;
            if (typeof shown === 'string') assert.equal(field.value, shown, where);
            else assert.match(field.value, shown, where);
            assert.ok(field.scrollWidth <= field.clientWidth && field.scrollHeight <= field.clientHeight,
                `the key field cuts its text: ${where}`);
            assert.ok(field.right <= field.window, `the key field leaves the window: ${where}`);
        }
    } finally {
        await page.close();
    }
});

// Each word of the heading on one line, the program's name and version together, nothing past
// the window's edge: on the first layout and on one with a long name.
test('360 × 740: the title stays whole', async () => {
    const page = await env.open({ hidOptions: { granted: 0 } });
    try {
        await page.setViewportSize(WINDOWS[1]);
        for (const layout of ['us', 'de(nodeadkeys)']) {
            if (layout !== 'us') {
                await page.waitForFunction(() => document.querySelectorAll('#layout option').length > 1);
                await page.selectOption('#layout', layout);
                await page.waitForFunction((want) => document.title.endsWith(`(keyboard layout: ${want})`), layout);
            }
            const title = await page.evaluate((caption) => {
                const heading = document.querySelector('h1');
                const lines = (node, from, to) => {
                    const range = document.createRange();
                    range.setStart(node, from);
                    range.setEnd(node, to);
                    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
                };
                const broken = [];
                const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
                for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                    for (const word of node.data.matchAll(/\S+/g)) {
                        if (lines(node, word.index, word.index + word[0].length) > 1) broken.push(word[0]);
                    }
                }
                // The program's name and version, wherever they sit in the heading.
                const text = [...heading.querySelectorAll('*')].map((e) => e.firstChild)
                    .find((n) => n?.nodeType === Node.TEXT_NODE && n.data.includes(caption));
                const at = text ? text.data.indexOf(caption) : -1;
                return { text: heading.textContent, broken, right: Math.round(heading.getBoundingClientRect().right),
                         scrollWidth: heading.scrollWidth, clientWidth: heading.clientWidth, window: window.innerWidth,
                         captionLines: text ? lines(text, at, at + caption.length) : 0 };
            }, await page.evaluate(async () => (await import('./core.js').then((m) => m.loadCore())).caption));
            const where = `${layout}: ${JSON.stringify(title)}`;
            assert.deepEqual(title.broken, [], `words broken across lines: ${where}`);
            assert.equal(title.captionLines, 1, `the name and version on two lines, or missing: ${where}`);
            assert.ok(title.right <= title.window && title.scrollWidth <= title.clientWidth, `the title is cut: ${where}`);
        }
    } finally {
        await page.close();
    }
});
