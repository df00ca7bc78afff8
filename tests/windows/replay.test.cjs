// The Windows replay tool under Wine against the native one: the same CSV,
// messages, statuses and shot files, byte for byte.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const NATIVE = path.resolve(process.env.FERUNDO_REPLAY);
const WINDOWS = path.resolve(process.env.FERUNDO_WINDOWS_REPLAY);
const WINE = [process.env.FERUNDO_WINE, process.env.FERUNDO_WINE_PREFIX];  // as CMake runs Windows programs
const CORPUS = path.join(__dirname, '..', 'fuzz', 'corpus');
const SCRIPTS = path.join(__dirname, '..', 'scripts');
const RUNS_AT_ONCE = 8;

// Runs one tool in a scratch folder of its own holding `files`; every file
// in the folder afterwards is part of the outcome.
function run(tool, { files = {}, args = [], stdin = null, env = {} }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-windows-'));
  for (const [name, bytes] of Object.entries(files)) {
    if (bytes.symlink) fs.symlinkSync(bytes.symlink, path.join(dir, name)); else fs.writeFileSync(path.join(dir, name), bytes);
  }
  const [command, prefix] = tool === 'windows' ? [WINE[0], [...WINE.slice(1), WINDOWS]] : [NATIVE, []];
  return new Promise((resolve, reject) => {
    const child = spawn(command, [...prefix, ...args], { cwd: dir, env: { ...process.env, ...env } });
    const out = [], err = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', reject);
    child.stdin.on('error', () => {});  // a tool that stops reading early
    child.stdin.end(stdin ?? '');
    child.on('close', (status) => {
      const left = {};
      for (const name of fs.readdirSync(dir).sort()) {
        const file = path.join(dir, name);
        left[name] = fs.lstatSync(file).isSymbolicLink() ? Buffer.from(`-> ${fs.readlinkSync(file)}`) : fs.readFileSync(file);
      }
      fs.rmSync(dir, { recursive: true, force: true });
      resolve({ status, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString(), files: left });
    });
  });
}

// The native tool's words as Windows says them: no FFmpeg there (no --video
// or --scale), no board client (--submit), and no manual pages.
function onWindows(text) {
  return text.replaceAll(' | --video OUT [--scale K]]', ']')
    .replaceAll(' | --submit URL --name NAME [--live] [SCRIPT]', '')
    .replace(/ {2}--submit URL[^]*?(?= {2}--shot)/, '')
    .replace(/ {2}--video OUT[^]*?(?= {2}--help)/, '')
    .replace('\nSee ferundo-replay(6).', '');
}

async function assertSame(what, input) {
  const [native, windows] = await Promise.all([run('native', input), run('windows', input)]);
  assert.equal(windows.status, native.status, `${what}: status (${windows.stderr})`);
  assert.equal(windows.stderr, onWindows(native.stderr), `${what}: message`);
  assert.ok(windows.stdout.equals(native.stdout), `${what}: CSV differs`);
  assert.deepEqual(Object.keys(windows.files), Object.keys(native.files), `${what}: files`);
  for (const name of Object.keys(native.files)) {
    assert.ok(windows.files[name].equals(native.files[name]), `${what}: ${name} differs`);
  }
  return native;
}

// Runs the cases a few at a time: each Wine start costs a fraction of a second.
async function all(cases) {
  const outcomes = new Array(cases.length);
  let next = 0;
  await Promise.all(Array.from({ length: RUNS_AT_ONCE }, async () => {
    while (next < cases.length) {
      const i = next++;
      outcomes[i] = await assertSame(cases[i][0], cases[i][1]);
    }
  }));
  return outcomes;
}

// A script whose first comment names its start level is refused on any other.
function refusedOn(script, level) {
  const named = /^#[^\n]*start level ([1-5])/.exec(script.toString())?.[1];
  return named !== undefined && Number(named) !== level;
}

test("the repository's scripts on every level, with shots, from a file and from standard input", async () => {
  const cases = [];
  const refused = new Set();
  for (const name of fs.readdirSync(SCRIPTS).sort()) {
    const script = fs.readFileSync(path.join(SCRIPTS, name));
    for (const level of [0, 1, 2, 3, 4, 5]) {
      const args = ['--level', String(level), '--shot', '1:menu.bmp', '--shot', '200:play.bmp'];
      if (refusedOn(script, level)) refused.add(cases.length);
      cases.push([`${name} on level ${level}`, { files: { 'run.txt': script }, args: [...args, 'run.txt'] }]);
    }
    cases.push([`${name} on standard input`, { stdin: script, args: ['--shot', '3:a.bmp'] }]);
    cases.push([`${name} on standard input as -`, { stdin: script, args: ['-'] }]);
  }
  for (const [i, native] of (await all(cases)).entries()) assert.equal(native.status, refused.has(i) ? 2 : 0, native.stderr);
});

// Frames a script asks for, roughly: enough to leave out the fuzzer's endless ones.
function framesAskedFor(script) {
  return script.toString('latin1').split('\n').reduce((n, line) => n + Number(/^\s*(\d+)\*/.exec(line)?.[1] ?? 1), 0);
}

test('every script of the fuzz corpus up to 100,000 frames, valid or not', async () => {
  const cases = [];
  for (const name of fs.readdirSync(CORPUS).sort()) {
    const script = fs.readFileSync(path.join(CORPUS, name));
    if (framesAskedFor(script) <= 100000) cases.push([name, { files: { 'run.txt': script }, args: ['run.txt'] }]);
  }
  const outcomes = await all(cases);
  const valid = outcomes.filter((o) => o.status === 0).length;
  const wrong = outcomes.filter((o) => o.status === 2).length;
  assert.ok(valid > 50 && wrong > 50, `${valid} valid and ${wrong} wrong scripts`);
});

test('long random runs on every level, with shots', async () => {
  let seed = 20261219;
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const cases = [];
  for (const level of [0, 1, 2, 3, 4, 5, 6]) {
    const lines = [`${1 + random(5)}* move ${random(1000)} ${random(650)}`, 'click 600 400'];
    let frames = 1 + Number(lines[0].split('*')[0]);
    while (frames < 100000) {
      const keys = ['A', 'D', 'SPACE'].filter(() => random(2) === 1);
      const repeat = 1 + random(60);
      lines.push(`${repeat}* ${keys.join(' ') || 'idle'}${random(8) === 0 ? ` move ${random(1000)} ${random(650)}` : ''}`);
      frames += repeat;
    }
    const shots = [1, 2 + random(50), 100 + random(2000), frames - random(100)];
    const args = ['--level', String(level), ...shots.flatMap((f) => ['--shot', `${f}:shot-${f}.bmp`]), 'run.txt'];
    cases.push([`level ${level}`, { files: { 'run.txt': lines.join('\n') + '\n' }, args }]);
  }
  for (const native of await all(cases)) {
    assert.equal(native.status, 0);
    assert.equal(Object.keys(native.files).length, 5);
  }
});

test('help, version, wrong command lines and wrong scripts give the same lines and statuses', async () => {
  const script = 'click 600 400\n10* D\n';
  const lines = [['--version'], ['--level'], ['--level', 'x'], ['--level', '99999999999'],
                 ['--shot', '0:a.bmp'], ['--shot', 'nocolon'], ['--bogus'],
                 ['run.txt', 'other.txt'], ['no-such-script.txt'], ['--force'],
                 ['--record', 'run.txt'], ['--record', 'out.txt', 'run.txt']];
  const cases = lines.map((args) => [args.join(' '), { files: { 'run.txt': script }, args }]);
  for (const wrong of ['jump\n', 'idle\n# note\n\nd bogus\n', 'move 10\n', 'move 1.5 2\n', 'click 1 2 6\n', '0* d\n',
                       'x* d\n', 'd 3*\n', 'd\nmove 1 2 \x01\xff\n', '4611686018427387904* d\n1* d\n']) {
    cases.push([JSON.stringify(wrong), { stdin: Buffer.from(wrong, 'latin1') }]);
  }
  const outcomes = await all(cases);
  assert.equal(outcomes[0].status, 0);
  assert.ok(outcomes.slice(1).every((o) => o.status === 2), outcomes.map((o) => o.status).join(' '));
});

test('a shot past the end of the run comes after its rows', async () => {
  const script = fs.readFileSync(path.join(SCRIPTS, 'cup.txt'));
  const whole = await run('native', { files: { 'run.txt': script }, args: ['run.txt'] });
  const frames = whole.stdout.toString().trim().split('\n').length - 1;
  const cases = [[frames], [frames + 1], [9999, 3, frames + 7]].map((shots) => [`shots ${shots}`, {
    files: { 'run.txt': script }, args: [...shots.flatMap((f) => ['--shot', `${f}:${f}.bmp`]), 'run.txt'] }]);
  const [exact, after, among] = await all(cases);
  for (const o of [exact, after, among]) assert.ok(o.stdout.equals(whole.stdout), 'the rows');
  assert.equal(exact.status, 0);
  assert.equal(after.status, 1);
  assert.equal(after.stderr, `ferundo-replay: the run ended after frame ${frames}, before the shot at ${frames + 1}\n`);
  assert.equal(among.stderr, `ferundo-replay: the run ended after frame ${frames}, before the shot at ${frames + 7}\n`);
  assert.deepEqual(Object.keys(among.files), ['3.bmp', 'run.txt']);
});

// Windows' own errors in the words the native tool has for them: a folder
// that is not there, and a full disk (a shot's temporary file on /dev/full).
test('a file that cannot be written says why in the native words', async () => {
  const script = 'click 600 400\n10* D\n';
  const [missing] = await all([
    ['a missing folder', { files: { 'run.txt': script }, args: ['--shot', '1:missing/dir/a.bmp', 'run.txt'] }],
  ]);
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr, 'ferundo-replay: cannot write missing/dir/a.bmp: No such file or directory\n');
  // Wine will not unlink a link to a device as it removes a file: the files left are the native tool's alone.
  const full = { files: { 'run.txt': script, 'a.bmp.partial': { symlink: '/dev/full' } }, args: ['--shot', '3:a.bmp', 'run.txt'] };
  const [native, windows] = await Promise.all([run('native', full), run('windows', full)]);
  for (const o of [native, windows]) {
    assert.equal(o.status, 1);
    assert.equal(o.stderr, 'ferundo-replay: cannot write a.bmp: No space left on device\n');
    assert.ok(!('a.bmp' in o.files));
  }
  assert.deepEqual(Object.keys(native.files), ['run.txt']);
});

// Windows has no FFmpeg and no manual pages: its help is the native one without them.
test('help on Windows names no --video and no manual page', async () => {
  for (const option of ['--help', '-h']) {
    const [native, windows] = await Promise.all([run('native', { args: [option] }), run('windows', { args: [option] })]);
    assert.equal(windows.status, 0);
    assert.equal(windows.stdout.toString(), onWindows(native.stdout.toString()));
    assert.doesNotMatch(windows.stdout.toString(), /video|scale|\(6\)/);
  }
});

test('CRLF lines, a Ctrl-Z byte, a byte order mark and non-ASCII file names', async () => {
  const cup = fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'latin1');
  const crlf = cup.replace(/\n/g, '\r\n');
  const cases = [
    ['CRLF', { files: { 'run.txt': Buffer.from(crlf, 'latin1') }, args: ['--shot', '300:a.bmp', 'run.txt'] }],
    ['CRLF on standard input', { stdin: Buffer.from(crlf, 'latin1') }],
    ['a Ctrl-Z byte alone on a line', { stdin: Buffer.from('click 600 400\n5* d\n\x1a\n10* d\n', 'latin1') }],
    ['a Ctrl-Z byte in a file', { files: { 'run.txt': Buffer.from('5* d\x1a\n', 'latin1') }, args: ['run.txt'] }],
    ['a Ctrl-Z byte in a comment', { stdin: Buffer.from('click 600 400 # \x1a\n300* d\n', 'latin1') }],
    ['a byte order mark', { files: { 'run.txt': Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(cup)]) },
                            args: ['run.txt'] }],
    ['a byte order mark on standard input', { stdin: Buffer.from('\ufeffclick 600 400\n20* d\n') }],
    ['a non-ASCII script and shot name', { files: { 'уровень.txt': cup },
                                           args: ['--shot', '5:кадр.bmp', '--shot', '6:日本.bmp', 'уровень.txt'] }],
    ['a non-ASCII name in a message', { args: ['нет-такого.txt'] }],
    ['a shot over a file that is there', { files: { 'run.txt': cup, 'a.bmp': 'old' },
                                           args: ['--shot', '9:a.bmp', 'run.txt'] }],
    ['a non-ASCII script under a UTF-8 locale', { files: { 'уровень.txt': cup }, args: ['уровень.txt'],
                                             env: { LC_ALL: 'C.UTF-8' } }],
  ];
  const outcomes = await all(cases);
  assert.equal(outcomes[0].status, 0, outcomes[0].stderr);
  assert.equal(outcomes[7].status, 0, outcomes[7].stderr);
  assert.equal(Object.keys(outcomes[7].files).length, 3);
});

// Notepad's "Unicode" and PowerShell's `>`: UTF-16 with a byte order mark.
test('scripts saved as UTF-16 read as their UTF-8 copies, and UTF-16 that cannot be read says so', async () => {
  const cup = fs.readFileSync(path.join(SCRIPTS, 'cup.txt'), 'utf8') + '# кубок \u{1F3C6}\r\n';
  const le = Buffer.from('\ufeff' + cup, 'utf16le');
  const be = Buffer.from(le).swap16();
  const cases = [
    ['UTF-8', { files: { 'run.txt': cup }, args: ['--shot', '300:a.bmp', 'run.txt'] }],
    ['UTF-16 LE', { files: { 'run.txt': le }, args: ['--shot', '300:a.bmp', 'run.txt'] }],
    ['UTF-16 BE on standard input', { stdin: be, args: ['--shot', '300:a.bmp'] }],
    ['UTF-16 without its mark', { files: { 'run.txt': le.subarray(2) }, args: ['run.txt'] }],
    ['a lone surrogate', { stdin: Buffer.concat([Buffer.from('\ufeffidle\n', 'utf16le'), Buffer.from([0x3c, 0xd8])]) }],
  ];
  const outcomes = await all(cases);
  for (const utf16 of outcomes.slice(1, 3)) {
    assert.ok(utf16.stdout.equals(outcomes[0].stdout));
    assert.ok(utf16.files['a.bmp'].equals(outcomes[0].files['a.bmp']));
  }
  assert.match(outcomes[3].stderr, /^ferundo-replay: line 1: the script looks like UTF-16 without a byte order mark/);
  assert.match(outcomes[4].stderr, /^ferundo-replay: line 2: a UTF-16 high surrogate without its low one/);
});

// A console shows the tool's non-ASCII text as text: Wine's console on a
// terminal (script(1) gives one) turns the console's characters into the
// terminal's UTF-8, so bytes taken in the wrong code page come out as others.
test('a non-ASCII name in a message shows right in a console', () => {
  const quote = (s) => `'${s.replaceAll("'", "'\\''")}'`;
  const command = [...WINE, WINDOWS, 'нет-такого.txt'].map(quote).join(' ');
  const result = spawnSync('script', ['-qec', command, '/dev/null'],
                           { env: { ...process.env, LC_ALL: 'C.UTF-8' }, stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(result.status, 2, result.stderr.toString());
  // The terminal's picture of the console: its escapes out, a move to the right a space.
  const shown = result.stdout.toString().replace(/\x1b\[K\x1b\[1C/g, ' ').replace(/\x1b\[[?0-9;]*[A-Za-z]/g, '');
  assert.match(shown, /^ferundo-replay: cannot read нет-такого\.txt \(usage: /, JSON.stringify(shown));
  assert.doesNotMatch(shown, /Press any key/);
});
