// Keeps the page's files so that it reloads and plays with the network
// gone. Every file a build's page loads carries the build's version (?v=),
// and each build's files sit in a cache of that version, fetched together at
// install: a page never runs one build's ferundo.js with another's
// ferundo.wasm. A new build's worker takes over at once and drops the older
// caches. A `#run=` never reaches here (the part after # stays in the
// browser); a demo file is kept only when the site gave it whole.
'use strict';

const VERSION = 'FERUNDO_VERSION';
const CACHE = 'ferundo-' + VERSION;
const PAGE = ['./', 'index.html'];
const FILES = [...PAGE, 'studio.html', 'manifest.webmanifest', 'ferundo.svg', 'ferundo-192.png', 'ferundo-512.png',
               ...['share.js', 'board.js', 'race.js', 'page.js', 'studio.js', 'ferundo.js', 'ferundo.wasm'].map((file) => `${file}?v=${VERSION}`)];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    // From the site itself, never from the HTTP cache, so that they are all this build's.
    const responses = await Promise.all(FILES.map(async (file) => {
      const response = await fetch(new Request(file, { cache: 'reload' }));
      if (!response.ok) throw new Error(`${file}: ${response.status}`);
      return [file, response];
    }));
    // A site changed again meanwhile: this worker is not its build.
    const page = await responses[0][1].clone().text();
    if (!page.includes(`?v=${VERSION}"`)) throw new Error('the page is of another build');
    const cache = await caches.open(CACHE);
    await Promise.all(responses.map(([file, response]) => cache.put(file, response)));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith('ferundo-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// The page from the site when it answers, so that a new build shows on the
// next load (checked with the site, never a stale copy of the browser's
// that would ask for files the site no longer has); this build's copy when
// the site does not answer.
async function page(request) {
  try {
    return await fetch(request.url, { cache: 'no-cache', credentials: 'same-origin' });
  } catch (error) {
    const path = new URL(request.url).pathname;
    const scope = new URL(self.registration.scope).pathname;
    if (path === scope || path === scope + 'index.html') return (await caches.match('index.html', { cacheName: CACHE }));
    if (path === scope + 'studio.html') return (await caches.match('studio.html', { cacheName: CACHE }));
    throw error;
  }
}

// A build's file from that build's cache; one of a build not kept here
// (newer than this worker) from the site.
async function buildFile(request, version) {
  return (await caches.match(request, { cacheName: 'ferundo-' + version })) ?? fetch(request);
}

// Anything else of the site (a demo): the site's answer, kept when whole;
// the kept one when the site is gone.
async function other(request) {
  try {
    const response = await fetch(request);
    if (response.ok && response.status === 200) {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put(request, copy)).catch(() => {});
    }
    return response;
  } catch (error) {
    const kept = await caches.match(request, { cacheName: CACHE });
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin) return;
  // A board's answers are always its latest, never kept.
  if (url.pathname.startsWith(new URL('api/', self.registration.scope).pathname)) return;
  if (request.mode === 'navigate') return event.respondWith(page(request));
  const version = url.searchParams.get('v');
  if (version !== null) return event.respondWith(buildFile(request, version));
  event.respondWith(caches.match(request, { cacheName: CACHE }).then((kept) => kept ?? other(request)));
});
