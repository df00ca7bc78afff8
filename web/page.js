// The page: starts the WebAssembly game, fits the canvas to the window,
// gathers each frame's input from the keyboard, the mouse, touch controls
// and gamepads, and puts what changed on the canvas, once per animation frame.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const WIDTH = canvas.width;
  const HEIGHT = canvas.height;
  const CAPTION = 'Начать';
  const START_LEVEL = 5;
  let A = 0, D = 0, SPACE = 0;  // the held-key bits the game takes, as the wasm gives them

  // ---- Texts: the page is Russian, with English beside it. ----

  const TEXT = {
    controls: ['Начать: щелчок или колесо на кнопке, Enter или пробел · A / D — идти · пробел — прыжок · P — тренировка',
               'Start: click or wheel on the button, Enter or Space · A / D walk · Space jumps · P practice'],
    practice: ['P — из тренировки · R — уровень заново · F3 уровень · F4 медленнее · F5 сохранить · F9 вернуться · F6 ячейка · F7 пауза · F8 кадр',
               'P leaves practice · R the level afresh · F3 level · F4 slower · F5 keep · F9 return · F6 slot · F7 pause · F8 one frame'],
    touch: ['Начать: касание кнопки · A / D — идти · ⤒ — прыжок', 'Start: tap the button · A / D walk · ⤒ jumps'],
    gamepad: ['геймпад: крестовина или стик, нижняя кнопка — прыжок и старт, Start — старт',
              'gamepad: d-pad or stick, the bottom button jumps and starts, Start starts'],
    oddPad: ['не стандартный геймпад, не используется: ', 'not a standard gamepad: not used: '],
    noWasm: ['Этот браузер не запускает WebAssembly, а без него игры нет.', 'This browser cannot run WebAssembly.'],
    noGame: ['Не удалось загрузить игру. Обновите страницу.', 'The game could not be loaded. Reload the page.'],
    level: ['Уровень в адресе страницы — не целое число; игра идёт на уровне 5.',
            'The level in the address is not a whole number; the game plays on level 5.'],
    foreign: ['Демо можно взять только с сайта этой страницы.', "A demo must come from this page's own site."],
    unread: ['Не удалось прочитать демо.', 'The demo could not be read.'],
    wrong: ['В демо ошибка, строка ', 'The demo has a mistake on line '],
    large: ['Демо слишком велико для этой страницы.', 'The demo is too large for this page.'],
    link: ['Забег в ссылке не читается.', 'The run in the link cannot be read.'],
    longLink: ['Забег в ссылке слишком длинный для ссылки: попросите файл забега.',
               "The run in the link is too long for a link: ask for the run's file instead."],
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

  let shownError = null;
  function fail(error) {
    console.error('ferundo: ' + (error.message ?? String(error)));
    shownError = error;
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
    fit();
  }
  // A message that no longer applies goes by itself.
  function withdraw(error) {
    if (shownError === error) document.getElementById('message').hidden = true;
  }

  // ---- For screen readers: one polite region, each thing said once. ----

  // A split, a finish, a new best, the board's verdict: what comes in one
  // task is said together, so that none hides another.
  const said = document.getElementById('said');
  let saying = [];
  function say([ru, en]) {
    if (saying.length === 0) {
      queueMicrotask(() => {
        said.replaceChildren(...saying.flatMap((words, i) => [i ? ' · ' : '', ...ferundoBoard.words(words)]));
        saying = [];
      });
    }
    saying.push([ru, en]);
  }

  // The controls line for the devices in hand: a touch screen's words when
  // there is one, a gamepad's once one is seen, and every gamepad that is not
  // of the standard mapping named once.
  const oddPads = new Set();
  function showControls() {
    // Practice's keys while practising.
    const lines = [bar.classList.contains('practice') ? TEXT.practice : touchSeen ? TEXT.touch : TEXT.controls];
    if (gamepadSeen) lines.push(TEXT.gamepad);
    if (oddPads.size > 0) lines.push(TEXT.oddPad.map((words) => words + [...oddPads].join(', ')));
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

  // `#demo=FILE&level=N`: FILE on this page's own site only. A wrong part
  // is a problem to show; the page plays on without it.
  function readHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    const result = { demo: null, level: START_LEVEL, problem: null };
    if (params.has('level')) {
      const text = params.get('level');
      const level = /^-?[0-9]+$/.test(text) ? Number(text) : NaN;
      if (!Number.isSafeInteger(level) || level < -2147483648 || level > 2147483647) {
        result.problem = new PageError(TEXT.level, `ferundo-replay: level '${text}' is not an integer in range`);
        return result;
      }
      result.level = level;
    }
    if (params.has('demo')) {
      const url = new URL(params.get('demo'), location.href);
      if (url.origin !== location.origin) {
        result.problem = new PageError(TEXT.foreign, `demo refused: ${params.get('demo')} is not on this page's site`);
      } else {
        result.demo = url;
      }
    }
    return result;
  }

  // ---- Fitting the window. ----

  const SIZE = 64, GAP = 10;  // the touch controls, and their margin
  const MARGIN = 6;  // room for the field's edge and the focus ring
  const bar = document.getElementById('bar');
  const strip = document.getElementById('strip');

  // Game pixels to the screen's: the largest whole multiple that fits, so
  // every game pixel is the same square, unless it is under 3/4 of the
  // largest size that fits (a phone's 1.7 is not shown at 1): then that
  // size, where a column may be a screen pixel wider than its neighbour.
  function scaleFor(fits) {
    const whole = Math.floor(fits);
    return whole >= 1 && whole >= 0.75 * fits ? whole : Math.max(fits, 0.05);
  }

  // The room the field has: the window less the bar, below it or (a phone
  // on its side) beside it, and on a touch screen on its side, the controls'
  // columns beside it.
  function roomOf(width, height) {
    const side = width > height && height < 600;
    bar.classList.toggle('side', side);
    if (!side) {
      bar.style.width = bar.style.bottom = '';
      return { left: 0, top: 0, width, height: Math.floor(height - bar.getBoundingClientRect().height) };
    }
    const left = 2 * SIZE + 3 * GAP;
    const right = touchSeen ? SIZE + 2 * GAP : 0;
    bar.style.width = `${left}px`;
    bar.style.setProperty('--side', `${left}px`);
    bar.style.setProperty('--right', `${right}px`);
    bar.style.bottom = touchSeen ? `${SIZE + 2 * GAP}px` : '0px';
    // A message or the controls line lies above the field, which makes room for it.
    const top = Math.ceil(strip.getBoundingClientRect().height);
    return { left, top, width: width - left - right, height: height - top };
  }

  function fit() {
    const ratio = devicePixelRatio || 1;
    const width = document.documentElement.clientWidth;
    const height = innerHeight;
    const room = roomOf(width, height);
    const fits = Math.min(((room.width - 2 * MARGIN) * ratio) / WIDTH, ((room.height - 2 * MARGIN) * ratio) / HEIGHT);
    const scale = scaleFor(fits) / ratio;
    // Edges on whole screen pixels.
    const box = {
      width: WIDTH * scale, height: HEIGHT * scale,
      left: room.left + Math.max(0, Math.round(((room.width - WIDTH * scale) / 2) * ratio) / ratio),
      top: room.top + Math.max(0, Math.round(((room.height - HEIGHT * scale) / 2) * ratio) / ratio),
    };
    Object.assign(canvas.style, { width: `${box.width}px`, height: `${box.height}px`, left: `${box.left}px`,
                                  top: `${box.top}px` });
    canvas.dataset.room = [room.left, room.top, room.width, room.height].join(' ');
    // Panels lie over the field alone, below any touch control over it.
    const free = placeTouchControls(box, width, room.top + room.height);
    const root = document.documentElement.style;
    root.setProperty('--panel-left', `${box.left}px`);
    root.setProperty('--panel-top', `${free}px`);
    root.setProperty('--panel-width', `${box.width}px`);
    root.setProperty('--panel-height', `${box.top + box.height - free}px`);
  }

  function listenForFit() {
    addEventListener('resize', fit);
    // The bar below the field grows when it shows a link or wraps.
    new ResizeObserver(fit).observe(bar);
    new ResizeObserver(fit).observe(strip);
    screen.orientation?.addEventListener('change', fit);
    document.addEventListener('fullscreenchange', fit);
    // Zooming changes the screen's pixels per CSS pixel.
    const watchRatio = () => matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
      .addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
    watchRatio();
    const button = document.getElementById('fullscreen');
    button.hidden = !document.fullscreenEnabled;  // shown only where it works, and never without JavaScript
    button.addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch((error) => console.warn('ferundo: ' + error.message));
      canvas.focus();
    });
    // The controls line behind Help on a small screen.
    const help = document.getElementById('help');
    help.hidden = false;
    help.addEventListener('mousedown', (event) => event.preventDefault());  // the keys stay the field's
    const toggle = (open) => {
      bar.classList.toggle('help', open);
      help.setAttribute('aria-expanded', String(open));
    };
    help.addEventListener('click', () => toggle(!bar.classList.contains('help')));
    // The open line lies over the field's top: a tap on it closes it too.
    document.getElementById('controls').addEventListener('click', () => toggle(false));
  }

  // ---- The focus ring: only when the keyboard brought the focus. ----

  function listenForRing() {
    let byKeyboard = false;
    addEventListener('keydown', (event) => { if (event.key === 'Tab') byKeyboard = true; }, true);
    for (const type of ['mousedown', 'touchstart', 'pointerdown']) {
      addEventListener(type, () => { byKeyboard = false; canvas.classList.remove('ring'); }, true);
    }
    canvas.addEventListener('focus', () => canvas.classList.toggle('ring', byKeyboard));
    canvas.addEventListener('blur', () => canvas.classList.remove('ring'));
  }

  // ---- What lies open: Escape closes the newest and gives the focus back
  // to the control that opened it, else to the field. ----

  function listenForClosing() {
    const $ = (selector) => document.querySelector(selector);
    const [link, panel, form, keys, help, message] = ['#link', '#board', '#board-name', '#keys', '#help', '#message'].map($);
    const OPEN = [
      { shown: () => !link.hidden, close: () => { link.hidden = true; }, opener: '[data-action="share"]' },
      { shown: () => !panel.hidden, close: () => $('#board-open').click(), opener: '#board-open' },
      { shown: () => !form.hidden, close: () => form.querySelector('[data-board="cancel"]').click(), opener: '#board-submit' },
      { shown: () => !keys.hidden, close: () => $('[data-race="keys"]').click(), opener: '[data-race="keys"]' },
      { shown: () => bar.classList.contains('help') && help.checkVisibility(), close: () => help.click(), opener: '#help' },
      // In a replay, Escape goes back to live play, which clears its message (share.js).
      { shown: () => !message.hidden && canvas.dataset.demo === undefined, close: () => { message.hidden = true; }, opener: null },
    ];
    // When each opened, and the control last pressed then.
    let pressed = null, count = 0;
    document.addEventListener('click', (event) => { pressed = event.target.closest?.('button, label, input') ?? null; }, true);
    const seen = () => {
      for (const open of OPEN) {
        const shown = open.shown();
        if (shown && !open.at) Object.assign(open, { at: ++count, by: pressed });
        if (!shown) open.at = 0;
      }
    };
    const watched = new MutationObserver(seen);
    for (const element of [link, panel, form, keys, help, message, bar]) {
      watched.observe(element, { attributes: true, attributeFilter: ['hidden', 'class'] });
    }
    seen();
    const close = (open) => {
      open.close();
      open.at = 0;
      const back = [open.by, open.opener && $(open.opener)].find((control) => control?.checkVisibility?.());
      (back ?? canvas).focus();
    };
    // Before share.js's Escape, which leaves a replay: a panel goes first.
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      const newest = OPEN.filter((open) => open.shown()).sort((a, b) => b.at - a.at)[0];
      if (!newest) return;
      event.preventDefault();
      event.stopPropagation();
      close(newest);
    }, true);
    $('#message-close').addEventListener('click', () => {
      message.hidden = true;
      canvas.focus();
    });
  }

  // A text cut short by its room keeps the whole of it in its title.
  function listenForCuts() {
    const texts = ['status', 'split', 'best'].map((id) => document.getElementById(id));
    const check = () => {
      for (const text of texts) {
        if (text.scrollWidth > text.clientWidth + 1) text.title = text.textContent;
        else if (text.title === text.textContent) text.removeAttribute('title');
      }
    };
    const changes = new MutationObserver(check);
    for (const text of texts) changes.observe(text, { childList: true, characterData: true, subtree: true });
    new ResizeObserver(check).observe(bar);
  }

  // ---- Keyboard. ----

  // Held keys by physical key: a letter counts where the layout puts it, by
  // the race's rule in the wasm (race.js asks it).
  const held = new Map();
  // race.js: the player's own keys, else these.
  function roleOf(event) { return ferundoRace.roleOf(event, usualRole); }
  function usualRole(event) {
    if (ferundoRace.byLetter(event, 'a')) return A;
    if (ferundoRace.byLetter(event, 'd')) return D;
    return event.key === ' ' || event.code === 'Space' ? SPACE : 0;
  }
  function keyBits() {
    let bits = 0;
    for (const role of held.values()) bits |= role;
    return bits;
  }

  // Keys that start or jump act on the field; on a focused control (a
  // button, the file chooser, the link) Space and Enter are the control's.
  function onControl(event) {
    const target = event.target;
    return target !== canvas && target !== document.body && target !== document.documentElement;
  }

  function listenToKeys(game) {
    addEventListener('keydown', (event) => {
      const role = roleOf(event);
      const controls = onControl(event);
      if (controls && (event.key === 'Enter' || event.code === 'Space' || role === SPACE)) return;
      if (role !== 0) held.set(event.code, role);
      // Enter or Space on the menu: the start button pressed at its centre.
      const starts = event.key === 'Enter' || role === SPACE;
      if (starts && !event.repeat) game._ferundo_press_start();
      if (starts || event.code === 'Space') event.preventDefault();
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
  const KEY_OF_CONTROL = () => ({ A, D, SPACE });
  const fingers = new Map();  // touch identifier -> the bit of the control under it, or 0
  let touchSeen = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;

  function touchBits() {
    let bits = 0;
    for (const bit of fingers.values()) bits |= bit;
    return bits;
  }

  function markHeldControls() {
    const bits = touchBits();
    for (const control of controls) control.classList.toggle('held', (bits & KEY_OF_CONTROL()[control.dataset.key]) !== 0);
  }

  // The control under a finger, wherever it went since it came down: one
  // that slides off a control lets it go.
  function controlAt(touch) {
    const element = document.elementFromPoint(touch.clientX, touch.clientY);
    return element?.dataset?.key in KEY_OF_CONTROL() ? KEY_OF_CONTROL()[element.dataset.key] : 0;
  }

  // Beside the field where there is room: A and D at the left and ⤒ at the
  // right, or A at the left and D with ⤒ above it at the right. Else below
  // the field, else over its upper corners, where the player's start and
  // the floor stay in view. `bottom` is where the bar begins.
  function placeTouchControls(box, width, bottom) {
    document.getElementById('touch').hidden = !touchSeen;
    document.documentElement.classList.toggle('touch', touchSeen);  // a finger's size for every control
    if (!touchSeen) return box.top;
    const column = SIZE + 2 * GAP;
    const leftRoom = box.left, rightRoom = width - box.left - box.width;
    const lowest = Math.min(box.top + box.height, innerHeight) - SIZE;
    let spots;
    let free = box.top;
    if (leftRoom >= 2 * SIZE + 3 * GAP && rightRoom >= column) {
      const top = innerHeight - SIZE - GAP;
      spots = { A: [GAP, top], D: [2 * GAP + SIZE, top], SPACE: [width - SIZE - GAP, top] };
    } else if (leftRoom >= column && rightRoom >= column) {
      const top = Math.max(GAP, lowest);
      spots = { A: [GAP, top], D: [width - SIZE - GAP, top], SPACE: [width - SIZE - GAP, Math.max(0, top - SIZE - GAP)] };
    } else if (bottom - (box.top + box.height) >= SIZE + 2 * GAP) {
      const top = box.top + box.height + GAP;
      const left = Math.max(GAP, box.left);
      spots = { A: [left, top], D: [left + SIZE + GAP, top],
                SPACE: [Math.min(width - GAP, box.left + box.width) - SIZE, top] };
    } else {
      const top = box.top + GAP;
      spots = { A: [box.left + GAP, top], D: [box.left + 2 * GAP + SIZE, top], SPACE: [box.left + box.width - SIZE - GAP, top] };
      free = top + SIZE + GAP;
    }
    for (const control of controls) {
      const [left, top] = spots[control.dataset.key];
      control.style.left = `${left}px`;
      control.style.top = `${top}px`;
    }
    return free;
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
    // The bar and the panels scroll under a finger; nothing else moves.
    document.addEventListener('touchmove', (event) => {
      update(event);
      if (!event.target.closest?.('#bar, #panels')) event.preventDefault();
    }, { passive: false });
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
      if (!pad || !pad.connected) continue;
      if (pad.mapping !== 'standard') {
        if (!oddPads.has(pad.id)) { oddPads.add(pad.id); showControls(); }
        continue;
      }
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

  // The build this page is, as its own address gives it: every file it
  // loads asks for the same one, so a cache never mixes two builds.
  const VERSION = new URL(document.currentScript.src).searchParams.get('v') ?? '';
  const versioned = (file) => (VERSION ? `${file}?v=${VERSION}` : file);

  function loadGame() {
    return new Promise((resolve, reject) => {
      const tag = document.createElement('script');
      tag.src = versioned('ferundo.js');
      tag.onerror = () => reject(new PageError(TEXT.noGame, 'cannot load ferundo.js'));
      tag.onload = () => {
        if (typeof createFerundo !== 'function') return reject(new PageError(TEXT.noGame, 'ferundo.js did not load the game'));
        createFerundo({ printErr: (text) => console.warn(text), locateFile: (file) => versioned(file) }).then(resolve, (error) =>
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

  // What a watched run shows in the bar: that it is a replay, its frame and
  // length, and when it has ended.
  const status = document.getElementById('status');
  function showWatching(game) {
    const state = canvas.dataset.demo;
    let words = ['', ''];
    if (state === 'playing' || state === 'done') {
      const [at, of] = [game._ferundo_frames(), game._ferundo_demo_frames()];
      words = state === 'playing' ? [`запись: кадр ${at} из ${of}`, `watching: frame ${at} of ${of}`]
        : [`запись кончилась: кадр ${at} из ${of}`, `the replay has ended: frame ${at} of ${of}`];
    } else if (status.dataset.kind !== 'watching') {
      return;
    }
    // What Share said stays a moment, over a replay too.
    if (status.dataset.kind === 'share' && performance.now() < shareSaid + 4000) return;
    showStatus(words, 'watching');
  }
  let shareSaid = -Infinity;
  function showStatus([ru, en], kind) {
    const text = ru ? `${ru} · ${en}` : '';
    if (status.textContent !== text) status.textContent = text;
    status.dataset.kind = kind;
    if (kind === 'share') shareSaid = performance.now();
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
        // The schedule the frames ran on, for whoever checks the pacing.
        canvas.dataset.due = `${game._ferundo_first_due()} ${game._ferundo_period()} ${now}`;
        canvas.dataset.frame = frames;
        document.getElementById('loading').hidden = true;
        if (!document.documentElement.classList.contains('running')) {
          fit();  // the bar as it is now, before anything of it shows
          document.documentElement.classList.add('running');  // placed and drawn: shown from here on
          if (document.activeElement === document.body) canvas.focus();  // hidden until now, it could not take it
        }
      }
      ferundoRace.frame();  // race.js: the time, the splits, the ghost
      // The picture stays after a demo's last frame; another demo or live play may follow.
      if (canvas.dataset.demo === 'playing' && game._ferundo_demo_done()) canvas.dataset.demo = 'done';
      showWatching(game);
      requestAnimationFrame(animate);
    };
    requestAnimationFrame(animate);
  }

  // The run a hash names: a demo on this site, or a run in the link; null
  // for live play. A wrong one is a PageError.
  async function runOfHash(options) {
    if (options.demo) return fetchDemo(options.demo);
    try {
      return await ferundoShare.runOfLink(location.hash);
    } catch (error) {
      throw new PageError(/more than/.test(error.message) ? TEXT.longLink : TEXT.link, error.message);
    }
  }

  // Offline play and updates: the page's files kept by the service worker.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch((error) => console.warn('ferundo: no offline play: ' + error.message));
  }

  async function start() {
    showControls();
    listenForFit();
    listenForRing();
    listenForClosing();
    listenForCuts();
    if (typeof WebAssembly !== 'object') throw new PageError(TEXT.noWasm, 'this browser cannot run WebAssembly');
    keepOffline();
    let options = readHash();
    options.level = ferundoRace.startLevel(options, fail);  // race.js: live play on level 1 to 5
    // A wrong hash or run is said in the bar, and the game plays live on.
    const given = runOfHash(options).catch((error) => error);
    const game = await loadGame();
    const caption = ferundoShare.drawCaption(CAPTION);
    game._ferundo_start(handOver(game, caption.rgba), caption.width, caption.height, options.level);
    [A, D, SPACE] = [0, 1, 2].map((action) => game._ferundo_key_bit(action));
    ferundoRace.use(game);
    listenToKeys(game);
    listenToMouse(game);
    listenToTouch(game);
    canvas.focus();
    let script = await given;
    try {
      if (options.problem) throw options.problem;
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
      // A watched run plays from the level its first comment names.
      if (bytes !== null && handOver(game, bytes) !== null) level = game._ferundo_start_level_of() || level;
      game._ferundo_restart(level);
      context.fillStyle = '#000';
      context.fillRect(0, 0, WIDTH, HEIGHT);
      delete canvas.dataset.demo;
      ferundoRace.restarted();
      if (bytes !== null) startDemo(game, bytes);
      return level;
    };
    // Keep, share, watch and back to live play: share.js.
    const runs = ferundoShare.attach({
      game, canvas, level: options.level, given: script, fail, showStatus, restart,
      problem: (words, technical) => new PageError(Array.isArray(words) ? words : TEXT[words], technical),
    });
    // The board's best runs and a finished run sent to it, where a board serves the page: board.js.
    ferundoBoard.attach({ game, canvas, level: () => options.level, watch: (bytes) => runs.watch(bytes), fail, withdraw,
                          say, showStatus, problem: (words, technical) => new PageError(words, technical) });
    // Time, restart, bests, ghost and keys: race.js.
    const race = { game, canvas, level: options.level, fail, say, handOver, usual: usualRole, showControls,
                   restart: (level) => restart(level, null) };
    ferundoRace.attach(race);
    // A link pasted into the open page plays as a fresh load would; only
    // the newest of several quick changes counts.
    let changes = 0;
    addEventListener('hashchange', async () => {
      const mine = ++changes;
      options = readHash();
      let bytes;
      try {
        bytes = await runOfHash(options);
      } catch (error) {
        bytes = error;
      }
      if (mine !== changes) return;
      // Said once live play has cleared the bar's last message.
      let outOfRange = null;
      options.level = ferundoRace.startLevel(options, (error) => { outOfRange = error; });
      race.level = options.level;
      runs.live(options.level);
      ferundoRace.hashChanged();
      if (outOfRange) fail(outOfRange);
      if (options.problem) return fail(options.problem);
      if (bytes instanceof Error) return runs.refused(bytes);
      if (bytes !== null) runs.watch(bytes);
    });
    run(game, context);
  }

  start().catch(fail);
})();
