// Racing the clock in the page, in headless Chromium with real key events:
// the run's time and finish in the bar are the frames the native replay tool
// gives for the same run, a restart is a fresh game already in play, bests
// are kept per start level and survive a reload, the ghost is the replay
// tool's pixel for pixel, the player's own keys, and the race's texts from
// the table the C++ suite runs too.
'use strict';
const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const { open, waitFrames, playCupByKeys, frameByFrame, playFrames, pixels, playerBox, downloads } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const NATIVE = process.env.FERUNDO_REPLAY;
const CUP = fs.readFileSync(path.join(__dirname, '..', 'scripts', 'cup.txt'));
// From level 4 through its exit to level 5, found by trying.
const EXIT4 = 'click 650 500\n112*\n43* D SPACE\n18* D\n28* D SPACE\n32* A SPACE\n30* D\n48* D\n35* SPACE\n10* A\n' +
              '73* D SPACE\n47* D\n72* A SPACE\n150*\n';
const WHITE = [255, 255, 255];
const YELLOW = [255, 255, 0];
let chromium;
let server;
let scratch;

before(async () => {
  chromium = await launch();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-race-'));
});
// A server of its own for each test: a site of its own, whose localStorage starts empty.
beforeEach(async () => { server = await serve(WEB, { '/runs/cup.txt': CUP, '/runs/exit4.txt': EXIT4 }); });
afterEach(async () => { await server?.close(); });
after(async () => {
  await chromium?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// The native replay's rows of a script, and the frame its run starts on.
function replay(script, level = 5) {
  const rows = execFileSync(NATIVE, ['--level', String(level)], { input: script }).toString().trim().split('\n').slice(1)
    .map((line) => {
      const [frame, stage, lvl, angle, x, y] = line.split(',');
      return { frame: Number(frame), stage, lvl: Number(lvl), angle: Number(angle), x: Number(x), y: Number(y) };
    });
  const start = rows.find((r) => r.stage === 'game').frame;
  // The row of the run's time `t` (frame 1 is the start frame).
  const at = (t) => rows[start + t - 2];
  const finish = rows.find((r) => r.lvl === 6)?.frame - start + 1;
  return { rows, start, at, finish };
}

const clockOf = (n) => `${Math.floor(n / 6000)}:${String(Math.floor(n / 100) % 60).padStart(2, '0')}.${String(n % 100).padStart(2, '0')}`;
const frames = (clock) => {
  const [, m, s, cs] = /^(\d+):(\d\d)\.(\d\d)$/.exec(clock);
  return Number(m) * 6000 + Number(s) * 100 + Number(cs);
};

// The bar and the field's canvas, read in one task of the page: no frame comes between.
async function snapshot(page) {
  const { time, clock, split, best, rgba } = await page.evaluate(() => {
    const bytes = document.getElementById('screen').getContext('2d').getImageData(0, 0, 1000, 650).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { time: ferundoRace.time(), clock: document.getElementById('time').textContent,
             split: document.getElementById('split').textContent, best: document.getElementById('best').textContent,
             rgba: btoa(text) };
  });
  // `time`: the run's time the canvas shows.
  return { time, shown: frames(clock), split, best, shot: Buffer.from(rgba, 'base64') };
}

// A restart begins the page's frame count anew: wait for the fresh run's clock instead.
async function waitRestarted(page) {
  await page.waitForFunction(() => {
    const t = ferundoRace.time();
    return t > 0 && t < 50 && document.getElementById('split').textContent === '';
  }, { timeout: 60000 });
}

async function waitTime(page, t) {
  await page.waitForFunction((target) => ferundoRace.time() >= target, { timeout: 60000 }, t);
}

// The cup run with real keys: Enter, the hop, a walk, a jump, the fall in.
// `idle` frames of standing still after the hop make a slower one.
async function playCup(page, idle = 0) {
  await playCupByKeys(page, idle);
  return snapshot(page);
}

const bestOf = (page, level = 5) => page.evaluate((l) => JSON.parse(localStorage.getItem('ferundo.best.' + l)), level);

test('the cup run\'s finish in the bar is its frames by the rules; only a faster run replaces the best, which survives a reload and downloads', async () => {
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  assert.equal((await snapshot(page)).time, 0, 'no time on the menu');
  const runs = [];
  for (const idle of [40, 0, 40]) {
    if (runs.length > 0) {
      await page.keyboard.press('r');
      await waitRestarted(page);
    }
    const shown = await playCup(page, idle);
    const best = await bestOf(page);
    const rules = replay(best.script);
    runs.push({ shown, best, rules });
  }
  const [slow, fast, slower] = runs;
  assert.equal(slow.shown.split, `L5 ${clockOf(slow.shown.shown)}`, 'no best yet: the split\'s time');
  for (const { shown, best, rules } of [slow, fast]) {
    const finish = shown.shown;
    assert.equal(finish, rules.finish, 'the finish is the frames from the start frame to the cup, both counted');
    assert.equal(best.finish, finish);
    assert.deepEqual(best.splits, [[5, finish]]);
    assert.match(best.script, /^# recorded by the ferundo web page, start level 5: replay with ferundo-replay --level 5\n/);
  }
  assert.ok(fast.best.finish < slow.best.finish, `the faster run is the best: ${slow.best.finish} -> ${fast.best.finish}`);
  assert.equal(fast.shown.split, `L5 -${((slow.best.finish - fast.best.finish) / 100).toFixed(2)}`,
               'the faster run is ahead of the best it beat');
  assert.deepEqual(slower.best, fast.best, 'a slower run leaves the best alone');
  const behind = slower.shown.shown - fast.best.finish;
  assert.equal(slower.shown.split, `L5 +${(behind / 100).toFixed(2)}`);
  assert.equal(await page.$eval('#split', (s) => s.className), 'behind');
  assert.equal(await page.$eval('#time', (s) => s.className), 'behind', 'the finish behind the best\'s');

  // The finish stays in the bar, and the clock stands at it, long after the split.
  await waitFrames(page, 300);
  const later = await snapshot(page);
  assert.equal(later.split, slower.shown.split);
  assert.equal(later.shown, slower.shown.shown);

  await page.reload();
  await waitFrames(page, 2);
  // From the cup there is one segment: its best is the best run's.
  assert.equal((await snapshot(page)).best, `рекорд / best ${clockOf(fast.best.finish)} · Σ ${clockOf(fast.best.finish)}`,
               'the best and the sum of best segments after a reload');
  const { dir, next } = await downloads(chromium.browser, scratch);
  const done = next();
  await page.click('[data-race="best"]');
  await done;
  assert.equal(fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0])).toString(), fast.best.script);
  assert.deepEqual(errors, []);
  await page.close();
});

// Two live runs played a frame at a time that finish on the same frame,
// the second by another script: its finish is a tie, its sign as the race's
// texts have it, and the best stays the first run's.
test('a run as fast as the best shows a tie with its sign, is said as no new best and leaves the best alone', async () => {
  const { page, errors } = await open(chromium.browser, server.url, { before: frameByFrame });
  await playFrames(page, [[1, '']]);  // the menu
  await page.keyboard.press('Enter');
  const toTheCup = [[151, 'D'], [10, 'SPACE'], [170, '']];
  await playFrames(page, [[1 + 112, ''], ...toTheCup]);  // as cup.txt plays from its click
  await page.waitForFunction(() => localStorage.getItem('ferundo.best.5') !== null, { timeout: 60000 });
  const best = await bestOf(page);
  assert.equal(best.finish, replay(CUP).finish, 'not cup.txt\'s frames');
  assert.equal(best.finish, replay(best.script).finish);
  await page.keyboard.press('r');
  await page.waitForFunction(() => ferundoRace.time() === 0 && document.getElementById('split').textContent === '',
                             { timeout: 60000 });
  // A and D held together through the opening hop walk nowhere.
  await playFrames(page, [[50, ''], [63, 'A D'], ...toTheCup]);
  const tie = await snapshot(page);
  assert.equal(tie.shown, best.finish, 'the same finish');
  assert.equal(tie.split, 'L5 ±0.00');
  assert.equal(await page.$eval('#split', (s) => s.className), 'tie');
  assert.equal(await page.$eval('#time', (s) => s.className), 'tie');
  assert.equal(await page.$eval('#said', (s) => s.textContent), 'финиш L5 ±0.00 finish L5 ±0.00', 'said as no new best');
  // Long after the finish, and after a reload, the best is the first run's.
  await playFrames(page, [[100, '']]);
  assert.deepEqual(await bestOf(page), best, 'an equal time replaced the best');
  await page.reload();
  assert.deepEqual(await bestOf(page), best);
  assert.deepEqual(errors, []);
  await page.close();
});

test('R, the control and a gamepad\'s Back give a fresh game straight in play, with the player at its start', async () => {
  const cup = replay(CUP);
  const ways = [
    ['R', (page) => page.keyboard.press('r')],
    ['the restart control', (page) => page.click('[data-race="restart"]')],
    ['Back', async (page) => {
      await page.evaluate(() => { testPad.buttons[8].pressed = true; });
      await waitRestarted(page);
      await page.evaluate(() => { testPad.buttons[8].pressed = false; });
    }],
  ];
  // Ctrl+R and the like are the browser's: the page leaves them alone.
  {
    const { page } = await open(chromium.browser, server.url);
    await waitFrames(page, 2);
    for (const modifier of ['ctrlKey', 'metaKey', 'altKey']) {
      const left = await page.evaluate((m) => dispatchEvent(new KeyboardEvent('keydown',
        { key: 'r', code: 'KeyR', [m]: true, cancelable: true })), modifier);
      assert.equal(left, true, `${modifier} with R is left to the browser`);
    }
    await page.close();
  }
  for (const [way, restart] of ways) {
    const { page, errors } = await open(chromium.browser, server.url, { before: () => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
      window.testPad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0] };
      navigator.getGamepads = () => [window.testPad];
    } });
    await waitFrames(page, 2);
    await playCup(page);
    await waitFrames(page, 20);
    const old = await page.evaluate(() => ferundoRace.time());
    await restart(page);
    await waitRestarted(page);
    // The canvas and the bar at one moment: the player where the cup run's opening hop has it then.
    const { time, split, shot } = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const bytes = c.getContext('2d').getImageData(0, 0, 1000, 650).data;
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return { time: ferundoRace.time(), split: document.getElementById('split').textContent, shot: btoa(text) };
    }).then((r) => ({ ...r, shot: Buffer.from(r.shot, 'base64') }));
    const t = time;
    assert.ok(t >= 1 && t < old, `${way}: a fresh run's time ${t}, the old one's ${old}`);
    assert.equal(split, '', `${way}: the old finish went with the old run`);
    const at = (x, y) => [...shot.subarray((y * 1000 + x) * 4, (y * 1000 + x) * 4 + 3)];
    assert.deepEqual(at(300, 300), WHITE, `${way}: a white field`);
    assert.deepEqual(playerBox({ data: shot }), { x: cup.at(t).x, y: cup.at(t).y }, `${way}: the player at time ${t}`);
    // The kept run is the new one alone, in play from its first frame.
    const { dir, next } = await downloads(chromium.browser, scratch);
    const done = next();
    await page.click('[data-action="keep"]');
    await done;
    const kept = replay(fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0])));
    assert.equal(kept.start, 1, `${way}: the kept run's first frame is its start frame`);
    assert.ok(kept.rows.every((r) => r.lvl === 5), `${way}: none of the old run's cup in it`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('a demo shows its finish by the rules and keeps no best; a level out of 1 to 5 plays on level 5 with a message', async () => {
  const { page, errors } = await open(chromium.browser, server.url + '#demo=runs/cup.txt');
  await page.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 60000 });
  const shown = await snapshot(page);
  assert.equal(shown.split, `L5 ${clockOf(replay(CUP).finish)}`);
  assert.equal(shown.shown, replay(CUP).finish);
  assert.equal(await bestOf(page), null, 'a demo is not the player\'s run');
  assert.deepEqual(errors, []);
  await page.close();

  // A split that is not the finish shows for two seconds of game time, then goes.
  const exit = replay(EXIT4, 4);
  const left = exit.rows.find((r) => r.lvl === 5).frame - exit.start + 1;
  const { page: four } = await open(chromium.browser, server.url + '#demo=runs/exit4.txt&level=4', {
    before: () => {
      window.splitsSeen = [];
      addEventListener('DOMContentLoaded', () => {
        // Each change with the run's time then and at the wake-up before.
        let before = 0, now = 0;
        const frame = ferundoRace.frame;
        ferundoRace.frame = () => { before = now; frame(); now = ferundoRace.time(); };
        new MutationObserver(() => {
          window.splitsSeen.push([document.getElementById('split').textContent, ferundoRace.time(), before]);
        }).observe(document.getElementById('split'), { childList: true, characterData: true, subtree: true });
      });
    },
  });
  await four.waitForFunction(() => document.getElementById('screen').dataset.demo === 'done', { timeout: 60000 });
  const seen = (await four.evaluate(() => window.splitsSeen)).filter(([text], i, all) => i === 0 || text !== all[i - 1][0]);
  assert.equal(seen.length, 2, JSON.stringify(seen));
  assert.equal(seen[0][0], `L4 ${clockOf(left)}`);
  // Gone at the first wake-up two seconds on, however many frames it ran.
  assert.ok(seen[1][0] === '' && seen[1][1] >= left + 200 && seen[1][2] < left + 200, JSON.stringify(seen));
  assert.equal(await four.$eval('#best', (b) => b.textContent), '', 'nor a segment of a best');
  await four.close();

  for (const level of ['7', '0']) {
    const { page: other } = await open(chromium.browser, server.url + '#level=' + level);
    await other.waitForSelector('#message:not([hidden])');
    assert.match(await other.$eval('#message', (m) => m.textContent), /not one from 1 to 5; play starts on level 5/);
    await other.keyboard.press('Enter');
    await waitFrames(other, 5);
    assert.deepEqual((await pixels(other)).at(537, 632), YELLOW, `#level=${level}: the cup of level 5`);
    await other.close();
  }
});

// A shot of ferundo-replay (SDL's BMP: 24 bits, bottom up) as RGBA, as the canvas gives it.
function bmpRgba(file) {
  const bmp = fs.readFileSync(file);
  const rgba = Buffer.alloc(1000 * 650 * 4);
  for (let y = 0; y < 650; y++) {
    for (let x = 0; x < 1000; x++) {
      const i = bmp.readUInt32LE(10) + (649 - y) * 3000 + x * 3;
      rgba.set([bmp[i + 2], bmp[i + 1], bmp[i], 255], (y * 1000 + x) * 4);
    }
  }
  return rgba;
}

// How many pixels of two RGBA pictures differ.
function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) n += a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] ? 1 : 0;
  return n;
}

function linkData(script) {
  return /#run=([A-Za-z0-9_-]+)/.exec(execFileSync(NATIVE, ['--link', '-'], { input: script }).toString())[1];
}

test('#ghost= races a linked run beside live play in the replay tool\'s look, pixel for pixel, turned with the view', async () => {
  const walk = 'click 650 500\n112*\n260* D\n';
  const cases = [
    // level, script, times to look at
    // Over the live player, who stands where both started, the ghost's half green over green is green.
    [5, CUP, [1, 150, 250, 400]],     // the cup, then level 6 where the live player is not
    [2, walk, [50, 200, 250], { width: 2200, height: 1500 }],  // half a turn, the field at 2x
    [3, walk, [150, 300, 360]],       // a quarter: the turned square, then both pictures
  ];
  for (const [level, script, times, viewport] of cases) {
    const { page, errors } = await open(chromium.browser, server.url + `#level=${level}&ghost=${linkData(script)}`,
                                        viewport ? { viewport } : {});
    await waitFrames(page, 2);
    assert.equal(await page.$eval('[data-race="ghost"]', (b) => b.getAttribute('aria-pressed')), 'true');
    await page.keyboard.press('Enter');
    const shots = [];
    for (const t of times) {
      await waitTime(page, t);
      shots.push({ ...await snapshot(page), ghost: true });
    }
    // G takes it away from the next frame on.
    await page.keyboard.press('g');
    await page.waitForFunction(() => document.querySelector('[data-race="ghost"]').getAttribute('aria-pressed') === 'false');
    await waitTime(page, (await snapshot(page)).time + 2);
    shots.push({ ...await snapshot(page), ghost: false });
    // The live run as the page kept it, shot by the replay tool with the same ghost and without.
    const { dir, next } = await downloads(chromium.browser, scratch);
    const done = next();
    await page.click('[data-action="keep"]');
    await done;
    const live = path.join(dir, fs.readdirSync(dir)[0]);
    const ghostFile = path.join(dir, 'ghost.txt');
    fs.writeFileSync(ghostFile, script);
    const { start } = replay(fs.readFileSync(live), level);
    const shotArgs = (suffix) => shots.flatMap((s, i) => ['--shot', `${start + s.time - 1}:${path.join(dir, `${i}${suffix}.bmp`)}`]);
    execFileSync(NATIVE, ['--level', String(level), '--ghost', ghostFile, ...shotArgs('-ghost'), live]);
    execFileSync(NATIVE, ['--level', String(level), ...shotArgs(''), live]);
    let seen = 0;
    for (const [i, shown] of shots.entries()) {
      const raced = bmpRgba(path.join(dir, `${i}-ghost.bmp`));
      const alone = bmpRgba(path.join(dir, `${i}.bmp`));
      assert.equal(differing(shown.shot, shown.ghost ? raced : alone), 0,
                   `level ${level} at time ${shown.time}: the page's field is the replay's${shown.ghost ? ' with its ghost' : ''}`);
      seen += shown.ghost && differing(raced, alone) > 0 ? 1 : 0;
    }
    assert.ok(seen >= 2, `level ${level}: the ghost showed`);
    assert.deepEqual(errors, []);
    await page.close();
  }

  const { page } = await open(chromium.browser, server.url + '#ghost=AAAA');
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await page.$eval('#message', (m) => m.textContent), /The ghost in the link cannot be read/);
  await page.close();
});

test('the keys panel takes the next key for an action, refuses a key taken, keeps them over a reload, and scripts still say A, D and SPACE', async () => {
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  const bind = async (action, key) => {
    await page.click(`[data-bind="${action}"]`);
    await page.keyboard.press(key);
  };
  const label = (action) => page.$eval(`[data-bind="${action}"]`, (b) => b.textContent);
  const said = () => page.$eval('#keys-message', (m) => m.textContent);
  await page.click('[data-race="keys"]');
  assert.deepEqual([await label('left'), await label('right'), await label('jump'), await label('restart')],
                   ['A', 'D', 'Space', 'R']);
  await bind('left', 'j');
  await bind('right', 'l');
  await bind('jump', 'k');
  await bind('restart', 'j');
  assert.match(await said(), /taken by: left/, 'two actions on one key are refused');
  assert.equal(await label('restart'), 'R');
  await bind('restart', 'g');
  assert.match(await said(), /taken by: ghost/);
  await bind('restart', 'Escape');
  assert.equal(await label('restart'), 'R', 'Escape keeps the old key');
  await page.click('[data-race="keys"]');  // closed again

  await page.reload();
  await waitFrames(page, 2);
  await page.click('[data-race="keys"]');
  assert.deepEqual([await label('left'), await label('right'), await label('jump')], ['J', 'L', 'K'], 'kept over a reload');
  await page.click('[data-race="keys"]');
  await page.keyboard.press('Enter');
  await waitFrames(page, 120);
  const held = async (key, n) => {
    const from = playerBox(await pixels(page));
    await page.keyboard.down(key);
    await waitFrames(page, n);
    await page.keyboard.up(key);
    await waitFrames(page, 2);
    return { from, to: playerBox(await pixels(page)) };
  };
  const right = await held('l', 20);
  assert.ok(right.to.x > right.from.x + 30, 'L walks right');
  const d = await held('d', 20);
  assert.equal(d.to.x, d.from.x, 'D no longer does');
  const left = await held('j', 10);
  assert.ok(left.to.x < left.from.x, 'J walks left');
  await page.keyboard.down('k');
  await waitFrames(page, 10);
  await page.keyboard.up('k');
  assert.ok(playerBox(await pixels(page)).y < 600, 'K jumps');

  const { dir, next } = await downloads(chromium.browser, scratch);
  const done = next();
  await page.click('[data-action="keep"]');
  await done;
  const script = fs.readFileSync(path.join(dir, fs.readdirSync(dir)[0])).toString();
  assert.match(script, /\* D\n/);
  assert.match(script, /\* A\n/);
  assert.match(script, /\* SPACE\n/);
  assert.doesNotMatch(script, /\b[JKL]\b/);

  // The usual keys again.
  await page.click('[data-race="keys"]');
  await page.click('[data-bind="usual"]');
  assert.deepEqual([await label('left'), await label('right'), await label('jump')], ['A', 'D', 'Space']);
  assert.deepEqual(errors, []);
  await page.close();
});

// The race's texts through the page's wasm, from the very table the C++ suite runs.
test('the race\'s texts in the page are the table\'s: times, deltas with their ties, standings, the sum of best', async () => {
  const table = fs.readFileSync(path.join(__dirname, '..', 'race', 'race_texts.tsv'), 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#')).map((line) => line.split('\t'));
  assert.ok(table.length > 10);
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  const got = await page.evaluate((cases) => cases.map(([kind, a, b]) => {
    const { clock, delta, standing, sumOfBest } = ferundoRace.texts;
    if (kind === 'clock') return [clock(Number(a))];
    if (kind === 'delta') return [delta(Number(a), Number(b)), standing(Number(a), Number(b))];
    if (kind === 'sum') return [sumOfBest(Number(a))];
    return [`no such case: ${kind}`];
  }), table);
  for (const [i, [kind, ...fields]] of table.entries()) {
    const expected = kind === 'delta' ? fields.slice(2) : fields.slice(1);
    assert.deepEqual(got[i], expected, `${kind} ${fields.join(' ')}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// The letter rule through the page's wasm, on a layout it learns a key at a
// time: AZERTY puts Q where QWERTY has A, and A where QWERTY has Q.
test('keys by letter follow the layout the page has seen: AZERTY\'s Q on the A place never walks, its A does', async () => {
  const { page, errors } = await open(chromium.browser, server.url);
  await waitFrames(page, 2);
  await page.keyboard.press('Enter');
  await waitFrames(page, 120);
  const session = await page.createCDPSession();
  const walked = async (key, code, n) => {
    const from = playerBox(await pixels(page)).x;
    const event = { key, code, text: key, windowsVirtualKeyCode: key.toUpperCase().charCodeAt(0) };
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event });
    await waitFrames(page, n);
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
    await waitFrames(page, 3);
    return playerBox(await pixels(page)).x - from;
  };
  assert.ok(await walked('d', 'KeyD', 30) > 0, 'D walks right');
  assert.equal(await walked('q', 'KeyA', 10), 0, 'Q on the A place, before any A was seen');
  assert.ok(await walked('a', 'KeyQ', 10) < 0, 'A on the Q place walks left');
  assert.equal(await walked('q', 'KeyA', 10), 0, 'Q on the A place, once A was seen');
  assert.deepEqual(errors, []);
  await page.close();
});

// Two tabs of one browser race the same category, each with no best when
// its run began: the slower finishing last leaves the faster best and its
// segment alone.
test('two tabs finishing one after the other keep the faster best', async () => {
  // Both loaded, each having read the bests (none), before either plays;
  // a tab plays only while in front.
  const first = await open(chromium.browser, server.url);
  await waitFrames(first.page, 2);
  const second = await open(chromium.browser, server.url);
  await waitFrames(second.page, 2);
  await first.page.bringToFront();
  const fast = await playCup(first.page, 0);
  const kept = await bestOf(first.page);
  assert.equal(kept.finish, fast.shown);
  await second.page.bringToFront();
  const slow = await playCup(second.page, 40);
  assert.ok(slow.shown > fast.shown);
  // Once the slower tab has kept what it would, its bar shows the faster best and its segment.
  const faster = `рекорд / best ${clockOf(fast.shown)} · Σ ${clockOf(fast.shown)}`;
  await second.page.waitForFunction((text) => document.getElementById('best').textContent === text,
                                    { timeout: 30000 }, faster);
  assert.deepEqual(await bestOf(second.page), kept, 'the slower tab overwrote the faster best');
  assert.deepEqual(await second.page.evaluate(() => JSON.parse(localStorage.getItem('ferundo.segments.5'))),
                   { 5: fast.shown });
  for (const { page, errors } of [first, second]) {
    assert.deepEqual(errors, []);
    await page.close();
  }
});
