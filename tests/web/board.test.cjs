// The page served by a real ferundo-board (SQLite, 127.0.0.1, a free port)
// in headless Chromium: a run played to the cup with real keys is submitted,
// shows queued until a verifier runs, then verified with its rank, and stands
// in the Board list; names are text, never markup; and served by a plain
// static server the board's controls stay hidden.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const zlib = require('node:zlib');
const os = require('node:os');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const pages = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const BOARD = process.env.FERUNDO_BOARD;
const CUP = '# start level 5\n' + fs.readFileSync(path.join(__dirname, '..', 'scripts', 'cup.txt'), 'utf8');

let chromium;
let scratch;
const boards = [];

before(async () => {
  chromium = await launch();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-board-page-'));
});
after(async () => {
  for (const board of boards) board.kill('SIGTERM');
  await chromium?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// A ferundo-board of the test's own; with `api`, its address once it prints it.
function startBoard(args, api = true) {
  const child = spawn(BOARD, [...(api ? ['--listen', '127.0.0.1:0'] : []), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  boards.push(child);
  let errors = '';
  child.stderr.on('data', (data) => { errors += data; });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      const address = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (address || (!api && out.includes('\n'))) resolve({ child, url: address?.[0] });
    });
    child.on('exit', (code) => reject(new Error(`ferundo-board ended (${code}): ${errors}`)));
  });
}

async function post(url, body) {
  const response = await fetch(url + 'api/runs', { method: 'POST', headers: { 'content-type': 'application/json' },
                                                   body: JSON.stringify(body) });
  const text = await response.text();
  assert.ok(response.ok, `POST /api/runs: ${response.status} ${text}`);
  return JSON.parse(text);
}

async function waitVerified(url, id) {
  for (;;) {
    const run = await (await fetch(`${url}api/runs/${id}`)).json();
    if (run.status !== 'queued') return assert.equal(run.status, 'verified');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function open(url) {
  const page = await chromium.browser.newPage();
  const errors = [];
  // A refusal of the board's Content-Security-Policy would be one of these.
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frame) > 0);
  return { page, errors };
}

const statusText = (page) => page.$eval('#status', (p) => p.textContent);
const waitStatus = (page, words) =>
  page.waitForFunction((w) => document.getElementById('status').textContent.includes(w), { timeout: 60000 }, words);

// The player's left edge on level 5's floor band, or null where it is not.
// The player's leftmost column on the canvas, or null; run in the page.
function leftInPage(canvas, [r, g, b]) {
  const data = canvas.getContext('2d').getImageData(0, 0, 1000, 650).data;
  for (let x = 0; x < 1000; x++) {
    for (let y = 0; y < 650; y++) {
      const i = (y * 1000 + x) * 4;
      if (data[i] === r && data[i + 1] === g && data[i + 2] === b) return x;
    }
  }
  return null;
}

// From the menu to the cup with the keyboard, as a player does it: Enter,
// D held until the player is over the cup (500 to 575), then a jump from rest.
async function playToCup(page) {
  await page.keyboard.press('Enter');
  await page.keyboard.down('d');
  // Looked for on every animation frame in the page itself: the keyup's
  // round trip is all the player walks past it, whatever the machine's load.
  await page.waitForFunction(`(${leftInPage})(document.getElementById('screen'), ${JSON.stringify(pages.PLAYER)}) >= 505`,
                             { polling: 'raf', timeout: 60000 });
  await page.keyboard.up('d');
  await pages.waitFrames(page, 150);  // at rest on the floor
  await page.keyboard.down('Space');
  await pages.waitFrames(page, 20);
  await page.keyboard.up('Space');
  await page.waitForSelector('#board-submit:not([hidden])', { timeout: 60000 });
}

test('a run played to the cup is submitted, queued, verified and ranked on the board, its name as text', async () => {
  const database = 'sqlite:' + path.join(scratch, 'board.sqlite');
  // Answers only: the run stays queued until a verifier comes.
  const { url } = await startBoard(['--database', database, '--web', WEB, '--verifiers', '0', '--rate-limit', '0']);
  // Another player's name of letters, spaces and a dot: shown exactly as it is.
  const other = 'Ёж  ёлка_1.0';
  await post(url, { name: other, key: 'ab'.repeat(16), script: CUP });

  const { page, errors } = await open(url);
  await page.waitForSelector('#board-open:not([hidden])');
  assert.equal(await page.$eval('#board-submit', (b) => b.hidden), true, 'no Submit before a finished run');
  await playToCup(page);

  await page.click('#board-submit');
  await page.waitForSelector('#board-name:not([hidden])');
  await page.type('#board-name input', 'Игрок Dad');  // D and A are the name's, not the player's
  await page.keyboard.press('Enter');
  await waitStatus(page, 'queued for verification');
  assert.match(await statusText(page), /^в очереди на проверку · queued for verification$/);

  const key = await page.evaluate(() => localStorage.getItem('ferundo-board-key'));
  assert.match(key, /^[0-9a-f]{32}$/, 'a 128-bit key made by the page');
  assert.equal(await page.evaluate(() => localStorage.getItem('ferundo-board-name')), 'Игрок Dad');

  await startBoard(['--database', database, '--no-api'], false);
  await waitStatus(page, 'verified: ');
  const said = await statusText(page);
  const board = await (await fetch(url + 'api/board?level=5')).json();
  assert.equal(board.total, 2);
  const mine = board.runs.find((run) => run.name === 'Игрок Dad');
  assert.ok(mine, 'the page\'s run is on the board');
  const time = `${Math.floor(mine.frames / 6000)}:${String(Math.floor(mine.frames / 100) % 60).padStart(2, '0')}.` +
               String(mine.frames % 100).padStart(2, '0');
  assert.equal(said, `проверен: ${time}, место ${mine.rank} из 2 · verified: ${time}, rank ${mine.rank} of 2`);
  // Said once to a screen reader too, the English in English.
  assert.equal(await page.$eval('#said', (p) => p.textContent),
               `проверен: ${time}, место ${mine.rank} из 2 verified: ${time}, rank ${mine.rank} of 2`);

  // The board then shows, the page's run marked, every name as a text node.
  await page.waitForSelector('#board:not([hidden]) li.mine');
  const rows = await page.$$eval('#board li', (items) => items.map((item) => ({
    mine: item.classList.contains('mine'),
    cells: [...item.querySelectorAll(':scope > span')].map((cell) => cell.textContent),
    nameNodes: [...item.querySelector('.name').childNodes].map((node) => node.nodeType),
  })));
  assert.deepEqual(rows.map((row) => row.cells[1]).sort(), [other, 'Игрок Dad'].sort());
  for (const row of rows) assert.deepEqual(row.nameNodes, [3], 'one text node');
  const marked = rows.find((row) => row.mine);
  assert.deepEqual(marked.cells.slice(0, 4), [String(mine.rank), 'Игрок Dad', 'live · не подтверждён / unconfirmed', time],
                   'the page sends a played run as live, unconfirmed until a moderator says');
  assert.equal(marked.cells[4], new Date().toISOString().slice(0, 10));

  // A row's Watch plays that run as a replay, to its own number of frames.
  const script = await (await fetch(`${url}api/runs/${mine.id}/script`)).text();
  await page.$eval(`#board li[data-id="${mine.id}"] [data-board="watch"]`, (button) => button.click());
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'playing');
  await waitStatus(page, 'watching: frame');
  const length = Number(/of (\d+)/.exec(await statusText(page))[1]);
  assert.equal(length, script.trim().split('\n').filter((line) => !/^\s*#/.test(line))
    .reduce((n, line) => n + (Number(/^(\d+)\*/.exec(line.trim())?.[1]) || 1), 0));
  assert.equal(await page.$eval('#board', (p) => p.hidden), true, 'the board closes for the replay');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a name the board refuses asks again with its reason in Russian, and the board panel changes the name', async () => {
  const { url } = await startBoard(['--database', 'sqlite:' + path.join(scratch, 'claimed.sqlite'), '--web', WEB,
                                    '--rate-limit', '0']);
  // A name is claimed by its first verified run.
  await waitVerified(url, (await post(url, { name: 'Занято', key: 'cd'.repeat(16), script: CUP })).id);
  const page = await chromium.browser.newPage();
  await page.evaluateOnNewDocument(() => {
    if (!sessionStorage.getItem('named')) localStorage.setItem('ferundo-board-name', 'Занято');
    sessionStorage.setItem('named', '1');
  });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  await page.waitForSelector('#board-open:not([hidden])');
  await playToCup(page);
  const whyShown = () => page.$eval('#board-name-why', (p) => [p.hidden, p.innerText]);
  // The kept name, refused for its key, then one of a character the board's rule refuses.
  const refusals = [
    [async () => page.click('#board-submit'), 'это имя уже занято другим игроком', 'that name is claimed with another key'],
    [async () => {
      await page.$eval('#board-name input', (input) => { input.value = 'a<b'; });
      await page.keyboard.press('Enter');
    }, 'в имени только буквы, цифры, пробелы и - _ .', 'a name holds only letters, digits, spaces and - _ .'],
  ];
  for (const [submit, russian, english] of refusals) {
    await submit();
    await page.waitForFunction((w) => document.getElementById('board-name-why').textContent.includes(w), { timeout: 60000 },
                               english);
    assert.deepEqual(await whyShown(), [false, `Доска не приняла имя: ${russian} · ${english}`]);
    assert.equal(await page.$eval('#board-name-why [lang="en"]', (e) => e.textContent), english, 'the English in English');
    assert.equal(await page.$eval('#board-name', (f) => f.hidden), false, 'the form again');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'board-name-input', 'the name to change has the focus');
    assert.equal(await page.$eval('#message', (m) => m.hidden), true, 'no message besides');
  }
  // Another name: the run goes in under it.
  await page.$eval('#board-name input', (input) => { input.value = ''; });
  await page.type('#board-name input', 'Свободно');
  await page.keyboard.press('Enter');
  await waitStatus(page, 'verified: ');
  assert.equal(await page.evaluate(() => localStorage.getItem('ferundo-board-name')), 'Свободно');
  // The board panel names it and changes it, sending nothing.
  await page.waitForSelector('#board:not([hidden])');
  assert.equal(await page.$eval('#board-me-name', (e) => e.textContent), 'Имя на доске: Свободно');
  await page.click('[data-board="rename"]');
  assert.deepEqual(await whyShown(), [true, ''], 'no reason when the player asks');
  await page.$eval('#board-name input', (input) => { input.value = 'Другое'; });
  await page.click('#board-name [type="submit"]');
  assert.equal(await page.$eval('#board-me-name', (e) => e.textContent), 'Имя на доске: Другое');
  assert.equal(await page.evaluate(() => localStorage.getItem('ferundo-board-name')), 'Другое');
  const runs = (await (await fetch(url + 'api/board?level=5')).json()).runs.map((run) => run.name).sort();
  assert.deepEqual(runs, ['Занято', 'Свободно'], 'renaming sent no run');
  await page.close();
});

test('a player below the top 20 sees their own row and its neighbours, and pages further', async () => {
  const { url } = await startBoard(['--database', 'sqlite:' + path.join(scratch, 'deep.sqlite'), '--web', WEB,
                                    '--rate-limit', '0', '--queue-limit', '0']);
  // 22 faster players, each 20 frames behind the one before, then the page's own player.
  const slower = (wait, tag) => CUP.replace('151* D', `151* D\n${wait}*`) + `# ${tag}\n`;
  for (let i = 0; i < 22; i++) {
    await waitVerified(url, (await post(url, { name: `Быстрый ${i}`, key: String(i).padStart(32, '0'), script: slower(20 * (i + 1), i) })).id);
  }
  const key = 'ab'.repeat(16);
  await waitVerified(url, (await post(url, { name: 'Медленный', key, script: slower(20 * 24, 'own') })).id);
  const page = await chromium.browser.newPage();
  await page.evaluateOnNewDocument((key) => {
    localStorage.setItem('ferundo-board-name', 'Медленный');
    localStorage.setItem('ferundo-board-key', key);
  }, key);
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  await page.waitForSelector('#board-open:not([hidden])');
  await page.click('#board-open');
  await page.waitForSelector('#board li.mine');
  const shown = () => page.$$eval('#board li', (items) => items.map((item) =>
    item.classList.contains('gap') ? '…' : item.querySelector('.rank').textContent + (item.classList.contains('mine') ? '*' : '')));
  const top = Array.from({ length: 20 }, (_, i) => String(i + 1));
  assert.deepEqual(await shown(), [...top, '…', '21', '22', '23*']);
  assert.equal(await page.$eval('[data-board="up"]', (b) => b.disabled), true);
  await page.click('[data-board="down"]');
  await page.waitForFunction(() => document.querySelectorAll('#board li').length === 3);
  assert.deepEqual(await shown(), ['21', '22', '23*']);
  assert.equal(await page.$eval('[data-board="down"]', (b) => b.disabled), true);
  await page.click('[data-board="up"]');
  await page.waitForFunction(() => document.querySelectorAll('#board li').length === 24);
  await page.close();
});

test('Race opens a board\'s run as the ghost of the page, in the run link\'s encoding', async () => {
  const { url } = await startBoard(['--database', 'sqlite:' + path.join(scratch, 'race.sqlite'), '--web', WEB,
                                    '--rate-limit', '0']);
  const { id } = await post(url, { name: 'Призрак', key: 'ef'.repeat(16), script: CUP });
  await waitVerified(url, id);
  const page = await chromium.browser.newPage();
  await page.goto(url);
  await page.waitForSelector('#board-open:not([hidden])');
  await page.click('#board-open');
  await page.waitForSelector(`#board li[data-id="${id}"]`);
  assert.equal(await page.$$eval('#board [data-board="race"]', (found) => found.length), 1);
  await page.click('#board [data-board="race"]');
  await page.waitForFunction(() => location.hash.startsWith('#ghost='));
  const data = new URLSearchParams((await page.evaluate(() => location.hash)).slice(1)).get('ghost');
  assert.equal(zlib.inflateRawSync(Buffer.from(data, 'base64url')).toString(), CUP);
  // The page's ghost takes it up from the changed address.
  await page.waitForSelector('[data-race="ghost"][aria-pressed="true"]');
  await page.close();
});

test('a board\'s answer with markup in a name shows the markup as text', async () => {
  const { url } = await startBoard(['--database', 'sqlite:' + path.join(scratch, 'markup.sqlite'), '--web', WEB]);
  const page = await chromium.browser.newPage();
  const hostile = '<img src=x onerror="window.injected=1"><b>bold</b>';
  // The board's own rule refuses such a name: here it comes from a board that let it through.
  await page.setRequestInterception(true);
  const levels = [];
  page.on('request', (request) => {
    if (!new URL(request.url()).pathname.endsWith('/api/board')) return request.continue();
    levels.push(new URL(request.url()).searchParams.get('level'));
    request.respond({ status: 200, contentType: 'application/json', body: JSON.stringify({
      level: 5, total: 1, runs: [{ rank: 1, id: '0123456789abcdef', name: hostile, frames: 393,
                                   submitted: '2026-12-18T21:45:00.123Z', proof: 'javascript:window.injected=2' }] }) });
  });
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url + '#level=2');  // the page's category is its start level
  await page.waitForSelector('#board-open:not([hidden])');
  await page.click('#board-open');
  await page.waitForSelector('#board li');
  assert.deepEqual(levels, ['2', '2', '2'], 'the probe, the live board and the TAS board');
  assert.match(await page.$eval('#board-title', (p) => p.textContent), /The best from level 2 \(1\)$/);
  assert.deepEqual(await page.$eval('#board li', (item) => [...item.querySelectorAll(':scope > span')].map((c) => c.textContent)),
                   ['1', hostile, 'live', '0:03.93', '2026-12-18']);
  assert.equal(await page.$$eval('#board img, #board b', (found) => found.length), 0, 'no element from the name');
  assert.equal(await page.$$eval('#board a', (found) => found.length), 0, 'no link but an http(s) one');
  assert.equal(await page.evaluate(() => window.injected), undefined);
  await page.close();
});

// The operator's command on the board's database; its one line.
function command(args) {
  const { execFileSync } = require('node:child_process');
  return execFileSync(BOARD, args, { encoding: 'utf8' });
}

test('the board panel shows live runs first, then the TAS, each row its kind, proof as a link, hidden runs gone', async () => {
  const database = 'sqlite:' + path.join(scratch, 'kinds.sqlite');
  const { url } = await startBoard(['--database', database, '--web', WEB, '--rate-limit', '0', '--queue-limit', '0']);
  const slower = (wait, tag) => CUP.replace('151* D', `151* D\n${wait}*`) + `# ${tag}\n`;
  const proof = 'https://video.example/watch?v=1&t=2';
  const runs = [
    { name: 'Живой', key: 'a'.repeat(32), script: slower(10, 'live'), kind: 'live', proof },
    { name: 'Cheat', key: 'b'.repeat(32), script: slower(20, 'cheat'), kind: 'live' },
    { name: 'Studio', key: 'c'.repeat(32), kind: 'tas',
      script: slower(5, 'tas').replace('# start level 5\n', '# start level 5\n# rerecords 7\n# author Studio\n') },
    { name: 'Hand', key: 'd'.repeat(32), script: slower(6, 'by hand'), kind: 'tas' },
  ];
  const ids = [];
  for (const run of runs) {
    ids.push((await post(url, run)).id);
    await waitVerified(url, ids.at(-1));
  }
  assert.match(command(['hide', ids[1], '--reason', 'spliced', '--by', 'mod', '--database', database]), /^hid run/);
  assert.match(command(['confirm', ids[0], '--by', 'ops', '--database', database]), /^confirmed run/);
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(url);
  await page.waitForSelector('#board-open:not([hidden])');
  await page.click('#board-open');
  await page.waitForSelector('#board-tas li');
  const rows = (list) => page.$$eval(`${list} li`, (items) => items.map((item) =>
    [item.querySelector('.name').textContent, item.querySelector('.kind').textContent]));
  assert.deepEqual(await rows('#board-runs'), [['Живой', 'live']], 'the hidden run is gone');
  assert.deepEqual(await rows('#board-tas'), [['Studio', 'TAS · перезаписи / rerecords 7'], ['Hand', 'TAS']]);
  const panel = await page.$eval('#board', (board) => [...board.children].map((child) => child.id).filter(Boolean));
  assert.ok(panel.indexOf('board-runs') < panel.indexOf('board-tas'), 'live first');
  assert.deepEqual(await page.$$eval('#board a', (links) => links.map((a) => [a.getAttribute('href'), a.rel, a.children.length])),
                   [[proof, 'nofollow noopener noreferrer', 0]]);
  const acts = await page.$$eval('#board-audit li', (items) => items.map((item) => item.textContent.slice(13)));
  assert.deepEqual(acts, [`confirm · ${ids[0]} ·  · ops`,
                          `hide · ${ids[1]} · spliced · mod`], 'newest first');
  // Watched from the board, the TAS's script is the page's to keep as it was sent, header and all.
  const { dir, next } = await pages.downloads(chromium.browser, scratch);
  await page.click(`#board-tas li[data-id="${ids[2]}"] [data-board="watch"]`);
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo !== undefined);
  const kept = next();
  await page.click('[data-action="keep"]');
  await kept;
  assert.equal(fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0]), 'utf8'), runs[2].script);
  await page.close();
});

test('served without a board, the board\'s controls stay hidden', async () => {
  const controls = (page) => page.$$eval('#board-open, #board-submit, #board, #board-name', (all) => all.map((e) => e.hidden));
  // A plain static server: never asked for its /api/, so nothing fails in the console.
  const server = await serve(WEB);
  try {
    const page = await chromium.browser.newPage();
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    const asked = [];
    page.on('request', (request) => asked.push(`${request.method()} ${new URL(request.url()).pathname}`));
    await page.goto(server.url + 'index.html');
    await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frame) > 30);
    assert.ok(asked.includes('HEAD /index.html'), asked.join(', '));
    assert.deepEqual(asked.filter((line) => line.includes('/api/')), []);
    assert.deepEqual(await controls(page), [true, true, true, true]);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await server.close();
  }
  // A board whose /api/board fails or is not JSON.
  const { url } = await startBoard(['--database', 'sqlite:' + path.join(scratch, 'broken.sqlite'), '--web', WEB]);
  for (const answer of [{ status: 200, contentType: 'text/html', body: '<!doctype html><p>not a board' },
                        { status: 503, contentType: 'application/json', body: '{"error": "the database is unavailable"}' }]) {
    const page = await chromium.browser.newPage();
    await page.setRequestInterception(true);
    let answered = false;
    page.on('request', (request) => {
      if (!new URL(request.url()).pathname.endsWith('/api/board')) return request.continue();
      answered = true;
      request.respond(answer);
    });
    await page.goto(url);
    await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frame) > 30);
    await pages.waitFrames(page, 30);
    assert.ok(answered, 'the page asked its board');
    assert.deepEqual(await controls(page), [true, true, true, true], answer.body);
    await page.close();
  }
});
