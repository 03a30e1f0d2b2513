// The served site as an installable app that opens without the network: the service worker
// (service-worker.js, which the build writes with every file of the site and a cache named after
// the build) keeps the site's files after the first visit and answers from them. A build whose
// worker takes over while the page is open says so here; the page itself runs on as it loaded.
const UPDATE_NOTE = 'A new version of this page has been installed: reload the page to use it.';

function showUpdate() {
  const note = document.getElementById('update-note');
  if (!note) return;
  note.textContent = UPDATE_NOTE;
  note.hidden = false;
}

if ('serviceWorker' in navigator && window.isSecureContext && location.protocol !== 'file:') {
  const hadWorker = !!navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', () => { if (hadWorker) showUpdate(); });
  navigator.serviceWorker.register('service-worker.js', { updateViaCache: 'none' }).catch((error) => {
    // The page works as before; only the copy for offline use is missing.
    console.warn(`Kelvora: the page will not open without the network: ${error.message}`);
  });
}
