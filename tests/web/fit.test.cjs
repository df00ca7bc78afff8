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

// The room the page gives the field (the window less the bar, and on a
// phone on its side the touch controls' columns), checked to be free of the
// bar; the touch controls are checked against the field itself.
async function room(page) {
  const { area, taken } = await page.evaluate(() => {
    const [left, top, width, height] = document.getElementById('screen').dataset.room.split(' ').map(Number);
    const rect = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; };
    const shown = [document.getElementById('bar')];
    return { area: { x: left, y: top, width, height }, taken: shown.map(rect) };
  });
  for (const r of taken) {
    const apart = r.x >= area.x + area.width - 0.01 || r.x + r.width <= area.x + 0.01 ||
                  r.y >= area.y + area.height - 0.01 || r.y + r.height <= area.y + 0.01;
    assert.ok(apart, `the field's room is free: ${JSON.stringify({ area, r })}`);
  }
  return area;
}

// The scale the rule gives: the largest whole multiple of the screen's
// pixels that fits, where it is at least 3/4 of the largest size that fits;
// else that size. `scale` in the table names which, and the test checks it.
async function assertFits(page, scale, what) {
  const box = await canvasBox(page);
  const area = await room(page);
  const ratio = await page.evaluate(() => devicePixelRatio);
  assert.ok(box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width + 0.01 &&
            box.y + box.height <= area.y + area.height + 0.01, `${what}: whole in its room: ${JSON.stringify({ box, area })}`);
  const tolerance = 1 / ratio + 0.01;
  assert.ok(Math.abs((box.x - area.x) - (area.x + area.width - box.x - box.width)) <= tolerance, `${what}: centred across`);
  assert.ok(Math.abs((box.y - area.y) - (area.y + area.height - box.y - box.height)) <= tolerance, `${what}: centred down`);
  assert.ok(Math.abs(box.width / box.height - 1000 / 650) < 0.002, `${what}: the shape 1000 : 650`);
  // The largest size that fits, in screen pixels a game pixel, with a 6 px margin for the edge and the ring.
  const fits = Math.min(((area.width - 12) * ratio) / 1000, ((area.height - 12) * ratio) / 650);
  const shown = (box.width * ratio) / 1000;
  if (scale === 'largest') {
    assert.ok(Math.floor(fits) < 0.75 * fits, `${what}: no whole multiple near enough (${fits.toFixed(3)})`);
    assert.ok(Math.abs(shown - fits) < 0.002, `${what}: the largest that fits: ${shown} of ${fits}`);
  } else {
    assert.ok(Math.abs(shown - scale) < 0.001, `${what}: ${scale}x, not ${shown}`);  // layout keeps 1/64 px
    assert.equal(Math.floor(fits), scale, `${what}: the largest whole multiple (${fits.toFixed(3)})`);
    assert.ok(scale >= 0.75 * fits, `${what}: at least 3/4 of the largest (${fits.toFixed(3)})`);
  }
  return box;
}

// Play has started: the field is white where the menu was black.
async function assertPlaying(page, what) {
  await waitFrames(page, 3);
  assert.deepEqual((await pixels(page)).at(300, 300), WHITE, `${what}: play started`);
}

// The windows that tell the rule apart: 1280 x 800 and 2560 x 1440 keep a
// crisp 1x and 2x, 1920 x 1080 (1.5 fits: neither floor nor round of it is
// shown) and a phone on its side (1.7) show the largest size.
const DESKTOPS = [
  { width: 800, height: 500, scale: 'largest' },
  { width: 1280, height: 800, scale: 1 },
  { width: 1920, height: 1080, scale: 'largest' },
  { width: 2560, height: 1440, scale: 2 },
];
const PHONE = { isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const PHONES = [
  { width: 390, height: 844, scale: 1, place: 'below' },
  { width: 844, height: 390, scale: 'largest', place: 'beside' },
  { width: 1280, height: 800, scale: 1, place: 'beside', phone: { isMobile: false, hasTouch: true, deviceScaleFactor: 1 } },
  // A tablet on its side: no room beside or below, so over the field, high above the player's start and the floor.
  { width: 1024, height: 768, scale: 1, place: 'over', phone: { isMobile: true, hasTouch: true, deviceScaleFactor: 1 } },
];

test('desktop windows: whole, centred, at the scale the rule gives; a click on the button starts play', async () => {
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

// WCAG's contrast of two sRGB colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test('touch screens: the field as the rule gives, the controls beside or below it, and a tap on the button starts play', async () => {
  for (const { width, height, scale, place, phone = PHONE } of PHONES) {
    const what = `${width} x ${height} at ${phone.deviceScaleFactor}x`;
    const { page, errors } = await open(chromium.browser, server.url, { viewport: { width, height, ...phone } });
    await waitFrames(page, 2);
    const box = await assertFits(page, scale, what);
    if (width > height && height < 600) assert.ok(box.height >= 0.6 * height, `${what}: the field is ${box.height} px high`);
    const controls = await page.$$eval('#touch [data-key]', (all) => all.map((c) => {
      const r = c.getBoundingClientRect();
      const style = getComputedStyle(c);
      return { key: c.dataset.key, x: r.left, y: r.top, width: r.width, height: r.height, shown: c.checkVisibility(),
               background: style.backgroundColor };
    }));
    assert.deepEqual(controls.map((c) => c.key), ['A', 'D', 'SPACE']);
    const bar = await page.$eval('#bar', (b) => { const r = b.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; });
    for (const c of controls) {
      assert.ok(c.shown && c.width >= 44 && c.height >= 44, `${what}: ${c.key}: ${JSON.stringify(c)}`);
      assert.ok(c.x >= 0 && c.y >= 0 && c.x + c.width <= width && c.y + c.height <= height, `${what}: ${c.key} in view`);
      // Off the field, never over the player's start or the floor.
      const off = place === 'beside' ? c.x + c.width <= box.x || c.x >= box.x + box.width
        : place === 'below' ? c.y >= box.y + box.height
        : c.y + c.height <= box.y + (560 * box.height) / 650;  // the player (100, 600) and the floor stay in view
      const button = { x: box.x + box.width / 2, y: box.y + box.height / 2, right: box.x + box.width * 0.7,
                       bottom: box.y + box.height * 0.808 };
      assert.ok(c.x >= button.right || c.x + c.width <= button.x || c.y >= button.bottom || c.y + c.height <= button.y,
                `${what}: ${c.key} leaves the start button free`);
      assert.ok(off, `${what}: ${c.key} ${place} the field: ${JSON.stringify({ c, box })}`);
      const apart = c.x >= bar.x + bar.width || c.x + c.width <= bar.x || c.y >= bar.y + bar.height || c.y + c.height <= bar.y;
      assert.ok(apart, `${what}: ${c.key} clear of the bar`);
      // Seen against the white field: its fill laid over white.
      const [r, g, b, a = 1] = c.background.match(/[\d.]+/g).map(Number);
      const over = [r, g, b].map((v) => v * a + 255 * (1 - a));
      assert.ok(contrast(over, [255, 255, 255]) >= 3, `${what}: ${c.key} contrast ${contrast(over, [255, 255, 255])}`);
    }
    const at = await onPage(page, 600, 425);
    await page.touchscreen.tap(at.x, at.y);
    await assertPlaying(page, what);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('a broken link on a phone says so in the bar, off the field, and a tap at the button\'s centre starts play', async () => {
  for (const viewport of [{ width: 360, height: 640, ...PHONE }, { width: 844, height: 390, ...PHONE }]) {
    const { page } = await open(chromium.browser, server.url + '#run=@@@@', { viewport });
    await page.waitForSelector('#message:not([hidden])');
    await waitFrames(page, 2);
    const box = await canvasBox(page);
    const message = await page.$eval('#message', (m) => { const r = m.getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height }; });
    const apart = message.x >= box.x + box.width || message.x + message.width <= box.x ||
                  message.y >= box.y + box.height || message.y + message.height <= box.y;
    assert.ok(apart, `${viewport.width} x ${viewport.height}: the message off the field: ${JSON.stringify({ message, box })}`);
    const at = await onPage(page, 600, 425);
    await page.touchscreen.tap(at.x, at.y);
    await assertPlaying(page, `${viewport.width} x ${viewport.height} after a broken link`);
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
  await assertFits(page, 'largest', 'shrunk to 800 x 500');
  await page.close();

  const phone = PHONE;
  const turned = await open(chromium.browser, server.url, { viewport: { width: 390, height: 844, ...phone } });
  await waitFrames(turned.page, 2);
  await turned.page.setViewport({ width: 844, height: 390, ...phone });
  // Wider than the phone was upright: the turn has been seen.
  await turned.page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width > 390);
  await assertFits(turned.page, 'largest', 'turned to 844 x 390');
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
  const { width, height } = await room(page);
  const fits = Math.min((width - 12) / 1000, (height - 12) / 650);
  await assertFits(page, Math.floor(fits) >= 1 && Math.floor(fits) >= 0.75 * fits ? Math.floor(fits) : 'largest', 'in fullscreen');
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === null);
  await page.close();
});
