// The page: starts the WebAssembly game, fits the canvas to the window,
// gathers each frame's input from the keyboard, the mouse, touch controls
// and gamepads, and puts what changed on the canvas, once per animation frame.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const WIDTH = canvas.width;
  const HEIGHT = canvas.height;
  const CAPTION = 'Начать';
  const START_LVL = 5;
  const A = 1, D = 2, SPACE = 4;  // the held-key bits the game takes

  // ---- Texts: the page is Russian, with English beside it. ----

  const TEXT = {
    controls: ['Начать: щелчок по кнопке или Enter · A / D — идти · пробел — прыжок',
               'Start: click the button or Enter · A / D walk · Space jumps'],
    touch: ['касание: кнопка, затем A, D, ⤒', 'touch: the button, then A, D, ⤒'],
    gamepad: ['геймпад: крестовина или стик, нижняя кнопка — прыжок и старт, Start — старт',
              'gamepad: d-pad or stick, the bottom button jumps and starts, Start starts'],
    noWasm: ['Этот браузер не запускает WebAssembly, а без него игры нет.', 'This browser cannot run WebAssembly.'],
    noGame: ['Не удалось загрузить игру. Обновите страницу.', 'The game could not be loaded. Reload the page.'],
    level: ['Уровень в адресе страницы — не целое число.', 'The level in the address is not a whole number.'],
    foreign: ['Демо можно взять только с сайта этой страницы.', "A demo must come from this page's own site."],
    unread: ['Не удалось прочитать демо.', 'The demo could not be read.'],
    wrong: ['В демо ошибка, строка ', 'The demo has a mistake on line '],
    large: ['Демо слишком велико для этой страницы.', 'The demo is too large for this page.'],
    link: ['Забег в ссылке не читается.', 'The run in the link cannot be read.'],
    file: ['Не удалось прочитать файл забега.', 'The run file could not be read.'],
    bigFile: ['Файл забега слишком велик для этой страницы.', 'The run file is too large for this page.'],
  };

  // A failure the player sees in the page's words; the technical message
  // goes to the console. A wrong script also shows the replay tool's own
  // message, the one ferundo-replay gives for the same script.
  class PageError extends Error {
    constructor(shown, technical, { tool = false } = {}) {
      super(technical);
      this.shown = shown;
      this.tool = tool;
    }
  }

  function fail(error) {
    console.error('ferundo: ' + (error.message ?? String(error)));
    const [ru, en] = error.shown ?? TEXT.noGame;
    const line = document.getElementById('message');
    line.replaceChildren(ru, document.createElement('br'), en);
    if (error.tool) {
      const code = document.createElement('code');
      code.lang = 'en';
      code.textContent = error.message;
      line.append(document.createElement('br'), code);
    }
    line.lang = 'ru';
    line.hidden = false;
    document.getElementById('loading').hidden = true;
  }

  function showControls() {
    const lines = [TEXT.controls];
    if (touchSeen) lines.push(TEXT.touch);
    if (gamepadSeen) lines.push(TEXT.gamepad);
    const parts = [];
    for (const lang of [0, 1]) {
      const span = document.createElement('span');
      span.lang = lang === 0 ? 'ru' : 'en';
      span.textContent = lines.map((l) => l[lang]).join(' · ');
      parts.push(span, document.createElement('br'));
    }
    parts.pop();
    document.getElementById('controls').replaceChildren(...parts);
    fit();
  }

  // ---- The caption and the address. ----

  // The caption in the browser's "impact", else a bold sans-serif, as RGBA
  // whose alpha the game reads as ink or none: no anti-aliasing survives.
  function drawCaption() {
    const font = 'bold 24px impact, sans-serif';
    const scratch = document.createElement('canvas').getContext('2d');
    scratch.font = font;
    const metrics = scratch.measureText(CAPTION);
    const ascent = Math.ceil(metrics.fontBoundingBoxAscent ?? metrics.actualBoundingBoxAscent);
    const descent = Math.ceil(metrics.fontBoundingBoxDescent ?? metrics.actualBoundingBoxDescent);
    const width = Math.max(1, Math.ceil(metrics.width));
    const height = Math.max(1, ascent + descent);
    scratch.canvas.width = width;
    scratch.canvas.height = height;
    scratch.font = font;
    scratch.fillStyle = '#000';
    scratch.textBaseline = 'alphabetic';
    scratch.fillText(CAPTION, 0, ascent);
    return { width, height, rgba: scratch.getImageData(0, 0, width, height).data };
  }

  // `#demo=FILE&level=N`: FILE on this page's own site only.
  function readHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    const result = { demo: null, level: START_LVL };
    if (params.has('level')) {
      const text = params.get('level');
      const level = /^-?[0-9]+$/.test(text) ? Number(text) : NaN;
      if (!Number.isSafeInteger(level) || level < -2147483648 || level > 2147483647) {
        throw new PageError(TEXT.level, `ferundo-replay: level '${text}' is not an integer in range`);
      }
      result.level = level;
    }
    if (params.has('demo')) {
      const url = new URL(params.get('demo'), location.href);
      if (url.origin !== location.origin) {
        throw new PageError(TEXT.foreign, `demo refused: ${params.get('demo')} is not on this page's site`);
      }
      result.demo = url;
    }
    return result;
  }

  // ---- Fitting the window. ----

  // The largest whole multiple of the screen's own pixels that fits, so
  // every game pixel is the same square; below one, the largest fraction.
  function fit() {
    const ratio = devicePixelRatio || 1;
    const MARGIN = 6;  // room for the field's edge and the focus ring
    const width = document.documentElement.clientWidth;
    const height = innerHeight - document.getElementById('bar').offsetHeight;
    const fits = Math.min(((width - 2 * MARGIN) * ratio) / WIDTH, ((height - 2 * MARGIN) * ratio) / HEIGHT);
    const scale = (fits >= 1 ? Math.floor(fits) : Math.max(fits, 0.05)) / ratio;
    // Edges on whole screen pixels: no column is drawn wider than the others.
    const box = {
      width: WIDTH * scale, height: HEIGHT * scale,
      left: Math.max(0, Math.round(((width - WIDTH * scale) / 2) * ratio) / ratio),
      top: Math.max(0, Math.round(((height - HEIGHT * scale) / 2) * ratio) / ratio),
    };
    Object.assign(canvas.style, { width: `${box.width}px`, height: `${box.height}px`, left: `${box.left}px`,
                                  top: `${box.top}px` });
    placeTouchControls(box, width, height);
  }

  function listenForFit() {
    addEventListener('resize', fit);
    // The bar below the field grows when it shows a link or wraps.
    new ResizeObserver(fit).observe(document.getElementById('bar'));
    screen.orientation?.addEventListener('change', fit);
    document.addEventListener('fullscreenchange', fit);
    // Zooming changes the screen's pixels per CSS pixel.
    const watchRatio = () => matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
      .addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
    watchRatio();
    const button = document.getElementById('fullscreen');
    if (!document.fullscreenEnabled) button.hidden = true;
    button.addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch((error) => console.warn('ferundo: ' + error.message));
      canvas.focus();
    });
  }

  // ---- Keyboard. ----

  // Held keys by physical key: a letter counts where the layout puts it; a
  // layout without Latin letters falls back to the key's usual place.
  const held = new Map();
  const ROLE = { a: A, d: D, ' ': SPACE };
  const USUAL = { KeyA: A, KeyD: D, Space: SPACE };
  // race.js: the player's own keys, else these.
  function roleOf(event) { return ferundoRace.roleOf(event, usualRole); }
  function usualRole(event) {
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (key in ROLE) return ROLE[key];
    if (key.length === 1 && !/[a-z]/.test(key)) return USUAL[event.code] ?? 0;
    return 0;
  }
  function keyBits() {
    let bits = 0;
    for (const role of held.values()) bits |= role;
    return bits;
  }

  function listenToKeys(game) {
    addEventListener('keydown', (event) => {
      const onButton = event.target instanceof HTMLButtonElement;
      const role = roleOf(event);
      if (role !== 0) held.set(event.code, role);
      // Enter or Space on the menu: the start button pressed at its centre.
      const starts = event.key === 'Enter' || role === SPACE;
      if (starts && !event.repeat && !onButton) game._ferundo_press_start();
      if (role === SPACE || event.code === 'Space' || (event.key === 'Enter' && !onButton)) event.preventDefault();
    });
    addEventListener('keyup', (event) => { held.delete(event.code); });
    // A key released while the page was not looking must not stay held.
    addEventListener('blur', releaseAll);
    document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
  }

  function releaseAll() {
    held.clear();
    fingers.clear();
    markHeldControls();
  }

  // ---- Mouse. ----

  let pointer = { x: 0, y: 0 };
  // Canvas pixels, however the canvas is scaled.
  function canvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    return {
      x: Math.floor((event.clientX - box.left) * WIDTH / box.width),
      y: Math.floor((event.clientY - box.top) * HEIGHT / box.height),
    };
  }

  function listenToMouse(game) {
    addEventListener('mousemove', (event) => { pointer = canvasPoint(event); });
    canvas.addEventListener('mousedown', (event) => {
      pointer = canvasPoint(event);
      game._ferundo_press(pointer.x, pointer.y, event.button + 1);  // SDL's numbering: 1 left, 2 middle, 3 right
      canvas.focus();
      event.preventDefault();
    });
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    // The back and forward buttons are a press like any other, never a
    // step through the history that would take the game away.
    const BACK = 3, FORWARD = 4;
    for (const type of ['mousedown', 'mouseup', 'auxclick', 'pointerup']) {
      addEventListener(type, (event) => { if (event.button === BACK || event.button === FORWARD) event.preventDefault(); });
    }
    // A wheel step is a press at the pointer, and never scrolls the page.
    canvas.addEventListener('wheel', (event) => {
      pointer = canvasPoint(event);
      game._ferundo_wheel(pointer.x, pointer.y);
      event.preventDefault();
    }, { passive: false });
  }

  // ---- Touch. ----

  const controls = [...document.querySelectorAll('#touch [data-key]')];
  const KEY_OF_CONTROL = { A, D, SPACE };
  const fingers = new Map();  // touch identifier -> the bit of the control under it, or 0
  let touchSeen = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;

  function touchBits() {
    let bits = 0;
    for (const bit of fingers.values()) bits |= bit;
    return bits;
  }

  function markHeldControls() {
    const bits = touchBits();
    for (const control of controls) control.classList.toggle('held', (bits & KEY_OF_CONTROL[control.dataset.key]) !== 0);
  }

  // The control under a finger, wherever it went since it came down: one
  // that slides off a control lets it go.
  function controlAt(touch) {
    const element = document.elementFromPoint(touch.clientX, touch.clientY);
    return element?.dataset?.key in KEY_OF_CONTROL ? KEY_OF_CONTROL[element.dataset.key] : 0;
  }

  // A and D at the left, Space at the right: beside the field where there
  // is room, else below it, else over its lower corners; always in view.
  function placeTouchControls(box, width, height) {
    document.getElementById('touch').hidden = !touchSeen;
    if (!touchSeen) return;
    const size = 64, gap = 10;
    const besideRoom = box.left >= 2 * size + 3 * gap;
    const belowRoom = height - (box.top + box.height) >= size + 2 * gap;
    const top = besideRoom ? box.top + box.height - size - gap
      : belowRoom ? box.top + box.height + gap : Math.max(gap, height - size - gap);
    const left = besideRoom ? gap : Math.max(gap, box.left + gap);
    const right = besideRoom ? width - size - gap : Math.min(width - size - gap, box.left + box.width - size - gap);
    const spots = { A: left, D: left + size + gap, SPACE: right };
    for (const control of controls) {
      control.style.left = `${spots[control.dataset.key]}px`;
      control.style.top = `${Math.max(0, Math.min(top, height - size))}px`;
    }
  }

  function listenToTouch(game) {
    const update = (event) => {
      for (const touch of event.changedTouches) {
        if (event.type === 'touchend' || event.type === 'touchcancel') fingers.delete(touch.identifier);
        else fingers.set(touch.identifier, controlAt(touch));
      }
      markHeldControls();
    };
    document.addEventListener('touchstart', (event) => {
      if (!touchSeen) { touchSeen = true; showControls(); }
      update(event);
      // A tap on the field is a press there, as a click would be.
      for (const touch of event.changedTouches) {
        if (touch.target === canvas) {
          pointer = canvasPoint(touch);
          game._ferundo_press(pointer.x, pointer.y, 1);
          canvas.focus();
        }
      }
      // No mouse events made up after it, and no zoom or scroll.
      if (event.target === canvas || controls.includes(event.target)) event.preventDefault();
    }, { passive: false });
    document.addEventListener('touchmove', (event) => { update(event); event.preventDefault(); }, { passive: false });
    document.addEventListener('touchend', update);
    document.addEventListener('touchcancel', update);
    for (const control of controls) control.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // ---- Gamepads (the standard mapping), read on each animation frame. ----

  const SOUTH = 0, BACK = 8, START = 9, LEFT = 14, RIGHT = 15;
  const wasPressing = new Map();  // gamepad index -> South or Start was down on the last poll
  let gamepadSeen = false;

  // The keys the gamepads hold now; a press of South or Start is the start
  // button pressed at its centre. A gamepad that went away holds nothing.
  function pollGamepads(game) {
    if (!navigator.getGamepads) return 0;
    let bits = 0;
    const present = new Set();
    for (const pad of navigator.getGamepads()) {
      if (!pad || !pad.connected || pad.mapping !== 'standard') continue;
      present.add(pad.index);
      if (!gamepadSeen) { gamepadSeen = true; showControls(); }
      const down = (i) => pad.buttons[i]?.pressed === true;
      const stick = pad.axes[0] ?? 0;
      if (down(LEFT) || stick < -0.5) bits |= A;
      if (down(RIGHT) || stick > 0.5) bits |= D;
      if (down(SOUTH)) bits |= SPACE;
      const pressing = down(SOUTH) || down(START);
      if (pressing && !wasPressing.get(pad.index)) game._ferundo_press_start();
      ferundoRace.pad(pad.index, down(BACK));  // race.js: Back / Select restarts
      wasPressing.set(pad.index, pressing);
    }
    for (const index of wasPressing.keys()) if (!present.has(index)) wasPressing.delete(index);
    return bits;
  }

  // ---- The game and its frames. ----

  async function fetchDemo(url) {
    let response;
    try {
      response = await fetch(url);
    } catch (error) {
      throw new PageError(TEXT.unread, `cannot read the demo ${url.pathname}: ${error.message}`);
    }
    if (!response.ok) {
      throw new PageError(TEXT.unread, `cannot read the demo ${url.pathname}: ${response.status} ${response.statusText}`);
    }
    return new Uint8Array(await response.arrayBuffer());
  }

  function loadGame() {
    return new Promise((resolve, reject) => {
      const tag = document.createElement('script');
      tag.src = 'ferundo.js';
      tag.onerror = () => reject(new PageError(TEXT.noGame, 'cannot load ferundo.js'));
      tag.onload = () => {
        if (typeof createFerundo !== 'function') return reject(new PageError(TEXT.noGame, 'ferundo.js did not load the game'));
        createFerundo({ printErr: (text) => console.warn(text) }).then(resolve, (error) =>
          reject(new PageError(TEXT.noGame, 'cannot start the game: ' + (error.message ?? error))));
      };
      document.head.appendChild(tag);
    });
  }

  // Copies bytes into the game's memory; null when it cannot grow that far.
  function handOver(game, bytes) {
    const at = game._ferundo_buffer(bytes.length);
    if (at === 0 && bytes.length > 0) return null;
    game.HEAPU8.set(bytes, at);  // taken after the call: the memory may have grown
    return at;
  }

  function startDemo(game, script) {
    if (handOver(game, script) === null) {
      canvas.dataset.demo = 'error';
      throw new PageError(TEXT.large, `the demo's ${script.length} bytes do not fit in memory`);
    }
    if (game._ferundo_demo() !== 0) {
      canvas.dataset.demo = 'error';
      const message = game.UTF8ToString(game._ferundo_message());
      const line = /line (\d+)/.exec(message)?.[1] ?? '?';
      throw new PageError([TEXT.wrong[0] + line + '.', TEXT.wrong[1] + line + '.'], message, { tool: true });
    }
    canvas.dataset.demo = 'playing';
  }

  // The game's picture as the canvas takes it. The memory may grow (a long
  // demo's text), which leaves old views empty: they are taken anew then.
  function pictureOf(game, last) {
    if (last && last.data.buffer === game.HEAPU8.buffer) return last;
    return new ImageData(new Uint8ClampedArray(game.HEAPU8.buffer, game._ferundo_rgba(), WIDTH * HEIGHT * 4),
                         WIDTH, HEIGHT);
  }

  // A demo's frames ignore live input; the game reads the keys only in live play.
  function run(game, context) {
    let picture = null;
    const animate = (now) => {
      const bits = keyBits() | touchBits() | pollGamepads(game);
      const areas = game._ferundo_animate(now, bits, pointer.x, pointer.y);
      if (areas > 0) {
        picture = pictureOf(game, picture);
        const changed = new Int32Array(game.HEAPU8.buffer, game._ferundo_changed(), areas * 4);
        for (let i = 0; i < changed.length; i += 4) {
          context.putImageData(picture, 0, 0, changed[i], changed[i + 1], changed[i + 2], changed[i + 3]);
        }
      }
      const frames = String(game._ferundo_frames());
      if (canvas.dataset.frame !== frames) {
        canvas.dataset.frame = frames;
        document.getElementById('loading').hidden = true;
      }
      ferundoRace.frame();  // race.js: the time, the splits, the ghost
      // The picture stays after a demo's last frame; another demo or live play may follow.
      if (canvas.dataset.demo === 'playing' && game._ferundo_demo_done()) canvas.dataset.demo = 'done';
      requestAnimationFrame(animate);
    };
    requestAnimationFrame(animate);
  }

  async function start() {
    showControls();
    listenForFit();
    if (typeof WebAssembly !== 'object') throw new PageError(TEXT.noWasm, 'this browser cannot run WebAssembly');
    const options = readHash();
    options.level = ferundoRace.startLevel(options, fail);  // race.js: live play on level 1 to 5
    // A demo on this site, or a run in the link. A wrong one is said in the
    // page, and the game plays live under the message.
    const given = (options.demo ? fetchDemo(options.demo)
                                : ferundoShare.runOfLink(location.hash).catch((error) => {
                                  throw new PageError(TEXT.link, error.message);
                                })).catch((error) => error);
    const game = await loadGame();
    const caption = drawCaption();
    game._ferundo_start(handOver(game, caption.rgba), caption.width, caption.height, options.level);
    listenToKeys(game);
    listenToMouse(game);
    listenToTouch(game);
    canvas.focus();
    let script = await given;
    try {
      if (script instanceof Error) throw script;
      if (script !== null) startDemo(game, script);
    } catch (error) {
      canvas.dataset.demo = 'error';
      script = null;
      fail(error);
    }
    const context = canvas.getContext('2d', { alpha: false });
    context.imageSmoothingEnabled = false;
    // A fresh game on `level`, as a fresh page shows it: black but for the button.
    const restart = (level, bytes) => {
      game._ferundo_restart(level);
      context.fillStyle = '#000';
      context.fillRect(0, 0, WIDTH, HEIGHT);
      delete canvas.dataset.demo;
      ferundoRace.restarted();
      if (bytes !== null) startDemo(game, bytes);
    };
    // Keep, share, watch and back to live play: share.js.
    ferundoShare.attach({
      game, canvas, level: options.level, given: script, fail, restart,
      problem: (words, technical) => new PageError(TEXT[words], technical),
    });
    // Time, restart, bests, ghost and keys: race.js.
    ferundoRace.attach({ game, canvas, level: options.level, fail, handOver, usual: usualRole,
                        restart: (level) => restart(level, null) });
    run(game, context);
  }

  start().catch(fail);
})();
