// Racing the clock: the run's time and splits in the bar, an instant restart,
// personal bests per start level in localStorage, a ghost of the best (or of
// a `#ghost=` link) raced in the game's picture, and the player's own keys.
// The race's rules (texts, colours, splits shown, bests, segments, the
// ghost's look, keys by letter) are the wasm's: this keeps the bar, storage
// and input events. page.js calls in through window.ferundoRace.
'use strict';

window.ferundoRace = (() => {
  const START_LEVEL = 5;
  const CUP_LEVEL = 5;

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
    { name: 'left', action: 0, words: ['влево', 'left'], usual: 'A' },
    { name: 'right', action: 1, words: ['вправо', 'right'], usual: 'D' },
    { name: 'jump', action: 2, words: ['прыжок', 'jump'], usual: 'Space' },
    { name: 'restart', action: -1, words: ['заново', 'restart'], usual: 'R', letter: 'r' },
    { name: 'practice', action: -1, words: ['тренировка', 'practice'], usual: 'P', letter: 'p' },
    // Practice's own, each the wasm's practice key `key`, as on the desktop.
    ...[['level', 'уровень', 'F3', 0], ['keep', 'сохранить', 'F5', 2], ['return', 'вернуться', 'F9', 3],
        ['slot', 'ячейка', 'F6', 4], ['slow', 'медленнее', 'F4', 5], ['pause', 'пауза', 'F7', 6],
        ['advance', 'кадр', 'F8', 7]].map(([name, ru, usual, key]) => ({ name, action: -1, words: [ru, name], usual, key })),
  ];
  // What else ferundo_practice does, beside the keys' own 0 to 7 (web/page.cpp says each).
  const PRACTICE = { afresh: 1, enter: 8, best: 9, newBest: 10, ticks: 11 };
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

  let game = null;  // the wasm, once page.js has it

  // ---- The race's texts, as the wasm words them. ----

  const said = (at) => game.UTF8ToString(at);
  const texts = {
    clock: (frames) => said(game._ferundo_text(0, frames, 0)),
    delta: (frames, best) => said(game._ferundo_text(1, frames, best)),
    standing: (frames, best) => said(game._ferundo_text(2, frames, best)),
    sumOfBest: (frames) => said(game._ferundo_text(3, frames, 0)),
  };

  // ---- Keys. ----

  // Whether a key event is `letter`'s key (lower case): the wasm learns the
  // layout from each key seen on a letter place ("KeyA" .. "KeyZ") and says
  // where the letter is read.
  function byLetter(event, letter) {
    const place = /^Key[A-Z]$/.test(event.code) ? event.code.toLowerCase().charCodeAt(3) : 0;
    if (place === 0) return false;
    const key = [...event.key].length === 1 ? event.key.toLowerCase().codePointAt(0) : 0;
    return game._ferundo_letter_at(letter.charCodeAt(0), place, key) === place;
  }

  // An action's key as chosen in the panel ({ code, label }), else null for
  // the usual one: by letter where the layout puts it, else by place.
  let bound = store.get('keys') ?? {};
  const bitOf = (action) => game._ferundo_key_bit(action.action);
  function matches(action, event, usual) {
    const mine = bound[action.name];
    if (mine) return event.code === mine.code;
    if (action.action >= 0) return usual(event) === bitOf(action);
    return action.letter ? byLetter(event, action.letter) : event.code === action.usual;
  }
  function labelOf(event) {
    if (event.code === 'Space' || event.key === ' ') return 'Space';
    return event.key.length === 1 ? event.key.toUpperCase() : event.key;
  }

  // The held-key bit a key gives, by the player's keys; `usual` is the page's
  // own reading of A, D and Space.
  let usualRole = () => 0;  // page.js's, once attached
  function roleOf(event, usual) {
    for (const action of ACTIONS) if (action.action >= 0 && matches(action, event, usual)) return bitOf(action);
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
      studio: document.querySelector('[data-race="best-studio"]'),
      keys: document.querySelector('[data-race="keys"]'),
      practice: document.querySelector('[data-race="practice"]'),
      held: document.getElementById('held'),
      panel: document.getElementById('keys'),
    };
    const live = () => canvas.dataset.demo === undefined || canvas.dataset.demo === 'error';

    const text = said;
    const { clock } = texts;

    // The run on screen, as the bar last showed it.
    let run = null;
    function fresh() {
      run = { seen: 0, time: -1, shown: -1, splitsShown: 0, split: '', level: page.level };
      bar.time.textContent = clock(0);
      bar.split.textContent = '';
      bar.split.className = '';
      bar.time.className = '';
    }
    fresh();

    // ---- Bests, per start level. ----

    // A best as kept, or null for none or for one that is not a best's
    // shape; the wasm races its splits.
    function bestOf(level) {
      const best = store.get('best.' + level);
      const splits = Array.isArray(best?.splits) && best.splits.every((s) => Array.isArray(s) && s.length === 2 &&
                                                                       s.every(Number.isSafeInteger));
      const kept = splits && typeof best.script === 'string' && best.splits.at(-1)?.[1] === best.finish ? best : null;
      let whole = game._ferundo_race_best(0, 0);
      for (const [l, frames] of kept?.splits ?? []) whole = game._ferundo_race_best(l, frames);
      if (whole) return kept;
      game._ferundo_race_best(0, 0);
      return null;
    }
    // The category's, read once a run, not once a frame; the wasm merges every split's segments.
    function readBests() {
      game._ferundo_segment(-1, 0);
      for (const [level, frames] of Object.entries(store.get('segments.' + page.level) ?? {})) {
        if (Number.isSafeInteger(frames)) game._ferundo_segment(Number(level), frames);
      }
      return bestOf(page.level);
    }
    let best = readBests();
    const studioHref = ferundoShare.toStudio(bar.studio,
                                             () => best && { bytes: new TextEncoder().encode(best.script), level: page.level });

    function showBest() {
      const sum = game._ferundo_sum_of_best(page.level);
      const parts = [];
      if (best) parts.push(`рекорд / best ${clock(best.finish)}`);
      if (sum >= 0) parts.push(texts.sumOfBest(sum));
      bar.best.textContent = parts.join(' · ');
      bar.best.title = 'Рекорд и сумма лучших отрезков / The best and the sum of best segments';
      bar.download.disabled = !best;
      bar.studio.hidden = !best;
      studioHref();
    }

    function finishedScript() {
      const at = game._ferundo_finished();
      return new TextDecoder().decode(game.HEAPU8.slice(at, at + game._ferundo_finished_length()));
    }

    // A split keeps the segments and a finish the wasm made the best, merged
    // under a Web Lock with another tab's.
    function split() {
      if (!live()) return;
      const level = run.level;
      const made = game._ferundo_new_best() && { script: finishedScript(), finish: game._ferundo_finish(),
        splits: [...Array(game._ferundo_split_count()).keys()].map((i) => [game._ferundo_split_level(i), game._ferundo_split_frames(i)]) };
      run.newBest = !!made;  // said after the finish
      const keep = () => {
        for (const [l, f] of Object.entries(store.get('segments.' + level) ?? {})) game._ferundo_merge_segment(+l, f);
        const segments = {};
        for (let l = 1; l <= CUP_LEVEL; l++) if (game._ferundo_segment(l, 0) >= 0) segments[l] = game._ferundo_segment(l, 0);
        store.set('segments.' + level, segments);
        const there = store.get('best.' + level)?.finish;
        if (made && game._ferundo_beats(made.finish, there ?? -1)) {
          best = made;
          if (!store.set('best.' + level, best)) page.fail(Object.assign(new Error('localStorage refused the best'), { shown: TEXT.unsaved }));
        } else if (made) best = bestOf(level);
        showBest();
      };
      navigator.locks ? navigator.locks.request('ferundo.bests.' + level, keep).catch(page.fail) : keep();
    }

    // After each animation frame: the time and the split shown, as the wasm words them.
    function frame() {
      if (practising) return practiceFrame();
      const count = game._ferundo_split_count();
      const seen = run.seen;
      for (; run.seen < count; run.seen++) split();
      const time = text(game._ferundo_timer_line(0, 0));  // the lines worked out anew: first
      // The clock stops at the finish, though play goes on below the cup.
      const finish = game._ferundo_finish();
      const frames = finish >= 0 ? finish : game._ferundo_run_time();
      if (frames !== run.time) {
        run.time = frames;
        // Text costs the browser a repaint: the running clock shows anew each
        // tenth, a split or the finish at once to the hundredth.
        if (Math.floor(frames / 10) !== Math.floor(run.shown / 10) || finish >= 0 || count !== run.splitsShown) {
          bar.time.textContent = time;
          run.shown = frames;
          run.splitsShown = count;
        }
      }
      const kind = text(game._ferundo_timer_line(0, 1));
      if (bar.time.className !== kind) bar.time.className = kind;
      const shown = text(game._ferundo_timer_line(1, 0));
      if (shown !== run.split) {
        run.split = shown;
        bar.split.textContent = shown;
        bar.split.className = text(game._ferundo_timer_line(1, 1));
      }
      // Said once to a screen reader: a new split's line, then a new best.
      if (count > seen && shown) {
        page.say?.(finish >= 0 ? [`финиш ${shown}`, `finish ${shown}`] : [`отрезок ${shown}`, `split ${shown}`]);
        if (run.newBest) page.say?.(['новый рекорд', 'a new best']);
        run.newBest = false;
      }
    }

    // ---- The ghost: the wasm lays it in the picture. ----

    let showGhost = store.get('ghost') === true;
    let linked = null;  // a `#ghost=` script, raced instead of the best
    let armed = null;   // the script the game races now
    game._ferundo_ghost_shown(showGhost ? 1 : 0);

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

    function toggleGhost() {
      showGhost = !showGhost;
      game._ferundo_ghost_shown(showGhost ? 1 : 0);
      if (linked === null) store.set('ghost', showGhost);
      bar.ghost.setAttribute('aria-pressed', String(showGhost));
      if (showGhost && !armed) {
        bar.split.className = '';
        bar.split.textContent = TEXT.noGhost.join(' / ');
      }
    }

    // ---- Practice: its rules are the wasm's; here its keys, bar and storage. ----

    let practising = false;
    const shows = (element, text, kind = '') => {
      if (element.textContent !== text) element.textContent = text;
      if (element.className !== kind) element.className = kind;
    };
    // The level's time, "practice" with its speed and slot, and the keys held this frame.
    function practiceFrame() {
      const line = (i, standing = 0) => text(game._ferundo_timer_line(i, standing));
      shows(bar.time, line(0), line(0, 1));
      shows(bar.split, line(1));
      shows(bar.held, line(2));
      if (!game._ferundo_practice(PRACTICE.newBest, 0, 0)) return;
      // Each level's practice best, apart from the races', merged with another tab's.
      const keep = () => {
        practiceBests();
        const bests = {};
        for (let l = 1; l <= CUP_LEVEL; l++) {
          const frames = game._ferundo_practice(PRACTICE.best, l, 0);
          if (frames >= 0) bests[l] = frames;
        }
        store.set('practice', bests);
      };
      navigator.locks ? navigator.locks.request('ferundo.practice', keep).catch(page.fail) : keep();
    }
    // The practice bests kept, given to the wasm.
    function practiceBests() {
      const bests = store.get('practice') ?? {};
      for (const level in bests) game._ferundo_practice(PRACTICE.best, +level, +bests[level]);
    }
    function showPractice() {
      bar.practice.setAttribute('aria-pressed', String(practising));
      bar.held.hidden = !practising;
      document.getElementById('practice-tools').hidden = !practising;
      // Practice is no run to keep or share.
      document.getElementById('share').hidden = practising;
      document.getElementById('bar').classList.toggle('practice', practising);
      page.showControls();
    }
    // Into practice on the level in force; out of it, a fresh run.
    function practise() {
      if (!live()) return;
      if (practising) return restart(true);
      practiceBests();
      game._ferundo_practice(PRACTICE.enter, 0, 0);
      practising = true;
      showPractice();
      canvas.focus();
    }

    // ---- Restart. ----

    // A fresh game on the start level, straight into play on its first frame;
    // in practice, the level afresh, unless `leaving` it.
    function restart(leaving) {
      if (!live()) return;
      if (practising && leaving !== true) return void game._ferundo_practice(PRACTICE.afresh, 0, 0);
      page.restart(page.level);
      game._ferundo_press_start();
      canvas.focus();
    }

    // ---- The keys panel. ----

    let waiting = null;  // the action whose key comes next
    const say = document.createElement('p');
    say.id = 'keys-message';
    const inWords = window.ferundoBoard.words;
    // Practice's keys as controls too, for a finger or a mouse.
    const GLYPHS = { level: '⇥', keep: '⊕', return: '↺', slot: '#', slow: '½', pause: '‖', advance: '⇢' };
    const practiceTools = ACTIONS.filter((action) => action.key >= 0).map((action) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'tool';
      button.dataset.practice = action.name;
      const glyph = document.createElement('span');
      glyph.ariaHidden = 'true';
      glyph.textContent = GLYPHS[action.name];
      const name = document.createElement('span');
      name.className = 'unseen';
      name.append(...inWords(action.words));
      button.append(glyph, name);
      button.addEventListener('click', () => { if (practising) game._ferundo_practice(action.key, 0, 0); });
      return [action, button];
    });
    document.getElementById('practice-tools').append(...practiceTools.map(([, button]) => button));
    // Each tool's tip names its key, as the player has bound it.
    function practiceTips() {
      for (const [action, button] of practiceTools) {
        button.title = `${action.words[0]} / ${action.words[1]} (${bound[action.name]?.label ?? action.usual})`;
      }
    }
    practiceTips();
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
    usual.textContent = 'A, D, Space, R, P, F3–F9';
    usual.title = 'Клавиши по умолчанию / The usual keys';
    usual.addEventListener('click', () => { bound = {}; store.set('keys', bound); waiting = null; tell(null); showKeys(); });
    bar.panel.replaceChildren(...buttons.map(([, , row]) => row), usual, say);
    function showKeys() {
      for (const [action, button] of buttons) {
        if (waiting === action) button.replaceChildren(...inWords(TEXT.press));
        else button.textContent = bound[action.name]?.label ?? action.usual;
      }
      practiceTips();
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
      if (event.target instanceof HTMLInputElement) return;
      // Ctrl+R and the like stay the browser's.
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      // A practice key is never the browser's (F5 no reload), held down or not.
      const key = practising && ACTIONS.find((action) => action.key >= 0 && matches(action, event, usualRole));
      if (key) {
        event.preventDefault();
        if (!event.repeat) game._ferundo_practice(key.key, 0, 0);
        return;
      }
      if (event.repeat) return;
      if (matches(ACTIONS[4], event, usualRole)) {
        practise();
      } else if (matches(ACTIONS[3], event, usualRole)) {
        restart();
        event.preventDefault();
      } else if (byLetter(event, 'g')) {
        toggleGhost();
      }
    });
    document.querySelector('[data-race="restart"]').addEventListener('click', restart);
    bar.practice.addEventListener('click', practise);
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
      game._ferundo_ghost_shown(1);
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
    // Any fresh game is a run: practice is left.
    page.restarted = () => { practising = false; showPractice(); best = readBests(); fresh(); armGhost(); showBest(); };
    page.restartNow = restart;
    page.time = () => game._ferundo_run_time();
  }

  return {
    // The wasm, as soon as page.js has it: keys are read by its rules.
    use(given) { game = given; },
    byLetter,
    // The race's texts: a time, a delta to a best's and its standing, the sum of best.
    texts,
    startLevel,
    roleOf,
    attach,
    // After each animation frame.
    frame() { page?.frame?.(); },
    // The run's time in frames at the last frame run; the frames due in practice, stepped or not.
    time() { return page?.time?.() ?? 0; },
    ticks() { return game?._ferundo_practice(PRACTICE.ticks, 0, 0) ?? 0; },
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
