// Practice in the page, in headless Chromium with real key events: a state
// kept and gone back to, pause and one frame on, slow motion, the keys held
// shown, and a practice finish that is no run: each level's practice best
// kept apart, the page's best and segments untouched.
'use strict';
const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const { open, waitFrames, pixels, playerBox } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const CUP = fs.readFileSync(path.join(__dirname, '..', 'scripts', 'cup.txt'));
let chromium;
let server;

before(async () => { chromium = await launch(); });
// A site of its own for each test, whose localStorage starts empty, as a
// board with no runs yet: the page offers to submit a finished run.
beforeEach(async () => { server = await serve(WEB, { '/api/board': '{"runs":[]}' }, 0, { 'x-ferundo-board': '1' }); });
afterEach(async () => { await server?.close(); });
after(async () => { await chromium?.close(); });

// The bar and the practice's frames, read in one task of the page: no frame comes between.
const bar = (page) => page.evaluate(() => ({
  time: ferundoRace.time(), ticks: ferundoRace.ticks(), clock: document.getElementById('time').textContent,
  split: document.getElementById('split').textContent, held: document.getElementById('held').textContent,
}));
const waitBar = (page, test, arg) => page.waitForFunction(test, {}, arg);
// Until `n` more frames were due, stepped or not.
async function waitTicks(page, n) {
  const { ticks } = await bar(page);
  await waitBar(page, (t) => ferundoRace.ticks() >= t, ticks + n);
}
const practice = (page, text) => waitBar(page, (t) => document.getElementById('split').textContent === t, text);

test('a state kept is gone back to; paused, one frame on is one frame; at 50 % every second frame steps; the keys held show', async () => {
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  await page.keyboard.press('p');
  await practice(page, 'practice 100% 1');
  assert.equal(await page.$eval('#share', (s) => s.hidden), true, 'no Keep or Share in practice');
  // Landed from the opening hop, walking right.
  await waitBar(page, () => ferundoRace.time() > 130);
  await page.keyboard.down('d');
  await waitBar(page, (t) => ferundoRace.time() > t, (await bar(page)).time + 30);
  await page.keyboard.press('F7');
  await practice(page, 'practice paused 1');
  await waitTicks(page, 2);
  assert.equal((await bar(page)).held, '- D -----', 'the keys held this frame');
  await page.keyboard.down(' ');
  await waitBar(page, () => document.getElementById('held').textContent === '- D SPACE');
  await page.keyboard.up(' ');
  await page.keyboard.up('d');
  await waitBar(page, () => document.getElementById('held').textContent === '- - -----');

  // Kept here, played on for a second and more, gone back to.
  const kept = { ...(await bar(page)), player: playerBox(await pixels(page)) };
  await page.keyboard.press('F5');
  await page.keyboard.press('F7');
  await page.keyboard.down('d');
  await waitBar(page, (t) => ferundoRace.time() > t, kept.time + 120);
  await page.keyboard.up('d');
  await page.keyboard.press('F7');
  await practice(page, 'practice paused 1');
  assert.notDeepEqual(playerBox(await pixels(page)), kept.player, 'the player walked on');
  await page.keyboard.press('F9');
  await waitTicks(page, 3);
  const back = await bar(page);
  assert.equal(back.time, kept.time, 'the clock as kept');
  assert.equal(back.clock, kept.clock);
  assert.deepEqual(playerBox(await pixels(page)), kept.player, 'the player where it was kept');

  // Paused, F8 steps one frame and no more.
  await page.keyboard.press('F8');
  await waitTicks(page, 10);
  assert.equal((await bar(page)).time, kept.time + 1, 'one frame on');

  // At 50 %, every second frame due steps.
  await page.keyboard.press('F4');
  await page.keyboard.press('F7');
  await practice(page, 'practice 50% 1');
  const from = await bar(page);
  await waitTicks(page, 60);
  const to = await bar(page);
  const due = to.ticks - from.ticks;
  assert.ok([Math.floor(due / 2), Math.ceil(due / 2)].includes(to.time - from.time),
            `${to.time - from.time} frames stepped of ${due} due`);
  assert.deepEqual(errors, []);
  await page.close();
});

// The frames after the start frame of the cup run, and the frame it finishes on, by the native tool.
function cupRun() {
  const lines = CUP.toString().split('\n').map((l) => l.replace(/#.*/, '').trim()).filter(Boolean);
  const keys = [''];  // the start frame
  for (const line of lines.slice(lines.findIndex((l) => l.startsWith('click')) + 1)) {
    const [, count, held = ''] = /^(\d+)\*\s*(.*)$/.exec(line);
    for (let i = 0; i < Number(count); i++) keys.push(held);
  }
  const rows = execFileSync(process.env.FERUNDO_REPLAY, ['--level', '5'], { input: CUP }).toString().trim().split('\n')
    .slice(1).map((row) => row.split(','));
  const start = Number(rows.find((r) => r[1] === 'game')[0]);
  return { keys, finish: Number(rows.find((r) => r[2] === '6')[0]) - start + 1 };
}

test('a practice finish is no run: its level\'s practice best is kept apart, merged with another tab\'s; the best stays', async () => {
  const { keys, finish } = cupRun();
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  await page.waitForSelector('#board-open:not([hidden])');
  await page.keyboard.press('p');
  await page.keyboard.press('F7');
  await page.keyboard.press('r');  // the level afresh, paused before its start frame
  await practice(page, 'practice paused 1');
  await waitBar(page, () => ferundoRace.time() === 0);
  // Another tab's practice bests, kept meanwhile: level 1's stands, level 5's is slower.
  await page.evaluate((bests) => localStorage.setItem('ferundo.practice', bests), JSON.stringify({ 1: 999, 5: finish + 1 }));
  // The cup run a frame at a time, its keys held before each frame steps.
  let held = '';
  for (let t = 1; t <= finish; t++) {
    const want = keys[t - 1] ?? '';
    for (const [key, name] of [['d', 'D'], [' ', 'SPACE']]) {
      if (want.includes(name) !== held.includes(name)) await (want.includes(name) ? page.keyboard.down(key) : page.keyboard.up(key));
    }
    held = want;
    await page.keyboard.press('F8');
    await waitBar(page, (target) => ferundoRace.time() >= target, t);
  }
  const done = await bar(page);
  assert.equal(done.time, finish, 'one frame each');
  await waitBar(page, (n) => JSON.parse(localStorage.getItem('ferundo.practice'))[5] === n, finish);
  const stored = await page.evaluate(() => Object.fromEntries(['practice', 'best.5', 'segments.5'].map(
    (name) => [name, JSON.parse(localStorage.getItem('ferundo.' + name))])));
  assert.deepEqual(stored, { practice: { 1: 999, 5: finish }, 'best.5': null, 'segments.5': null });
  const clock = `0:${String(Math.floor(finish / 100)).padStart(2, '0')}.${String(finish % 100).padStart(2, '0')}`;
  assert.equal(done.clock, `L5 ${clock}`, 'the level\'s own time, from its start frame');
  assert.equal(await page.$eval('#best', (b) => b.textContent), '', 'no best from practice');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(await page.$eval('#board-submit', (b) => b.hidden), true, 'nothing to submit to the board');

  // Out of practice: a fresh run, and still no best.
  await page.keyboard.press('p');
  await waitBar(page, () => !/practice/.test(document.getElementById('split').textContent) && ferundoRace.time() > 0);
  assert.equal(await page.$eval('#share', (s) => s.hidden), false, 'Keep and Share are back');
  assert.equal(await page.$eval('#held', (s) => s.hidden), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('ferundo.best.5')), null);
  assert.deepEqual(errors, []);
  await page.close();
});

test('practice\'s keys are the player\'s own in the keys panel, and the usual ones then act no more', async () => {
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  await page.click('[data-race="keys"]');
  const label = (action) => page.$eval(`[data-bind="${action}"]`, (b) => b.textContent);
  assert.deepEqual(await Promise.all(['practice', 'level', 'slow', 'keep', 'slot', 'pause', 'advance', 'return'].map(label)),
                   ['P', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9']);
  for (const [action, key] of [['practice', 'o'], ['pause', 'k']]) {
    await page.click(`[data-bind="${action}"]`);
    await page.keyboard.press(key);
  }
  await page.click('[data-bind="slow"]');
  await page.keyboard.press('o');
  assert.match(await page.$eval('#keys-message', (m) => m.textContent), /taken by: practice/);
  await page.click('[data-race="keys"]');  // closed again
  await page.keyboard.press('p');
  await waitFrames(page, 5);
  assert.equal(await page.$eval('#held', (h) => h.hidden), true, 'P is no longer practice\'s');
  await page.keyboard.press('o');
  await practice(page, 'practice 100% 1');
  await page.keyboard.press('F7');
  await waitTicks(page, 5);
  assert.equal((await bar(page)).split, 'practice 100% 1', 'F7 is no longer the pause');
  await page.keyboard.press('k');
  await practice(page, 'practice paused 1');
  assert.deepEqual(errors, []);
  await page.close();
});
