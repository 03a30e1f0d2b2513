// Test pedals…: what the pedals type into the test field, named event by event in the pedals'
// words by the core. `namer()` gives the core's namer of the foot switch's configuration (made
// when first asked for); `forget()` drops it, so that the next event starts afresh.
const $ = (id) => document.getElementById(id);

export function wireTester({ namer, forget }) {
    const field = $('test-field');
    let tick = null;
    const show = (result) => {
        if (!result?.ok) return;
        const list = $('test-lines');
        for (const event of result.events) {
            const item = document.createElement('li');
            item.textContent = event.line;
            list.append(item);
        }
        if (result.events.length) list.lastElementChild.scrollIntoView({ block: 'nearest' });
        // A string the pedal types ends when no key follows in time: ask again then.
        clearTimeout(tick);
        if (result.deadline !== null && result.deadline !== undefined) {
            tick = setTimeout(() => show(namer().tick(performance.now())),
                Math.max(0, result.deadline - performance.now()) + 1);
        }
    };
    field.addEventListener('keydown', (event) => show(namer().key('down', event.code, event.timeStamp)));
    field.addEventListener('keyup', (event) => show(namer().key('up', event.code, event.timeStamp)));
    // The click that puts the cursor into the field is the user's, not a pedal's.
    const ignored = new Set();
    field.addEventListener('mousedown', (event) => {
        if (document.activeElement !== field) {
            ignored.add(event.button);
            return;
        }
        show(namer().mouse('down', event.button, event.timeStamp));
    });
    field.addEventListener('mouseup', (event) => {
        if (ignored.delete(event.button)) return;
        show(namer().mouse('up', event.button, event.timeStamp));
    });
    field.addEventListener('blur', () => show(namer().flush()));
    $('test-clear').addEventListener('click', () => {
        $('test-lines').replaceChildren();
        field.value = '';
        forget();
    });
}
