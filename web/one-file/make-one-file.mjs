// Writes the whole page as one HTML file that works opened from disk (file://), where a browser
// loads no module script from a file and fetches nothing: the style sheet inline, the page's
// modules joined into one inline module script, and the files they load later (the WebAssembly,
// the keyboard layouts' tables) gzip-compressed and in base64 inside it (packed-files.js).
//
//   node make-one-file.mjs SITE_DIR OUT_FILE
//
// Everything index.html refers to must be handled by one of the rules below; anything else stops
// the build with its name, so that a file added to the page is not left behind silently.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isLayoutTable, listSite, packOf } from '../site-pack.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, out] = process.argv.slice(2);
if (!site || !out) {
    console.error('usage: node make-one-file.mjs SITE_DIR OUT_FILE');
    process.exit(2);
}

function fail(message) {
    console.error(`make-one-file: ${message}`);
    process.exit(1);
}

function siteFile(name) {
    const file = path.join(site, name);
    if (!fs.existsSync(file)) fail(`${file} is missing: index.html or a module refers to it`);
    return fs.readFileSync(file);
}

// Modules that the one file replaces with its own: the site's files come from the packs.
const REPLACED_MODULES = { 'site-files.js': path.join(here, 'packed-files.js') };

// The files the page loads after it starts, in packs unpacked on first use: what every start
// needs in the first, the tables of the layouts other than "us" (loaded when one is chosen) in
// the second.
const PACKS = [
    (names) => names.filter((name) => name === 'kelvora-core.wasm' || name === 'layouts/index.txt'),
    (names) => names.filter(isLayoutTable),
];
const CONTENT_TYPES = {
    '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml',
    '.png': 'image/png',
};
const contentType = (name) => CONTENT_TYPES[path.extname(name)] ?? fail(`no content type for ${name}`);

// ---- The modules, joined ---------------------------------------------------------------------------

// Each module but the first runs in a function of its own and gives its exports as an object; the
// entry module (page.js) runs last, at the top of the script. Only the plain forms of import and
// export the page uses are understood; any other stops the build.
const IMPORT = /^import\s+(\{[^}]*\}|[A-Za-z_$][\w$]*)\s+from\s+'\.\/([^']+)';[ \t]*$/;
const EXPORT_DECLARATION = /^export\s+((?:async\s+)?function\*?|const|let|var|class)\s+([A-Za-z_$][\w$]*)/;
const EXPORT_LIST = /^export\s+\{([^}]*)\};?[ \t]*$/;
const EXPORT_DEFAULT = /^export\s+default\s+([A-Za-z_$][\w$]*);?[ \t]*$/;

const moduleVariable = (name) => `kelvoraModule_${name.replace(/[^A-Za-z0-9]/g, '_')}`;

function importedNames(clause, from, where) {
    if (!clause.startsWith('{')) return `const ${clause} = ${moduleVariable(from)}.default;`;
    const names = clause.slice(1, -1).split(',').map((name) => name.trim()).filter(Boolean);
    for (const name of names) {
        if (!/^[A-Za-z_$][\w$]*$/.test(name)) fail(`${where}: "import { ${name} }" is not a form this script joins`);
    }
    return `const { ${names.join(', ')} } = ${moduleVariable(from)};`;
}

function joinModules(entry) {
    const done = new Map();  // name -> joined text, in the order they must run
    const visiting = new Set();
    function visit(name) {
        if (done.has(name)) return;
        if (visiting.has(name)) fail(`${name} imports itself through other modules`);
        visiting.add(name);
        const text = REPLACED_MODULES[name] ? fs.readFileSync(REPLACED_MODULES[name], 'utf8') : siteFile(name).toString('utf8');
        const exported = [];
        const lines = text.split('\n').map((line, index) => {
            const where = `${name}:${index + 1}`;
            let match = IMPORT.exec(line);
            if (match) {
                visit(match[2]);
                return importedNames(match[1], match[2], where);
            }
            if (/^\s*import[\s{(]/.test(line) || /\bimport\s*\(/.test(line)) fail(`${where}: an import this script cannot join: ${line.trim()}`);
            if ((match = EXPORT_DECLARATION.exec(line))) {
                exported.push([match[2], match[2]]);
                return line.replace(/^export\s+/, '');
            }
            if ((match = EXPORT_LIST.exec(line))) {
                for (const item of match[1].split(',').map((n) => n.trim()).filter(Boolean)) {
                    if (!/^[A-Za-z_$][\w$]*$/.test(item)) fail(`${where}: "export { ${item} }" is not a form this script joins`);
                    exported.push([item, item]);
                }
                return '';
            }
            if ((match = EXPORT_DEFAULT.exec(line))) {
                exported.push(['default', match[1]]);
                return '';
            }
            if (/^\s*export\b/.test(line)) fail(`${where}: an export this script cannot join: ${line.trim()}`);
            return line;
        });
        visiting.delete(name);
        const body = lines.join('\n');
        if (name === entry) {
            done.set(name, `// ==== module ${name}\n${body}`);
        } else {
            const object = exported.map(([as, local]) => (as === local ? as : `${as}: ${local}`)).join(', ');
            done.set(name, `// ==== module ${name}\nconst ${moduleVariable(name)} = (() => {\n${body}\nreturn { ${object} };\n})();`);
        }
    }
    visit(entry);
    return [...done.values()].join('\n');
}

// ---- The packs -------------------------------------------------------------------------------------

function packFiles() {
    const names = listSite(site);
    const packed = { packs: [], files: {} };
    for (const choose of PACKS) {
        const chosen = choose(names);
        if (chosen.length === 0) fail(`a pack of the one file has no files in ${site}`);
        for (const name of chosen) siteFile(name);  // says which one is missing, if one is
        const pack = packOf(site, chosen);
        for (const [name, [offset, length]] of Object.entries(pack.files)) {
            packed.files[name] = [packed.packs.length, offset, length, contentType(name)];
        }
        packed.packs.push(pack.gzip.toString('base64'));
    }
    if (!packed.files['kelvora-core.wasm']) fail(`${site} has no kelvora-core.wasm`);
    return packed;
}

// ---- The page ----------------------------------------------------------------------------------------

const attribute = (tag, name) => new RegExp(`\\s${name}="([^"]*)"`).exec(tag)?.[1] ?? null;
const dataUrl = (name) => `data:${contentType(name)};base64,${siteFile(name).toString('base64')}`;

// What becomes of each tag of index.html that names another file.
const TAG_RULES = [
    // Made for the served site alone (the manifest, the service worker's registration).
    { matches: (tag) => /^<[^>]*\sdata-served-only[\s>=]/.test(tag), becomes: () => '' },
    { matches: (tag) => /^<link\b/.test(tag) && ['modulepreload', 'preload'].includes(attribute(tag, 'rel')), becomes: () => '' },
    { matches: (tag) => /^<link\b/.test(tag) && attribute(tag, 'rel') === 'stylesheet',
      becomes: (tag) => `<style>\n${siteFile(attribute(tag, 'href')).toString('utf8')}</style>` },
    { matches: (tag) => /^<link\b/.test(tag) && attribute(tag, 'rel') === 'icon',
      becomes: (tag) => tag.replace(/\shref="[^"]*"/, ` href="${dataUrl(attribute(tag, 'href'))}"`) },
    { matches: (tag) => /^<script\b/.test(tag) && attribute(tag, 'type') === 'module' && attribute(tag, 'src'),
      becomes: (tag, packed) => {
          const script = joinModules(attribute(tag, 'src')).replace('/* @PACKED@ */ null', () => JSON.stringify(packed));
          for (const unsafe of ['</script', '<!--']) {
              if (script.toLowerCase().includes(unsafe)) fail(`the joined script holds "${unsafe}", which would end or confuse it in HTML`);
          }
          return `<script type="module">\n${script}\n</script>`;
      } },
];

const packed = packFiles();
let filled = 0;
// A <link>, or a <script> element with a src (and so nothing inside).
const html = siteFile('index.html').toString('utf8').replace(/<link\b[^>]*>|<script\b[^>]*>\s*<\/script>/g, (tag) => {
    const rule = TAG_RULES.find((candidate) => candidate.matches(tag));
    if (!rule) fail(`index.html: no rule for ${tag}`);
    const result = rule.becomes(tag, packed);
    if (result.includes('"packs":')) filled++;
    return result;
});
if (filled !== 1) fail(`the packed files went into ${filled} scripts, not one`);
// Nothing may still name a file beside the page: it would not be there.
for (const match of html.matchAll(/\s(?:src|href)="([^"#][^"]*)"/g)) {
    if (!match[1].startsWith('data:')) fail(`index.html still refers to ${match[1]}`);
}

fs.mkdirSync(path.dirname(out), { recursive: true });
if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== html) fs.writeFileSync(out, html);
