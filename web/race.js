// Racing the clock: the run's time and splits in the bar, an instant restart,
// personal bests per start level in localStorage, a ghost of the best (or of
// a `#ghost=` link) drawn on a canvas of its own over the field, and the
// player's own keys. The times are the game's own frames, never the clock on
// the wall. page.js calls in through window.ferundoRace.
'use strict';

window.ferundoRace = (() => {
  const START_LEVEL = 5;
  const CUP_LEVEL = 5;
  const WIDTH = 1000, HEIGHT = 650;
  const A = 1, D = 2, SPACE = 4;  // the held-key bits the game takes
  const SPLIT_SHOWN = 200;  // frames a split stays in the bar: two seconds of game time

  const TEXT = {
    range: ['Уровень в адресе — не от 1 до 5; игра начинается с уровня 5.',
            'The level in the address is not one from 1 to 5; play starts on level 5.'],
    ghost: ['Призрак в ссылке не читается.', 'The ghost in the link cannot be read.'],
    noGhost: ['нет рекорда для призрака', 'no best to race yet'],
    taken: ['Эта клавиша уже занята: ', 'That key is taken by: '],
    press: ['нажмите клавишу…', 'press a key…'],
    tab: ['Tab — к следующей кнопке.', 'Tab moves on.'],
    escape: ['Esc закрывает панель.', 'Esc closes the panel.'],
    enter: ['Enter начинает игру.', 'Enter starts play.'],
    browser: ['F1–F12 — клавиши браузера.', 'F1 to F12 are the browser’s.'],
    unsaved: ['Рекорд не удалось сохранить в браузере.', 'The best could not be kept in this browser.'],
  };
  const ACTIONS = [
    { name: 'left', bit: A, words: ['влево', 'left'], usual: 'A' },
    { name: 'right', bit: D, words: ['вправо', 'right'], usual: 'D' },
    { name: 'jump', bit: SPACE, words: ['прыжок', 'jump'], usual: 'Space' },
    { name: 'restart', bit: 0, words: ['заново', 'restart'], usual: 'R' },
  ];
  // The page's own keys beside the actions': the ghost's, and the timer's as on the desktop.
  const PAGE_KEYS = [{ letter: 'g', words: ['призрак', 'ghost'] }, { letter: 't', words: ['таймер', 'timer'] }];

  // localStorage may be off or full: the page still plays, it only forgets.
  const store = {
    get(name) {
      try { return JSON.parse(localStorage.getItem('ferundo.' + name)); } catch { return null; }
    },
    set(name, value) {
      try { localStorage.setItem('ferundo.' + name, JSON.stringify(value)); return true; } catch { return false; }
    },
  };

  // ---- Times. ----

  // m:ss.cc from frames, as the board shows times.
  const { clock } = window.ferundoBoard;
  function against(frames, best) {
    const delta = frames - best;
    return { text: (delta < 0 ? '−' : delta > 0 ? '+' : '±') + clock(Math.abs(delta)),
             kind: delta < 0 ? 'ahead' : delta > 0 ? 'behind' : '' };
  }

  // ---- Keys. ----

  // An action's key as chosen in the panel ({ code, label }), else null for
  // the usual one: by letter where the layout puts it, else by place.
  let bound = store.get('keys') ?? {};
  function byLetter(event, letter) {
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (key === letter) return true;
    return key.length === 1 && !/[a-z]/.test(key) && event.code === 'Key' + letter.toUpperCase();
  }
  function matches(action, event, usual) {
    const mine = bound[action.name];
    if (mine) return event.code === mine.code;
    return action.bit !== 0 ? usual(event) === action.bit : byLetter(event, 'r');
  }
  function labelOf(event) {
    if (event.code === 'Space' || event.key === ' ') return 'Space';
    return event.key.length === 1 ? event.key.toUpperCase() : event.key;
  }

  // The held-key bit a key gives, by the player's keys; `usual` is the page's
  // own reading of A, D and Space.
  let usualRole = () => 0;  // page.js's, once attached
  function roleOf(event, usual) {
    for (const action of ACTIONS) if (action.bit !== 0 && matches(action, event, usual)) return action.bit;
    return 0;
  }

  // ---- The level. ----

  // Live play starts on level 1 to 5; a demo takes any level, as the replay tool does.
  function startLevel(options, fail) {
    const live = options.demo === null && !new URLSearchParams(location.hash.slice(1)).has('run');
    if (!live || (options.level >= 1 && options.level <= CUP_LEVEL)) return options.level;
    const error = new Error(`level ${options.level} is not one from 1 to ${CUP_LEVEL}: live play starts on level ${START_LEVEL}`);
    error.shown = TEXT.range;
    fail(error);
    return START_LEVEL;
  }

  // ---- The race, once the game runs. ----

  let page = null;  // what page.js hands over
  const padBack = new Map();  // gamepad index -> Back was down on the last poll

  function attach(given) {
    page = given;
    usualRole = page.usual;
    const { game, canvas } = page;
    const bar = {
      race: document.getElementById('race'),
      time: document.getElementById('time'),
      split: document.getElementById('split'),
      best: document.getElementById('best'),
      ghost: document.querySelector('[data-race="ghost"]'),
      download: document.querySelector('[data-race="best"]'),
      keys: document.querySelector('[data-race="keys"]'),
      panel: document.getElementById('keys'),
    };
    const overlay = document.getElementById('ghost');
    const live = () => canvas.dataset.demo === undefined || canvas.dataset.demo === 'error';

    // The run on screen, as the bar last showed it.
    let run = null;
    function fresh() {
      run = { seen: 0, time: -1, shown: -1, splitsShown: 0, last: 0, until: -1, finished: false, level: page.level };
      bar.time.textContent = clock(0);
      bar.split.textContent = '';
      bar.split.className = '';
      bar.time.className = '';
    }
    fresh();

    // ---- Bests, per start level. ----

    // A best as kept, or null for none or for one that is not a best's shape.
    function bestOf(level) {
      const best = store.get('best.' + level);
      const splits = Array.isArray(best?.splits) && best.splits.every((s) => Array.isArray(s) && s.length === 2);
      return splits && typeof best.script === 'string' && Number.isSafeInteger(best.finish) ? best : null;
    }
    let best = bestOf(page.level);  // the category's, read once a run, not once a frame
    const segmentsOf = (level) => store.get('segments.' + level) ?? {};

    function showBest() {
      const segments = segmentsOf(page.level);
      let sum = 0;
      for (let level = page.level; level <= CUP_LEVEL && sum !== null; level++) {
        sum = segments[level] === undefined ? null : sum + segments[level];
      }
      const parts = [];
      if (best) parts.push(`рекорд / best ${clock(best.finish)}`);
      if (sum !== null) parts.push(`Σ ${clock(sum)}`);
      bar.best.textContent = parts.join(' · ');
      bar.best.title = 'Рекорд и сумма лучших отрезков / The best and the sum of best segments';
      bar.download.disabled = !best;
    }

    function finishedScript() {
      const at = game._ferundo_finished();
      return new TextDecoder().decode(game.HEAPU8.slice(at, at + game._ferundo_finished_length()));
    }

    function split(level, frames) {
      if (live()) {
        const segments = segmentsOf(run.level);
        const segment = frames - run.last;
        if (segments[level] === undefined || segment < segments[level]) {
          segments[level] = segment;
          store.set('segments.' + run.level, segments);
        }
      }
      run.last = frames;
      const theirs = best?.splits.find(([l]) => l === level);
      const shown = [`${level} → ${clock(frames)}`];
      bar.split.className = '';
      if (theirs) {
        const { text, kind } = against(frames, theirs[1]);
        shown.push(text);
        bar.split.className = kind;
      }
      bar.split.textContent = shown.join(' ');
      run.until = frames + SPLIT_SHOWN;
      page.say?.(level === CUP_LEVEL ? [`финиш ${bar.split.textContent}`, `finish ${bar.split.textContent}`]
        : [`отрезок ${bar.split.textContent}`, `split ${bar.split.textContent}`]);
      if (level !== CUP_LEVEL) return;
      run.finished = true;
      if (live() && (!best || frames < best.finish)) {
        const splits = [];
        for (let i = 0; i < game._ferundo_split_count(); i++) {
          splits.push([game._ferundo_split_level(i), game._ferundo_split_frames(i)]);
        }
        best = { script: finishedScript(), finish: frames, splits };
        page.say?.(['новый рекорд', 'a new best']);
        const kept = store.set('best.' + run.level, best);
        if (!kept) page.fail(Object.assign(new Error('localStorage refused the best'), { shown: TEXT.unsaved }));
      }
      showBest();
    }

    // After each animation frame: the time, new splits, the ghost.
    function frame() {
      const count = game._ferundo_split_count();
      for (; run.seen < count; run.seen++) split(game._ferundo_split_level(run.seen), game._ferundo_split_frames(run.seen));
      // The clock stops at the finish, though play goes on below the cup.
      const time = run.finished ? run.last : game._ferundo_run_time();
      if (time !== run.time) {
        run.time = time;
        // Text costs the browser a repaint: the running clock shows anew each
        // tenth, a split or the finish at once to the hundredth.
        if (Math.floor(time / 10) !== Math.floor(run.shown / 10) || run.finished || count !== run.splitsShown) {
          bar.time.textContent = clock(time);
          run.shown = time;
          run.splitsShown = count;
        }
        if (!run.finished && time >= run.until && run.until >= 0) {
          bar.split.textContent = '';
          bar.split.className = '';
          run.until = -1;
        }
        // Behind once the best left this level sooner.
        const level = count === 0 ? run.level : game._ferundo_split_level(count - 1) + 1;
        const theirs = run.finished ? undefined : best?.splits.find(([l]) => l === level);
        const kind = theirs && time > theirs[1] ? 'behind' : '';
        if (bar.time.className !== kind) bar.time.className = kind;
      }
      // Moving the ghost costs the browser a repaint too: every other
      // animation frame, about 30 a second, it shows where it is then.
      everyOther = !everyOther;
      if (everyOther) drawGhost(time);
    }

    // ---- The ghost. ----

    let showGhost = store.get('ghost') === true;
    let linked = null;  // a `#ghost=` script, raced instead of the best
    let armed = null;   // the script the game races now
    let everyOther = false;
    let drawnAt = 0;  // the run's time the ghost's canvas shows

    function armGhost() {
      const script = linked ?? new TextEncoder().encode(best?.script ?? '');
      const text = new TextDecoder().decode(script);
      if (text === armed) return;
      armed = text;
      if (page.handOver(game, script) === null || game._ferundo_ghost(page.level) !== 0) {
        armed = '';
        if (script === linked) {
          linked = null;
          page.fail(Object.assign(new Error(game.UTF8ToString(game._ferundo_message())), { shown: TEXT.ghost, tool: true }));
        }
      }
    }

    // Each piece of the ghost's square is a small canvas of its own, placed in
    // game pixels over the field: moving it repaints only where it was and is,
    // and its pixels are drawn anew only when its clipping changes.
    const pieces = [];
    function drawGhost(time) {
      drawnAt = time;
      const n = showGhost && live() ? game._ferundo_ghost_shows() : 0;
      const shows = n > 0 ? new Int32Array(game.HEAPU8.buffer, game._ferundo_ghost_shows_at(), n * 8) : null;
      for (let i = 0; i < Math.max(n, pieces.length); i++) {
        if (i === pieces.length) {
          const canvas = overlay.appendChild(document.createElement('canvas'));
          pieces.push({ canvas, paint: canvas.getContext('2d'), look: '', place: '' });
        }
        const piece = pieces[i];
        if (i >= n) {
          if (!piece.canvas.hidden) piece.canvas.hidden = true;
          continue;
        }
        const [x, y, w, h, cx, cy, cw, ch] = shows.subarray(i * 8, i * 8 + 8);
        const look = `${x - cx},${y - cy},${w},${h},${cw},${ch}`;
        if (look !== piece.look) {
          piece.look = look;
          Object.assign(piece.canvas, { width: cw, height: ch });
          const paint = piece.paint;
          paint.fillStyle = 'rgba(40, 90, 220, 0.35)';
          paint.fillRect(x - cx, y - cy, w, h);
          paint.strokeStyle = 'rgb(40, 90, 220)';
          paint.lineWidth = 2;
          paint.strokeRect(x - cx + 1, y - cy + 1, w - 2, h - 2);
        }
        const place = `${cx},${cy}`;
        if (place !== piece.place) {
          piece.place = place;
          Object.assign(piece.canvas.style, { left: `${cx}px`, top: `${cy}px` });
        }
        if (piece.canvas.hidden) piece.canvas.hidden = false;
      }
    }

    function toggleGhost() {
      showGhost = !showGhost;
      if (linked === null) store.set('ghost', showGhost);
      bar.ghost.setAttribute('aria-pressed', String(showGhost));
      if (showGhost && !armed) {
        bar.split.className = '';
        bar.split.textContent = TEXT.noGhost.join(' / ');
      }
    }

    // The overlay lies exactly over the field, however page.js sizes and
    // places it: 1000 x 650 of its own pixels, scaled as the field is.
    const follow = () => {
      const box = canvas.getBoundingClientRect();
      Object.assign(overlay.style, { left: `${box.left}px`, top: `${box.top}px`,
                                     transform: `scale(${box.width / WIDTH}, ${box.height / HEIGHT})` });
    };
    new MutationObserver(follow).observe(canvas, { attributes: true, attributeFilter: ['style'] });
    follow();

    // ---- Restart. ----

    // A fresh game on the start level, straight into play on its first frame.
    function restart() {
      if (!live()) return;
      page.restart(page.level);
      game._ferundo_press_start();
      canvas.focus();
    }

    // ---- The keys panel. ----

    let waiting = null;  // the action whose key comes next
    const say = document.createElement('p');
    say.id = 'keys-message';
    const inWords = window.ferundoBoard.words;
    // A refusal's word, in the panel and to a screen reader.
    const tell = (words) => {
      say.replaceChildren(...(words ? inWords(words) : []));
      if (words) page.say?.(words);
    };
    // Each action's row, made once: the focus stays on the key being bound.
    const buttons = ACTIONS.map((action) => {
      const name = document.createElement('span');
      name.id = `keys-${action.name}`;
      name.append(...inWords(action.words));
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.bind = action.name;
      button.id = `keys-${action.name}-key`;
      button.setAttribute('aria-labelledby', `${name.id} ${button.id}`);
      button.addEventListener('click', () => { waiting = action; tell(null); showKeys(); });
      const row = document.createElement('div');
      row.append(name, button);
      return [action, button, row];
    });
    const usual = document.createElement('button');
    usual.type = 'button';
    usual.dataset.bind = 'usual';
    usual.textContent = 'A, D, Space, R';
    usual.title = 'Клавиши по умолчанию / The usual keys';
    usual.addEventListener('click', () => { bound = {}; store.set('keys', bound); waiting = null; tell(null); showKeys(); });
    bar.panel.replaceChildren(...buttons.map(([, , row]) => row), usual, say);
    function showKeys() {
      for (const [action, button] of buttons) {
        if (waiting === action) button.replaceChildren(...inWords(TEXT.press));
        else button.textContent = bound[action.name]?.label ?? action.usual;
      }
    }
    // Why a key cannot be an action's: it moves the focus, closes, presses,
    // is the browser's, or is another action's or the page's own (T, G).
    function refusal(action, event) {
      if (event.key === 'Tab') return TEXT.tab;
      if (event.key === 'Escape') return TEXT.escape;
      if (event.key === 'Enter') return TEXT.enter;
      if (/^F([1-9]|1[0-2])$/.test(event.key)) return TEXT.browser;
      const other = ACTIONS.find((a) => a !== action && matches(a, event, usualRole)) ??
                    PAGE_KEYS.find((key) => byLetter(event, key.letter));
      return other ? [TEXT.taken[0] + other.words[0], TEXT.taken[1] + other.words[1]] : null;
    }
    function take(event) {
      const action = waiting;
      waiting = null;
      const refused = refusal(action, event);
      if (!refused) {
        bound = { ...bound, [action.name]: { code: event.code, label: labelOf(event) } };
        store.set('keys', bound);
      }
      tell(refused);
      showKeys();
    }
    // The next key goes to the panel, not to the game; a refused one keeps
    // the old key. A modifier counts let go alone: Shift+Tab is Tab.
    let lone = null;
    addEventListener('keydown', (event) => {
      if (waiting === null) return;
      event.stopImmediatePropagation();
      if (event.key !== 'Tab') event.preventDefault();
      if (event.repeat) return;
      if (['Shift', 'Control', 'Alt', 'AltGraph', 'Meta'].includes(event.key)) {
        lone = event.code;
        return;
      }
      lone = null;
      take(event);
    }, { capture: true });
    addEventListener('keyup', (event) => {
      if (waiting === null || event.code !== lone) return;
      lone = null;
      take(event);
    }, { capture: true });
    bar.keys.addEventListener('click', () => {
      bar.panel.hidden = !bar.panel.hidden;
      bar.keys.setAttribute('aria-expanded', String(!bar.panel.hidden));
      waiting = null;
      tell(null);
      showKeys();
      // Opened from the keyboard: its keys are next.
      if (!bar.panel.hidden && document.activeElement === bar.keys) buttons[0][1].focus();
    });

    // ---- R, G and the bar's controls. ----

    addEventListener('keydown', (event) => {
      if (event.repeat || event.target instanceof HTMLInputElement) return;
      // Ctrl+R and the like stay the browser's.
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      if (matches(ACTIONS[3], event, usualRole)) {
        restart();
        event.preventDefault();
      } else if (byLetter(event, 'g')) {
        toggleGhost();
      }
    });
    document.querySelector('[data-race="restart"]').addEventListener('click', restart);
    bar.ghost.addEventListener('click', () => { toggleGhost(); canvas.focus(); });
    bar.download.addEventListener('click', () => {
      if (!best) return;
      const url = URL.createObjectURL(new Blob([best.script], { type: 'text/plain' }));
      const anchor = document.createElement('a');
      anchor.href = url;
      anchor.download = `ferundo-best-level-${page.level}.txt`;
      anchor.click();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      canvas.focus();
    });
    // A control keeps no focus: Space must jump, not press it again.
    for (const button of bar.race.querySelectorAll('button')) {
      button.addEventListener('mousedown', (event) => event.preventDefault());
    }

    // A ghost from the address (`#ghost=`), at load and when the address changes.
    const ghostOfLink = () => ferundoShare.runOfLink(location.hash, 'ghost').then((bytes) => {
      if (bytes === null) return;
      linked = bytes;
      showGhost = true;
      armGhost();
    }, (error) => page.fail(Object.assign(error, { shown: TEXT.ghost })))
      .finally(() => bar.ghost.setAttribute('aria-pressed', String(showGhost)));
    ghostOfLink();
    page.hashChanged = ghostOfLink;
    armGhost();
    showBest();
    bar.race.hidden = false;

    page.frame = frame;
    // Another tab may have kept a best meanwhile.
    page.restarted = () => { best = bestOf(page.level); fresh(); armGhost(); showBest(); };
    page.restartNow = restart;
    page.time = () => game._ferundo_run_time();
    page.ghostTime = () => drawnAt;
  }

  return {
    startLevel,
    roleOf,
    attach,
    // After each animation frame.
    frame() { page?.frame?.(); },
    // The run's time in frames at the last frame run.
    time() { return page?.time?.() ?? 0; },
    // The run's time at which the ghost's canvas was last drawn.
    ghostTime() { return page?.ghostTime?.() ?? 0; },
    // After any fresh game, this script's or another's (watching, back to live).
    restarted() { page?.restarted?.(); },
    // After the address changed: a `#ghost=` in it races.
    hashChanged() { page?.hashChanged?.(); },
    // A gamepad's Back on each poll: a press restarts.
    pad(index, back) {
      if (back && !padBack.get(index)) page?.restartNow?.();
      padBack.set(index, back);
    },
  };
})();
