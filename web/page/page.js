// The page: the panel's controls in HTML, each handled by the core's own rules (core.js) and
// the foot switch reached through WebHID (hid.js). This file keeps what the page shows and which
// foot switch it uses; every rule, record and text of the panel comes from the core.
import { loadCore } from './core.js';
import { webHidAvailable, requestFootSwitch, grantedFootSwitches, watchPresence } from './hid.js';
import { wireTester } from './tester.js';
import { wireLayoutSearch } from './layout-search.js';

const $ = (id) => document.getElementById(id);

// The three pedals, their words for the core and the suffix of their controls' ids.
const PEDALS = [
    { pedal: 'left', suffix: 'L', name: 'LEFT' },
    { pedal: 'middle', suffix: 'M', name: 'MIDDLE' },
    { pedal: 'right', suffix: 'R', name: 'RIGHT' },
];
// A pedal setting's boxes and the ids of their check boxes.
const BOXES = [
    ['alt', 'ALT'], ['ctrl', 'CTRL'], ['shift', 'SHIFT'], ['windows', 'WIN'],
    ['mouseLeft', 'MOUSELEFT'], ['mouseRight', 'MOUSERIGHT'], ['singlePress', 'SINGLE'], ['longPress', 'LONG'],
];
const MODIFIER_CODES = /^(Shift|Control|Alt|Meta|OS)(Left|Right)?$/;

let core = null;
const state = {
    device: null,        // the HIDDevice the page writes to, or null
    found: null,         // whether the last commit or read found it (null: none since it was chosen)
    devices: [],         // the foot switches this page may use
    busy: false,         // a commit or read is running
    capturing: null,     // the pedal whose key field waits for a key, or null
    stored: null,        // the configuration the foot switch holds, as last read or written
    test: null,          // the core's namer of what the pedals typed
    layouts: [],         // the layouts the site has tables for: [{name, description}]
    // Per pedal: its setting (the core's value) and the panel's view of its controls.
    pedals: PEDALS.map(() => ({ setting: null, keyMouse: false, string: false, keyEnabled: false,
                                stringEnabled: false, inUse: true })),
};

function control(id, index) { return $(`${id}_${PEDALS[index].suffix}`); }

// ---- Building the pedals from their template -----------------------------------------------

function buildPedals() {
    const template = $('pedal-template');
    const holder = $('pedals');
    PEDALS.forEach(({ suffix, name }) => {
        const html = template.innerHTML.replaceAll('_X"', `_${suffix}"`)
            .replace('>PEDAL<', `>${name}<`).replace('data-pedal="X"', `data-pedal="${suffix}"`);
        holder.insertAdjacentHTML('beforeend', html);
        // Each control's name says its pedal, as on the desktop ("LEFT Alt", "RIGHT ReSet").
        holder.querySelectorAll(`[data-pedal="${suffix}"] [data-name]`).forEach((element) => {
            element.setAttribute('aria-label', `${name} ${element.dataset.name}`);
        });
    });
}

// ---- Showing the state ----------------------------------------------------------------------

function render(index) {
    const view = state.pedals[index];
    const setting = view.setting;
    for (const [box, id] of BOXES) {
        const element = control(`IDC_${id}`, index);
        element.checked = Boolean(setting[box]);
        element.disabled = !view.keyEnabled;
    }
    const key = control('IDC_KEY', index);
    key.value = setting.keyText;
    key.disabled = !view.keyEnabled;
    key.dataset.virtualKey = setting.virtualKey;
    const string = control('IDC_STRING', index);
    if (string.value !== setting.text) string.value = setting.text;
    string.disabled = !view.stringEnabled;
    control('IDC_KEYMOUSE', index).checked = view.keyMouse;
    control('IDC_STRINGMODE', index).checked = view.string;
    control('IDC_KEYMOUSE', index).disabled = !view.inUse;
    control('IDC_STRINGMODE', index).disabled = !view.inUse;
    const frame = document.querySelector(`[data-pedal="${PEDALS[index].suffix}"]`);
    frame.toggleAttribute('data-unused', !view.inUse);
}

function renderAll() { PEDALS.forEach((_, index) => render(index)); }

function setStatus(text) {
    if (text) $('IDC_STATUS').textContent = text;
}

function configuration() { return state.pedals.map((view) => view.setting); }

function clearMessages() { $('messages').replaceChildren(); }

function addMessage(text, kind) {
    const line = document.createElement('p');
    line.textContent = text;
    line.dataset.kind = kind;
    $('messages').append(line);
}

function showFailure(error) { addMessage(String(error?.message ?? error), 'failure'); }

// A note of the core's that a repeated event (another key past the string's limit) says once.
function addNote(text) {
    if (![...$('messages').children].some((line) => line.textContent === text)) addMessage(text, 'note');
}

// `job` run from an event, a timer or a watch: whatever goes wrong on the way is shown, never lost.
function surfaced(job) {
    return (...args) => Promise.resolve().then(() => job(...args)).catch(showFailure);
}

// Puts a pedal into a mode as the panel's mode boxes do; the setting and the status line follow
// the core's rules.
function enterMode(index, mode, { focus = true, status = true } = {}) {
    const view = state.pedals[index];
    const result = core.setMode(view.setting, PEDALS[index].pedal, mode);
    view.setting = result.setting;
    view.keyMouse = mode === 'keyMouse';
    view.string = mode === 'string';
    view.keyEnabled = view.keyMouse;
    view.stringEnabled = view.string;
    render(index);
    if (status) setStatus(result.status);
    if (focus) control(mode === 'keyMouse' ? 'IDC_KEY' : 'IDC_STRING', index).focus();
}

// ---- The message boxes ----------------------------------------------------------------------

// Shows a box and resolves to "yes", "no" or "ok" (Escape: "no" for a question, else "ok").
function showBox(message) {
    const box = $('box');
    $('box-caption').textContent = message.caption || document.title;
    $('box-text').textContent = message.text;
    $('box-yes').hidden = !message.question;
    $('box-no').hidden = !message.question;
    $('box-ok').hidden = Boolean(message.question);
    return new Promise((resolve) => {
        const done = (answer) => {
            box.removeEventListener('cancel', onCancel);
            for (const id of ['box-yes', 'box-no', 'box-ok']) $(id).onclick = null;
            box.close();
            resolve(answer);
        };
        const onCancel = (event) => { event.preventDefault(); done(message.question ? 'no' : 'ok'); };
        box.addEventListener('cancel', onCancel);
        for (const id of ['box-yes', 'box-no', 'box-ok']) $(id).onclick = () => done($(id).value);
        box.showModal();
        $(message.question ? 'box-yes' : 'box-ok').focus();
    });
}

// The panel's messages of one commit or read, in order: a question asks in a box (true: try
// again); the others go to the message list, where a screen reader reads them out.
async function showMessages(messages, successText) {
    for (const message of messages ?? []) {
        if (message.question) {
            const answer = await showBox(message);
            if (answer === 'yes') return true;
            continue;
        }
        addMessage(message.text, message.text === successText ? 'done' : 'failure');
    }
    return false;
}

// ---- OK and Return ----------------------------------------------------------------------------

function setBusy(busy) {
    state.busy = busy;
    document.body.setAttribute('aria-busy', busy ? 'true' : 'false');
    for (const id of ['IDC_OK', 'IDC_RETURN', 'import', 'choose']) $(id).disabled = busy;
}

// After a command: its outcome (the status line and the messages) brought into the window when
// the control that started it stays there too, else held at the window's bottom edge until the
// focus moves on; and the focus back on that control (a button disabled while it ran has lost it).
function showOutcome(control) {
    const outcome = $('outcome');
    const shown = outcome.getBoundingClientRect();
    const own = control?.isConnected ? control.getBoundingClientRect() : null;
    const fits = !own || Math.max(shown.bottom, own.bottom) - Math.min(shown.top, own.top) <= window.innerHeight;
    if (fits) outcome.scrollIntoView({ block: 'nearest' });
    const focus = document.activeElement;
    const lost = !focus || focus === document.body || focus.closest('dialog:not([open])');
    if (own && lost) control.focus({ preventScroll: true });
    if (fits || shown.bottom <= window.innerHeight) return;
    outcome.setAttribute('data-pinned', '');
    document.addEventListener('focusin', () => outcome.removeAttribute('data-pinned'), { once: true });
}

// Runs one commit or read-back as the panel does: nothing else meanwhile, the messages shown
// after it, and again when the user answers a box's question with Yes.
async function transferring(run, control = document.activeElement) {
    if (state.busy) return;
    endCapture();
    clearMessages();
    if (!webHidAvailable()) {
        // Without WebHID no foot switch can be reached: the core's words say why, not its failure.
        addMessage(core.texts.noWebHid, 'failure');
        showOutcome(control);
        return;
    }
    setBusy(true);
    let again = false;
    try {
        again = await run();
    } catch (error) {
        showFailure(error);
    } finally {
        setBusy(false);
    }
    if (again) await transferring(run, control);
    else showOutcome(control);
}

function onOk() {
    return transferring(async () => {
        const written = configuration();
        performance.mark('kelvora-commit-start');
        const result = await core.commit(written, state.device, { onStatus: setStatus });
        performance.mark('kelvora-commit-end');
        if (result.outcome === 'done') rememberStored(written);
        return showTransferEnd(result);
    });
}

function onReturn({ opening = false } = {}) {
    return transferring(async () => {
        const result = await core.read(state.device, { onStatus: setStatus });
        applyRead(result.pedals);
        if (result.outcome === 'done') rememberStored(configuration());
        setStatus(opening ? core.texts.openingStatus : result.status);
        return showTransferEnd(result);
    });
}

// What a commit or read found of the foot switch goes to the device line; why the browser would
// not open it, before the panel's messages.
function showTransferEnd(result) {
    if (result.outcome === 'device-missing') state.found = false;
    else if (result.outcome !== 'busy' && result.outcome !== 'refused') state.found = true;
    showPresence();
    if (result.openProblem) addMessage(result.openProblem, 'failure');
    return showMessages(result.messages, core.texts.settingDone);
}

// The read-back's pedals into the controls, as the panel's read-back fills them.
function applyRead(pedals) {
    for (const read of pedals ?? []) {
        const index = PEDALS.findIndex((p) => p.pedal === read.pedal);
        if (index < 0 || !read.read) continue;
        const view = state.pedals[index];
        view.setting = read.setting;
        if (read.mode === 'keyMouse' || read.mode === 'string') {
            enterMode(index, read.mode, { focus: false, status: false });
        } else {
            render(index);
        }
    }
}

function rememberStored(stored) {
    state.stored = structuredClone(stored);
    state.test = core.pedalTest(state.stored);
}

// ---- ReSet, ReSetAll, the pedal quantity -------------------------------------------------------

function resetPedal(index) {
    const view = state.pedals[index];
    view.setting = core.resetPedal(view.setting, PEDALS[index].pedal).setting;
    view.string = false;   // KeyBoard/Mouse and what is enabled stay as they were
    render(index);
}

function onPedalCount() {
    const one = $('IDC_PEDALCOUNT').value === '1';
    endCapture();
    state.pedals.forEach((view, index) => {
        Object.assign(view, { setting: core.emptySetting(), keyMouse: false, string: false,
                              keyEnabled: false, stringEnabled: false,
                              inUse: !one || PEDALS[index].pedal === 'middle' });
    });
    renderAll();
    const picture = $('IDC_PICTURE');
    picture.querySelector('.one').toggleAttribute('hidden', !one);
    picture.querySelector('.three').toggleAttribute('hidden', one);
    $('picture-name').textContent = one ? 'Picture: a foot switch with one pedal'
                                        : 'Picture: a foot switch with three pedals';
}

// ---- Key capture --------------------------------------------------------------------------------

function startCapture(index) {
    const view = state.pedals[index];
    if (!view.keyEnabled) return;
    endCapture();
    state.capturing = index;
    control('IDC_KEY', index).dataset.capturing = '';
    setStatus(core.setMode(view.setting, PEDALS[index].pedal, 'keyMouse').status);
}

function endCapture() {
    if (state.capturing === null) return;
    delete control('IDC_KEY', state.capturing).dataset.capturing;
    state.capturing = null;
}

function onKeyFieldKey(index, event) {
    if (state.capturing !== index) {
        if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            startCapture(index);
        }
        return;
    }
    const view = state.pedals[index];
    const result = core.captureKey(view.setting, PEDALS[index].pedal,
        { code: event.code, numLock: event.getModifierState('NumLock') });
    if (!result.captured) {
        // A key the foot switch has no code for: the status line says so, and capture ends.
        if (result.message) setStatus(result.message);
        endCapture();
        return;
    }
    // Every key captured is the pedal's, Tab and Escape included: none reaches the page.
    event.preventDefault();
    view.setting = result.setting;
    render(index);
    setStatus(result.status);
    // A modifier ticks its box and capture goes on; any other key ends it.
    if (!MODIFIER_CODES.test(event.code)) endCapture();
}

// ---- Wiring the controls -------------------------------------------------------------------------

function wirePedal(index) {
    const pedal = PEDALS[index].pedal;
    const view = state.pedals[index];
    control('IDC_KEYMOUSE', index).addEventListener('change', (event) => {
        endCapture();
        enterMode(index, event.target.checked ? 'keyMouse' : 'string');
    });
    control('IDC_STRINGMODE', index).addEventListener('change', (event) => {
        endCapture();
        enterMode(index, event.target.checked ? 'string' : 'keyMouse');
    });
    for (const [box, id] of BOXES) {
        control(`IDC_${id}`, index).addEventListener('change', (event) => {
            const result = core.setBox(view.setting, pedal, box, event.target.checked);
            view.setting = result.setting;
            render(index);
            setStatus(result.status);
        });
    }
    const key = control('IDC_KEY', index);
    key.addEventListener('click', () => startCapture(index));
    key.addEventListener('keydown', (event) => onKeyFieldKey(index, event));
    key.addEventListener('blur', () => { if (state.capturing === index) endCapture(); });
    const string = control('IDC_STRING', index);
    string.addEventListener('input', () => {
        const result = core.setString(view.setting, pedal, string.value);
        if (result.cut && !result.untypeable) {
            // More than the field holds (a paste): the core kept the first letters pasted, which
            // end at the caret, and says so.
            const caret = Math.max(0, string.selectionStart - (string.value.length - result.setting.text.length));
            string.value = result.setting.text;
            string.setSelectionRange(caret, caret);
            addNote(result.cut);
        }
        if (result.untypeable) {
            // A character the foot switch cannot type is not taken; the status line says why.
            const caret = Math.max(0, string.selectionStart - (string.value.length - view.setting.text.length));
            string.value = view.setting.text;
            string.setSelectionRange(caret, caret);
            setStatus(result.untypeable);
            return;
        }
        view.setting = result.setting;
        setStatus(result.status);
    });
    onCommand(control('IDC_RESET', index), () => resetPedal(index));
}

// A command button: the messages of the command before go, whatever its job ends with is brought
// into view, and the focus goes back to it.
function onCommand(button, job) {
    button.addEventListener('click', async () => {
        clearMessages();
        await surfaced(job)();
        showOutcome(button);
    });
}

function wireShared() {
    $('IDC_OK').addEventListener('click', () => onOk());
    $('IDC_RETURN').addEventListener('click', () => onReturn());
    onCommand($('IDC_RESETALL'), () => PEDALS.forEach((_, index) => resetPedal(index)));
    $('IDC_PEDALCOUNT').addEventListener('change', onPedalCount);
    $('IDC_HELPBTN').addEventListener('click', openHelp);
    $('help-close').addEventListener('click', () => $('help').close());
    // Enter closes the help box, as Escape does, from its list too (as on the panel).
    $('help').addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && !event.shiftKey && event.target.id !== 'help-close') {
            event.preventDefault();
            $('help').close();
        }
    });
    onCommand($('choose'), onChoose);
    $('device-choice').addEventListener('change', (event) => {
        useDevice(state.devices[Number(event.target.value)] ?? null);
    });
    onCommand($('export'), onExport);
    $('import').addEventListener('click', () => $('import-file').click());
    $('import-file').addEventListener('change', onImportFile);
    $('layout').addEventListener('change', surfaced(() => useLayout($('layout').value)));
    wireLayoutSearch({
        find: (text) => {
            const index = core.findLayout(text, state.layouts);
            return index === null ? null : state.layouts[index].name;
        },
        inUse: () => core.layout,
        choose: surfaced(useLayout),
    });
    wireTester({
        namer: () => state.test ?? (state.test = core.pedalTest(state.stored ?? configuration())),
        forget: () => { state.test = null; },
    });
}

// ---- Help ----------------------------------------------------------------------------------------

function openHelp() {
    // Opened anew each time, as the panel's help box is: the shortcut list shows its own text.
    $('help-caption').textContent = core.info.help.caption;
    $('IDC_HELPTEXT').textContent = core.info.help.instructions;
    $('IDC_SHORTCUTS').value = core.info.help.shortcuts;
    $('help').showModal();
    // The focus in the list, as on the panel, and the box shown from its heading down.
    $('IDC_SHORTCUTS').focus({ preventScroll: true });
    $('IDC_SHORTCUTS').setSelectionRange(0, 0);
    $('IDC_SHORTCUTS').scrollTop = 0;
    $('help').scrollTop = 0;
}

// ---- Export and Import ---------------------------------------------------------------------------

function onExport() {
    clearMessages();
    const result = core.exportFile(configuration());
    if (!result.ok) {
        addMessage(result.message, 'failure');
        return;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([result.text], { type: 'application/json' }));
    link.download = 'pedals.json';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

async function onImportFile(event) {
    const file = event.target.files[0];
    event.target.value = '';
    if (!file) return;
    await surfaced(importFile)(file);
    showOutcome($('import'));
}

async function importFile(file) {
    clearMessages();
    // The core refuses a file too large for it before a byte of it is read.
    const result = await core.importFile(file);
    if (!result.ok) {
        // Nothing of a refused file reaches the controls.
        addMessage(result.message, 'failure');
        return;
    }
    // The file shows as a read-back of it would; it reaches the foot switch only with OK.
    applyRead(result.pedals ?? result.configuration.map((setting, index) => ({
        pedal: PEDALS[index].pedal, read: true, setting, mode: modeOf(setting),
    })));
    if (result.otherLayout) offerLayout(result.otherLayout, file);
}

// A file made for another layout: the core's note, and a button that types on the file's layout
// and takes the file again, now as that layout types it.
function offerLayout({ name, note, offer }, file) {
    addMessage(note, 'note');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = offer;
    // The file taken again replaces the note and its button: the focus goes back to Import….
    button.addEventListener('click', async () => {
        await surfaced(async () => {
            await useLayout(name);
            if (core.layout === name) await importFile(file);
        })();
        showOutcome($('import'));
    });
    $('messages').lastElementChild.append(' ', button);
}

function modeOf(setting) {
    if (setting.text) return 'string';
    const any = setting.virtualKey || BOXES.some(([box]) => setting[box]);
    return any ? 'keyMouse' : 'unchanged';
}

// ---- The foot switch and its presence -----------------------------------------------------------

let blink = null;

// With more than one foot switch granted, a list chooses the one OK and Return use.
function showDeviceChoice() {
    const row = $('device-choice-row');
    const list = $('device-choice');
    row.hidden = state.devices.length < 2;
    list.replaceChildren(...state.devices.map((device, index) => {
        const option = document.createElement('option');
        option.value = String(index);
        option.textContent = `${index + 1}: ${device.productName || 'foot switch'}`;
        option.selected = device === state.device;
        return option;
    }));
}

function showPresence() {
    showDeviceChoice();
    const line = $('IDC_DEVICE');
    clearInterval(blink);
    blink = null;
    line.removeAttribute('data-blank');
    const present = Boolean(state.device) && state.devices.includes(state.device) && state.found !== false;
    line.dataset.present = present ? 'yes' : 'no';
    const text = present ? core.texts.deviceFound : core.texts.deviceMissing;
    // The same text again is not news: a screen reader reads each new text once.
    if (line.textContent !== text) line.textContent = text;
    if (present) return;
    // Missing: the message for one second, blank for the next, as on the panel. The text stays
    // and only its look blinks, so that a screen reader reads it out once, not every second.
    blink = setInterval(() => line.toggleAttribute('data-blank'), 1000);
}

function useDevice(device) {
    if (device && !state.devices.includes(device)) state.devices.push(device);
    state.device = device;
    state.found = null;
    showPresence();
}

async function onChoose() {
    $('hid-problem').hidden = true;
    const { device, message } = await requestFootSwitch();
    if (!device) {
        showProblem(message);
        return;
    }
    useDevice(device);
    await onReturn();
}

function showProblem(text) {
    const problem = $('hid-problem');
    problem.textContent = text;
    problem.hidden = false;
}

async function startDevices() {
    if (!webHidAvailable()) {
        $('choose').disabled = true;
        $('no-webhid').textContent = core.texts.noWebHid;
        $('no-webhid').hidden = false;
        showPresence();
        return;
    }
    watchPresence({
        onConnect: surfaced(async (device) => {
            // Only a foot switch this page may use (a browser tells of no other).
            if (!(await grantedFootSwitches()).includes(device)) return;
            if (!state.devices.includes(device)) state.devices.push(device);
            if (!state.device || state.device === device) useDevice(device);
            else showPresence();
        }),
        onDisconnect: surfaced((device) => {
            state.devices = state.devices.filter((known) => known !== device);
            // Plugged in again, the foot switch comes back as a new device, taken by onConnect.
            if (device !== state.device) {
                showPresence();
                return;
            }
            // Another one this page may use and that is plugged in takes over, and the page says so.
            useDevice(state.devices[0] ?? null);
            if (state.device) addNote(core.texts.otherDevice);
        }),
    });
    const granted = await grantedFootSwitches();
    state.devices = [...granted];
    state.device = granted[0] ?? null;
    showPresence();
    if (state.device) await onReturn({ opening: true });
}

// ---- The keyboard layout -------------------------------------------------------------------------

const LAYOUT_KEY = 'kelvora-layout';

function showCaption() {
    const layout = `(keyboard layout: ${core.layout})`;
    document.title = `${core.info.caption} ${layout}`;
    // The name and version stay on one line; the layout may go to the next.
    const name = document.createElement('span');
    name.className = 'nowrap';
    name.textContent = core.info.caption;
    $('caption').replaceChildren(name, ` ${layout}`);
}

// Every layout the site has a table for, "us" first; the one in use chosen.
async function listLayouts() {
    const select = $('layout');
    const layouts = await core.knownLayouts();
    state.layouts = layouts.map(({ name, description }) => ({ name, description }));
    select.replaceChildren(...layouts.map(({ name, description }) => {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = description ? `${name}: ${description}` : name;
        return option;
    }));
    select.value = core.layout;
}

// Types on `name` from now on: the captured keys are renamed for it, strings are checked for it.
async function useLayout(name, { quiet = false } = {}) {
    const answer = await core.useLayout(name, configuration());
    if (!answer.ok) {
        if (!quiet) addMessage(answer.message, 'failure');
        $('layout').value = core.layout;
        return;
    }
    answer.configuration.forEach((setting, index) => { state.pedals[index].setting = setting; });
    state.test = null;
    renderAll();
    showCaption();
    $('layout').value = core.layout;
    try { localStorage.setItem(LAYOUT_KEY, core.layout); } catch { /* storage may be off */ }
}

// ---- Start -------------------------------------------------------------------------------------------

async function start() {
    performance.mark('kelvora-start');
    buildPedals();
    try {
        core = await loadCore();
        performance.mark('kelvora-core-loaded');
    } catch (error) {
        // Nothing works without the core: the page says why, and stays as it is.
        setStatus(String(error.message ?? error));
        showFailure(error);
        document.documentElement.dataset.ready = 'failed';
        return;
    }
    state.pedals.forEach((view) => { view.setting = core.emptySetting(); });
    showCaption();
    $('return-tip').textContent = core.texts.returnTip;
    $('IDC_RETURN').title = core.texts.returnTip;
    PEDALS.forEach((_, index) => wirePedal(index));
    wireShared();
    renderAll();
    // The focus starts on LEFT's KeyBoard/Mouse, as on the panel.
    control('IDC_KEYMOUSE', 0).focus();
    document.documentElement.dataset.ready = 'yes';
    performance.mark('kelvora-ready');
    // The layout chosen last time, and the list of layouts, after the page is ready.
    let saved = null;
    try { saved = localStorage.getItem(LAYOUT_KEY); } catch { /* storage may be off */ }
    if (saved && saved !== core.layout) await surfaced(useLayout)(saved, { quiet: true });
    surfaced(listLayouts)();
    await surfaced(startDevices)();
}

start();
