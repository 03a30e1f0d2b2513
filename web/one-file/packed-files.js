// The one-file page's stand-in for site-files.js: the files the page loads after it starts come
// from the bytes this file carries, not from a server. make-one-file.mjs writes PACKED:
//   packs: gzip streams in base64, each holding several files one after another;
//   files: {"kelvora-core.wasm": [pack, offset, length, "application/wasm"], ...}
// A pack is unpacked (DecompressionStream) the first time one of its files is asked for.
const PACKED = /* @PACKED@ */ null;

const unpacked = new Map();  // pack index -> Promise of its bytes

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function unpack(index) {
  if (!unpacked.has(index)) {
    const gzip = new Blob([bytesOfBase64(PACKED.packs[index])]);
    unpacked.set(index, new Response(gzip.stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer());
  }
  return unpacked.get(index);
}

export async function siteFile(name) {
  const entry = PACKED.files[decodeURIComponent(name)];
  if (!entry) return new Response(`${name} is not in this page`, { status: 404, statusText: 'Not Found' });
  const [pack, offset, length, type] = entry;
  const bytes = await unpack(pack);
  return new Response(bytes.slice(offset, offset + length), { headers: { 'Content-Type': type } });
}
