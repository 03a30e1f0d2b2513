// The site's files that the page loads after it starts (the WebAssembly, the keyboard layouts'
// tables), as fetch() responses. Served, they are fetched from beside this script; the one-file
// page (web/one-file/) has a module of its own in this one's place that answers from the bytes it
// carries.
export function siteFile(name) {
  return fetch(new URL(name, import.meta.url));
}
