// The page in windows from a phone's to 2560 x 1440: the canvas whole,
// centred and crisp at the right scale, and a press or a tap on the button
// starts play. Checked by what the page shows: the canvas's box, its pixels
// and the screen's.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { PNG } = require('./png.cjs');
const { serve, launch } = require('./serve.cjs');
const { open, waitFrames, pixels, canvasBox, onPage } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const WHITE = [255, 255, 255];
let server;
let chromium;

before(async () => {
  server = await serve(WEB);
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

// The room the canvas has: the window less the controls line below it.
async function room(page) {
  return page.evaluate(() => ({ width: document.documentElement.clientWidth,
                                height: innerHeight - document.getElementById('bar').offsetHeight }));
}

async function assertFits(page, scale, what) {
  const box = await canvasBox(page);
  const area = await room(page);
  const ratio = await page.evaluate(() => devicePixelRatio);
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= area.width && box.y + box.height <= area.height,
            `${what}: whole in view: ${JSON.stringify({ box, area })}`);
  assert.ok(Math.abs(box.x - (area.width - box.x - box.width)) <= 1 / ratio + 0.01, `${what}: centred across`);
  assert.ok(Math.abs(box.y - (area.height - box.y - box.height)) <= 1 / ratio + 0.01, `${what}: centred down`);
  assert.ok(Math.abs(box.width / box.height - 1000 / 650) < 0.002, `${what}: the shape 1000 : 650`);
  if (scale === 'fraction') {
    // Below one screen pixel a game pixel: as large as fits, to the margin of the edge.
    assert.ok(box.width * ratio < 1000, `${what}: under 1x`);
    assert.ok(area.width - box.width <= 14 || area.height - box.height <= 14, `${what}: the largest that fits`);
  } else {
    assert.equal(box.width * ratio, 1000 * scale, `${what}: ${scale}x`);
  }
  return box;
}

// Play has started: the field is white where the menu was black.
async function assertPlaying(page, what) {
  await waitFrames(page, 3);
  assert.deepEqual((await pixels(page)).at(300, 300), WHITE, `${what}: play started`);
}

const DESKTOPS = [
  { width: 800, height: 500, scale: 'fraction' },
  { width: 1280, height: 800, scale: 1 },
  { width: 2560, height: 1440, scale: 2 },
];
const PHONES = [
  { width: 390, height: 844, scale: 'fraction' },
  { width: 844, height: 390, scale: 'fraction' },
];

test('desktop windows: whole, centred, at the largest scale that fits; a click on the button starts play', async () => {
  for (const { width, height, scale } of DESKTOPS) {
    const { page, errors } = await open(chromium.browser, server.url, { viewport: { width, height } });
    await waitFrames(page, 2);
    await assertFits(page, scale, `${width} x ${height}`);
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, document.documentElement.scrollWidth <= innerWidth,
                                                 document.documentElement.scrollHeight <= innerHeight]),
                     [0, 0, true, true], `${width} x ${height}: no scroll bars`);
    assert.equal(await page.$eval('#touch', (t) => t.hidden), true, 'no touch controls without touch');
    const at = await onPage(page, 690, 515);  // near the button's far corner: a wrong scale misses it
    await page.mouse.click(at.x, at.y);
    await assertPlaying(page, `${width} x ${height}`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('phones, upright and on their side: whole, centred, and a tap on the button starts play', async () => {
  for (const { width, height, scale } of PHONES) {
    const viewport = { width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
    const { page, errors } = await open(chromium.browser, server.url, { viewport });
    await waitFrames(page, 2);
    const box = await assertFits(page, scale, `${width} x ${height}`);
    // Every control is in view, large enough for a finger, and off the button.
    const controls = await page.$$eval('#touch [data-key]', (all) => all.map((c) => {
      const r = c.getBoundingClientRect();
      return { key: c.dataset.key, x: r.left, y: r.top, width: r.width, height: r.height, shown: c.checkVisibility() };
    }));
    assert.deepEqual(controls.map((c) => c.key), ['A', 'D', 'SPACE']);
    for (const c of controls) {
      assert.ok(c.shown && c.width >= 44 && c.height >= 44, `${c.key}: ${JSON.stringify(c)}`);
      assert.ok(c.x >= 0 && c.y >= 0 && c.x + c.width <= width && c.y + c.height <= height, `${c.key} in view`);
      const button = { x: box.x + box.width / 2, y: box.y + box.height / 2, right: box.x + box.width * 0.7,
                       bottom: box.y + box.height * 0.808 };
      assert.ok(c.x >= button.right || c.x + c.width <= button.x || c.y >= button.bottom || c.y + c.height <= button.y,
                `${c.key} leaves the start button free`);
    }
    const at = await onPage(page, 650, 450);
    await page.touchscreen.tap(at.x, at.y);
    await assertPlaying(page, `${width} x ${height}`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('the canvas follows a resize and a turn of the phone', async () => {
  const { page } = await open(chromium.browser, server.url, { viewport: { width: 1280, height: 800 } });
  await waitFrames(page, 2);
  await page.setViewport({ width: 2560, height: 1440 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width === 2000);
  await assertFits(page, 2, 'grown to 2560 x 1440');
  await page.setViewport({ width: 800, height: 500 });
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width < 800);
  await assertFits(page, 'fraction', 'shrunk to 800 x 500');
  await page.close();

  const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
  const turned = await open(chromium.browser, server.url, { viewport: { width: 390, height: 844, ...phone } });
  await waitFrames(turned.page, 2);
  await turned.page.setViewport({ width: 844, height: 390, ...phone });
  // Wider than the phone was upright: the turn has been seen.
  await turned.page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width > 390);
  await assertFits(turned.page, 'fraction', 'turned to 844 x 390');
  await turned.page.close();
});

// The screen's own pixels, as a screenshot shows them.
async function screenShot(page) {
  return PNG.read(await page.screenshot({ type: 'png' }));
}

test('at 2x every game pixel is a crisp 2 x 2 square, and the field has an edge', async () => {
  const { page } = await open(chromium.browser, server.url, { viewport: { width: 2560, height: 1440 } });
  await waitFrames(page, 2);
  const box = await canvasBox(page);
  const shot = await screenShot(page);
  const game = await pixels(page);
  // Across the button's left edge and its caption, where smoothing would blend colours.
  for (let y = 400; y < 440; y++) {
    for (let x = 495; x < 560; x++) {
      const want = game.at(x, y);
      for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
        assert.deepEqual(shot.at(box.x + 2 * x + dx, box.y + 2 * y + dy), want, `game pixel (${x}, ${y})`);
      }
    }
  }
  // Just outside the canvas: neither the page's background nor the field's black.
  const edge = shot.at(box.x - 1, box.y + 100);
  const page_ = shot.at(box.x - 5, box.y + 100);
  assert.notDeepEqual(edge, page_, 'an edge line around the field');
  assert.notDeepEqual(page_, [0, 0, 0], 'the page is not the black of the walls');
  await page.close();
});

test('the fullscreen button fills the screen with the same fit', async () => {
  const { page } = await open(chromium.browser, server.url, { viewport: { width: 1280, height: 800 } });
  await waitFrames(page, 2);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null);
  await waitFrames(page, 2);
  await assertFits(page, await page.evaluate(() => (innerWidth >= 1012 && innerHeight >= 700 ? 1 : 'fraction')),
                   'in fullscreen');
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.close();
});
