// What the build scripts of web/one-file/ and web/offline/ share: the files of a built site, and
// packs of them (several files one after another in one gzip stream, with where each one lies).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// Every file under `site`, as a path with "/" relative to it, in the bytes' order (not the
// locale's), so that every machine lists them alike.
export function listSite(site, dir = '') {
    return fs.readdirSync(path.join(site, dir), { withFileTypes: true }).flatMap((entry) => {
        const name = dir ? `${dir}/${entry.name}` : entry.name;
        return entry.isDirectory() ? listSite(site, name) : [name];
    }).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// The files are laid one after another and gzip-compressed: {gzip: Buffer, files: {name:
// [offset, length]}}.
export function packOf(site, names) {
    const files = {};
    let offset = 0;
    const parts = names.map((name) => {
        const bytes = fs.readFileSync(path.join(site, name));
        files[name] = [offset, bytes.length];
        offset += bytes.length;
        return bytes;
    });
    return { gzip: zlib.gzipSync(Buffer.concat(parts), { level: 9 }), files };
}

// The keyboard layouts' tables other than their index, which a page loads one at a time.
export const isLayoutTable = (name) => name.startsWith('layouts/') && name !== 'layouts/index.txt';
