// The studio in headless Chromium against the native replay tool: every row
// it shows after random edits, seeks, undos and branch loads is the row
// ferundo-replay prints for the script it saves; seeks over an hour-long
// run; the piano roll by mouse and keyboard; files through every tool; a
// TAS submitted to a board of the test's own.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const pages = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const NATIVE = path.resolve(process.env.FERUNDO_REPLAY);
const NODE_REPLAY = path.join(WEB, 'ferundo-replay.js');
const BOARD = process.env.FERUNDO_BOARD;
const SCRIPTS = path.join(__dirname, '..', 'scripts');

let chromium, server, scratch;

before(async () => {
  chromium = await launch();
  server = await serve(WEB);
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-studio-'));
});
after(async () => {
  await chromium?.close();
  await server?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

async function openStudio(hash = '') {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({ width: 1400, height: 900 });
  await page.goto(server.url + 'studio.html' + hash);
  await page.waitForFunction(() => document.body.dataset.ready === '1' || document.getElementById('message').textContent,
                             { timeout: 60000 });
  return { page, errors };
}

const call = (page, name, ...args) => page.evaluate((n, a) => window.ferundoStudio[n](...a), name, args);

// The replay tool's CSV rows for a script, by frame (rows[f] for frame f).
function rowsOf(script, tool = 'native') {
  const file = path.join(scratch, 'run.txt');
  fs.writeFileSync(file, script);
  const level = /start level (\d)/.exec(script)?.[1] ?? '5';
  const [command, prefix] = tool === 'node' ? [process.execPath, [NODE_REPLAY]] : [NATIVE, []];
  const result = spawnSync(command, [...prefix, '--level', level, file], { maxBuffer: 1 << 30 });
  assert.equal(result.status, 0, `${tool} ferundo-replay: ${result.stderr}`);
  const rows = result.stdout.toString().trimEnd().split('\n');
  assert.equal(rows[0], 'frame,stage,lvl,angle,x,y,speed,on_ground');
  return rows;  // rows[0] is the header, so rows[f] is frame f
}

// A small generator of its own, so a failure comes back with its seed.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

test('after random edits, seeks, undos and branch loads every row is the native tool\'s for the saved script', async () => {
  const { page, errors } = await openStudio();
  // The cup run and a long walk after it: a run of some 2 000 frames, so the greenzone keeps many states.
  const cup = fs.readFileSync(path.join(SCRIPTS, 'all-levels.txt'), 'utf8');
  await call(page, 'load', `# start level 1\n${cup}600* D\n`);
  const seed = Number(process.env.FERUNDO_STUDIO_SEED ?? 20261219);
  const next = random(seed);
  const pick = (n) => Math.floor(next() * n);
  const keys = ['A', 'D', 'SPACE'];
  let checked = 0;
  const branches = [];
  for (let step = 0; step < 300; step++) {
    const frames = await call(page, 'frames');
    // Often the frame just seen, or the next: the frames a player edits most;
    // often one beside a kept state, where an edit's first stale state lies.
    const seen = await call(page, 'current');
    const { interval } = await call(page, 'greenzone');
    const beside = interval * (1 + pick(Math.floor(frames / interval))) - 1 + pick(3);
    const chance = next();
    const frame = Math.max(1, Math.min(frames, chance < 0.35 ? seen + pick(2) : chance < 0.6 ? beside : 1 + pick(frames)));
    const what = pick(20);
    let done;
    if (what < 7) {
      const key = keys[pick(3)];
      const held = next() < 0.5;
      done = `set(${frame}, ${key}, ${held})`;
      await call(page, 'set', frame, key, held);
    } else if (what < 9) {
      done = `insert(${frame})`;
      await call(page, 'insert', frame, 1 + pick(5));
    } else if (what < 10 && frames > 200) {
      const last = Math.min(frames, frame + pick(8));
      done = `remove(${frame}, ${last})`;
      await call(page, 'remove', frame, last);
    } else if (what < 11) {
      done = `paste(${frame})`;
      const first = 1 + pick(frames);
      await call(page, 'paste', frame, await call(page, 'lines', first, Math.min(frames, first + pick(30))));
    } else if (what < 14) {
      done = 'undo';
      await call(page, 'undo');
    } else if (what < 15) {
      done = 'redo';
      await call(page, 'redo');
    } else if (what < 16) {
      const name = `b${step}`;
      branches.push(name);
      done = `saveBranch(${name})`;
      await call(page, 'saveBranch', name);
    } else if (what < 17 && branches.length > 0) {
      const name = branches[pick(branches.length)];
      done = `loadBranch(${name})`;
      await call(page, 'loadBranch', name);
    } else {
      done = `seek(${frame})`;
      await call(page, 'seek', frame);
    }
    // Rows at random frames, at the frame just seen, and at the frame edited.
    const rows = rowsOf(await call(page, 'script'));
    const count = await call(page, 'frames');
    assert.equal(rows.length - 1, count, `seed ${seed}, step ${step} (${done}): frames`);
    for (const f of [1 + pick(count), 1 + pick(count), Math.min(frame, count), await call(page, 'current')]) {
      if (f < 1) continue;
      assert.equal(await call(page, 'row', f), rows[f], `seed ${seed}, step ${step} (${done}): row ${f}`);
      checked++;
    }
  }
  assert.ok(checked >= 900);
  assert.ok((await call(page, 'rerecords')) >= 1, 'branch loads count as rerecords');
  assert.deepEqual(errors, []);
  await page.close();
});

// A run of `frames` frames from level 1: the start press, then keys that change every few frames.
function longRun(frames) {
  const keys = ['idle', 'A', 'D', 'SPACE', 'A SPACE', 'D SPACE'];
  const lines = ['# start level 1', 'click 600 400'];
  for (let i = 0, n = 1; n < frames; i++) {
    const run = Math.min(frames - n, 1 + ((i * 7919) % 23));
    lines.push(`${run}* ${keys[(i * 31) % keys.length]}`);
    n += run;
  }
  return lines.join('\n') + '\n';
}

test('seeks anywhere in a run of 60,000 frames answer, each with the native row, the roll drawing only rows in view', async () => {
  const { page, errors } = await openStudio();
  const script = longRun(60000);
  await call(page, 'load', script);
  const rows = rowsOf(script);
  assert.equal(rows.length - 1, 60000);
  const next = random(7);
  // The end first (every frame stepped once), then anywhere, back and forth.
  for (const frame of [60000, ...Array.from({ length: 60 }, () => 1 + Math.floor(next() * 60000)), 1, 59999]) {
    const took = await page.evaluate(async (f) => {
      const t = performance.now();
      await window.ferundoStudio.seek(f);
      return performance.now() - t;
    }, frame);
    assert.ok(took < 10000, `seek(${frame}) took ${took} ms`);
    assert.equal(await page.$eval('#csv', (o) => o.textContent), rows[frame], `the row under the picture at ${frame}`);
    assert.equal(await page.$eval('.row.current', (r) => Number(r.dataset.frame)), frame, 'the current frame marked');
  }
  const zone = await call(page, 'greenzone');
  assert.ok(zone.states <= 2048 && zone.bytes < 16 * 1048576, `greenzone ${JSON.stringify(zone)}`);
  assert.ok(await page.$$eval('#roll-space .row', (r) => r.length) < 100, 'only the rows in view are made');
  assert.deepEqual(errors, []);
  await page.close();
});

// The middle of frame `frame`'s cell in `column` on the page, the roll
// scrolled to show it near its top unless `scroll` is false.
async function cell(page, frame, column, scroll = true) {
  if (scroll) await page.$eval('#roll', (roll, f) => { roll.scrollTop = (f - 6) * 20; }, frame);
  const selector = `#roll-space .row[data-frame="${frame}"] [data-column="${column}"]`;
  await page.waitForSelector(selector);
  return page.$eval(selector, (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
}

// The keys the roll holds on frames [first, last], one text a frame.
const marks = (page, first, last) => call(page, 'keys', first, last).then((keys) => keys.join(','));
const times = (n, text) => Array(n).fill(text).join(',');

test('the piano roll by mouse and keyboard: toggles, drags, presses, frames inserted, deleted, copied and pasted, undone', async () => {
  const { page, errors } = await openStudio();
  const cup = '# start level 5\n' + fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'utf8');
  await call(page, 'load', cup);
  const before = await call(page, 'lines', 1, 465);
  const check = async (what) => {
    const rows = rowsOf(await call(page, 'script'));
    const current = await call(page, 'current');
    assert.equal(await page.$eval('#csv', (o) => o.textContent), rows[current], `${what}: the row under the picture`);
    for (const f of [1, 150, 300, rows.length - 1]) assert.equal(await call(page, 'row', f), rows[f], `${what}: row ${f}`);
  };

  // A click holds A on one frame; a drag down A's column holds it over frames 140 to 150, where D is held.
  let at = await cell(page, 130, 'A');
  await page.mouse.click(at.x, at.y);
  assert.equal(await marks(page, 129, 131), ',A,');
  at = await cell(page, 140, 'A');
  const to = await cell(page, 150, 'A', false);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
  assert.equal(await marks(page, 139, 151), ['D', ...Array(11).fill('A D'), 'D'].join(','));
  await check('after the drag');
  // The press column: the start press taken away leaves the run on the menu.
  at = await cell(page, 22, 'press');
  await page.mouse.click(at.x, at.y);
  assert.equal(await call(page, 'row', 300), '300,menu,5,0,50,600,-5,1');
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  assert.match(await call(page, 'row', 300), /^300,game,/);

  // The keyboard: a frame clicked, moved to with the arrows, keys toggled over a selection.
  at = await cell(page, 200, 'frame');
  await page.mouse.click(at.x, at.y);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await call(page, 'current'), 202);
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Shift');
  await page.keyboard.press('Space');
  assert.equal(await marks(page, 201, 205), ['D', 'D SPACE', 'D SPACE', 'D SPACE', 'D'].join(','));
  await check('after Space over the selection');
  // Copied, pasted further on, deleted, each undone in turn and redone.
  const key = async (k) => { await page.keyboard.down('Control'); await page.keyboard.press(k); await page.keyboard.up('Control'); };
  await key('c');
  at = await cell(page, 300, 'frame');
  await page.mouse.click(at.x, at.y);
  await key('v');
  assert.equal(await call(page, 'frames'), 468);
  assert.equal(await marks(page, 299, 303), ['', 'D SPACE', 'D SPACE', 'D SPACE', ''].join(','));
  await check('after the paste');
  await page.keyboard.press('Delete');
  assert.equal(await call(page, 'frames'), 467);
  await page.keyboard.press('Insert');
  assert.equal(await call(page, 'frames'), 468);
  assert.equal(await marks(page, 300, 300), '');
  await check('after Delete and Insert');
  for (let i = 0; i < 5; i++) await key('z');  // insert, delete, paste, Space, the drag
  assert.equal(await call(page, 'frames'), 465);
  assert.equal(await marks(page, 140, 150), times(11, 'D'));
  await key('y');
  assert.equal(await marks(page, 140, 150), times(11, 'A D'));
  await key('z');
  await key('z');  // and the first click
  assert.equal(await call(page, 'lines', 1, 465), before, 'every edit undone');
  await check('after undoing all');
  // The transport: a frame on and back, a jump, play until it moves, pause where it is.
  await call(page, 'seek', 100);
  await page.click('#advance');
  assert.equal(await call(page, 'current'), 101);
  await page.click('#back');
  await page.click('#back');
  assert.equal(await call(page, 'current'), 99);
  await page.$eval('#jump', (input) => { input.value = '321'; input.dispatchEvent(new Event('change')); });
  assert.equal(await call(page, 'current'), 321);
  await page.click('#play');
  await page.waitForFunction(() => Number(document.getElementById('field').dataset.frame) > 330, { timeout: 60000 });
  await page.click('#play');
  const paused = await call(page, 'current');
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await call(page, 'current'), paused, 'paused');
  assert.equal(await page.$eval('#csv', (o) => o.textContent), await call(page, 'row', paused));

  // The picture after the current frame: the player where its row says.
  await call(page, 'seek', 250);
  const [x, y] = (await call(page, 'row', 250)).split(',').slice(4, 6).map(Number);
  const pixel = await page.$eval('#field', (c, px, py) => [...c.getContext('2d').getImageData(px, py, 1, 1).data.slice(0, 3)],
                                 x + 15, y + 15);
  assert.deepEqual(pixel, [51, 197, 123]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a run saved as a file reads in every tool with its header, opens again as it was, and opens from a #studio= link', async () => {
  const { page, errors } = await openStudio();
  const run = fs.readFileSync(path.join(SCRIPTS, 'all-levels.txt'), 'utf8');  // its first comment: start level 1
  await call(page, 'load', run);
  await page.type('#authors', 'Алиса, Bob');
  // Two branch loads: two rerecords.
  await page.type('#branch-name', 'first');
  await page.click('#branch-save');
  await call(page, 'set', 300, 'A', true);
  await page.click('[data-branch="first"]');
  await page.click('[data-branch="first"]');
  assert.equal(await call(page, 'rerecords'), 2);
  assert.match(await page.$eval('#rerecords', (s) => s.textContent), /rerecords: 2$/);

  const { dir, next } = await pages.downloads(chromium.browser, scratch);
  const saved = next();
  await page.click('#save');
  const file = path.join(dir, (await saved).suggestedFilename ?? 'ferundo-tas.txt');
  const text = fs.readFileSync(fs.existsSync(file) ? file : path.join(dir, fs.readdirSync(dir)[0]), 'utf8');
  const header = text.split('\n').slice(0, 5);
  assert.match(header[0], /^# recorded by the ferundo studio, start level 1: replay with ferundo-replay --level 1$/);
  assert.deepEqual(header.slice(1), ['# rerecords 2', '# author Алиса', '# author Bob', '# rules 1.1.0']);

  // The native and the node replay tool: the studio's rows, and the same times.
  const native = rowsOf(text);
  assert.deepEqual(rowsOf(text, 'node'), native);
  const count = await call(page, 'frames');
  assert.equal(native.length - 1, count);
  const shown = await page.evaluate(async (n) => {
    const rows = [];
    for (let f = 1; f <= n; f++) rows.push(await window.ferundoStudio.row(f));
    return rows;
  }, count);
  assert.deepEqual(shown, native.slice(1));
  const times = (command, prefix) => spawnSync(command, [...prefix, '--times', '--level', '1', file], { encoding: 'utf8' });
  const nativeTimes = times(NATIVE, []);
  assert.equal(nativeTimes.status, 0, nativeTimes.stderr);
  assert.match(nativeTimes.stdout, /^5,\d+$/m, 'the run reaches the cup');
  assert.equal(times(process.execPath, [NODE_REPLAY]).stdout, nativeTimes.stdout);

  // Opened again through the file chooser, in a fresh studio: the same run, header and all.
  const again = await openStudio();
  const chooser = await again.page.$('#open');
  await chooser.uploadFile(file);
  await again.page.waitForFunction((n) => window.ferundoStudio && document.getElementById('status').textContent.includes(`/ ${n}`),
                                   {}, count);
  assert.equal(await call(again.page, 'rerecords'), 2);
  assert.equal(await again.page.$eval('#authors', (i) => i.value), 'Алиса, Bob');
  assert.equal(await call(again.page, 'script'), text);

  // A file that is no script is said as the replay tool says it, and the run stays.
  const wrong = path.join(scratch, 'wrong.txt');
  fs.writeFileSync(wrong, 'idle\njump\n');
  await chooser.uploadFile(wrong);
  await again.page.waitForFunction(() => !document.getElementById('message').hidden);
  const said = await again.page.$eval('#message', (m) => m.textContent);
  assert.equal(said, spawnSync(NATIVE, [wrong], { encoding: 'utf8' }).stderr.trim());
  assert.equal(await call(again.page, 'script'), text);

  // A link as --link makes it, its fragment named for the studio.
  const link = spawnSync(NATIVE, ['--link', '--level', '1', file], { encoding: 'utf8' });
  assert.equal(link.status, 0, link.stderr);
  const fragment = link.stdout.trim().replace(/^#run=/, '#studio=');
  const linked = await openStudio(fragment);
  await linked.page.waitForFunction((n) => document.getElementById('status').textContent.includes(`/ ${n}`), {}, count);
  assert.equal(await call(linked.page, 'script'), text);
  for (const p of [page, again.page, linked.page]) await p.close();
  assert.deepEqual([...errors, ...again.errors, ...linked.errors], []);
});

test('a TAS submitted from the studio to a board of the test\'s own is verified with its author and header', { skip: !BOARD && 'no ferundo-board in this build' }, async () => {
  const database = 'sqlite:' + path.join(scratch, 'board.sqlite');
  const board = spawn(BOARD, ['--listen', '127.0.0.1:0', '--database', database, '--web', WEB, '--rate-limit', '0'],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const url = await new Promise((resolve, reject) => {
      let out = '', errors = '';
      board.stdout.on('data', (data) => { out += data; const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(out); if (m) resolve(m[0]); });
      board.stderr.on('data', (data) => { errors += data; });
      board.on('exit', (code) => reject(new Error(`ferundo-board ended (${code}): ${errors}`)));
    });
    const page = await chromium.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    await page.goto(url + 'studio.html');
    await page.waitForSelector('#submit:not([hidden])', { timeout: 60000 });
    const run = '# start level 5\n' + fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'utf8');
    await call(page, 'load', run);
    await call(page, 'set', 290, 'SPACE', false);  // a frame of the jump let go: still the cup
    await page.type('#authors', 'Тасер');
    await page.click('#submit');
    await page.waitForFunction(() => document.getElementById('submit').dataset.verdict, { timeout: 60000 });
    assert.equal(await page.$eval('#submit', (b) => b.dataset.verdict), 'verified',
                 await page.$eval('#message', (m) => m.textContent));
    const script = await call(page, 'script');
    const finish = /^5,(\d+)$/m.exec(spawnSync(NATIVE, ['--times', '-'], { input: script, encoding: 'utf8' }).stdout)?.[1];
    const listed = await (await fetch(url + 'api/board?level=5&kind=tas')).json();
    assert.equal(listed.runs.length, 1);
    assert.equal(listed.runs[0].name, 'Тасер');
    assert.equal(String(listed.runs[0].frames), finish, 'the board\'s time is the tool\'s');
    assert.match(await page.$eval('#status', (s) => s.textContent), new RegExp(`verified: ${ferundoClock(Number(finish))}`));
    const kept = await (await fetch(`${url}api/runs/${listed.runs[0].id}/script`)).text();
    assert.equal(kept, script, 'kept as sent, header and all');
    assert.match(kept, /^# author Тасер$/m);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    board.kill('SIGTERM');
  }
});

function ferundoClock(frames) {
  return `${Math.floor(frames / 6000)}:${String(Math.floor(frames / 100) % 60).padStart(2, '0')}.${String(frames % 100).padStart(2, '0')}`;
}

test('undo reaches back over 600 edits, redo forward again, and markers keep their frames as frames come and go', async () => {
  const { page, errors } = await openStudio();
  const cup = '# start level 5\n' + fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'utf8');
  await call(page, 'load', cup);
  const original = await call(page, 'script');
  await call(page, 'mark', 300, 'the jump');
  const edited = await page.evaluate(async () => {
    const studio = window.ferundoStudio;
    // A held on frames 100 to 399, then D turned over on each of them (the run holds it on 135 to 285).
    for (let f = 100; f < 400; f++) await studio.set(f, 'A', true);
    for (let f = 100; f < 400; f++) await studio.set(f, 'D', f < 135 || f > 285);
    return studio.script();
  });
  await call(page, 'insert', 10, 3);
  await call(page, 'remove', 20, 21);
  assert.deepEqual(await call(page, 'markers'), [[301, 'the jump']]);
  const undone = await page.evaluate(async () => {
    let n = 0;
    while (await window.ferundoStudio.undo()) n++;
    return n;
  });
  assert.equal(undone, 602);
  assert.equal(await call(page, 'script'), original);
  assert.deepEqual(await call(page, 'markers'), [[300, 'the jump']]);
  for (let i = 0; i < 600; i++) await call(page, 'redo');
  assert.equal(await call(page, 'script'), edited);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page\'s bar links to the studio, which the service worker keeps: it opens and seeks with the network gone', async () => {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-studio-site-'));
  for (const file of fs.readdirSync(WEB)) fs.copyFileSync(path.join(WEB, file), path.join(copy, file));
  const site = await serve(copy);
  try {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(site.url);
    await page.evaluate(async () => { await navigator.serviceWorker.ready; });
    await Promise.all([page.waitForNavigation(), page.click('#studio-open')]);
    assert.equal(new URL(page.url()).pathname, '/studio.html');
    await page.waitForFunction(() => document.body.dataset.ready === '1');
    const session = await page.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await site.close();
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === '1', { timeout: 60000 });
    const cup = '# start level 5\n' + fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'utf8');
    await call(page, 'load', cup);
    await call(page, 'seek', 400);
    assert.equal(await page.$eval('#csv', (o) => o.textContent), rowsOf(cup)[400]);
    await page.close();
  } finally {
    await site.close().catch(() => {});
    fs.rmSync(copy, { recursive: true, force: true });
  }
});

test('the live run kept from the page opens in the studio beside Keep, frame for frame the file Keep gives', async () => {
  const { page, errors } = await pages.open(chromium.browser, server.url);
  await pages.waitFrames(page, 2);
  await page.focus('#screen');
  await page.keyboard.press('Enter');
  await page.keyboard.down('KeyD');
  await pages.waitFrames(page, 40);
  await page.keyboard.down('Space');
  await pages.waitFrames(page, 10);
  await page.keyboard.up('Space');
  await page.keyboard.up('KeyD');
  await pages.waitFrames(page, 5);
  const { dir, next } = await pages.downloads(chromium.browser, scratch);
  const done = next();
  // Both in one task, so both take the run at one frame.
  await Promise.all([page.waitForNavigation(), page.evaluate(() => {
    document.querySelector('[data-action="keep"]').click();
    document.querySelector('[data-action="keep-studio"]').click();
  })]);
  await done;
  assert.equal(new URL(page.url()).pathname, '/studio.html');
  assert.match(new URL(page.url()).hash, /^#studio=/);
  await page.waitForFunction(() => document.body.dataset.ready === '1', { timeout: 60000 });
  const kept = fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0]), 'utf8');
  assert.ok(kept.split('\n').length > 3, kept);
  // The studio writes a header of its own (its name, rerecords, rules); every frame is the kept file's.
  const script = await call(page, 'script');
  const frames = (text) => text.split('\n').filter((line) => !line.startsWith('#'));
  assert.match(script, /^# recorded by the ferundo studio, start level 5:/);
  assert.deepEqual(frames(script), frames(kept));
  assert.deepEqual(errors, []);
  await page.close();
});

// The header a made run carries, and the run with it (the cup run: a best's too).
const HEADER = ['# rerecords 12', '# author Алиса', '# author Bob', '# rules 1.1.0'];
const CUP_BODY = fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'utf8');
const HEADED = '# start level 5\n' + HEADER.join('\n') + '\n' + CUP_BODY;

// The file the page's Keep downloads, as text.
async function keep(page) {
  const { dir, next } = await pages.downloads(chromium.browser, scratch);
  const done = next();
  await page.click('[data-action="keep"]');
  await done;
  return fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0]), 'utf8');
}

// The page watching a run (from its address or a file), once its "in the studio" link carries it.
async function watching(hash, file) {
  const { page, errors } = await pages.open(chromium.browser, server.url + hash);
  await page.waitForFunction(() => window.ferundoShare && document.querySelector('[data-action="keep"]'));
  if (file) await (await page.$('[data-action="watch"]')).uploadFile(file);
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo !== undefined &&
                                    document.querySelector('[data-action="keep-studio"]').href.includes('#studio='));
  return { page, errors };
}

// What the studio saves of the run at `address`.
async function studioAt(address) {
  const page = await chromium.browser.newPage();
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.ready === '1' && window.ferundoStudio, { timeout: 60000 });
  await page.waitForFunction(() => !document.getElementById('status').textContent.includes(' / 0 '));
  const script = await call(page, 'script');
  await page.close();
  return script;
}

test('a run\'s header is kept on every path through the page and the studio', async () => {
  const file = path.join(scratch, 'headed.txt');
  fs.writeFileSync(file, HEADED);
  const link = spawnSync(NATIVE, ['--link', file], { encoding: 'utf8' });
  assert.equal(link.status, 0, link.stderr);
  const fragment = link.stdout.trim();
  const opened = [];
  const open = async (hash, chosen) => { const shown = await watching(hash, chosen); opened.push(shown); return shown.page; };
  const studioHref = (page) => page.$eval('[data-action="keep-studio"]', (a) => a.href);
  // Each path: what comes out at its end, and whether that is the very bytes
  // or a script the studio wrote again (its own first comment, then the header).
  const paths = [
    ['--link, the page\'s #run=, Keep', async () => keep(await open(fragment)), 'bytes'],
    ['the page\'s Watch of a file, Keep', async () => keep(await open('', file)), 'bytes'],
    ['the page\'s Watch of a file, Share', async () => {
      const page = await open('', file);
      await page.click('[data-action="share"]');
      await page.waitForSelector('#link:not([hidden])');
      const shared = new URL(await page.$eval('#link', (input) => input.value)).hash;
      return require('node:zlib').inflateRawSync(Buffer.from(new URLSearchParams(shared.slice(1)).get('run'), 'base64url')).toString();
    }, 'bytes'],
    ['--link, the page\'s #run=, "in the studio", the studio\'s Save', async () => studioAt(await studioHref(await open(fragment))), 'header'],
    ['--link as #studio=, the studio\'s Save', async () => studioAt(server.url + 'studio.html' + fragment.replace('#run=', '#studio=')), 'header'],
    ['the studio\'s Save, opened again, Save', async () => {
      const { page } = await openStudio();
      await call(page, 'load', HEADED);
      const saved = await call(page, 'script');
      const again = await openStudio();
      await call(again.page, 'load', saved);
      const twice = await call(again.page, 'script');
      await page.close();
      await again.page.close();
      return twice;
    }, 'header'],
  ];
  for (const [what, travel, kept] of paths) {
    const out = await travel();
    if (kept === 'bytes') assert.equal(out, HEADED, what);
    else assert.deepEqual(out.split('\n').slice(1, 1 + HEADER.length), HEADER, `${what}:\n${out.slice(0, 300)}`);
    assert.deepEqual(rowsOf(out), rowsOf(HEADED), `${what}: the run`);
  }
  for (const { page } of opened) await page.close();
  assert.deepEqual(opened.flatMap(({ errors }) => errors), []);
});

test('"in the studio" beside Keep and the best are real links: a middle click, Ctrl-click or the address in a new tab opens the run', async () => {
  // A best as the race keeps it: the cup run, finished in 393 frames.
  const best = { script: '# start level 5\n' + CUP_BODY, finish: 393, splits: [[5, 393]] };
  const file = path.join(scratch, 'headed.txt');
  fs.writeFileSync(file, HEADED);
  const fragment = spawnSync(NATIVE, ['--link', file], { encoding: 'utf8' }).stdout.trim();
  const { page, errors } = await pages.open(chromium.browser, server.url + fragment, {
    before: `localStorage.setItem('ferundo.best.5', ${JSON.stringify(JSON.stringify(best))})` });
  await page.waitForFunction(() => document.querySelector('[data-action="keep-studio"]').href.includes('#studio=') &&
                                   document.querySelector('[data-race="best-studio"]').href.includes('#studio='));
  const here = page.url();
  // A new tab the browser opens for a link, and what the studio there saves.
  const newTab = async (click) => {
    const created = new Promise((resolve) => chromium.browser.once('targetcreated', resolve));
    await click();
    const tab = await (await created).page();
    await tab.waitForFunction(() => document.body.dataset.ready === '1' && window.ferundoStudio, { timeout: 60000 });
    const script = await call(tab, 'script');
    await tab.close();
    return script;
  };
  const clickOn = (selector, options, key) => async () => {
    const box = await (await page.$(selector)).boundingBox();
    if (key) await page.keyboard.down(key);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, options);
    if (key) await page.keyboard.up(key);
  };
  const cases = [
    ['a middle click beside Keep', clickOn('[data-action="keep-studio"]', { button: 'middle' }), HEADED],
    ['Ctrl-click beside the best', clickOn('[data-race="best-studio"]', {}, 'Control'), best.script],
    ['the best\'s address in a new tab', async () => {
      const href = await page.$eval('[data-race="best-studio"]', (a) => a.href);
      await page.evaluate((to) => window.open(to), href);
    }, best.script],
  ];
  for (const [what, click, run] of cases) {
    const script = await newTab(click);
    assert.deepEqual(rowsOf(script), rowsOf(run), what);
    if (run === HEADED) assert.deepEqual(script.split('\n').slice(1, 1 + HEADER.length), HEADER, what);
    assert.equal(page.url(), here, `${what}: the page stays`);
  }

  // Back to live play: the link follows the live run, made again while the pointer is on it.
  await page.keyboard.press('Escape');
  await page.focus('#screen');
  await page.keyboard.press('Enter');
  await page.keyboard.down('KeyD');
  await pages.waitFrames(page, 30);
  await page.keyboard.up('KeyD');
  const before = await page.$eval('[data-action="keep-studio"]', (a) => a.href);
  await page.hover('[data-action="keep-studio"]');
  await page.waitForFunction((old) => document.querySelector('[data-action="keep-studio"]').href !== old, {}, before);
  const live = await newTab(clickOn('[data-action="keep-studio"]', { button: 'middle' }));
  assert.match(live, /^\d+\* D$/m, 'the live run with its D held');
  assert.deepEqual(errors, []);
  await page.close();
});
