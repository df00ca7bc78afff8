// What the page tests share: a fresh page, its frame count, the canvas's
// pixels, and where a game pixel is on the screen however the page scaled it.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const PLAYER = [51, 197, 123];
const BUTTON = { x: 500, y: 325, width: 200, height: 200 };

// A fresh page at `hash` in a window of `viewport`, with every console error
// and page error kept. Desktop-sized by default, so the canvas shows at 1x.
async function open(browser, url, { viewport = { width: 1280, height: 800 }, before } = {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport);
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url);
  return { page, errors };
}

async function frame(page) { return Number(await page.$eval('#screen', (c) => c.dataset.frame ?? 0)); }

async function waitFrames(page, n) {
  const from = await frame(page);
  await page.waitForFunction((target) => Number(document.getElementById('screen').dataset.frame) >= target, {},
                             from + n);
}

// Live play a frame at a time, for open's `before`: the page's wasm, as
// the page makes it, runs a frame at an animation frame only while the
// test has frames queued, each with its own held keys ('D', 'A D SPACE'),
// at due times one period apart, so that each wake-up runs exactly one.
// Presses and R reach the page as ever and take the next frame. Nothing
// of the page changes: the wrapper stands between it and the wasm.
function frameByFrame() {
  const queued = [];
  window.ferundoFrames = queued;
  let create;
  Object.defineProperty(window, 'createFerundo', {
    configurable: true,
    get: () => create,
    set: (made) => {
      create = (options) => made(options).then((game) => {
        const animate = game._ferundo_animate;
        const bit = { A: game._ferundo_key_bit(0), D: game._ferundo_key_bit(1), SPACE: game._ferundo_key_bit(2) };
        // A hair over the pacer's period (10.01 ms): one frame due a wake-up for 10,000 frames.
        let now = 0;
        const byTheTest = (_, keys, x, y) => {
          if (queued.length === 0) return 0;
          now += 10.011;
          const areas = animate(now, queued.shift().split(' ').reduce((bits, key) => bits | (bit[key] ?? 0), 0), x, y);
          game._ferundo_animate = byTheTest;  // Emscripten's export puts itself in its place on its first call
          return areas;
        };
        game._ferundo_animate = byTheTest;
        return game;
      });
    },
  });
}

// Runs `lines` of a script's frames ([count, keys] each) a frame at a time
// (frameByFrame), until the last has run.
async function playFrames(page, lines) {
  await page.evaluate((all) => {
    for (const [count, keys] of all) for (let i = 0; i < count; i++) window.ferundoFrames.push(keys);
  }, lines);
  await page.waitForFunction(() => window.ferundoFrames.length === 0, { timeout: 60000 });
}

// The canvas's pixels, [r, g, b] at (x, y).
async function pixels(page) {
  const base64 = await page.$eval('#screen', (c) => {
    const bytes = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  const data = Buffer.from(base64, 'base64');
  return { at: (x, y) => [...data.subarray((y * 1000 + x) * 4, (y * 1000 + x) * 4 + 3)], data };
}

function playerBox(shot) {
  let left = Infinity, top = Infinity;
  for (let y = 0; y < 650; y++) {
    for (let x = 0; x < 1000; x++) {
      const i = (y * 1000 + x) * 4;
      if (shot.data[i] === PLAYER[0] && shot.data[i + 1] === PLAYER[1] && shot.data[i + 2] === PLAYER[2]) {
        left = Math.min(left, x); top = Math.min(top, y);
      }
    }
  }
  return { x: left, y: top };
}

// The canvas's box on the page, in CSS pixels.
async function canvasBox(page) {
  return page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; });
}

// The middle of game pixel (x, y) on the page.
async function onPage(page, x, y) {
  const box = await canvasBox(page);
  return { x: box.x + ((x + 0.5) * box.width) / 1000, y: box.y + ((y + 0.5) * box.height) / 650 };
}

// The mouse moved to, or clicked at, a game pixel.
async function moveTo(page, x, y) { const p = await onPage(page, x, y); await page.mouse.move(p.x, p.y); }
async function clickAt(page, x, y, options) { const p = await onPage(page, x, y); await page.mouse.click(p.x, p.y, options); }

// The next file the browser downloads, into a folder of its own in `scratch`.
async function downloads(browser, scratch) {
  const dir = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, eventsEnabled: true });
  const next = () => new Promise((resolve, reject) => {
    const seen = (event) => {
      if (event.state === 'inProgress') return;
      session.off('Browser.downloadProgress', seen);
      if (event.state === 'completed') resolve(event); else reject(new Error(`download ${event.state}`));
    };
    session.on('Browser.downloadProgress', seen);
  });
  return { dir, next };
}

// The cup run by keys at the page's pace, from the menu, `idle` frames
// standing after the opening hop, until the bar shows its split.
async function playCupByKeys(page, idle = 0) {
  await page.keyboard.press('Enter');
  await waitFrames(page, 112 + idle);
  await page.keyboard.down('d');
  await waitFrames(page, 151);
  await page.keyboard.up('d');
  await page.keyboard.down(' ');
  await waitFrames(page, 10);
  await page.keyboard.up(' ');
  await page.waitForFunction(() => /^L5 /.test(document.getElementById('split').textContent), { timeout: 60000 });
}

module.exports = { open, frame, waitFrames, playCupByKeys, frameByFrame, playFrames, pixels, playerBox, canvasBox, onPage, moveTo, clickAt, downloads, PLAYER, BUTTON };
