// Runs kept, shared and watched in the page, in headless Chromium: what the
// page keeps replays in both replay tools to the very picture the canvas
// showed, its links reload to it, and `ferundo-replay --link` makes the same
// links.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { serve, launch } = require('./serve.cjs');
const pages = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const NATIVE = process.env.FERUNDO_REPLAY;
const WEB_REPLAY = path.join(WEB, 'ferundo-replay.js');
const LIGHTGREEN = [144, 238, 144];
const BUTTON = { x: 500, y: 325, width: 200, height: 200 };
const CUP = fs.readFileSync(path.join(__dirname, '..', 'scripts', 'cup.txt'));

let server;
let chromium;
let scratch;

before(async () => {
  server = await serve(WEB);
  chromium = await launch();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-share-'));
});
after(async () => {
  await chromium?.close();
  await server?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

async function open(hash = '') {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.setViewport({ width: 1280, height: 800 });  // the canvas at 1x, the controls below it
  await page.goto(server.url + 'index.html' + hash);
  await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frame) > 0);
  return { page, errors };
}

const frame = (page) => page.$eval('#screen', (c) => Number(c.dataset.frame ?? 0));
async function waitFrames(page, n) {
  const target = (await frame(page)) + n;
  await page.waitForFunction((t) => Number(document.getElementById('screen').dataset.frame) >= t, {}, target);
}
const demoState = (page) => page.$eval('#screen', (c) => c.dataset.demo ?? null);
const waitDemo = (page, state) =>
  page.waitForFunction((s) => document.getElementById('screen').dataset.demo === s, { timeout: 60000 }, state);

// The canvas as RGB rows, read in the page's own task right after clicking
// the controls `press` names, so no frame comes between them.
async function canvasRgb(page, press = []) {
  const { frameNumber, base64 } = await page.evaluate((actions) => {
    for (const action of actions) document.querySelector(`[data-action="${action}"]`).click();
    const c = document.getElementById('screen');
    const bytes = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array(c.width * c.height * 3);
    for (let i = 0, j = 0; i < bytes.length; i += 4, j += 3) rgb.set(bytes.subarray(i, i + 3), j);
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return { frameNumber: Number(c.dataset.frame), base64: btoa(text) };
  }, press);
  return { frame: frameNumber, rgb: Buffer.from(base64, 'base64') };
}

// A 24-bit bottom-up BMP of the screen as RGB rows.
function bmpRgb(bmp) {
  const rgb = Buffer.alloc(1000 * 650 * 3);
  for (let y = 0; y < 650; y++) {
    for (let x = 0; x < 1000; x++) {
      const i = 54 + (649 - y) * 3000 + x * 3;
      rgb.set([bmp[i + 2], bmp[i + 1], bmp[i]], (y * 1000 + x) * 3);
    }
  }
  return rgb;
}

// Pixels that differ, the button's square left out where `withoutButton`
// (the browser draws its caption with its own font).
function differing(a, b, withoutButton = false) {
  let count = 0;
  for (let y = 0; y < 650; y++) {
    for (let x = 0; x < 1000; x++) {
      if (withoutButton && x >= BUTTON.x && x < BUTTON.x + BUTTON.width && y >= BUTTON.y &&
          y < BUTTON.y + BUTTON.height) continue;
      const i = (y * 1000 + x) * 3;
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) count++;
    }
  }
  return count;
}

// One replay tool on a script file: its CSV and its shot of the last frame.
function replay(tool, file, level) {
  const lastFrame = (csv) => Number(csv.trim().split('\n').pop().split(',')[0]);
  const [command, prefix] = tool === 'web' ? [process.execPath, [WEB_REPLAY]] : [NATIVE, []];
  const levelArgs = level === undefined ? [] : ['--level', String(level)];
  const csv = execFileSync(command, [...prefix, ...levelArgs, file]).toString();
  const shot = path.join(scratch, `${tool}-${path.basename(file)}.bmp`);
  execFileSync(command, [...prefix, ...levelArgs, '--shot', `${lastFrame(csv)}:${shot}`, file]);
  return { csv, frames: lastFrame(csv), rgb: bmpRgb(fs.readFileSync(shot)) };
}

// The next file the browser downloads into a folder of this test's own.
const downloads = () => pages.downloads(chromium.browser, scratch);

// Live play with a real mouse and keyboard: the menu, a walk, a jump, the pointer about.
async function playLive(page) {
  await pages.moveTo(page, 620, 420);
  await waitFrames(page, 3);
  await pages.clickAt(page, 600, 400);
  await waitFrames(page, 115);
  await page.keyboard.down('d');
  await waitFrames(page, 40);
  await page.keyboard.down(' ');
  await waitFrames(page, 6);
  await page.keyboard.up(' ');
  await pages.moveTo(page, 300, 200);
  await waitFrames(page, 25);
  await page.keyboard.up('d');
  await page.mouse.wheel({ deltaY: 100 });
  await waitFrames(page, 15);
}

async function sharedLink(page) {
  await page.waitForSelector('#link:not([hidden])');
  return page.$eval('#link', (l) => l.value);
}

test('a kept run replays in both tools to the canvas at the moment of keeping, and its link too', async () => {
  for (const level of [5, 3]) {
    const { page, errors } = await open(level === 5 ? '' : `#level=${level}`);
    const { dir, next } = await downloads();
    const downloaded = next();
    await playLive(page);
    const kept = await canvasRgb(page, ['share', 'keep']);
    await downloaded;
    const file = path.join(dir, 'ferundo-run.txt');
    const script = fs.readFileSync(file, 'utf8');
    const lines = script.split('\n');
    assert.equal(lines[0], `# recorded by the ferundo web page, start level ${level}: replay with ferundo-replay --level ${level}`);
    for (let i = 2; i < lines.length - 1; i++) assert.notEqual(lines[i], lines[i - 1], `line ${i + 1} is folded`);
    assert.ok(/^\d+\* D\b/m.test(script) && /click 600 400 1/.test(script) && /wheel/.test(script), script);

    const native = replay('native', file, level);
    const web = replay('web', file, level);
    assert.equal(native.frames, kept.frame, 'the file holds every frame the page ran');
    assert.equal(web.csv, native.csv);
    assert.equal(differing(native.rgb, kept.rgb), 0, `level ${level}: pixels unlike the native shot`);
    assert.equal(differing(web.rgb, kept.rgb), 0, `level ${level}: pixels unlike the web tool's shot`);

    // The link made at the same moment: the native tool's own, and a page of it shows the same picture.
    const link = await sharedLink(page);
    const args = ['--link', '--base', server.url + 'index.html', file];
    if (level !== 5) args.splice(1, 0, '--level', String(level));
    assert.equal(execFileSync(NATIVE, args).toString(), link + '\n');
    assert.equal(link.endsWith('&level=3'), level === 3, link);
    const watched = await chromium.browser.newPage();
    await watched.goto(link);
    await waitDemo(watched, 'done');
    const shown = await canvasRgb(watched);
    assert.equal(shown.frame, kept.frame);
    assert.equal(differing(shown.rgb, kept.rgb), 0, `level ${level}: the link shows another picture`);
    await watched.close();
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("--link makes the page's link for any script, and the page plays it", async () => {
  const { page } = await open();
  const scripts = fs.readdirSync(path.join(__dirname, '..', 'scripts')).map((name) =>
    fs.readFileSync(path.join(__dirname, '..', 'scripts', name)));
  let seed = 7;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const tokens = ['A', 'D', 'SPACE', 'idle', 'move 5 7', 'click 600 400', 'wheel'];
  for (let n = 0; n < 4; n++) {
    const lines = ['# a random run'];
    for (let i = 0; i < 200 * (n + 1) ** 2; i++) lines.push(`${1 + random(30)}* ${tokens[random(tokens.length)]}`);
    scripts.push(Buffer.from(lines.join('\n') + '\n'));
  }
  // Each script watched from a file, then shared: the share control's link.
  const chooser = await page.$('[data-action="watch"]');
  let previous = '';
  for (const [i, script] of scripts.entries()) {
    const file = path.join(scratch, `link-${i}.txt`);
    fs.writeFileSync(file, script);
    const fromTool = execFileSync(NATIVE, ['--link', '--base', server.url + 'index.html', file]).toString().trim();
    await chooser.uploadFile(file);
    await page.waitForFunction(() => ['playing', 'done'].includes(document.getElementById('screen').dataset.demo));
    await page.click('[data-action="share"]');
    await page.waitForFunction((old) => document.getElementById('link').value !== old, {}, previous);
    previous = await page.$eval('#link', (l) => l.value);
    assert.equal(previous, fromTool, `script ${i}`);
  }
  // The cup run from its link, to its last frame.
  const link = execFileSync(NATIVE, ['--link', '--base', server.url + 'index.html', '-'], { input: CUP }).toString().trim();
  const watched = await chromium.browser.newPage();
  await watched.goto(link);
  await waitDemo(watched, 'done');
  const shown = await canvasRgb(watched);
  const cupFile = path.join(scratch, 'cup.txt');
  fs.writeFileSync(cupFile, CUP);
  const native = replay('native', cupFile);
  assert.equal(shown.frame, native.frames);
  assert.equal(differing(shown.rgb, native.rgb), 0);
  await watched.close();
  await page.close();
});

test('a chosen or dropped file plays as a demo on the page\'s level; Escape and the control go back to live play', async () => {
  const file = path.join(scratch, 'turned.txt');
  fs.writeFileSync(file, 'move 650 450\nwheel\n60* D\n30* SPACE A\n5* idle\n');
  for (const [hash, level, how] of [['', 5, 'choose'], ['#level=3', 3, 'drop']]) {
    const { page, errors } = await open(hash);
    await pages.clickAt(page, 600, 400);  // live play first: the demo starts afresh all the same
    await waitFrames(page, 30);
    if (how === 'choose') {
      const chooser = await page.$('[data-action="watch"]');
      await chooser.uploadFile(file);
    } else {
      await page.evaluate((text) => {
        const data = new DataTransfer();
        data.items.add(new File([text], 'turned.txt', { type: 'text/plain' }));
        const canvas = document.getElementById('screen');
        for (const type of ['dragenter', 'dragover', 'drop']) {
          canvas.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
        }
      }, fs.readFileSync(file, 'utf8'));
    }
    await waitDemo(page, 'done');
    const shown = await canvasRgb(page);
    const native = replay('native', file, level);
    assert.equal(shown.frame, native.frames, how);
    assert.equal(differing(shown.rgb, native.rgb, true), 0, `${how}: pixels unlike the native shot`);
    assert.equal(await page.$eval('[data-action="live"]', (b) => b.hidden), false);

    await pages.moveTo(page, 100, 100);  // off the button of the fresh game's menu
    if (how === 'choose') {
      await page.keyboard.press('Escape');
    } else {
      await page.click('[data-action="live"]');
    }
    await page.waitForFunction(() => document.getElementById('screen').dataset.demo === undefined);
    await waitFrames(page, 3);
    const menu = await canvasRgb(page);
    assert.ok(menu.frame < 100, 'a fresh game');
    assert.deepEqual([...menu.rgb.subarray(((BUTTON.y + 3) * 1000 + BUTTON.x + 3) * 3).subarray(0, 3)], LIGHTGREEN);
    assert.equal(await page.$eval('[data-action="live"]', (b) => b.hidden), true);
    assert.equal(await page.evaluate(() => location.hash), hash);
    await pages.clickAt(page, 600, 400);
    await page.keyboard.down('d');
    await waitFrames(page, 20);
    await page.keyboard.up('d');
    const { dir, next } = await downloads();
    const downloaded = next();
    await page.click('[data-action="keep"]');
    await downloaded;
    const again = fs.readFileSync(path.join(dir, 'ferundo-run.txt'), 'utf8');
    assert.match(again, /click 600 400 1/, 'live play records afresh: ' + again);
    assert.doesNotMatch(again, /move 650 450/);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('a wrong link or file says why in the page, and Escape goes back to live play', async () => {
  const link = (bytes) => '#run=' + zlib.deflateRawSync(bytes).toString('base64url');
  const cup = execFileSync(NATIVE, ['--link', '-'], { input: CUP }).toString().trim();
  const cases = [
    ['#run=@@@@', 'cannot read the run in the link: it is not base64url'],
    ['#run=AAAAA', 'cannot read the run in the link: it is not base64url'],
    ['#run=AAAA', 'cannot read the run in the link: it is not raw deflate'],
    [cup.slice(0, -8), 'cannot read the run in the link: it is not raw deflate'],
    [cup + 'AAAA', 'cannot read the run in the link: it is not raw deflate'],
    [link(Buffer.alloc(5 << 20, 10)), 'cannot read the run in the link: it holds more than 4194304 bytes'],
    [link(Buffer.from('click 600 400\n3* jump\n')), "ferundo-replay: line 2: unknown token 'jump'"],
    [link(Buffer.from('idle\nmove 1 2 \x01\xff\n', 'latin1')), "ferundo-replay: line 2: unknown token '??'"],
  ];
  // The page says it in its own words; a wrong script line also in the replay
  // tool's, and the console has the technical reason.
  const LINK = 'Забег в ссылке не читается.\nThe run in the link cannot be read.';
  const WRONG = 'В демо ошибка, строка 2.\nThe demo has a mistake on line 2.\n';
  // A run longer than a link may carry is said in words: too long, not unreadable.
  const LONG = 'Забег в ссылке слишком длинный для ссылки: попросите файл забега.\n' +
               "The run in the link is too long for a link: ask for the run's file instead.";
  const shown = (message) => (message.startsWith('ferundo-replay:') ? WRONG + message
    : /more than/.test(message) ? LONG : LINK);
  for (const [hash, message] of cases) {
    const { page, errors } = await open(hash);
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await page.$eval('#message', (m) => m.innerText), shown(message), hash);
    assert.ok(errors.includes('ferundo: ' + message), `${hash}: ${JSON.stringify(errors)}`);
    assert.equal(await demoState(page), 'error', hash);
    await page.close();
  }
  // A wrong file, chosen in a page that plays: said the same way; Escape clears it.
  const { page, errors } = await open();
  const wrong = path.join(scratch, 'wrong.txt');
  fs.writeFileSync(wrong, 'click 600 400\n3* jump\n');
  await (await page.$('[data-action="watch"]')).uploadFile(wrong);
  await page.waitForSelector('#message:not([hidden])');
  assert.equal(await page.$eval('#message', (m) => m.innerText), WRONG + "ferundo-replay: line 2: unknown token 'jump'");
  assert.equal(await demoState(page), 'error');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#message', { hidden: true });
  assert.equal(await demoState(page), null);
  const big = path.join(scratch, 'big.txt');
  fs.writeFileSync(big, Buffer.alloc((4 << 20) + 1, 10));
  await (await page.$('[data-action="watch"]')).uploadFile(big);
  await page.waitForSelector('#message:not([hidden])');
  assert.equal(await page.$eval('#message', (m) => m.innerText),
               'Файл забега слишком велик для этой страницы.\nThe run file is too large for this page.');
  assert.ok(errors.includes('ferundo: cannot read big.txt: it holds more than 4194304 bytes'), JSON.stringify(errors));
  assert.equal(await demoState(page), 'error');
  await page.close();
});

test('Share says the link was copied, and showing the link does not move the field', async () => {
  const context = chromium.browser.defaultBrowserContext();
  await context.overridePermissions(server.url, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  for (const viewport of [{ width: 1280, height: 800 }, { width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 3 }]) {
    const { page, errors } = await open();
    await page.setViewport(viewport);
    await waitFrames(page, 3);
    const box = () => page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
    const before = await box();
    await page.click('[data-action="share"]');
    const link = await sharedLink(page);
    await page.waitForFunction(() => document.getElementById('link').dataset.copied === 'yes');
    assert.match(await page.$eval('#status', (s) => s.textContent), /ссылка скопирована · link copied/);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
    await waitFrames(page, 2);
    assert.deepEqual(await box(), before, `${viewport.width} x ${viewport.height}: the field stays`);
    // Every control shows its word beside its icon.
    const words = await page.$$eval('#share .tool', (all) => all.filter((t) => t.checkVisibility()).map((t) => t.innerText.replace(/\n/g, ' ')));
    assert.deepEqual(words, ['Сохранить Keep', 'в студии in the studio', 'Ссылка Share', 'Смотреть Watch']);
    assert.deepEqual(errors, []);
    await page.close();
  }
  await context.clearPermissionOverrides();
});

test('Share refuses a run too long for a link, naming its size, the limit and what to do instead', async () => {
  // Hashes in comments deflate little: a script under the page's cap whose link is over 2,000,000 characters.
  const hash = (i) => require('node:crypto').createHash('sha256').update(String(i)).digest('base64');
  const lines = ['click 600 400'];
  for (let i = 0, size = 14; size < 3_900_000; i++) {
    lines.push(`# ${hash(2 * i)}${hash(2 * i + 1)}`);
    size += lines[lines.length - 1].length + 1;
  }
  const wide = lines.join('\n') + '\n';
  const cases = [
    ['long.txt', 'idle\n'.repeat(1_100_000),
     /^Забег слишком длинный для ссылки: сценарий забега — 5500000 байт, предел — 4194304\. Сохраните файл или снимите видео\.\nThe run is too long for a link: the run's script is 5500000 bytes, the limit 4194304\. Keep the file instead, or make a video\.$/],
    ['wide.txt', wide,
     /^Забег слишком длинный для ссылки: ссылка — \d+ символов, предел — 2000000\. Сохраните файл или снимите видео\.\nThe run is too long for a link: the link is (\d+) characters, the limit 2000000\. Keep the file instead, or make a video\.$/],
  ];
  const site = await serve(WEB, Object.fromEntries(cases.map(([name, text]) => ['/' + name, text])));
  try {
    for (const [name, , shown] of cases) {
      const page = await chromium.browser.newPage();
      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(site.url + '#demo=' + name);
      await page.waitForFunction(() => ['playing', 'done'].includes(document.getElementById('screen').dataset.demo));
      await page.click('[data-action="share"]');
      await page.waitForSelector('#message:not([hidden])', { timeout: 60000 });
      const text = await page.$eval('#message', (m) => m.innerText);
      assert.match(text, shown, name);
      const long = /the link is (\d+) characters/.exec(text);
      if (long) assert.ok(Number(long[1]) > 2_000_000, text);
      assert.equal(await page.$eval('#link', (l) => l.hidden), true, `${name}: no link shown`);
      await page.close();
    }
  } finally {
    await site.close();
  }
});

// Notepad's "Unicode" on the page: a chosen file and a link of one play as their UTF-8 copy.
test('a script saved as UTF-16 plays from a file and from a link as its UTF-8 copy does', async () => {
  const plain = 'move 650 450 # мышь\nwheel\n60* D\n30* SPACE A # \u{1F3C6}\n5* idle\n';
  const utf8 = path.join(scratch, 'utf8.txt');
  fs.writeFileSync(utf8, plain);
  const le = Buffer.from('\ufeff' + plain, 'utf16le');
  const file = path.join(scratch, 'utf16.txt');
  fs.writeFileSync(file, le);
  const native = replay('native', utf8);
  for (const how of ['file', 'link']) {
    const bytes = how === 'file' ? le : Buffer.from(le).swap16();
    const { page, errors } = await open(how === 'link' ? '#run=' + zlib.deflateRawSync(bytes).toString('base64url') : '');
    if (how === 'file') await (await page.$('[data-action="watch"]')).uploadFile(file);
    await waitDemo(page, 'done');
    const shown = await canvasRgb(page);
    assert.equal(shown.frame, native.frames, how);
    assert.equal(differing(shown.rgb, native.rgb, true), 0, `${how}: pixels unlike the native shot`);
    assert.deepEqual(errors, []);
    await page.close();
  }
  const { page, errors } = await open('#run=' + zlib.deflateRawSync(le.subarray(2)).toString('base64url'));
  await page.waitForSelector('#message:not([hidden])');
  assert.ok(errors.some((e) => /line 1: the script looks like UTF-16 without a byte order mark/.test(e)),
            JSON.stringify(errors));
  await page.close();
});

// A recorded run names its start level in its first comment: Watch plays it
// from there, as the replay tool does, whatever level the page is on.
test('Watch plays a run from the start level its first comment names', async () => {
  const file = path.join(scratch, 'all-levels.txt');
  fs.copyFileSync(path.join(__dirname, '..', 'scripts', 'all-levels.txt'), file);
  const native = replay('native', file);
  assert.match(native.csv, /\n1,menu,1,/, 'the tool plays it from level 1');
  const { page, errors } = await open();
  await (await page.$('[data-action="watch"]')).uploadFile(file);
  await waitDemo(page, 'done');
  const shown = await canvasRgb(page);
  assert.equal(shown.frame, native.frames);
  assert.equal(differing(shown.rgb, native.rgb, true), 0, 'not the run from level 1');
  assert.deepEqual(errors, []);
  await page.close();
});
