// Demos as long as the replay tool takes: 20 MB, ten million frames, play
// in the page; where the browser's memory gives out, the page says so
// rather than aborting.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const { open, frame, waitFrames, pixels, playerBox } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
// Ten million lines, a frame each, right and left: the player stays near the start.
const LONG = 'click 600 400\n' + 'd\na\n'.repeat(5_000_000);
let server;
let chromium;

before(async () => {
  assert.ok(LONG.length >= 20_000_000, `${LONG.length} bytes`);
  server = await serve(WEB, { '/runs/long.txt': LONG });
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

test('a 20 MB demo of ten million frames plays', async () => {
  const { page, errors } = await open(chromium.browser, server.url + 'index.html#demo=runs/long.txt');
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo !== undefined, { timeout: 60000 });
  assert.equal(await page.$eval('#screen', (c) => c.dataset.demo), 'playing');
  await waitFrames(page, 150);
  const shot = await pixels(page);
  assert.deepEqual(shot.at(300, 300), [255, 255, 255], 'play started');
  assert.ok(playerBox(shot).x < 1000, 'the player is on the field');
  const before = await frame(page);
  await waitFrames(page, 50);
  assert.ok((await frame(page)) >= before + 50);
  assert.equal(await page.$eval('#message', (m) => m.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a demo larger than the memory the browser gives is refused with a line in the page', async () => {
  // A browser that will not grow the game's memory at all.
  const stingy = () => { WebAssembly.Memory.prototype.grow = () => { throw new RangeError('no more memory'); }; };
  const { page, errors } = await open(chromium.browser, server.url + 'index.html#demo=runs/long.txt', { before: stingy });
  await page.waitForSelector('#message:not([hidden])', { timeout: 60000 });
  assert.equal(await page.$eval('#screen', (c) => c.dataset.demo), 'error');
  assert.equal(await page.$eval('#message', (m) => m.innerText),
               'Демо слишком велико для этой страницы.\nThe demo is too large for this page.');
  assert.ok(errors.some((e) => /do not fit in memory/.test(e)), JSON.stringify(errors));
  assert.ok(!errors.some((e) => /Aborted/.test(e)), 'no abort');
  await page.close();
});
