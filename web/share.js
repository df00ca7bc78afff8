// Runs kept, shared and watched: the live run downloads as a script in the
// format of `ferundo-replay --record`, goes out as a `#run=` link, and a
// script from a file, a drop or a link plays as a demo. page.js calls in
// through window.ferundoShare: runOfLink at start, attach once the game runs;
// the page and the studio draw their button's caption with drawCaption.
'use strict';

window.ferundoShare = (() => {
  const START_LEVEL = 5;
  // A link or a file inflating past this is refused: a few bytes of deflate
  // can stand for gigabytes.
  const LIMIT = 4 << 20;
  // Chromium opens no address longer than 2 MB: a longer link would never play.
  const LINK_LIMIT = 2000000;
  const FILE_NAME = 'ferundo-run.txt';

  function base64url(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function fromBase64url(text) {
    // A lone last character cannot hold a byte; atob would take more than the alphabet.
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error('it is not base64url');
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // All of a stream's bytes, refused past LIMIT.
  async function readAll(stream) {
    const reader = stream.getReader();
    const parts = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > LIMIT) {
        reader.cancel().catch(() => {});
        throw new Error(`it holds more than ${LIMIT} bytes`);
      }
      parts.push(value);
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const part of parts) { bytes.set(part, at); at += part.length; }
    return bytes;
  }

  async function deflate(bytes) {
    return readAll(new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw')));
  }

  async function inflate(bytes) {
    try {
      return await readAll(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')));
    } catch (error) {
      if (/more than/.test(error.message)) throw error;
      throw new Error('it is not raw deflate');
    }
  }

  // The script in the page's `#run=DATA` (or `#ghost=DATA`, the same
  // encoding), as bytes; null without one.
  async function runOfLink(hash, name = 'run') {
    const params = new URLSearchParams(hash.slice(1));
    if (!params.has(name)) return null;
    try {
      return await inflate(fromBase64url(params.get(name)));
    } catch (error) {
      throw new Error('cannot read the run in the link: ' + error.message);
    }
  }

  // This page's address with `#run=` for `bytes`, and `&level=N` off level 5.
  async function linkOf(bytes, level) {
    const here = location.href.split('#')[0];
    return here + '#run=' + base64url(await deflate(bytes)) + (level === START_LEVEL ? '' : '&level=' + level);
  }

  // The studio's address for a run: the `#run=` encoding, named `#studio=`.
  async function studioLink(bytes, level) {
    const link = await linkOf(bytes, level);
    return new URL('studio.html', location.href) + link.slice(link.indexOf('#')).replace('#run=', '#studio=');
  }

  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

  // A real link to run() (null for none) in the studio: its href carries the
  // run, so the browser's own ways to a new tab (Ctrl or middle click, "open
  // in new tab", a drag) take it. The href is made again at each call of the
  // refresh returned (the run changed) and, as a live run changes every
  // frame, every quarter second while the pointer or the focus is on the
  // link. A plain click opens the run as it is at the click.
  function toStudio(anchor, run) {
    let last = null, asked = 0, timer = 0, over = false, focused = false;
    async function refresh() {
      const given = run();
      if (!given || (last && last.level === given.level && sameBytes(last.bytes, given.bytes))) return;
      last = given;
      const mine = ++asked;
      // Too long for an address: the studio alone, where the file opens.
      const href = given.bytes.length > LIMIT ? 'studio.html' : await studioLink(given.bytes, given.level);
      if (mine === asked) anchor.href = href.length > LINK_LIMIT ? 'studio.html' : href;
    }
    const watch = () => {
      if ((over || focused) && !timer) {
        refresh();
        timer = setInterval(refresh, 250);
      } else if (!over && !focused && timer) {
        clearInterval(timer);
        timer = 0;
      }
    };
    anchor.addEventListener('pointerenter', () => { over = true; watch(); });
    anchor.addEventListener('pointerleave', () => { over = false; watch(); });
    anchor.addEventListener('focus', () => { focused = true; watch(); });
    anchor.addEventListener('blur', () => { focused = false; watch(); });
    anchor.addEventListener('click', async (event) => {
      // Another button or a modifier: the browser's own tab or window, by the href.
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
      event.preventDefault();
      const { bytes, level } = run();
      location.assign(await studioLink(bytes, level));
    });
    refresh();
    return refresh;
  }

  function attach(page) {
    const { game, canvas } = page;
    const control = (action) => document.querySelector(`[data-action="${action}"]`);
    const message = document.getElementById('message');
    const link = document.getElementById('link');
    // The script a demo plays, or null in live play.
    let watching = page.given === null ? null : { bytes: page.given, level: page.level };
    let shares = 0;

    // The run on screen: the demo's script, or the live run up to the last frame shown.
    function run() {
      if (watching !== null) return watching;
      const at = game._ferundo_run();
      return { bytes: game.HEAPU8.slice(at, at + game._ferundo_run_length()), level: page.level };
    }

    function showMode() {
      control('live').hidden = watching === null && canvas.dataset.demo !== 'error';
    }

    function play(bytes) {
      message.hidden = true;
      link.hidden = true;
      page.showStatus(['', ''], '');
      try {
        watching = { bytes, level: page.restart(page.level, bytes) };
      } catch (error) {
        watching = null;
        page.fail(error);
      }
      studioHref();
      showMode();
    }

    function live({ keepAddress = false } = {}) {
      watching = null;
      message.hidden = true;
      link.hidden = true;
      page.showStatus(['', ''], '');
      page.restart(page.level, null);
      // A reload plays live too.
      if (!keepAddress) {
        history.replaceState(null, '', location.pathname + location.search +
                                       (page.level === START_LEVEL ? '' : '#level=' + page.level));
      }
      studioHref();
      showMode();
      canvas.focus();
    }

    async function watchFile(file) {
      let bytes;
      try {
        if (file.size > LIMIT) throw page.problem('bigFile', `cannot read ${file.name}: it holds more than ${LIMIT} bytes`);
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        canvas.dataset.demo = 'error';
        page.fail(error.shown ? error : page.problem('file', `cannot read ${file.name}: ${error.message}`));
        showMode();
        return;
      }
      play(bytes);
    }

    control('keep').addEventListener('click', () => {
      const url = URL.createObjectURL(new Blob([run().bytes], { type: 'text/plain' }));
      const anchor = document.createElement('a');
      anchor.href = url;
      anchor.download = FILE_NAME;
      anchor.click();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      canvas.focus();
    });
    const studioHref = toStudio(control('keep-studio'), run);

    // A run too long for a link is said, with what to do instead.
    function tooLong(size, limit, unit) {
      const [ru, en] = unit === 'bytes' ? ['байт', 'bytes'] : ['символов', 'characters'];
      const what = unit === 'bytes' ? ['сценарий забега', "the run's script"] : ['ссылка', 'the link'];
      return page.problem([
        `Забег слишком длинный для ссылки: ${what[0]} — ${size} ${ru}, предел — ${limit}. Сохраните файл или снимите видео.`,
        `The run is too long for a link: ${what[1]} is ${size} ${en}, the limit ${limit}. Keep the file instead, or make a video.`,
      ], `no link: ${what[1]} is ${size} ${en}, over the limit of ${limit}`);
    }

    control('share').addEventListener('click', async () => {
      const { bytes, level } = run();  // this moment's run, whatever the compression takes
      const mine = ++shares;
      canvas.focus();
      if (bytes.length > LIMIT) return page.fail(tooLong(bytes.length, LIMIT, 'bytes'));
      const text = await linkOf(bytes, level);
      if (mine !== shares) return;
      if (text.length > LINK_LIMIT) return page.fail(tooLong(text.length, LINK_LIMIT, 'characters'));
      message.hidden = true;
      link.value = text;
      link.hidden = false;
      link.dataset.copied = 'no';
      page.showStatus(['ссылка ниже: скопируйте её', 'the link is above: copy it'], 'share');
      try {
        await navigator.clipboard.writeText(text);
        link.dataset.copied = 'yes';
        page.showStatus(['ссылка скопирована', 'link copied'], 'share');
      } catch {
        // No clipboard here, or not allowed: the link is shown to copy by hand.
      }
    });
    link.addEventListener('focus', () => link.select());

    const chooser = control('watch');
    chooser.addEventListener('change', () => {
      const file = chooser.files[0];
      chooser.value = '';  // the same file chosen again plays again
      if (file) watchFile(file);
    });

    const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
    addEventListener('dragover', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    addEventListener('drop', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      const file = event.dataTransfer.files[0];
      if (file) watchFile(file);
    });

    control('live').addEventListener('click', () => live());
    addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && canvas.dataset.demo !== undefined) live();
    });
    // A control keeps no focus: Space must jump, not press it again.
    for (const button of document.querySelectorAll('#share button')) {
      button.addEventListener('mousedown', (event) => event.preventDefault());
    }
    document.getElementById('share').hidden = false;
    showMode();
    return {
      // A run from a changed address: on the page's level, as a fresh load plays it.
      watch: play,
      live(level) { page.level = level; live({ keepAddress: true }); },
      refused(error) {
        canvas.dataset.demo = 'error';
        page.fail(error);
        showMode();
      },
    };
  }

  // The caption in the browser's "impact", else a bold sans-serif, as RGBA
  // whose alpha the game reads as ink or none: no anti-aliasing survives.
  // The page and the studio both draw their button's caption so.
  function drawCaption(text) {
    const font = 'bold 24px impact, sans-serif';
    const scratch = document.createElement('canvas').getContext('2d');
    scratch.font = font;
    const metrics = scratch.measureText(text);
    const ascent = Math.ceil(metrics.fontBoundingBoxAscent ?? metrics.actualBoundingBoxAscent);
    const descent = Math.ceil(metrics.fontBoundingBoxDescent ?? metrics.actualBoundingBoxDescent);
    const width = Math.max(1, Math.ceil(metrics.width));
    const height = Math.max(1, ascent + descent);
    scratch.canvas.width = width;
    scratch.canvas.height = height;
    scratch.font = font;
    scratch.fillStyle = '#000';
    scratch.textBaseline = 'alphabetic';
    scratch.fillText(text, 0, ascent);
    return { width, height, rgba: scratch.getImageData(0, 0, width, height).data };
  }

  return { runOfLink, linkOf, toStudio, attach, drawCaption };
})();
