// The studio: a run made frame by frame. The frames, the greenzone of kept
// states, the picture, the rows and the script format are the game's own, in
// the WebAssembly (studio_api.cpp); here are only the piano roll, the
// transport, undo, branches, markers, files and the board.
'use strict';

(() => {
  const WIDTH = 1000, HEIGHT = 650;
  const CAPTION = 'Начать';
  const START_LEVEL = 5;
  const ROW = 20;               // a roll row's height in CSS pixels
  const UNDO_STEPS = 1000;      // at least 500, as a TAS wants
  const UNDO_CHARACTERS = 1 << 26;  // and their texts within some 128 MB, however long the run
  const KEYS = { A: 1, D: 2, SPACE: 4 };
  const PRESS = 8, WHEEL = 16, QUIT = 32;

  const $ = (id) => document.getElementById(id);
  const roll = $('roll'), space = $('roll-space'), field = $('field'), csv = $('csv'), status = $('status');
  const context = field.getContext('2d', { alpha: false });

  let game = null;
  let current = 0;               // the frame whose picture and row show (0: none run yet)
  let selection = [1, 1];        // frames, inclusive, in order
  let undo = [], redo = [];
  let kept = 0;                  // the characters the undo and redo steps hold
  let clipboard = '';
  let rerecords = 0;
  const branches = new Map();    // name -> { lines, frame, markers }
  let markers = new Map();       // frame -> note
  let reached = 0;               // the furthest frame stepped since the last edit before it

  // ---- The game's memory. ----

  function handOver(bytes) {
    const at = game._ferundo_buffer(bytes.length);
    if (at === 0 && bytes.length > 0) throw new Error('the run is too large for this page');
    game.HEAPU8.set(bytes, at);
  }
  const encode = (text) => new TextEncoder().encode(text);
  const textAt = (at) => new TextDecoder().decode(game.HEAPU8.subarray(at, at + game._ferundo_studio_out_length()));
  const frames = () => game._ferundo_studio_frames();
  // m:ss.cc, as the wasm words a time.
  const clock = (n) => game.UTF8ToString(game._ferundo_text(0, n, 0));
  const lines = (from, to) => textAt(game._ferundo_studio_lines(from, to));

  function say(words) {
    const line = $('message');
    line.textContent = words ?? '';
    line.hidden = !words;
  }

  // ---- Edits: every one a splice of frames as script lines, so that undo
  // and redo are splices too. `at` is a frame index (frame at + 1). ----

  function splice(at, remove, text) {
    handOver(encode(text));
    if (game._ferundo_studio_splice(at, remove) !== 0) throw new Error(game.UTF8ToString(game._ferundo_studio_message()));
  }

  // Markers keep their frames as frames come and go before them.
  function shiftMarkers(at, removed, added) {
    const moved = new Map();
    for (const [frame, note] of markers) {
      if (frame <= at) moved.set(frame, note);
      else if (frame > at + removed) moved.set(frame - removed + added, note);
      else moved.set(Math.min(frame, at + added) || at + 1, note);
    }
    markers = moved;
  }

  // Runs `change` (which edits frames from index `at` on, `count` of them
  // before) and keeps the step to undo.
  function edit(at, count, change) {
    const before = frames();
    const old = lines(at, at + count);
    change();
    const after = frames();
    const added = count + after - before;
    const now = lines(at, at + added);
    if (old === now && before === after) return false;
    for (const gone of redo) kept -= gone.old.length + gone.now.length;
    redo = [];
    undo.push({ at, old, oldCount: count, now, newCount: added });
    kept += old.length + now.length;
    while (undo.length > UNDO_STEPS || (kept > UNDO_CHARACTERS && undo.length > 1)) {
      const gone = undo.shift();
      kept -= gone.old.length + gone.now.length;
    }
    shiftMarkers(at, count, added);
    changed();
    return true;
  }

  function undoStep() {
    const step = undo.pop();
    if (!step) return false;
    splice(step.at, step.newCount, step.old);
    shiftMarkers(step.at, step.newCount, step.oldCount);
    redo.push(step);
    changed();
    return true;
  }

  function redoStep() {
    const step = redo.pop();
    if (!step) return false;
    splice(step.at, step.oldCount, step.now);
    shiftMarkers(step.at, step.oldCount, step.newCount);
    undo.push(step);
    changed();
    return true;
  }

  // Holds or lets go a key over frames [first, last] (from 1).
  function hold(first, last, key, held) {
    const [from, to] = [Math.min(first, last) - 1, Math.max(first, last)];
    return edit(from, to - from, () => game._ferundo_studio_hold(from, to, KEYS[key], held ? 1 : 0));
  }

  function press(frame, on) {
    return edit(frame - 1, 1, () => game._ferundo_studio_press(frame - 1, on ? 1 : 0));
  }

  function insert(frame, count = 1) {
    return edit(frame - 1, 0, () => game._ferundo_studio_insert(frame - 1, count));
  }

  function remove(first, last) {
    return edit(first - 1, last - first + 1, () => splice(first - 1, last - first + 1, ''));
  }

  function paste(frame, text) {
    return edit(frame - 1, 0, () => splice(frame - 1, 0, text));
  }

  // ---- Branches and markers. ----

  function saveBranch(name) {
    branches.set(name, { lines: lines(0, frames()), frame: current, markers: new Map(markers) });
    showBranches();
  }

  // A load is a rerecord, and a step to undo like any other.
  function loadBranch(name) {
    const branch = branches.get(name);
    if (!branch) return false;
    edit(0, frames(), () => splice(0, frames(), branch.lines));
    markers = new Map(branch.markers);
    rerecords++;  // a branch equal to the run is a load all the same
    seek(branch.frame);
    changed();
    return true;
  }

  function showBranches() {
    const list = $('branches');
    list.replaceChildren(...[...branches.keys()].map((name) => {
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.textContent = name;
      const load = document.createElement('button');
      load.type = 'button';
      load.textContent = 'Загрузить / Load';
      load.dataset.branch = name;
      load.addEventListener('click', () => loadBranch(name));
      item.append(label, load);
      return item;
    }));
  }

  function showMarkers() {
    const list = $('markers');
    const sorted = [...markers.entries()].sort((a, b) => a[0] - b[0]);
    list.replaceChildren(...sorted.map(([frame, note]) => {
      const item = document.createElement('li');
      const go = document.createElement('button');
      go.type = 'button';
      go.textContent = String(frame);
      go.addEventListener('click', () => seek(frame));
      const words = document.createElement('span');
      words.textContent = note;
      const drop = document.createElement('button');
      drop.type = 'button';
      drop.textContent = '×';
      drop.title = 'Убрать метку / Remove the marker';
      drop.addEventListener('click', () => { markers.delete(frame); showMarkers(); draw(); });
      item.append(go, words, drop);
      return item;
    }));
  }

  // ---- Seeking and the picture. ----

  let picture = null;
  function seek(frame) {
    const wanted = Math.max(0, Math.min(Math.floor(Number(frame) || 0), frames()));
    current = game._ferundo_studio_seek(wanted);
    reached = Math.max(reached, current);
    if (!picture || picture.data.buffer !== game.HEAPU8.buffer) {
      picture = new ImageData(new Uint8ClampedArray(game.HEAPU8.buffer, game._ferundo_studio_rgba(), WIDTH * HEIGHT * 4),
                              WIDTH, HEIGHT);
    }
    context.putImageData(picture, 0, 0);
    csv.textContent = game.UTF8ToString(current > 0 ? game._ferundo_studio_row(current) : game._ferundo_studio_csv_header());
    $('jump').value = String(current);
    field.dataset.frame = String(current);
    scrollToCurrent();
    show();
    return current;
  }

  function row(frame) { return game.UTF8ToString(game._ferundo_studio_row(frame)); }

  // After an edit: the picture and rows as the frames now are.
  function changed() {
    reached = Math.min(reached, current);
    seek(Math.min(current, frames()));
  }

  let playing = null;
  function play(on) {
    if (playing) cancelAnimationFrame(playing.id);
    playing = null;
    $('play').setAttribute('aria-pressed', String(on));
    if (!on) return;
    const start = performance.now(), from = current;
    const tick = (now) => {
      // The game's own pace: a frame every period of its pacer.
      const frame = from + Math.floor((now - start) / game._ferundo_period());
      if (frame !== current) seek(frame);
      if (current >= frames() || current < frame) return play(false);
      playing.id = requestAnimationFrame(tick);
    };
    playing = { id: requestAnimationFrame(tick) };
  }

  // ---- The piano roll. ----

  function scrollToCurrent() {
    const top = (Math.max(current, 1) - 1) * ROW;
    const head = $('roll-head').offsetHeight;
    if (top < roll.scrollTop) roll.scrollTop = top;
    else if (top + ROW > roll.scrollTop + roll.clientHeight - head) roll.scrollTop = top + ROW - roll.clientHeight + head;
  }

  let drag = null;  // { key, held, from, to } while a drag toggles a key over frames
  const COLUMNS = ['frame', 'A', 'D', 'SPACE', 'press'];

  function show() {
    const count = frames();
    space.style.height = `${count * ROW}px`;
    const first = Math.max(1, Math.floor(roll.scrollTop / ROW) - 2);
    const last = Math.min(count, first + Math.ceil(roll.clientHeight / ROW) + 4);
    const shown = last >= first ? last - first + 1 : 0;
    const at = game._ferundo_studio_marks(first - 1, shown);
    const bits = game.HEAPU8.slice(at, at + shown);
    const rows = [];
    const [low, high] = selection;
    for (let frame = first; frame <= last; frame++) {
      const b = bits[frame - first];
      const item = document.createElement('div');
      item.className = 'row';
      item.setAttribute('role', 'row');
      item.dataset.frame = String(frame);
      item.style.top = `${(frame - 1) * ROW}px`;
      if (frame === current) item.classList.add('current');
      if (frame >= low && frame <= high) item.classList.add('selected');
      if (frame <= reached) item.classList.add('past');
      if (markers.has(frame)) { item.classList.add('marked'); item.title = markers.get(frame); }
      const cells = [String(frame), b & 1 ? 'A' : '', b & 2 ? 'D' : '', b & 4 ? 'SPACE' : '',
                     b & PRESS ? '●' : b & WHEEL ? '◎' : b & QUIT ? '⏻' : ''];
      cells.forEach((text, i) => {
        const cell = document.createElement('span');
        cell.className = COLUMNS[i];
        cell.dataset.column = COLUMNS[i];
        cell.setAttribute('role', 'gridcell');
        cell.textContent = text;
        if (i > 0 && text) cell.classList.add('on');
        if (drag && COLUMNS[i] === drag.key && frame >= Math.min(drag.from, drag.to) && frame <= Math.max(drag.from, drag.to)) {
          cell.classList.add('drag');
        }
        item.append(cell);
      });
      rows.push(item);
    }
    space.replaceChildren(...rows);
    const memory = game._ferundo_studio_state_bytes();
    status.textContent = `кадр / frame ${current} / ${count} · greenzone: ${game._ferundo_studio_states()} ` +
      `states, 1 per ${game._ferundo_studio_interval()} frames, ${(memory / 1048576).toFixed(1)} MB`;
    $('rerecords').textContent = `перезаписи / rerecords: ${rerecords}`;
    $('undo').disabled = undo.length === 0;
    $('redo').disabled = redo.length === 0;
  }

  function frameAt(event) {
    const box = space.getBoundingClientRect();
    return Math.max(1, Math.min(frames(), Math.floor((event.clientY - box.top) / ROW) + 1));
  }

  function listenToRoll() {
    roll.addEventListener('scroll', () => show());
    space.addEventListener('mousedown', (event) => {
      const cell = event.target.closest('[data-column]');
      if (!cell || event.button !== 0) return;
      const frame = Number(cell.parentElement.dataset.frame);
      const column = cell.dataset.column;
      roll.focus();
      event.preventDefault();
      if (column === 'frame') {
        selection = event.shiftKey ? [Math.min(selection[0], frame), Math.max(selection[0], frame)] : [frame, frame];
        seek(frame);
        return;
      }
      if (column === 'press') {
        press(frame, !cell.textContent);
        return;
      }
      drag = { key: column, held: !cell.textContent, from: frame, to: frame };
      show();
    });
    addEventListener('mousemove', (event) => {
      if (!drag) return;
      const frame = frameAt(event);
      if (frame !== drag.to) { drag.to = frame; show(); }
    });
    addEventListener('mouseup', () => {
      if (!drag) return;
      const { key, held, from, to } = drag;
      drag = null;
      if (!hold(from, to, key, held)) show();
    });
    roll.addEventListener('keydown', (event) => {
      const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
      const ctrl = event.ctrlKey || event.metaKey;
      const [low, high] = selection;
      const moveTo = (frame) => {
        const target = Math.max(1, Math.min(frames(), frame));
        selection = event.shiftKey ? [Math.min(low, target), Math.max(high, target)] : [target, target];
        seek(target);
      };
      let done = true;
      if (ctrl && key === 'z') (event.shiftKey ? redoStep : undoStep)();
      else if (ctrl && key === 'y') redoStep();
      else if (ctrl && key === 'c') copy(false);
      else if (ctrl && key === 'x') copy(true);
      else if (ctrl && key === 'v') paste(low, clipboard);
      else if (ctrl && key === 's') save();
      else if (ctrl) done = false;
      else if (key === 'ArrowDown') moveTo(current + 1);
      else if (key === 'ArrowUp') moveTo(current - 1);
      else if (key === 'PageDown') moveTo(current + Math.floor(roll.clientHeight / ROW));
      else if (key === 'PageUp') moveTo(current - Math.floor(roll.clientHeight / ROW));
      else if (key === 'Home') moveTo(1);
      else if (key === 'End') moveTo(frames());
      else if (key === 'a' || key === 'd' || key === ' ') {
        const name = key === ' ' ? 'SPACE' : key.toUpperCase();
        // The selection's frames all held, unless all are already.
        const at = game._ferundo_studio_marks(low - 1, high - low + 1);
        const all = game.HEAPU8.slice(at, at + high - low + 1).every((b) => b & KEYS[name]);
        hold(low, high, name, !all);
      } else if (key === 'p') {
        const at = game._ferundo_studio_marks(low - 1, 1);
        press(low, !(game.HEAPU8[at] & (PRESS | WHEEL)));
      } else if (key === 'Insert') insert(low, high - low + 1);
      else if (key === 'Delete') { remove(low, high); selection = [low, low]; show(); }
      else if (key === 'Enter') play(!playing);
      else if (key === '.') seek(current + 1);
      else if (key === ',') seek(current - 1);
      else done = false;
      if (done) event.preventDefault();
    });
    // A script's lines pasted from elsewhere are frames too.
    roll.addEventListener('paste', (event) => {
      const text = event.clipboardData?.getData('text/plain');
      if (!text) return;
      event.preventDefault();
      try { paste(selection[0], text); } catch (error) { say(error.message); }
    });
  }

  function copy(cut) {
    const [low, high] = selection;
    clipboard = lines(low - 1, high);
    navigator.clipboard?.writeText(clipboard).catch(() => {});
    if (cut) { remove(low, high); selection = [low, low]; show(); }
  }

  // ---- Files. ----

  function authors() { return $('authors').value.split(',').map((name) => name.trim()).filter(Boolean); }

  function script() {
    handOver(encode(authors().join('\n')));
    game._ferundo_studio_set_authors();
    game._ferundo_studio_set_rerecords(rerecords);
    return textAt(game._ferundo_studio_script());
  }

  function load(bytes, level = START_LEVEL) {
    handOver(typeof bytes === 'string' ? encode(bytes) : bytes);
    if (game._ferundo_studio_load(level) !== 0) throw new Error(game.UTF8ToString(game._ferundo_studio_message()));
    rerecords = game._ferundo_studio_rerecords();
    $('authors').value = game.UTF8ToString(game._ferundo_studio_authors()).split('\n').filter(Boolean).join(', ');
    undo = []; redo = []; kept = 0; markers = new Map(); reached = 0;
    selection = [1, 1];
    roll.scrollTop = 0;
    say('');
    seek(0);
    showMarkers();
  }

  function save() {
    const blob = new Blob([script()], { type: 'text/plain' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'ferundo-tas.txt';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // ---- The board: a TAS under the first author's name, with the page's key. ----

  async function api(path, options = {}) {
    const response = await fetch(path, { cache: 'no-store', ...options });
    let body = null;
    try { body = await response.json(); } catch { throw new Error(`${path}: ${response.status}, not JSON`); }
    if (!response.ok) throw new Error(typeof body?.error === 'string' ? body.error : `${path}: ${response.status}`);
    return body;
  }

  async function submit() {
    const name = authors()[0];
    if (!name) throw new Error('a TAS goes under its first author: name one');
    const queued = await api('api/runs', { method: 'POST', headers: { 'content-type': 'application/json' },
                                           body: JSON.stringify({ name, key: ferundoBoard.key(), script: script(), kind: 'tas' }) });
    let verdict = queued;
    const until = performance.now() + 120000;
    while (verdict.status === 'queued') {
      status.textContent = 'в очереди на проверку · queued for verification';
      if (performance.now() > until) throw new Error('no verdict yet: the run is ' + queued.id);
      await new Promise((resolve) => setTimeout(resolve, 500));
      verdict = await api(`api/runs/${queued.id}`);
    }
    const words = verdict.status === 'verified'
      ? `проверен: ${clock(verdict.frames)} · verified: ${clock(verdict.frames)}`
      : `отклонён · rejected: ${verdict.reason}`;
    say('');
    $('submit').dataset.verdict = verdict.status;
    status.textContent = words;
    return { ...verdict, id: queued.id };
  }

  async function findBoard() {
    const here = await fetch(location.pathname, { method: 'HEAD', cache: 'no-store' });
    if (here.headers.get('x-ferundo-board') === null) return;
    $('submit').hidden = false;
  }

  // ---- Start. ----

  const VERSION = new URL(document.currentScript.src).searchParams.get('v') ?? '';
  const versioned = (file) => (VERSION ? `${file}?v=${VERSION}` : file);

  function loadGame() {
    return new Promise((resolve, reject) => {
      const tag = document.createElement('script');
      tag.src = versioned('ferundo.js');
      tag.onerror = () => reject(new Error('cannot load ferundo.js'));
      tag.onload = () => createFerundo({ printErr: (text) => console.warn(text), locateFile: versioned }).then(resolve, reject);
      document.head.appendChild(tag);
    });
  }

  function listen() {
    listenToRoll();
    const click = (id, handler) => $(id).addEventListener('click', () => {
      try { handler(); } catch (error) { say(error.message); }
      if (id !== 'play') roll.focus();
    });
    click('undo', undoStep);
    click('redo', redoStep);
    click('insert', () => insert(selection[0], selection[1] - selection[0] + 1));
    click('delete', () => { remove(...selection); selection = [selection[0], selection[0]]; show(); });
    click('copy', () => copy(false));
    click('cut', () => copy(true));
    click('paste', () => paste(selection[0], clipboard));
    click('save', save);
    click('back', () => seek(current - 1));
    click('advance', () => seek(current + 1));
    click('play', () => play(!playing));
    click('scale', () => {
      const one = field.classList.toggle('fitted') === false;
      $('scale').setAttribute('aria-pressed', String(one));
    });
    click('branch-save', () => saveBranch($('branch-name').value.trim() || `ветка ${branches.size + 1}`));
    click('marker-add', () => { markers.set(Math.max(current, 1), $('marker-note').value); showMarkers(); show(); });
    $('jump').addEventListener('change', () => seek($('jump').value));
    $('open').addEventListener('change', async (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (!file) return;
      try { load(new Uint8Array(await file.arrayBuffer())); } catch (error) { say(error.message); }
    });
    $('submit').addEventListener('click', () => submit().catch((error) => say('TAS не отправлен / not submitted: ' + error.message)));
    addEventListener('resize', () => show());
  }

  // `#studio=` (the `#run=` encoding, `&level=N`) opens a run here.
  async function runOfHash() {
    const bytes = await ferundoShare.runOfLink(location.hash, 'studio');
    const level = Number(new URLSearchParams(location.hash.slice(1)).get('level') ?? START_LEVEL);
    return bytes && { bytes, level: Number.isInteger(level) ? level : START_LEVEL };
  }

  async function start() {
    if ('serviceWorker' in navigator && isSecureContext) {
      navigator.serviceWorker.register('sw.js').catch((error) => console.warn('ferundo: no offline studio: ' + error.message));
    }
    game = await loadGame();
    const caption = ferundoShare.drawCaption(CAPTION);
    const at = game._ferundo_buffer(caption.rgba.length);
    game.HEAPU8.set(caption.rgba, at);
    game._ferundo_studio_start(at, caption.width, caption.height, START_LEVEL);
    context.imageSmoothingEnabled = false;
    listen();
    try {
      const given = await runOfHash();
      if (given) load(given.bytes, given.level);
      else seek(0);
    } catch (error) {
      seek(0);
      say(error.message);
    }
    findBoard().catch(() => {});
    const wait = (value) => Promise.resolve(value);
    // For tests and tools: frames numbered as the replay tool's CSV numbers them.
    window.ferundoStudio = {
      load: (text, level) => wait(load(text, level)),
      seek: (frame) => wait(seek(frame)),
      row: (frame) => wait(row(frame)),
      set: (frame, key, held) => wait(hold(frame, frame, key, held)),
      press: (frame, on) => wait(press(frame, on)),
      insert: (frame, count) => wait(insert(frame, count)),
      remove: (first, last) => wait(remove(first, last ?? first)),
      paste: (frame, text) => wait(paste(frame, text)),
      lines: (first, last) => wait(lines(first - 1, last)),
      // What the roll shows on frames [first, last]: the keys held, and 'press' for a click or wheel step.
      keys: (first, last) => {
        const at = game._ferundo_studio_marks(first - 1, last - first + 1);
        return wait([...game.HEAPU8.slice(at, at + last - first + 1)].map((b) =>
          [...Object.entries(KEYS).filter(([, bit]) => b & bit).map(([name]) => name),
           ...(b & (PRESS | WHEEL) ? ['press'] : [])].join(' ')));
      },
      undo: () => wait(undoStep()),
      redo: () => wait(redoStep()),
      saveBranch: (name) => wait(saveBranch(name)),
      loadBranch: (name) => wait(loadBranch(name)),
      mark: (frame, note) => wait((markers.set(frame, note), showMarkers(), show())),
      markers: () => wait([...markers.entries()].sort((a, b) => a[0] - b[0])),
      script: () => wait(script()),
      rerecords: () => wait(rerecords),
      frames: () => wait(frames()),
      current: () => wait(current),
      submit: () => submit(),
      greenzone: () => wait({ states: game._ferundo_studio_states(), interval: game._ferundo_studio_interval(),
                              bytes: game._ferundo_studio_state_bytes() }),
    };
    document.body.dataset.ready = '1';
  }

  start().catch((error) => say('Студия не запустилась / The studio did not start: ' + error.message));
})();
