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
    const frame = 1 + pick(frames);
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
