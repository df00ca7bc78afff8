// The page: starts the WebAssembly game, gathers each frame's input from the
// DOM and puts what changed on the canvas, once per animation frame.
'use strict';

(() => {
  const canvas = document.getElementById('screen');
  const WIDTH = canvas.width;
  const HEIGHT = canvas.height;
  const CAPTION = 'Начать';
  const START_LVL = 5;

  function fail(text) {
    console.error('ferundo: ' + text);
    const line = document.getElementById('message');
    line.textContent = text;
    line.hidden = false;
  }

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
        throw new Error(`ferundo-replay: level '${text}' is not an integer in range`);
      }
      result.level = level;
    }
    if (params.has('demo')) {
      const url = new URL(params.get('demo'), location.href);
      if (url.origin !== location.origin) {
        throw new Error(`demo refused: ${params.get('demo')} is not on this page's site`);
      }
      result.demo = url;
    }
    return result;
  }

  // Held keys by physical key: a letter counts where the layout puts it; a
  // layout without Latin letters falls back to the key's usual place.
  const held = new Map();
  const ROLE = { a: 1, d: 2, ' ': 4 };
  const USUAL = { KeyA: 1, KeyD: 2, Space: 4 };
  function roleOf(event) {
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

  let pointer = { x: 0, y: 0 };
  // Canvas pixels, however the canvas is scaled.
  function canvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    return {
      x: Math.floor((event.clientX - box.left) * WIDTH / box.width),
      y: Math.floor((event.clientY - box.top) * HEIGHT / box.height),
    };
  }

  // Plays the script `bytes` as a demo in the game just started; a wrong
  // script leaves data-demo="error" and throws the replay tool's message.
  function playDemo(game, bytes) {
    const text = game._ferundo_buffer(bytes.length);
    game.HEAPU8.set(bytes, text);
    if (game._ferundo_demo(text, bytes.length) !== 0) {
      canvas.dataset.demo = 'error';
      throw new Error(game.UTF8ToString(game._ferundo_message()));
    }
    canvas.dataset.demo = 'playing';
  }

  async function start() {
    if (typeof WebAssembly !== 'object') throw new Error('this browser cannot run WebAssembly');
    const options = readHash();
    // [share] A demo on this site, or a run in the link; a wrong one is said
    // in the page, which still plays live.
    let given = null;
    let problem = null;
    try {
      given = options.demo ? new TextEncoder().encode(await fetchDemo(options.demo))
                           : await window.ferundoShare.runOfLink(location.hash);
    } catch (error) {
      problem = error;
    }
    const game = await loadGame();
    const context = canvas.getContext('2d', { alpha: false });
    context.imageSmoothingEnabled = false;
    const caption = drawCaption();
    const buffer = game._ferundo_buffer(caption.rgba.length);
    game.HEAPU8.set(caption.rgba, buffer);
    game._ferundo_start(buffer, caption.width, caption.height, options.level);
    listen(game);
    try {
      if (given !== null) playDemo(game, given);
    } catch (error) {
      problem = error;
    }
    if (problem !== null) {
      canvas.dataset.demo = 'error';
      fail(problem.message ?? String(problem));
    }
    // [share] Keep, share, watch and back to live play, in share.js.
    window.ferundoShare.attach({
      game, canvas, level: options.level, given: problem === null ? given : null, fail,
      // A fresh game on `level`, as a fresh page shows it: black but for the button.
      restart(level, bytes) {
        game._ferundo_restart(level);
        context.fillStyle = '#000';
        context.fillRect(0, 0, WIDTH, HEIGHT);
        delete canvas.dataset.demo;
        if (bytes !== null) playDemo(game, bytes);
      },
    });

    // The game's memory never grows, so this view of its picture stays valid.
    const picture = new ImageData(
      new Uint8ClampedArray(game.HEAPU8.buffer, game._ferundo_rgba(), WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
    const animate = (now) => {
      const areas = game._ferundo_animate(now, keyBits(), pointer.x, pointer.y);
      if (areas > 0) {
        const changed = new Int32Array(game.HEAPU8.buffer, game._ferundo_changed(), areas * 4);
        for (let i = 0; i < changed.length; i += 4) {
          context.putImageData(picture, 0, 0, changed[i], changed[i + 1], changed[i + 2], changed[i + 3]);
        }
      }
      const frames = String(game._ferundo_frames());
      if (canvas.dataset.frame !== frames) canvas.dataset.frame = frames;
      // The picture stays after a demo's last frame; another demo or live play may follow.
      if (canvas.dataset.demo === 'playing' && game._ferundo_demo_done()) canvas.dataset.demo = 'done';
      requestAnimationFrame(animate);
    };
    requestAnimationFrame(animate);
  }

  async function fetchDemo(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`cannot read the demo ${url.pathname}: ${response.status} ${response.statusText}`);
    return response.text();
  }

  function loadGame() {
    return new Promise((resolve, reject) => {
      const tag = document.createElement('script');
      tag.src = 'ferundo.js';
      tag.onerror = () => reject(new Error('cannot load ferundo.js'));
      tag.onload = () => {
        if (typeof createFerundo !== 'function') return reject(new Error('ferundo.js did not load the game'));
        createFerundo({ printErr: (text) => console.warn(text) })
          .then(resolve, (error) => reject(new Error('cannot start the game: ' + (error.message ?? error))));
      };
      document.head.appendChild(tag);
    });
  }

  function listen(game) {
    addEventListener('mousemove', (event) => { pointer = canvasPoint(event); });
    canvas.addEventListener('mousedown', (event) => {
      pointer = canvasPoint(event);
      game._ferundo_press(pointer.x, pointer.y, event.button + 1);  // SDL's numbering: 1 left, 2 middle, 3 right
      canvas.focus();
      event.preventDefault();
    });
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    // A wheel step is a press at the pointer, and never scrolls the page.
    canvas.addEventListener('wheel', (event) => {
      pointer = canvasPoint(event);
      game._ferundo_wheel(pointer.x, pointer.y);
      event.preventDefault();
    }, { passive: false });
    addEventListener('keydown', (event) => {
      const role = roleOf(event);
      if (role !== 0) held.set(event.code, role);
      if (role === 4 || event.code === 'Space') event.preventDefault();
    });
    addEventListener('keyup', (event) => { held.delete(event.code); });
    // A key released while the page was not looking must not stay held.
    addEventListener('blur', () => held.clear());
    document.addEventListener('visibilitychange', () => { if (document.hidden) held.clear(); });
  }

  start().catch((error) => fail(error.message ?? String(error)));
})();
