// Every way a player can hold a key or press the button, as the page shows
// it: touch controls with one and two fingers, gamepads, Enter and Space on
// the menu, and the mouse's back and forward buttons.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const { open, frame, waitFrames, pixels, playerBox, moveTo, BUTTON } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const WHITE = [255, 255, 255];
const BLACK = [0, 0, 0];
const LIGHTGREEN = [144, 238, 144];
let server;
let chromium;

before(async () => {
  server = await serve(WEB, { '/elsewhere.html': '<!doctype html><title>elsewhere</title>' });
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

const onMenu = async (page) => (await pixels(page)).at(300, 300).join() === BLACK.join();
const playing = async (page) => (await pixels(page)).at(300, 300).join() === WHITE.join();

// Where the player stands after `n` more frames.
async function after_(page, n) {
  await waitFrames(page, n);
  return playerBox(await pixels(page));
}

test('touch controls walk with one finger, walk and jump with two, and let go when a finger slides off', async () => {
  const viewport = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
  const { page, errors } = await open(chromium.browser, server.url, { viewport });
  await waitFrames(page, 2);
  const centre = async (key) => page.$eval(`[data-key="${key}"]`, (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  const [d, space] = [await centre('D'), await centre('SPACE')];
  const box = await page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width }; });
  await page.touchscreen.tap(box.x + (650 * box.w) / 1000, box.y + (450 * box.w) / 1000);
  await waitFrames(page, 120);  // the opening hop lands
  assert.ok(await playing(page), 'a tap on the button started play');

  const session = await page.createCDPSession();
  const touch = (type, points) => session.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  const start = await after_(page, 1);
  await touch('touchStart', [{ x: d.x, y: d.y, id: 1 }]);
  const walked = await after_(page, 20);
  assert.ok(walked.x >= start.x + 3 * 15, `one finger on D walks: ${start.x} -> ${walked.x}`);
  assert.equal(walked.y, start.y, 'and does not jump');

  await touch('touchStart', [{ x: d.x, y: d.y, id: 1 }, { x: space.x, y: space.y, id: 2 }]);
  const jumped = await after_(page, 12);
  assert.ok(jumped.y < walked.y - 10, `a second finger on Space jumps: y ${walked.y} -> ${jumped.y}`);
  assert.ok(jumped.x >= walked.x + 3 * 8, 'while walking');
  // Finger 1 slides off D onto the page, finger 2 stays on Space: D is let
  // go though the finger is still down.
  await touch('touchMove', [{ x: d.x, y: d.y - 150, id: 1 }, { x: space.x, y: space.y, id: 2 }]);
  await waitFrames(page, 3);
  const slid = await after_(page, 1);
  const later = await after_(page, 15);
  assert.equal(later.x, slid.x, 'D let go when the finger slid off it');
  assert.deepEqual(await page.$$eval('#touch .held', (held) => held.map((c) => c.dataset.key)), ['SPACE']);
  await touch('touchEnd', []);
  await waitFrames(page, 2);
  assert.equal(await page.$$eval('#touch .held', (held) => held.length), 0, 'lifting every finger lets all go');
  // A touch the browser takes back (a system gesture, a call) lets go as a lifted finger does.
  await touch('touchStart', [{ x: d.x, y: d.y, id: 3 }]);
  const walking = await after_(page, 5);
  assert.ok((await after_(page, 5)).x > walking.x, 'D held again');
  await touch('touchCancel', []);
  const cancelled = await after_(page, 2);
  assert.equal((await after_(page, 10)).x, cancelled.x, 'a cancelled touch let go of D');
  assert.equal(await page.$$eval('#touch .held', (held) => held.length), 0);
  assert.equal(await page.evaluate(() => [scrollX, scrollY].join()), '0,0', 'touch never scrolled the page');
  assert.deepEqual(errors, []);
  await page.close();
});

// Fingers on the controls in one event each, or landing together in one:
// every finger's control acts, and lifting one leaves the others held.
test('two fingers on the touch controls each act, however they come and go', async () => {
  const viewport = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
  const { page, errors } = await open(chromium.browser, server.url, { viewport });
  await waitFrames(page, 2);
  const at = {};
  for (const key of ['A', 'D', 'SPACE']) {
    at[key] = await page.$eval(`[data-key="${key}"]`, (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
  }
  const box = await page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width }; });
  await page.touchscreen.tap(box.x + (650 * box.w) / 1000, box.y + (450 * box.w) / 1000);
  await waitFrames(page, 120);
  assert.ok(await playing(page));
  const session = await page.createCDPSession();
  const on = (...keys) => keys.map((key, i) => ({ ...at[key], id: 10 + i }));
  const touch = (type, points) => session.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  // Each case: the touch events, then the way the player walks, whether it
  // jumps, and the controls shown held.
  const cases = [
    ['D and ⤒ landing together', [['touchStart', on('D', 'SPACE')]], +1, true, ['D', 'SPACE']],
    ['A and ⤒ landing together', [['touchStart', on('A', 'SPACE')]], -1, true, ['A', 'SPACE']],
    ['D, then ⤒ beside it', [['touchStart', on('D')], ['touchStart', on('D', 'SPACE')]], +1, true, ['D', 'SPACE']],
    ['A and ⤒ together, then ⤒ lifted', [['touchStart', on('A', 'SPACE')], ['touchEnd', on('A', 'SPACE').slice(1)]], -1, null, ['A']],
    ['D and ⤒ together, then D lifted', [['touchStart', on('D', 'SPACE')], ['touchEnd', on('D', 'SPACE').slice(0, 1)]], 0, null, ['SPACE']],
  ];
  for (const [what, events, way, jumps, held] of cases) {
    const from = await after_(page, 1);
    for (const [type, points] of events) await touch(type, points);
    await waitFrames(page, 2);
    const mid = await after_(page, 1);
    const to = await after_(page, 10);
    assert.deepEqual(await page.$$eval('#touch .held', (h) => h.map((c) => c.dataset.key).sort()), held, `${what}: held`);
    assert.equal(Math.sign(to.x - mid.x), way, `${what}: walks ${mid.x} -> ${to.x}`);
    if (jumps !== null) assert.equal(Math.min(mid.y, to.y) < from.y - 10, jumps, `${what}: jumps ${from.y} -> ${to.y}`);
    await touch('touchEnd', []);
    await waitFrames(page, 90);  // landed again
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// A tap half a game pixel either side of each of the button's edges, at a
// scale that is no whole multiple: a page pixel maps to the game pixel under
// it (by floor), so only the taps inside start play.
test('a tap half a pixel inside the button\'s edge at a fractional scale presses it, half a pixel outside misses', async () => {
  const viewport = { width: 1920, height: 1075, isMobile: false, hasTouch: true, deviceScaleFactor: 1 };
  const right = BUTTON.x + BUTTON.width, bottom = BUTTON.y + BUTTON.height;
  const midX = BUTTON.x + BUTTON.width / 2, midY = BUTTON.y + BUTTON.height / 2;
  const cases = [
    ['left edge, outside', BUTTON.x - 0.5, midY, false], ['left edge, inside', BUTTON.x + 0.5, midY, true],
    ['right edge, inside', right - 0.5, midY, true], ['right edge, outside', right + 0.5, midY, false],
    ['top edge, outside', midX, BUTTON.y - 0.5, false], ['top edge, inside', midX, BUTTON.y + 0.5, true],
    ['bottom edge, inside', midX, bottom - 0.5, true], ['bottom edge, outside', midX, bottom + 0.5, false],
  ];
  for (const [what, x, y, hits] of cases) {
    const { page, errors } = await open(chromium.browser, server.url, { viewport });
    await waitFrames(page, 2);
    const box = await page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
    assert.equal(box.w, 1500, 'the field at 1.5x');
    const session = await page.createCDPSession();
    const point = { x: box.x + (x * box.w) / 1000, y: box.y + (y * box.h) / 650 };
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitFrames(page, 5);
    assert.equal(await playing(page), hits, `${what} (game ${x}, ${y}; page ${point.x}, ${point.y})`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// A gamepad the test holds, through a stubbed navigator.getGamepads().
function stubGamepad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  window.testPad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0],
                     timestamp: 0 };
  window.testPadPlugged = false;
  navigator.getGamepads = () => [window.testPadPlugged ? window.testPad : null, null, null, null];
}

test('a gamepad starts play with South, walks with the d-pad and the stick, and holds nothing once unplugged', async () => {
  const { page, errors } = await open(chromium.browser, server.url, { before: stubGamepad });
  await waitFrames(page, 2);
  const pad = (change) => page.evaluate(change);
  await pad(() => { window.testPadPlugged = true; });
  await page.waitForFunction(() => /gamepad/.test(document.getElementById('controls').textContent));
  assert.ok(await onMenu(page));
  await pad(() => { testPad.buttons[0].pressed = true; });
  await waitFrames(page, 3);
  assert.ok(await playing(page), 'South pressed the start button');
  await pad(() => { testPad.buttons[0].pressed = false; });
  let at = await after_(page, 120);

  const cases = [
    ['the d-pad right', () => { testPad.buttons[15].pressed = true; }, +1],
    ['the d-pad left', () => { testPad.buttons[14].pressed = true; }, -1],
    ['the stick past half way right', () => { testPad.axes[0] = 0.75; }, +1],
    ['the stick past half way left', () => { testPad.axes[0] = -0.6; }, -1],
    ['the stick under half way', () => { testPad.axes[0] = 0.4; }, 0],
    // Past half way, as on the desktop: half way itself walks nowhere.
    ['the stick at exactly half way right', () => { testPad.axes[0] = 0.5; }, 0],
    ['the stick at exactly half way left', () => { testPad.axes[0] = -0.5; }, 0],
    ['the stick just past half way right', () => { testPad.axes[0] = 0.5001; }, +1],
    ['the stick just past half way left', () => { testPad.axes[0] = -0.5001; }, -1],
  ];
  for (const [what, hold, way] of cases) {
    await pad(hold);
    await waitFrames(page, 2);
    const from = await after_(page, 1);
    const to = await after_(page, 10);
    const moved = Math.sign(to.x - from.x);
    assert.equal(moved, way, `${what}: ${from.x} -> ${to.x}`);
    await pad(() => { testPad.buttons[14].pressed = testPad.buttons[15].pressed = false; testPad.axes[0] = 0; });
    at = await after_(page, 3);
  }
  // Unplugged while holding right: the player stops.
  await pad(() => { testPad.buttons[15].pressed = true; });
  await waitFrames(page, 5);
  await pad(() => { window.testPadPlugged = false; });
  const stopped = await after_(page, 3);
  assert.equal((await after_(page, 10)).x, stopped.x, 'an unplugged gamepad holds nothing');
  assert.ok(stopped.x > at.x, 'it walked until unplugged');
  assert.deepEqual(errors, []);
  await page.close();
});

test('Start on a gamepad starts play too', async () => {
  const { page } = await open(chromium.browser, server.url, { before: stubGamepad });
  await waitFrames(page, 2);
  await page.evaluate(() => { window.testPadPlugged = true; testPad.buttons[9].pressed = true; });
  await waitFrames(page, 3);
  assert.ok(await playing(page));
  await page.close();
});

test('Enter or Space on the menu starts play, as a press at the button\'s centre', async () => {
  for (const key of ['Enter', 'Space']) {
    const { page } = await open(chromium.browser, server.url);
    await waitFrames(page, 2);
    await moveTo(page, 100, 100);  // the pointer off the button: the press is the key's own
    await page.keyboard.press(key);
    await waitFrames(page, 3);
    assert.ok(await playing(page), `${key} started play`);
    await page.close();
  }
  // The keyboard reaches the canvas, which shows its focus, and Enter there starts play as well.
  const { page } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  await page.focus('[data-action="keep"]');  // the first control after the canvas
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  assert.ok(await page.$eval('#screen', (c) => getComputedStyle(c).outlineStyle !== 'none'), 'the focused canvas shows its ring');
  await page.keyboard.press('Enter');
  await waitFrames(page, 3);
  assert.ok(await playing(page));
  await page.close();
});

test('the mouse\'s back and forward buttons press the button and never leave the page', async () => {
  const { page } = await open(chromium.browser, server.url + 'elsewhere.html');
  await page.goto(server.url + 'index.html');
  await page.goto(server.url + 'elsewhere.html#ahead');
  await page.goBack();  // the game, with a page behind it and one ahead
  await waitFrames(page, 2);
  for (const button of ['back', 'forward']) {
    await moveTo(page, BUTTON.x + 100, BUTTON.y + 100);
    await page.mouse.down({ button });
    await page.mouse.up({ button });
    await new Promise((resolve) => setTimeout(resolve, 500));  // time for a navigation to begin
    assert.equal(new URL(page.url()).pathname, '/index.html', `${button}: still on the game`);
    await waitFrames(page, 2);
  }
  assert.ok(await playing(page), 'the press started play');
  assert.ok((await frame(page)) > 0);
  await page.close();
});

test('a touch screen\'s controls line says tap, and a gamepad without the standard mapping is named once, unused', async () => {
  const viewport = { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
  const { page } = await open(chromium.browser, server.url, { viewport, before: stubGamepad });
  await waitFrames(page, 2);
  const line = await page.$eval('#controls', (c) => c.textContent);
  assert.match(line, /tap the button/);
  assert.doesNotMatch(line, /click|Enter/);
  // On a phone the line is behind Help, so the bar stays one line.
  assert.equal(await page.$eval('#controls', (c) => c.checkVisibility()), false);
  await page.tap('#help');
  assert.equal(await page.$eval('#controls', (c) => c.checkVisibility()), true, 'Help shows the controls line');
  await page.tap('#help');
  assert.equal(await page.$eval('#controls', (c) => c.checkVisibility()), false, 'and hides it again');
  await page.evaluate(() => { testPad.mapping = ''; testPad.id = 'odd pad'; window.testPadPlugged = true; });
  await page.waitForFunction(() => /not a standard gamepad: not used: odd pad/.test(document.getElementById('controls').textContent));
  await page.evaluate(() => { testPad.buttons[0].pressed = true; testPad.buttons[15].pressed = true; });
  await waitFrames(page, 10);
  assert.ok(await onMenu(page), 'the odd pad starts nothing');
  const text = await page.$eval('#controls', (c) => c.textContent);
  assert.equal(text.match(/odd pad/g).length, 2, `named once, in each language: ${text}`);
  // The field's name as a screen reader has it.
  const { name: label } = await page.accessibility.snapshot({ root: await page.$('#screen') });
  assert.match(label, /игровое поле/);
  assert.match(label, /the game field/);
  await page.close();
});

test('Space and Enter on a focused control are the control\'s: Space on Watch opens the file chooser, and play does not start', async () => {
  const { page } = await open(chromium.browser, server.url, { viewport: { width: 900, height: 700 } });  // Help shows
  await waitFrames(page, 2);
  await moveTo(page, 100, 100);
  await page.focus('[data-action="watch"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'watch');
  // A chooser, however long a busy machine takes to open it.
  const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 60000 }), page.keyboard.press('Space')]);
  await chooser.cancel();
  await waitFrames(page, 5);
  assert.ok(await onMenu(page), 'Space on Watch did not start the game');
  await page.focus('#help');
  await page.keyboard.press('Enter');
  await waitFrames(page, 5);
  assert.equal(await page.$eval('#bar', (b) => b.classList.contains('help')), true, 'Enter pressed Help');
  assert.ok(await onMenu(page), 'Enter on Help did not start the game');
  await page.close();
});

test('the focus ring shows when the keyboard brings the focus to the field, never on load, a click or a tap', async () => {
  const outline = (page) => page.$eval('#screen', (c) => [document.activeElement === c, getComputedStyle(c).outlineStyle]);
  const { page } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  assert.deepEqual(await outline(page), [true, 'none'], 'on load');
  await page.keyboard.press('Tab');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.deepEqual(await outline(page), [true, 'solid'], 'after Tab');
  await moveTo(page, 100, 100);
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual(await outline(page), [true, 'none'], 'after a click');
  await page.close();
  const touch = await open(chromium.browser, server.url, { viewport: { width: 844, height: 390, isMobile: true, hasTouch: true } });
  await waitFrames(touch.page, 2);
  const box = await touch.page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await touch.page.touchscreen.tap(box.x + 20, box.y + 20);
  assert.deepEqual(await outline(touch.page), [true, 'none'], 'after a tap');
  await touch.page.close();
});

test('the menu shows nothing of touch or gamepads where there are none', async () => {
  const { page } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  const line = await page.$eval('#controls', (c) => c.innerText);
  assert.match(line, /Enter/);
  assert.match(line, /A \/ D/);
  assert.doesNotMatch(line, /touch|gamepad/);
  assert.equal(await page.$eval('#touch', (t) => t.checkVisibility()), false);
  assert.deepEqual((await pixels(page)).at(BUTTON.x + 3, BUTTON.y + 3), LIGHTGREEN);
  await page.close();
});
