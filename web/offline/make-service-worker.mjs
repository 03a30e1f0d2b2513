// Writes the site's service worker (service-worker.js beside index.html) from the template in
// this folder: the list of every file of the site, the layouts' tables packed into one file
// (layouts.pack), and a cache name of the version and a digest of those files, so that a new
// build replaces the cache of the one before.
//
//   node make-service-worker.mjs SITE_DIR VERSION
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isLayoutTable, listSite, packOf } from '../site-pack.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const WORKER = 'service-worker.js';
const [site, version] = process.argv.slice(2);
if (!site || !version) {
    console.error('usage: node make-service-worker.mjs SITE_DIR VERSION');
    process.exit(2);
}
if (!fs.existsSync(path.join(site, 'index.html'))) {
    console.error(`make-service-worker: ${site} has no index.html`);
    process.exit(1);
}

// The layouts' tables reach the worker as one pack (hundreds of small files would be as many
// requests at the first visit); the worker puts each into its cache as the page asks for it.
const PACK = 'layouts.pack';
const names = listSite(site).filter((name) => name !== WORKER && name !== PACK);
const pack = packOf(site, names.filter(isLayoutTable));
fs.writeFileSync(path.join(site, PACK), pack.gzip);

const digest = crypto.createHash('sha256');
for (const name of names) {
    digest.update(`${name}\0`);
    digest.update(fs.readFileSync(path.join(site, name)));
}
// The pages ask for the site's address ("./") as much as for index.html; file names are
// URL-encoded as the page asks for them ("layouts/de(nodeadkeys).txt" stays as it is).
const asAsked = (name) => name.split('/').map(encodeURIComponent).join('/');
const build = {
    cache: `kelvora-${version}-${digest.digest('hex').slice(0, 16)}`,
    files: ['./', ...names.filter((name) => !isLayoutTable(name)).map(asAsked)],
    layouts: { pack: PACK, files: Object.fromEntries(Object.entries(pack.files).map(([name, place]) => [asAsked(name), place])) },
};
const template = fs.readFileSync(path.join(here, WORKER), 'utf8');
if (!template.includes('/* @BUILD@ */ null')) {
    console.error(`make-service-worker: ${path.join(here, WORKER)} has no /* @BUILD@ */ placeholder`);
    process.exit(1);
}
const worker = template.replace('/* @BUILD@ */ null', () => JSON.stringify(build));
const out = path.join(site, WORKER);
if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== worker) fs.writeFileSync(out, worker);
