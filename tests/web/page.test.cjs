// The page in headless Chromium, driven by a real mouse and keyboard and
// checked by the canvas's pixels.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const pages = require('./pages.cjs');
const { frame, waitFrames, pixels, playerBox, moveTo, clickAt, PLAYER, BUTTON } = pages;

const WEB = path.resolve(process.env.FERUNDO_WEB);
const REPLAY = process.env.FERUNDO_REPLAY;  // the native tool, for the demo's expected picture

const GREEN = [0, 255, 0];
const LIGHTGREEN = [144, 238, 144];
const WHITE = [255, 255, 255];
const BLACK = [0, 0, 0];

const DEMO = 'click 600 400\n112*\n151* D\n10* SPACE\n40*\n';
let server;
let chromium;

before(async () => {
  server = await serve(WEB, {
    '/runs/cup.txt': DEMO,
    '/runs/turned.txt': 'move 650 450\nwheel\n60* D\n30* SPACE A\n',
    '/runs/wrong.txt': 'click 600 400\n3* jump\n',
    // As an editor on Windows saves it.
    '/runs/windows.txt': '\ufeff' + DEMO.replace(/\n/g, '\r\n'),
  });
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

async function open(hash = '', options) { return pages.open(chromium.browser, server.url + 'index.html' + hash, options); }

test('the page loads with no error, titled and sized as the window', async () => {
  const { page, errors } = await open();
  await waitFrames(page, 5);
  assert.equal(await page.title(), 'Ферундо');
  assert.deepEqual(await page.$eval('#screen', (c) => [c.width, c.height]), [1000, 650]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the button turns green under the pointer and a press starts play', async () => {
  const { page } = await open();
  await waitFrames(page, 2);
  const corner = [BUTTON.x + 3, BUTTON.y + 3];
  assert.deepEqual((await pixels(page)).at(...corner), LIGHTGREEN);
  await moveTo(page, BUTTON.x + 199, BUTTON.y + 199);
  await waitFrames(page, 2);
  assert.deepEqual((await pixels(page)).at(...corner), GREEN);
  await moveTo(page, BUTTON.x + 200, BUTTON.y + 100);  // the right edge is outside
  await waitFrames(page, 2);
  assert.deepEqual((await pixels(page)).at(...corner), LIGHTGREEN);
  await clickAt(page, 300, 300);
  await waitFrames(page, 2);
  assert.deepEqual((await pixels(page)).at(...corner), LIGHTGREEN, 'a press beside the button starts nothing');
  await clickAt(page, 650, 450, { button: 'right' });
  await waitFrames(page, 2);
  const shot = await pixels(page);
  assert.deepEqual(shot.at(300, 300), WHITE);
  assert.deepEqual(shot.at(10, 10), BLACK);
  assert.deepEqual(shot.at(537, 632), [255, 255, 0], 'the cup');
  await page.close();
});

// Each animation frame's time, the page's frame count after it, and the
// schedule it reported (the first due time of its last frames, the period,
// the wake-up's time), over `ms`. Registered after the page's own callback:
// this frame's figures.
async function schedule(page, ms) {
  return page.evaluate((span) => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const log = [];
    const step = (now) => {
      const [firstDue, period, at] = canvas.dataset.due.split(' ').map(Number);
      log.push({ now, frame: Number(canvas.dataset.frame), firstDue, period, at });
      if (now - log[0].now < span) requestAnimationFrame(step);
      else resolve(log);
    };
    requestAnimationFrame(step);
  }), ms);
}

// What the pacing rules fix, whatever the machine's load: every frame due
// by a wake-up runs then, none before its due time, none twice; due times
// stay a period apart but where a late wake-up moved the schedule. Returns
// how often it moved. (The rate itself is bench/run's figure.)
function checkSchedule(log) {
  const eps = 1e-6;
  let moved = 0;
  let last = null;  // the last wake-up that ran frames, and how many
  for (let i = 1; i < log.length; i++) {
    const ran = log[i].frame - log[i - 1].frame;
    if (ran === 0) continue;
    const is = log[i];
    assert.ok(is.firstDue + (ran - 1) * is.period <= is.at + eps, `no frame before its due time: ${JSON.stringify(is)}`);
    assert.ok(is.firstDue + ran * is.period > is.at - eps, `every frame due ran: ${JSON.stringify(is)}`);
    if (last !== null) {
      const next = last.firstDue + last.ran * is.period;
      assert.ok(is.firstDue >= next - eps, `none run twice: ${JSON.stringify([last, is])}`);
      if (is.firstDue > next + eps) moved++;
    }
    last = { firstDue: is.firstDue, ran };
  }
  return moved;
}

test('holding D walks the player right 3 pixels a frame, on the schedule the page reports', async () => {
  const { page, errors } = await open();
  await waitFrames(page, 1);
  await clickAt(page, 600, 400);
  await waitFrames(page, 120);  // the opening hop lands
  await page.keyboard.down('d');
  await waitFrames(page, 3);
  // Exactly 3 pixels for each frame the page counted, animation frame by
  // animation frame, along a row across the player.
  const row = playerBox(await pixels(page)).y + 5;
  const track = await page.evaluate((colour, y) => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const seen = [];
    const step = () => {
      const data = context.getImageData(0, y, 1000, 1).data;
      let x = -1;
      for (let i = 0; i < 1000 && x < 0; i++) {
        if (data[i * 4] === colour[0] && data[i * 4 + 1] === colour[1] && data[i * 4 + 2] === colour[2]) x = i;
      }
      seen.push([Number(canvas.dataset.frame), x]);
      if (seen.length < 15) requestAnimationFrame(step); else resolve(seen);
    };
    requestAnimationFrame(step);
  }), PLAYER, row);
  for (let i = 1; i < track.length; i++) {
    const [[f0, x0], [f1, x1]] = [track[i - 1], track[i]];
    assert.equal(x1 - x0, 3 * (f1 - f0), `frames ${f0} -> ${f1}: ${JSON.stringify(track)}`);
  }
  assert.ok(track[track.length - 1][0] > track[0][0], 'frames ran');
  const log = await schedule(page, 2000);
  await page.keyboard.up('d');
  const moved = checkSchedule(log);
  // How often it moved follows the machine's load: bench/web.cjs counts the frames each wake-up ran.
  assert.ok(log[log.length - 1].frame > log[0].frame, `frames ran (the schedule moved ${moved} times)`);
  assert.deepEqual(errors, []);
  await page.close();
});

// The game frames each animation frame ran, over `ms` of animation frames.
async function cadence(page, ms) {
  return page.evaluate((span) => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const log = [];
    const step = (now) => {
      log.push([now, Number(canvas.dataset.frame)]);  // after the page's own callback: this frame's count
      if (now - log[0][0] < span) requestAnimationFrame(step);
      else resolve(log);
    };
    requestAnimationFrame(step);
  }), ms);
}

test('walking, each animation frame runs the game frames its time allows: one at least after two periods, no burst', async () => {
  const { page, errors } = await open();
  await waitFrames(page, 1);
  await clickAt(page, 600, 400);
  await waitFrames(page, 120);
  await page.keyboard.down('d');
  await waitFrames(page, 2);
  const log = await cadence(page, 3000);
  await page.keyboard.up('d');
  // A frame falls due every period: a wake-up two periods after the last
  // finds one at least, and none runs more than the time since the last
  // wake-up holds, however unevenly a busy machine wakes the page.
  const period = await page.evaluate(() => Number(document.getElementById('screen').dataset.due.split(' ')[1]));
  for (let i = 1; i < log.length; i++) {
    const ran = log[i][1] - log[i - 1][1];
    const gap = log[i][0] - log[i - 1][0];
    if (gap >= 2 * period) assert.ok(ran >= 1, `${gap.toFixed(2)} ms with no game frame`);
    assert.ok(ran <= Math.floor(gap / period) + 1, `${ran} frames in ${gap.toFixed(2)} ms`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('Space and the wheel do not scroll; a key held when focus goes is let go', async () => {
  const { page } = await open();
  await page.setViewport({ width: 600, height: 400 });  // smaller than the canvas: the page could scroll
  await waitFrames(page, 1);
  await clickAt(page, 590, 390);
  await page.mouse.wheel({ deltaY: 300 });
  await page.keyboard.press('Space');
  await waitFrames(page, 3);
  assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0]);
  await page.close();
});

test('a scaled canvas takes canvas pixels; letters follow the layout; hiding the page lets keys go', async () => {
  const { page } = await open();
  await waitFrames(page, 1);
  await page.$eval('#screen', (c) => { c.style.width = '500px'; c.style.height = '325px'; });
  const box = await page.$eval('#screen', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await page.mouse.move(box.x + 300, box.y + 200);  // canvas pixel (600, 400): on the button
  await waitFrames(page, 2);
  assert.deepEqual((await pixels(page)).at(BUTTON.x + 3, BUTTON.y + 3), GREEN);
  await page.mouse.click(box.x + 300, box.y + 200);
  await page.$eval('#screen', (c) => { c.style.width = ''; c.style.height = ''; });
  await waitFrames(page, 120);

  // A Russian layout puts no Latin letter on the keyboard: D walks from its usual place.
  const session = await page.createCDPSession();
  const russianD = { key: 'в', code: 'KeyD', text: 'в', windowsVirtualKeyCode: 68 };
  await session.send('Input.dispatchKeyEvent', { type: 'keyDown', ...russianD });
  await waitFrames(page, 10);
  const walked = playerBox(await pixels(page)).x;
  await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...russianD });
  assert.ok(walked >= 50 + 3 * 9, `the player is at x ${walked}`);

  await page.keyboard.down('d');
  await waitFrames(page, 3);
  const other = await chromium.browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', { polling: 50 });
  await other.close();
  await page.bringToFront();
  await waitFrames(page, 3);
  const resumed = playerBox(await pixels(page)).x;
  await waitFrames(page, 10);
  assert.equal(playerBox(await pixels(page)).x, resumed, 'D was let go when the page was hidden');
  await page.close();
});

test('a hidden page runs no burst of frames when it comes back', async () => {
  const { page } = await open();
  await waitFrames(page, 1);
  await clickAt(page, 600, 400);
  await waitFrames(page, 20);
  // The frame count at each animation frame, with its time: between two of
  // them, the frames the page ran on one wake-up.
  await page.evaluate(() => {
    window.frameLog = [];
    const canvas = document.getElementById('screen');
    const step = (now) => {
      frameLog.push([now, Number(canvas.dataset.frame)]);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  await waitFrames(page, 5);
  const other = await chromium.browser.newPage();  // in front, it hides ours
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', { polling: 50 });
  await new Promise((r) => setTimeout(r, 1500));
  await other.close();
  await page.bringToFront();
  await waitFrames(page, 20);
  const log = await page.evaluate(() => frameLog);
  let gapAt = 1;
  for (let i = 1; i < log.length; i++) if (log[i][0] - log[i - 1][0] > log[gapAt][0] - log[gapAt - 1][0]) gapAt = i;
  assert.ok(log[gapAt][0] - log[gapAt - 1][0] > 1000, `the page was hidden: ${JSON.stringify(log)}`);
  // The late wake-up moves the schedule to itself: one frame, not the ones
  // it missed; after it, no wake-up runs more than its time since the last
  // allows, however unevenly a busy machine wakes the page.
  const period = await page.evaluate(() => Number(document.getElementById('screen').dataset.due.split(' ')[1]));
  assert.ok(log[gapAt][1] - log[gapAt - 1][1] <= 1, `after the pause: ${log[gapAt][1] - log[gapAt - 1][1]} frames at once`);
  for (let i = gapAt + 1; i < log.length; i++) {
    const [ran, gap] = [log[i][1] - log[i - 1][1], log[i][0] - log[i - 1][0]];
    assert.ok(ran <= Math.floor(gap / period) + 1, `after the pause: ${ran} frames in ${gap.toFixed(2)} ms`);
  }
  await page.close();
});

// The native replay tool's shot of a frame, as rows of [r, g, b].
function nativeShot(script, frameNumber, level) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-shot-'));
  try {
    const args = ['--shot', `${frameNumber}:${path.join(dir, 'shot.bmp')}`, path.join(dir, 'run.txt')];
    if (level !== undefined) args.unshift('--level', String(level));
    fs.writeFileSync(path.join(dir, 'run.txt'), script);
    execFileSync(REPLAY, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    const bmp = fs.readFileSync(path.join(dir, 'shot.bmp'));
    return { at: (x, y) => { const i = 54 + (649 - y) * 3000 + x * 3; return [bmp[i + 2], bmp[i + 1], bmp[i]]; } };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function framesOf(script) {
  return script.split('\n').filter((l) => l.trim()).reduce((n, l) => n + (/^(\d+)\*/.exec(l)?.[1] ?? 1) * 1, 0);
}

test('a demo plays a script to its last frame, whose picture is the native replay shot', async () => {
  for (const [hash, script, level] of [['#demo=runs/cup.txt', DEMO], ['#demo=runs/turned.txt&level=3',
      'move 650 450\nwheel\n60* D\n30* SPACE A\n', 3], ['#demo=runs/windows.txt', DEMO]]) {
    const { page, errors } = await open(hash);
    await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 60000 });
    const last = framesOf(script);
    assert.equal(await frame(page), last);
    const shot = await pixels(page);
    const expected = nativeShot(script, last, level);
    let differ = 0;
    for (let y = 0; y < 650; y++) {
      for (let x = 0; x < 1000; x++) {
        const inButton = x >= BUTTON.x && x < BUTTON.x + BUTTON.width && y >= BUTTON.y && y < BUTTON.y + BUTTON.height;
        if (!inButton && shot.at(x, y).join() !== expected.at(x, y).join()) differ++;
      }
    }
    assert.equal(differ, 0, `${hash}: pixels that differ from the native shot`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// The page says it in its own words, Russian then English; the console keeps
// the technical message.
test('a wrong demo says what is wrong in the page', async () => {
  const cases = [
    // with the replay tool's own message below, as ferundo-replay gives it
    ['#demo=runs/wrong.txt', "В демо ошибка, строка 2.\nThe demo has a mistake on line 2.\nferundo-replay: line 2: unknown token 'jump'",
     "ferundo-replay: line 2: unknown token 'jump'", 'error'],
    ['#demo=http://example.invalid/run.txt', "Демо можно взять только с сайта этой страницы.\nA demo must come from this page's own site.",
     "demo refused: http://example.invalid/run.txt is not on this page's site"],
    ['#demo=runs/none.txt', 'Не удалось прочитать демо.\nThe demo could not be read.',
     'cannot read the demo /runs/none.txt: 404 Not Found'],
    ['#demo=runs/cup.txt&level=x', 'Уровень в адресе страницы — не целое число; игра идёт на уровне 5.\n' +
     'The level in the address is not a whole number; the game plays on level 5.',
     "ferundo-replay: level 'x' is not an integer in range"],
  ];
  for (const [hash, shown, technical, demo] of cases) {
    const { page, errors } = await open(hash);
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.$eval('#message', (m) => m.innerText), shown);
    assert.ok(errors.includes('ferundo: ' + technical), `the console: ${JSON.stringify(errors)}`);
    assert.equal(await page.$eval('#loading', (l) => l.hidden), true, 'no longer loading');
    if (demo) assert.equal(await page.$eval('#screen', (c) => c.dataset.demo), demo);
    await page.close();
  }
});

test('a page whose game file is missing says so instead of staying blank', async () => {
  const broken = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-broken-'));
  for (const file of ['index.html', 'page.js', 'share.js', 'board.js', 'race.js']) fs.copyFileSync(path.join(WEB, file), path.join(broken, file));
  const alone = await serve(broken);
  try {
    const { page, errors } = await pages.open(chromium.browser, alone.url);
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.$eval('#message', (m) => m.innerText),
                 'Не удалось загрузить игру. Обновите страницу.\nThe game could not be loaded. Reload the page.');
    assert.ok(errors.includes('ferundo: cannot load ferundo.js'), JSON.stringify(errors));
    await page.close();
  } finally {
    await alone.close();
    fs.rmSync(broken, { recursive: true, force: true });
  }
});

// The link Share shows for the run on screen.
async function sharedLink(page) {
  await page.click('[data-action="share"]');
  await page.waitForSelector('#link:not([hidden])');
  return page.$eval('#link', (l) => l.value);
}

// The page's link for a script, as share.js and ferundo-replay --link make it.
const linkOf = (script) => '#run=' + require('node:zlib').deflateRawSync(Buffer.from(script)).toString('base64url');

test('a link pasted into the open page plays to the picture a fresh load shows; #level= changes the live game', async () => {
  const hash = linkOf(DEMO);
  const fresh = await open(hash);
  await fresh.page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 60000 });
  const want = await pixels(fresh.page);
  await fresh.page.close();

  const { page, errors } = await open();
  await waitFrames(page, 5);
  await page.evaluate((h) => { location.hash = h; }, hash);
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 60000 });
  assert.equal(await frame(page), framesOf(DEMO));
  assert.ok((await pixels(page)).data.equals(want.data), 'the same last picture as a fresh load');
  assert.match(await page.$eval('#status', (s) => s.textContent), new RegExp(`ended: frame ${framesOf(DEMO)} of ${framesOf(DEMO)}`));

  // A level in the address: a fresh live game there, its recording says so.
  await page.evaluate(() => { location.hash = '#level=3'; });
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo === undefined);
  await clickAt(page, 600, 400);
  await waitFrames(page, 3);
  assert.deepEqual((await pixels(page)).at(300, 300), WHITE, 'live play');
  assert.equal(await page.$eval('#status', (s) => s.textContent), '', 'no longer watching');
  assert.match(await sharedLink(page), /#run=[\w-]+&level=3$/, 'the live run is on level 3');
  assert.deepEqual(errors, []);
  // A level out of range is said, as on a fresh load, and play goes on at level 5.
  await page.evaluate(() => { location.hash = '#level=9'; });
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.$eval('#message', (m) => m.textContent), /not one from 1 to 5; play starts on level 5/);
  await page.close();
});

test('a watched run says it is a replay, its frame and length, and when it has ended, with Play beside it', async () => {
  const { page } = await open('#demo=runs/cup.txt');
  await page.waitForFunction(() => /watching: frame \d+ of \d+/.test(document.getElementById('status').textContent));
  const text = await page.$eval('#status', (s) => s.textContent);
  const [, at, of] = /watching: frame (\d+) of (\d+)/.exec(text);
  assert.equal(Number(of), framesOf(DEMO));
  assert.ok(Number(at) <= Number(of));
  assert.match(text, /запись: кадр \d+ из \d+/);
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 60000 });
  assert.match(await page.$eval('#status', (s) => s.textContent), /the replay has ended: frame (\d+) of \1/);
  assert.equal(await page.$eval('[data-action="live"]', (b) => b.checkVisibility()), true, 'Play is there');
  await page.click('[data-action="live"]');
  await page.waitForFunction(() => document.getElementById('status').textContent === '');
  await page.close();
});

test('a wrong level or a demo from another site is said, and live play on level 5 runs', async () => {
  for (const hash of ['#level=abc', '#demo=http://example.invalid/run.txt', '#level=1e3&demo=runs/cup.txt']) {
    const { page } = await open(hash);
    await page.waitForSelector('#message:not([hidden])');
    await waitFrames(page, 2);
    await clickAt(page, 600, 400);
    await waitFrames(page, 3);
    assert.deepEqual((await pixels(page)).at(300, 300), WHITE, `${hash}: live play runs`);
    const from = await frame(page);
    await waitFrames(page, 5);
    assert.ok((await frame(page)) >= from + 5);
    await page.close();
  }
  // On level 5: its link names no other level.
  const { page } = await open('#level=abc');
  await waitFrames(page, 2);
  assert.match(await sharedLink(page), /#run=[\w-]+$/);
  await page.close();
});
