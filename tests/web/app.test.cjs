// The page as an installed app: Chromium finds its manifest whole and the
// page installable, it reloads and plays with the network gone, and a new
// build of it is taken on the next load, all its files of that one build.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const { open, waitFrames, pixels, clickAt } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const SOURCE = path.join(__dirname, '..', '..', 'web');
const WHITE = [255, 255, 255];
let chromium;

before(async () => { chromium = await launch(); });
after(async () => { await chromium?.close(); });

// A copy of the page's folder to change and serve, removed after.
function copyOfPage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-app-'));
  for (const file of fs.readdirSync(WEB)) fs.copyFileSync(path.join(WEB, file), path.join(dir, file));
  return dir;
}

// Once the service worker has the page's files and controls the page.
async function kept(page) {
  await page.evaluate(async () => { await navigator.serviceWorker.ready; });
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

// The build each of the page's own files came as, from what the page loaded.
async function buildsLoaded(page) {
  return page.evaluate(() => {
    const builds = {};
    for (const entry of performance.getEntriesByType('resource')) {
      const url = new URL(entry.name);
      const file = url.pathname.split('/').pop();
      if (['page.js', 'share.js', 'board.js', 'ferundo.js', 'ferundo.wasm'].includes(file)) builds[file] = url.searchParams.get('v');
    }
    return builds;
  });
}

const versionOf = (dir) => /share\.js\?v=([0-9a-f]+)"/.exec(fs.readFileSync(path.join(dir, 'index.html'), 'utf8'))[1];

async function assertPlays(page, what) {
  await waitFrames(page, 2);
  await clickAt(page, 600, 400);
  await waitFrames(page, 3);
  assert.deepEqual((await pixels(page)).at(300, 300), WHITE, `${what}: a press started play`);
}

test('Chromium reads the manifest with no error and finds the page installable', async () => {
  const server = await serve(WEB);
  try {
    const { page, errors } = await open(chromium.browser, server.url);
    await kept(page);
    const session = await page.createCDPSession();
    const manifest = await session.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, [], JSON.stringify(manifest.errors));
    const data = JSON.parse(manifest.data);
    assert.equal(data.name, 'Ферундо');
    assert.ok(['fullscreen', 'standalone'].includes(data.display));
    assert.equal(data.orientation, 'landscape');
    assert.deepEqual(data.icons.map((i) => i.sizes), ['192x192', '512x512', 'any']);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], JSON.stringify(installabilityErrors));
    // The icons are PNGs of their sizes.
    for (const size of [192, 512]) {
      const png = fs.readFileSync(path.join(WEB, `ferundo-${size}.png`));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `the ${size} px icon`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await server.close();
  }
});

// The wasm holds the race's rules and the studio's savestates too, so the
// page's budget counts them; the studio's own page and script have one of their own.
test('the page\'s files, the icons aside, hold at most 270 KB, the studio\'s own at most 40 KB', () => {
  const all = fs.readdirSync(WEB).filter((f) => f !== 'ferundo-replay.js' && !f.endsWith('.png'));
  const size = (files) => files.reduce((n, f) => n + fs.statSync(path.join(WEB, f)).size, 0);
  const studio = all.filter((f) => f.startsWith('studio.'));
  const page = all.filter((f) => !studio.includes(f));
  assert.ok(size(page) <= 270_000, `${size(page)} bytes in ${page.join(', ')}`);
  assert.ok(size(studio) <= 40_000, `${size(studio)} bytes in ${studio.join(', ')}`);
});

test('with the network gone the page reloads and plays; a new build comes on the next load, never mixed', async () => {
  const dir = copyOfPage();
  let server = await serve(dir);
  const port = new URL(server.url).port;
  try {
    const { page, errors } = await open(chromium.browser, server.url);
    await kept(page);
    const first = versionOf(dir);
    // Offline, and the site itself gone: nothing can come from the network.
    const session = await page.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await server.close();
    await page.reload();
    await assertPlays(page, 'offline');
    assert.deepEqual(await buildsLoaded(page), { 'share.js': first, 'board.js': first, 'page.js': first, 'ferundo.js': first, 'ferundo.wasm': first });

    // A second build of the site, on the same address: one file changed, named anew.
    await session.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    fs.appendFileSync(path.join(dir, 'page.js'), '\n// a second build\n');
    execFileSync('cmake', [`-DDIR=${dir}`, `-DSOURCE=${SOURCE}`, '-P', path.join(SOURCE, 'stamp.cmake')]);
    const second = versionOf(dir);
    assert.notEqual(second, first);
    server = await serve(dir, {}, Number(port));
    await page.reload();
    await assertPlays(page, 'the second build');
    assert.deepEqual(await buildsLoaded(page), { 'share.js': second, 'board.js': second, 'page.js': second, 'ferundo.js': second, 'ferundo.wasm': second });
    const source = await page.evaluate(async (v) => (await fetch(`page.js?v=${v}`)).text(), second);
    assert.ok(source.endsWith('// a second build\n'), 'the new page.js');
    // Its worker takes over and keeps only its own build.
    await page.waitForFunction((v) => navigator.serviceWorker.controller?.scriptURL.endsWith('sw.js') &&
                                      caches.keys().then((keys) => keys.join() === 'ferundo-' + v), {}, second);
    await page.waitForFunction(async (v) => (await caches.keys()).join() === 'ferundo-' + v, {}, second);

    // Offline again: the second build, whole.
    await session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await server.close();
    await page.reload();
    await assertPlays(page, 'offline, the second build');
    assert.deepEqual(await buildsLoaded(page), { 'share.js': second, 'board.js': second, 'page.js': second, 'ferundo.js': second, 'ferundo.wasm': second });
    assert.deepEqual(errors.filter((e) => !/ERR_INTERNET_DISCONNECTED|Failed to load resource/.test(e)), []);
    await page.close();
  } finally {
    await server.close().catch(() => {});
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a demo is kept only when the site gave it whole: offline the good one plays, the failed one was never kept', async () => {
  const dir = copyOfPage();
  const server = await serve(dir, { '/good.txt': 'click 600 400\n20*\n' });
  try {
    const { page } = await open(chromium.browser, server.url);
    await kept(page);
    await page.goto(server.url + '#demo=good.txt');
    await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done');
    await page.goto(server.url + '#demo=gone.txt');  // the site answers 404
    await page.waitForSelector('#message:not([hidden])');
    await page.waitForFunction(async () => (await caches.match('good.txt')) !== undefined);
    assert.equal(await page.evaluate(async () => (await caches.match('gone.txt')) === undefined), true, 'a 404 is not kept');
    const session = await page.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await server.close();
    await page.goto(server.url + '#demo=good.txt');
    await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done');
    await page.close();
  } finally {
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('without JavaScript the page shows no control that would do nothing', async () => {
  const server = await serve(WEB);
  try {
    const page = await chromium.browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.goto(server.url);
    const shown = await page.$$eval('button, label, input', (all) => all.filter((e) => e.checkVisibility()).map((e) => e.outerHTML.slice(0, 60)));
    assert.deepEqual(shown, []);
    assert.match(await page.$eval('body', (b) => b.innerText), /needs JavaScript/);
    await page.close();
  } finally {
    await server.close();
  }
});
