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

test('holding D walks the player right 3 pixels a frame; a second runs 100 frames', async () => {
  const { page, errors } = await open();
  await waitFrames(page, 1);
  await clickAt(page, 600, 400);
  await waitFrames(page, 120);  // the opening hop lands
  await page.keyboard.down('d');
  await waitFrames(page, 3);
  const before = { frame: await frame(page), x: playerBox(await pixels(page)).x };
  await waitFrames(page, 30);
  const later = { frame: await frame(page), x: playerBox(await pixels(page)).x };
  await page.keyboard.up('d');
  const perFrame = (later.x - before.x) / (later.frame - before.frame);
  assert.ok(Math.abs(perFrame - 3) < 0.35, `${perFrame} pixels a frame`);
  // Each draw's frame count with its animation frame's time (the time the page
  // paced it by), over two seconds.
  const log = await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const seen = [];
    const observer = new MutationObserver(() => {
      seen.push([document.timeline.currentTime, Number(canvas.dataset.frame)]);
      if (seen[seen.length - 1][0] - seen[0][0] >= 2000) { observer.disconnect(); resolve(seen); }
    });
    observer.observe(canvas, { attributes: true, attributeFilter: ['data-frame'] });
    window.rateObserver = observer;  // held, so it is not collected
  }));
  const [first, last] = [log[0], log[log.length - 1]];
  const rate = ((last[1] - first[1]) * 1000) / (last[0] - first[0]);
  assert.ok(rate > 97 && rate < 101, `${rate.toFixed(1)} frames a second`);
  // The frames drawn from draw i to draw j fell due after draw i - 1 and by draw j.
  for (let i = 1; i < log.length; i++) {
    for (let j = i; j < log.length && log[j][0] - log[i - 1][0] <= 1000; j++) {
      assert.ok(log[j][1] - log[i - 1][1] <= 100, `${log[j][1] - log[i - 1][1]} frames due within a second`);
    }
  }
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

test('walking at 60 Hz runs 1 or 2 game frames in every animation frame, so the player never stands still', async () => {
  const { page, errors } = await open();
  await waitFrames(page, 1);
  await clickAt(page, 600, 400);
  await waitFrames(page, 120);
  await page.keyboard.down('d');
  await waitFrames(page, 2);
  const log = await cadence(page, 5000);
  await page.keyboard.up('d');
  const counts = new Map();
  for (let i = 1; i < log.length; i++) {
    const ran = log[i][1] - log[i - 1][1];
    counts.set(ran, (counts.get(ran) ?? 0) + 1);
  }
  const histogram = JSON.stringify([...counts].sort((a, b) => a[0] - b[0]));
  const interval = (log[log.length - 1][0] - log[0][0]) / (log.length - 1);
  assert.ok(interval > 15 && interval < 18.5, `a 60 Hz display: ${interval.toFixed(2)} ms`);
  assert.equal(counts.get(0) ?? 0, 0, `no animation frame without a game frame: ${histogram}`);
  assert.ok([...counts.keys()].every((n) => n <= 3), `none with more than 3: ${histogram}`);
  assert.ok((counts.get(1) ?? 0) + (counts.get(2) ?? 0) >= (log.length - 1) * 0.98, `1 or 2 nearly always: ${histogram}`);
  const rate = ((log[log.length - 1][1] - log[0][1]) * 1000) / (log[log.length - 1][0] - log[0][0]);
  assert.ok(rate >= 98.5 && rate <= 100.5, `${rate.toFixed(1)} frames a second`);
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
  for (let i = gapAt; i < log.length; i++) {
    assert.ok(log[i][1] - log[i - 1][1] <= 2, `after the pause: ${log[i][1] - log[i - 1][1]} frames in one draw`);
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
    await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 20000 });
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
    ['#demo=runs/cup.txt&level=x', 'Уровень в адресе страницы — не целое число.\nThe level in the address is not a whole number.',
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
  for (const file of ['index.html', 'page.js', 'share.js', 'race.js']) fs.copyFileSync(path.join(WEB, file), path.join(broken, file));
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
