// The served site's service worker: after one visit the page opens and works without the network.
// make-service-worker.mjs writes BUILD: the cache's name, made of the version and a digest of
// every file of the site (so each build that changes a file has a cache of its own), the files,
// relative to this worker, and where each layout's table lies in the pack of them.
const BUILD = /* @BUILD@ */ null;
const CACHE_PREFIX = 'kelvora-';

// A new build's worker takes every file into its own cache before it takes over: a file that
// cannot be had fails the installation, its cache goes, and the build before stays in charge,
// whole.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    try {
      const cache = await caches.open(BUILD.cache);
      await cache.addAll(BUILD.files.map((file) => new Request(file, { cache: 'reload' })));
      await cacheLayouts(cache);
    } catch (error) {
      await caches.delete(BUILD.cache);
      throw error;
    }
    await self.skipWaiting();
  })());
});

// The layouts' tables come in one pack (one gzip stream, each table at its offset), and each
// goes into the cache under the address the page asks for.
async function cacheLayouts(cache) {
  const { pack, files } = BUILD.layouts;
  const response = await fetch(new Request(pack, { cache: 'reload' }));
  if (!response.ok) throw new Error(`${pack}: ${response.status} ${response.statusText}`);
  const bytes = await new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
  await Promise.all(Object.entries(files).map(([name, [offset, length]]) => {
    if (offset + length > bytes.byteLength) throw new Error(`${pack} is shorter than its list of tables`);
    return cache.put(new Request(name), new Response(bytes.slice(offset, offset + length),
                                                     { headers: { 'Content-Type': 'text/plain; charset=utf-8' } }));
  }));
}

// Then the caches of earlier builds go, and the open pages are served by this build.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== BUILD.cache)
      .map((name) => caches.delete(name)));
    await self.clients.claim();
  })());
});

// The site's files from this build's cache; anything else (another origin, a file not in the
// build) from the network as usual. (Looked up by name, not opened: a worker of the build before,
// still serving a page, would make its removed cache again.)
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cached = await caches.match(request, { cacheName: BUILD.cache, ignoreSearch: true, ignoreVary: true });
    return cached ?? fetch(request);
  })());
});
