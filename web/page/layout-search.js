// The search field above the layout list. What is typed moves the list to the layout it names,
// by name or description as the core finds it, so that the list opens there; Return chooses that
// layout (or, when none is found, asks for the text itself, whose refusal says why); Escape, or
// leaving the field for anything but the list, puts the list back on the layout in use.
//   find(text): the layout's name, or null; inUse(): the layout in use; choose(name): use it.
const $ = (id) => document.getElementById(id);

export function wireLayoutSearch({ find, inUse, choose }) {
    const search = $('layout-search');
    const select = $('layout');
    const found = () => (search.value.trim() ? find(search.value) : null);
    search.addEventListener('input', () => { select.value = found() ?? inUse(); });
    search.addEventListener('keydown', async (event) => {
        if (event.key === 'Escape') {
            search.value = '';
            select.value = inUse();
        } else if (event.key === 'Enter' && search.value.trim()) {
            event.preventDefault();
            await choose(found() ?? search.value.trim());
            if (inUse() === select.value) search.value = '';
        }
    });
    search.addEventListener('blur', (event) => {
        if (event.relatedTarget !== select) select.value = inUse();
    });
}
