// The page served by a real ferundo-board (SQLite, 127.0.0.1, a free port),
// in headless Chromium: the Board control shows the category's top runs,
// a live run played to the cup is submitted, verified and ranked, and a
// ranked run plays as a demo. Served as static files, none of it shows.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const pages = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const BOARD = process.env.FERUNDO_BOARD;

let chromium;
let scratch;
let board;
let boardUrl;

// A board of the test's own; its first line names the address.
function startBoard(database) {
  const child = spawn(BOARD, ['--listen', '127.0.0.1:0', '--database', database, '--web', WEB, '--rate-limit', '0'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      const found = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (found) resolve({ child, url: found[0] });
    });
    child.on('exit', (code) => reject(new Error(`ferundo-board ended with ${code}`)));
  });
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-board-page-'));
  ({ child: board, url: boardUrl } = await startBoard('sqlite:' + path.join(scratch, 'board.sqlite')));
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  board?.kill('SIGTERM');
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const waitStatus = (page, pattern) =>
  page.waitForFunction((p) => new RegExp(p).test(document.getElementById('board-status')?.textContent ?? ''),
                       { timeout: 30000 }, pattern.source);

test('a run played to the cup is submitted, verified, ranked and watched', async () => {
  const { page, errors } = await pages.open(chromium.browser, boardUrl);
  await page.waitForSelector('#board-toggle');
  await pages.waitFrames(page, 3);
  // The cup run of tests/scripts, by keyboard and mouse: start, land, walk to
  // the wall, jump, fall into the cup and on into the level after it.
  await pages.moveTo(page, 650, 500);
  await pages.clickAt(page, 650, 500);
  await pages.waitFrames(page, 120);
  await page.keyboard.down('d');
  await pages.waitFrames(page, 160);
  await page.keyboard.up('d');
  await page.keyboard.down(' ');
  await pages.waitFrames(page, 12);
  await page.keyboard.up(' ');
  await page.waitForSelector('#board-submit:not([hidden])', { timeout: 30000 });
  await page.click('#board-submit');
  await page.waitForSelector('#board-naming:not([hidden])');
  await page.type('#board-name', 'Page <b>player</b>');
  await page.keyboard.press('Enter');
  // The board refuses markup in a name, and says why.
  await waitStatus(page, /a name holds only/);
  await page.waitForSelector('#board-naming:not([hidden])');
  await page.$eval('#board-name', (input) => { input.value = ''; });
  await page.type('#board-name', 'Page player');
  await page.keyboard.press('Enter');
  await waitStatus(page, /^Проверен \/ Verified: \d+\.\d\d s, #1 \/ 1$/);
  const rows = await page.$$eval('#board-runs li', (items) => items.map((li) => li.querySelector('.name')?.textContent));
  assert.deepEqual(rows, ['Page player']);
  // The same run from the API: its script is the page's own recording.
  const ranked = await (await fetch(boardUrl + 'api/board?level=5')).json();
  assert.equal(ranked.runs[0].name, 'Page player');
  const script = await (await fetch(`${boardUrl}api/runs/${ranked.runs[0].id}/script`)).text();
  assert.match(script, /start level 5/);
  // Watching a row plays it as a demo.
  await page.click('#board-runs button');
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'playing');
  const headers = (await fetch(boardUrl)).headers;
  assert.match(headers.get('content-security-policy'), /default-src 'self'/);
  // The refused name's 422 is the one error the console shows.
  assert.deepEqual(errors.filter((e) => !/status of 422/.test(e)), []);
  await page.close();
});

test('served as static files, the board controls never show', async () => {
  const server = await serve(WEB);
  const { page, errors } = await pages.open(chromium.browser, server.url + 'index.html');
  await page.waitForFunction(() => Number(document.getElementById('screen').dataset.frame) > 0);
  await pages.waitFrames(page, 20);
  assert.equal(await page.$('#board'), null);
  assert.deepEqual(errors, []);  // not even a 404: the page's own board.json says there is no board
  await page.close();
  await server.close();
});
