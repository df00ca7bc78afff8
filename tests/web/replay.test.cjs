// The web replay tool against the native one: the same CSV, messages,
// statuses and shot files, byte for byte.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const NATIVE = path.resolve(process.env.FERUNDO_REPLAY);
const WEB = path.resolve(process.env.FERUNDO_WEB, 'ferundo-replay.js');
const CORPUS = path.join(__dirname, '..', 'fuzz', 'corpus');
const SCRIPTS = path.join(__dirname, '..', 'scripts');

// Runs one tool in a scratch folder of its own; shots are named by frame.
function run(tool, script, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-replay-'));
  try {
    fs.writeFileSync(path.join(dir, 'run.txt'), script);
    const [command, prefix] = tool === 'web' ? [process.execPath, [WEB]] : [NATIVE, []];
    const result = spawnSync(command, [...prefix, ...args, 'run.txt'], { cwd: dir, maxBuffer: 1 << 30 });
    const shots = {};
    for (const name of fs.readdirSync(dir).sort()) {
      if (name !== 'run.txt') shots[name] = fs.readFileSync(path.join(dir, name));
    }
    return { status: result.status, stdout: result.stdout, stderr: result.stderr.toString(), shots };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function assertSame(script, args, what) {
  const native = run('native', script, args);
  const web = run('web', script, args);
  assert.equal(web.status, native.status, `${what}: status`);
  assert.equal(web.stderr, native.stderr, `${what}: message`);
  assert.ok(web.stdout.equals(native.stdout), `${what}: CSV differs`);
  assert.deepEqual(Object.keys(web.shots), Object.keys(native.shots), `${what}: shot files`);
  for (const name of Object.keys(native.shots)) {
    assert.ok(web.shots[name].equals(native.shots[name]), `${what}: ${name} differs`);
  }
  return native;
}

// A script whose first comment names its start level is refused on any other.
function refusedOn(script, level) {
  const named = /^#[^\n]*start level ([1-5])/.exec(script.toString())?.[1];
  return named !== undefined && Number(named) !== level;
}

test("the repository's scripts run the same on every level", () => {
  for (const name of fs.readdirSync(SCRIPTS)) {
    const script = fs.readFileSync(path.join(SCRIPTS, name));
    for (const level of [0, 1, 2, 3, 4, 5]) {
      const native = assertSame(script, ['--level', String(level), '--shot', '1:menu.bmp', '--shot', '200:play.bmp'],
                                `${name} on level ${level}`);
      assert.equal(native.status, refusedOn(script, level) ? 2 : 0, native.stderr);
    }
  }
});

// Frames a script asks for, roughly: enough to leave out the fuzzer's endless ones.
function framesAskedFor(script) {
  return script.toString('latin1').split('\n').reduce((n, line) => n + Number(/^\s*(\d+)\*/.exec(line)?.[1] ?? 1), 0);
}

test('scripts of the fuzz corpus, valid or not, run the same', () => {
  let valid = 0, wrong = 0;
  for (const name of fs.readdirSync(CORPUS).sort()) {
    const script = fs.readFileSync(path.join(CORPUS, name));
    if (framesAskedFor(script) > 100000 || valid + wrong >= 60) continue;
    const native = assertSame(script, [], name);
    valid += native.status === 0;
    wrong += native.status === 2;
  }
  assert.ok(valid > 5 && wrong > 5, `${valid} valid and ${wrong} wrong scripts`);
});

test('long random runs on every level and angle, with shots, are byte-identical', () => {
  let seed = 20261218;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  for (const level of [0, 1, 2, 3, 4, 5, 6]) {
    const lines = [`${1 + random(5)}* move ${random(1000)} ${random(650)}`, 'click 600 400'];
    let frames = 1 + Number(lines[0].split('*')[0]);
    while (frames < 20000) {
      const keys = ['A', 'D', 'SPACE'].filter(() => random(2) === 1);
      const repeat = 1 + random(60);
      lines.push(`${repeat}* ${keys.join(' ') || 'idle'}${random(8) === 0 ? ` move ${random(1000)} ${random(650)}` : ''}`);
      frames += repeat;
    }
    const shots = [1, 2 + random(50), 100 + random(2000), frames - random(100)];
    const args = ['--level', String(level), ...shots.flatMap((f) => ['--shot', `${f}:shot-${f}.bmp`])];
    const native = assertSame(lines.join('\n') + '\n', args, `level ${level}`);
    assert.equal(native.status, 0);
    assert.equal(Object.keys(native.shots).length, shots.length);
  }
});

test('wrong command lines give the same one line and status', () => {
  for (const args of [['--level'], ['--level', 'x'], ['--shot', '0:a.bmp'], ['--bogus'],
                      ['--shot', 'nocolon'], ['--shot', '1:missing/dir/a.bmp']]) {
    const native = assertSame('click 600 400\n10* D\n', args, args.join(' '));
    assert.notEqual(native.status, 0, args.join(' '));
  }
});

// A shot the run never reaches: the run's every row and the shots it did reach, then one line and status 1.
test('a shot past the end of the run comes after its rows, in both tools', () => {
  const script = fs.readFileSync(path.join(SCRIPTS, 'cup.txt'));
  const whole = run('native', script, []);
  const frames = whole.stdout.toString().trim().split('\n').length - 1;
  for (const [shots, missed] of [[[frames], 0], [[frames + 1], frames + 1], [[9999, 3, frames + 7], frames + 7]]) {
    const native = assertSame(script, shots.flatMap((f) => ['--shot', `${f}:${f}.bmp`]), `shots ${shots}`);
    assert.ok(native.stdout.equals(whole.stdout), `shots ${shots}: the rows`);
    assert.deepEqual(Object.keys(native.shots), shots.filter((f) => f <= frames).map((f) => `${f}.bmp`).sort());
    assert.equal(native.status, missed ? 1 : 0, `shots ${shots}`);
    assert.equal(native.stderr, missed ? `ferundo-replay: the run ended after frame ${frames}, before the shot at ${missed}\n` : '');
  }
});

test('a script with a byte order mark and CRLF line ends gives the CSV of the plain script in both tools', () => {
  const plain = 'click 600 400\n120*\n30* D\n5* SPACE D\n';
  const windows = '\ufeff' + plain.replace(/\n/g, '\r\n');
  const shots = ['--shot', '150:shot.bmp'];
  const native = assertSame(Buffer.from(windows, 'utf8'), shots, 'byte order mark and CRLF');
  assert.equal(native.status, 0, native.stderr);
  const reference = run('native', plain, shots);
  assert.ok(native.stdout.equals(reference.stdout), 'the CSV of the plain script');
  assert.ok(native.shots['shot.bmp'].equals(reference.shots['shot.bmp']), 'the shot of the plain script');
});

test('a script saved as UTF-16 gives the CSV of its UTF-8 copy in both tools; one that cannot be read says so', () => {
  const plain = 'click 600 400   # нажать\n120*\n30* D # \u{1F3C6}\n5* SPACE D\n';
  const le = Buffer.from('\ufeff' + plain, 'utf16le');
  const shots = ['--shot', '150:shot.bmp'];
  const reference = run('native', plain, shots);
  for (const [what, bytes] of [['LE', le], ['BE', Buffer.from(le).swap16()]]) {
    const native = assertSame(bytes, shots, `UTF-16 ${what}`);
    assert.ok(native.stdout.equals(reference.stdout), `UTF-16 ${what}: the CSV of the UTF-8 script`);
    assert.ok(native.shots['shot.bmp'].equals(reference.shots['shot.bmp']), `UTF-16 ${what}: the shot`);
  }
  const bare = assertSame(le.subarray(2), [], 'UTF-16 without its mark');
  assert.equal(bare.status, 2);
  assert.match(bare.stderr, /^ferundo-replay: line 1: the script looks like UTF-16 without a byte order mark; [^\n]*\n$/);
  const lone = assertSame(Buffer.concat([le, Buffer.from([0x00, 0xdc])]), [], 'a lone low surrogate');
  assert.match(lone.stderr, /^ferundo-replay: line 5: a UTF-16 low surrogate without its high one; [^\n]*\n$/);
});

test('what needs the desktop build, the web tool refuses in one line', () => {
  for (const args of [['--window'], ['--video', 'run.mp4'], ['--video', 'run.gif', '--scale', '2']]) {
    const web = run('web', 'click 600 400\n10* D\n', args);
    assert.equal(web.status, 2, args.join(' '));
    assert.match(web.stderr, /^ferundo-replay: --[a-z]+ (and --record )?needs? the desktop build \(usage: [^\n]*\)\n$/,
                 args.join(' '));
    assert.equal(web.stdout.length, 0, args.join(' '));
    assert.deepEqual(Object.keys(web.shots), [], args.join(' '));
  }
});

test('--times prints the same splits from both tools, the all-levels run all five', () => {
  for (const name of fs.readdirSync(SCRIPTS)) {
    const script = fs.readFileSync(path.join(SCRIPTS, name));
    for (const level of [0, 1, 2, 3, 4, 5, 6]) {
      const native = assertSame(script, ['--times', '--level', String(level)], `${name} on level ${level}`);
      assert.equal(native.status, refusedOn(script, level) ? 2 : 0, native.stderr);
    }
  }
  const all = assertSame(fs.readFileSync(path.join(SCRIPTS, 'all-levels.txt')), ['--times', '--level', '1'], 'all levels');
  assert.equal(all.stdout.toString(), '1,310\n2,710\n3,984\n4,1254\n5,1378\n');
  const cup = assertSame(fs.readFileSync(path.join(SCRIPTS, 'cup.txt')), ['--times'], 'the cup');
  assert.equal(cup.stdout.toString(), '5,393\n');
});

test('--ghost draws the same shots in both tools, on every turn', () => {
  const ghost = path.join(SCRIPTS, 'all-levels.txt');
  // The live run's start frame is its first; the ghost leaves level 1 at 310, 2 at 710.
  for (const [level, times] of [[1, [1, 100, 250]], [2, [100, 400, 650]], [3, [800, 950]], [6, [1390, 1420]]]) {
    const shots = times.flatMap((t) => ['--shot', `${t}:ghost-${t}.bmp`]);
    const native = assertSame('click 600 400\n1500*\n', ['--level', String(level), '--ghost', ghost, ...shots],
                              `level ${level}`);
    assert.equal(native.status, 0, native.stderr);
    assert.equal(Object.keys(native.shots).length, times.length);
  }
});

test('--times and --ghost refuse the same command lines and scripts in one line', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-ghost-'));
  try {
    const bad = path.join(dir, 'bad.txt');
    fs.writeFileSync(bad, 'idle\njump\n');
    const ghost = path.join(SCRIPTS, 'cup.txt');
    for (const args of [['--times', '--shot', '1:a.bmp'], ['--times', '--ghost', ghost], ['--times', '--level', 'x'],
                        ['--ghost', ghost], ['--ghost'], ['--ghost', bad, '--shot', '1:a.bmp'],
                        ['--ghost', path.join(dir, 'missing.txt'), '--shot', '1:a.bmp']]) {
      const native = assertSame('click 600 400\n10* D\n', args, args.join(' '));
      assert.equal(native.status, 2, args.join(' '));
      assert.equal(native.stdout.length, 0, args.join(' '));
    }
    const wrong = assertSame('idle\njump\n', ['--times'], 'a wrong line');
    assert.equal(wrong.stderr, "ferundo-replay: line 2: unknown token 'jump'\n");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
