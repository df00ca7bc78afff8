// The board of verified runs, when the page comes from one (ferundo-board):
// the top 20 of the page's category, live runs first and then the TAS, each
// run to watch or race, the moderators' latest acts, and a
// finished live run sent under a name with the page's own key. Served
// without a board (a static server), none of it shows. page.js calls in
// through window.ferundoBoard.attach once the game runs.
'use strict';

window.ferundoBoard = (() => {
  const TOP = 20;
  const POLL_MS = 500;
  const WAIT_MS = 120000;  // a verdict comes in well under a second on a board with no queue
  const NAME = 'ferundo-board-name';
  const KEY = 'ferundo-board-key';

  // Russian words with the English beside them in English, as nodes.
  function words([ru, en]) {
    const english = document.createElement('span');
    english.lang = 'en';
    english.textContent = en;
    return [ru + ' ', english];
  }

  // localStorage may be off: then the name and key last as long as the page.
  const memory = new Map();
  const store = {
    get(name) { try { return localStorage.getItem(name); } catch { return memory.get(name) ?? null; } },
    set(name, value) { memory.set(name, value); try { localStorage.setItem(name, value); } catch {} },
  };

  // The page's key for its names, made once: 128 random bits as 32 hexadecimal digits.
  function key() {
    let kept = store.get(KEY);
    if (!/^[0-9a-f]{32}$/.test(kept ?? '')) {
      const bits = crypto.getRandomValues(new Uint8Array(16));
      kept = [...bits].map((byte) => byte.toString(16).padStart(2, '0')).join('');
      store.set(KEY, kept);
    }
    return kept;
  }

  // The board's JSON, or an Error with the board's own words ({"error"}).
  async function api(path, options = {}) {
    const response = await fetch(path, { cache: 'no-store', ...options });
    let body = null;
    try {
      body = await response.json();
    } catch {
      throw new Error(`${path}: ${response.status}, not JSON`);
    }
    if (!response.ok) {
      throw Object.assign(new Error(typeof body?.error === 'string' ? body.error : `${path}: ${response.status}`),
                          { status: response.status });
    }
    return body;
  }

  // The board's reasons in the page's language; one it may give that is not
  // here is said in Russian as a refusal, its words in the English half.
  const REASONS = {
    'that name is claimed with another key': 'это имя уже занято другим игроком',
    'a name is at most 32 characters': 'имя — не длиннее 32 знаков',
    'a name must be UTF-8': 'имя должно быть в UTF-8',
    'a name holds only letters, digits, spaces and - _ .': 'в имени только буквы, цифры, пробелы и - _ .',
    'a name needs at least one character': 'в имени нужен хотя бы один знак',
    'a name neither starts nor ends with a space': 'имя не начинается и не кончается пробелом',
    'does not reach the cup': 'не доходит до кубка',
    'longer than an hour of frames': 'длиннее часа кадров',
  };
  const inRussian = (reason, otherwise) => REASONS[reason] ?? otherwise;
  // A submission the board refused for its name (403 claimed, 422 a name's rule).
  const refusesName = (error) => (error.status === 403 || error.status === 422) && /\bname\b/.test(error.message);

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function attach(page) {
    const { game } = page;
    // 0:04.62 for 462 frames, as the wasm words a time.
    const clock = (frames) => game.UTF8ToString(game._ferundo_text(0, frames, 0));
    const panel = document.getElementById('board');
    const list = document.getElementById('board-runs');
    const title = document.getElementById('board-title');
    const form = document.getElementById('board-name');
    const nameInput = form.querySelector('input');
    const why = document.getElementById('board-name-why');
    const myName = document.getElementById('board-me-name');
    let sendWhenNamed = false;  // the form was opened by Submit, not to change the name
    let failure = null;         // the last submission's failure shown, until the run goes again
    const boardButton = document.getElementById('board-open');
    const submitButton = document.getElementById('board-submit');
    let finished = null;  // the live run's script once it reached the cup, until sent
    let shown = 0;        // the newest list asked for: older answers are dropped
    let offset = 0;       // the page of the board shown, by its first place
    let marked = null;    // the run marked as the page's player's

    // Up and down the board a page at a time.
    const pager = document.createElement('p');
    pager.className = 'pager';
    const pageButton = ([ru, en], what, step) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.board = what;
      button.append(...words([ru, en]));
      button.addEventListener('click', () => {
        offset = Math.max(0, offset + step * TOP);
        showBoard(marked, offset).catch((error) => console.warn('ferundo: board: ' + error.message));
      });
      pager.append(button, ' ');
      return button;
    };
    const upButton = pageButton(['↑ Выше', 'Higher'], 'up', -1);
    const downButton = pageButton(['↓ Ниже', 'Lower'], 'down', 1);
    panel.append(pager);
    // The TAS board below the live one, and the moderators' latest acts.
    const section = (kind) => {
      const heading = document.createElement('p');
      heading.id = `board-${kind}-title`;
      const items = document.createElement('ol');
      items.id = `board-${kind}`;
      panel.append(heading, items);
      return [heading, items];
    };
    const [tasTitle, tasList] = section('tas');
    const [auditTitle, auditList] = section('audit');

    const category = () => {
      const level = page.level();
      return Number.isInteger(level) && level >= 1 && level <= 5 ? level : null;
    };

    function say(words) { page.showStatus(words, 'board'); }

    function row(run, mine) {
      const item = document.createElement('li');
      item.dataset.id = run.id;
      if (run.id === mine) item.className = 'mine';
      // Every row says its kind: a TAS is as legal as a live run, and only
      // proof and the moderators tell them apart.
      // A TAS says its rerecords, as its script's header gives them.
      const rerecords = run.header?.rerecords;
      const kind = run.kind === 'tas' ? (Number.isSafeInteger(rerecords) ? `TAS · перезаписи / rerecords ${rerecords}` : 'TAS')
        : run.confirmed === false ? 'live · не подтверждён / unconfirmed' : 'live';
      const cells = [String(run.rank), run.name, kind, clock(run.frames), String(run.submitted).slice(0, 10)];
      for (const [i, text] of cells.entries()) {
        const cell = document.createElement('span');
        cell.className = ['rank', 'name', 'kind', 'time', 'date'][i];
        cell.textContent = text;  // a name is text, never markup
        item.append(cell);
      }
      // The proof as a link, its address an attribute's text only; the board
      // takes nothing but http: and https: addresses, and neither does the page.
      if (typeof run.proof === 'string' && /^https?:\/\//i.test(run.proof)) {
        const link = document.createElement('a');
        link.className = 'proof';
        link.href = run.proof;
        link.rel = 'nofollow noopener noreferrer';
        link.target = '_blank';
        link.textContent = 'видео / video';
        item.append(link);
      }
      const action = ([ru, en], what, handler) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.board = what;
        button.append(...words([ru, en]));
        button.addEventListener('click', handler);
        item.append(button);
      };
      action(['Смотреть', 'Watch'], 'watch', () => play(run, false));
      // A ghost to race where the page has one (race.js); else watched.
      if (window.ferundoRace) action(['Гонка', 'Race'], 'race', () => play(run, true));
      return item;
    }

    // The name runs go under, which the panel can change.
    function showName() {
      const name = store.get(NAME);
      myName.textContent = name ? `Имя на доске: ${name}` : 'Имя на доске ещё не задано.';
    }

    // The player's best on the board in this category, by the name the page keeps.
    async function ownBest(level) {
      const name = store.get(NAME);
      if (!name) return null;
      try {
        const player = await api(`api/players/${encodeURIComponent(name)}`);
        return player.runs.find((run) => run.best && run.level === level && run.kind !== 'tas') ?? null;
      } catch {
        return null;  // a name with no runs yet
      }
    }

    // A page of the page's category, this run (`mine`) marked where it
    // stands; the player's own row and its neighbours below when it is
    // further down than the page.
    async function showBoard(mine = null, from = 0) {
      showName();
      const level = category();
      const asked = ++shown;
      pager.hidden = true;
      if (level === null) {
        list.replaceChildren();
        title.textContent = 'Таблица: только для уровней 1–5 · Board: levels 1 to 5 only';
        return;
      }
      const board = await api(`api/board?level=${level}&kind=live&offset=${from}&limit=${TOP}`);
      const tas = await api(`api/board?level=${level}&kind=tas&limit=${TOP}`);
      // A board from before moderation has no audit log: its rows still show.
      const audit = await api('api/audit?limit=5').catch(() => ({ total: 0, acts: [] }));
      const best = await ownBest(level);
      const own = mine ?? best?.id ?? null;
      let near = [];
      if (best && best.position > from + TOP) {
        near = (await api(`api/board?level=${level}&offset=${Math.max(from + TOP, best.position - 3)}&limit=5`)).runs;
      }
      if (asked !== shown) return;
      offset = from;
      marked = own;
      title.textContent = `Лучшие на уровне ${level} (${board.total}) · The best from level ${level} (${board.total})`;
      const rows = board.runs.map((run) => row(run, own));
      if (near.length > 0) {
        const gap = document.createElement('li');
        gap.className = 'gap';
        gap.textContent = '…';
        rows.push(gap, ...near.map((run) => row(run, own)));
      }
      list.replaceChildren(...rows);
      tasTitle.textContent = `TAS на уровне ${level} (${tas.total}) · TAS from level ${level} (${tas.total})`;
      tasList.replaceChildren(...tas.runs.map((run) => row(run, own)));
      auditTitle.textContent = audit.total > 0 ? 'Модерация / Moderation' : '';
      auditList.replaceChildren(...audit.acts.map((act) => {
        const item = document.createElement('li');
        item.className = 'act';
        item.textContent = [act.when.slice(0, 10), act.action, act.target, act.reason ?? '', act.by].join(' · ');
        return item;
      }));
      upButton.disabled = from === 0;
      downButton.disabled = from + TOP >= board.total;
      pager.hidden = board.total <= TOP;
    }

    async function play(run, race) {
      panel.hidden = true;
      boardButton.setAttribute('aria-expanded', 'false');
      try {
        const response = await fetch(`api/runs/${run.id}/script`, { cache: 'no-store' });
        if (!response.ok) throw new Error(`the run's script: ${response.status}`);
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (race) {
          // race.js takes its ghost from the address, as a link gives it.
          location.hash = (await ferundoShare.linkOf(bytes, category())).split('#')[1].replace(/^run=/, 'ghost=');
        } else {
          page.watch(bytes);
        }
      } catch (error) {
        page.fail(page.problem(['Не удалось загрузить забег с доски.', 'The run could not be loaded from the board.'],
                               error.message));
      }
    }

    async function send(name) {
      const run = finished;
      finished = null;
      submitButton.hidden = true;
      if (failure) page.withdraw?.(failure);
      say(['отправка…', 'submitting…']);
      try {
        const script = new TextDecoder().decode(run.bytes);
        const queued = await api('api/runs', { method: 'POST', headers: { 'content-type': 'application/json' },
                                               body: JSON.stringify({ name, key: key(), script, kind: 'live' }) });
        let verdict = queued;
        const until = performance.now() + WAIT_MS;
        while (verdict.status === 'queued') {
          say(['в очереди на проверку', 'queued for verification']);
          if (performance.now() > until) throw new Error('no verdict yet: the run is ' + queued.id);
          await sleep(POLL_MS);
          verdict = await api(`api/runs/${queued.id}`);
        }
        if (verdict.status === 'rejected') {
          const words = [`отклонён: ${inRussian(verdict.reason, 'в забеге ошибка')}`, `rejected: ${verdict.reason}`];
          say(words);
          page.say?.(words);
          return;
        }
        const time = clock(verdict.frames);
        if (verdict.rank === undefined) {
          // Verified, and ranked once a moderator confirms it (the board's --confirm-live).
          say([`проверен: ${time}, в таблице после подтверждения модератором`,
               `verified: ${time}, ranked once a moderator confirms it`]);
          return;
        }
        const standing = await api(`api/runs/${queued.id}/rank`);
        const place = standing.best === queued.id
          ? [`место ${standing.rank} из ${standing.total}`, `rank ${standing.rank} of ${standing.total}`]
          : [`ваш лучший — ${clock(standing.frames)}, место ${standing.rank} из ${standing.total}`,
             `your best ${clock(standing.frames)} holds rank ${standing.rank} of ${standing.total}`];
        const words = [`проверен: ${time}, ${place[0]}`, `verified: ${time}, ${place[1]}`];
        say(words);
        page.say?.(words);
        panel.hidden = false;
        boardButton.setAttribute('aria-expanded', 'true');
        // The run is in: a board that then fails to list is only the list's fault.
        showBoard(standing.best).catch((error) => { title.textContent = '—'; console.warn('ferundo: board: ' + error.message); });
      } catch (error) {
        finished = run;  // it may be sent again
        submitButton.hidden = false;
        say(['', '']);
        console.warn('ferundo: submitting the run: ' + error.message);
        // A name refused: asked again, with the board's reason.
        if (refusesName(error)) return askName({ send: true, reason: error.message });
        const reason = inRussian(error.message, null);
        failure = page.problem([reason ? `Забег не отправлен: ${reason}` : 'Забег не отправлен.',
                                `The run was not submitted: ${error.message}`], 'submitting the run: ' + error.message);
        page.fail(failure);
      }
    }

    function askName({ send: sending, reason = null }) {
      sendWhenNamed = sending;
      why.hidden = reason === null;
      why.replaceChildren();
      if (reason !== null) {
        why.replaceChildren(...words([`Доска не приняла имя: ${inRussian(reason, 'оно не подходит')} ·`, reason]));
      }
      form.hidden = false;
      nameInput.value = store.get(NAME) ?? '';
      nameInput.focus();
      nameInput.select();
    }

    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const name = nameInput.value.trim();
      if (!name) return;
      store.set(NAME, name);
      form.hidden = true;
      page.canvas.focus();
      showName();
      if (finished && sendWhenNamed) send(name);
    });
    form.querySelector('[data-board="cancel"]').addEventListener('click', () => {
      form.hidden = true;
      page.canvas.focus();
    });
    // Letters typed into the name are the name's, never the player's keys.
    for (const type of ['keydown', 'keyup']) nameInput.addEventListener(type, (event) => event.stopPropagation());

    submitButton.addEventListener('click', () => {
      const name = store.get(NAME);
      if (name) send(name);
      else askName({ send: true });
    });
    panel.querySelector('[data-board="rename"]').addEventListener('click', () => askName({ send: false }));
    boardButton.addEventListener('click', () => {
      const open = panel.hidden;
      panel.hidden = !open;
      boardButton.setAttribute('aria-expanded', String(open));
      if (open) showBoard().catch((error) => { title.textContent = '—'; console.warn('ferundo: board: ' + error.message); });
      page.canvas.focus();
    });
    for (const button of [boardButton, submitButton]) {
      button.addEventListener('mousedown', (event) => event.preventDefault());  // the keys stay the field's
    }

    // The live run that reached the cup, kept as the recorder has it then;
    // a fresh game has no finish, and its own finish is the next run.
    let armed = true;
    function watchForFinish() {
      const finish = page.canvas.dataset.demo === undefined ? game._ferundo_finish() : -1;
      if (finish < 0) {
        armed = true;
      } else if (armed) {
        armed = false;
        const at = game._ferundo_run();
        finished = { bytes: game.HEAPU8.slice(at, at + game._ferundo_run_length()) };
        submitButton.hidden = false;
      }
      requestAnimationFrame(watchForFinish);
    }

    // A board says so on every answer; then its board must answer with its
    // JSON, and its controls show.
    (async () => {
      const here = await fetch(location.pathname, { method: 'HEAD', cache: 'no-store' });
      if (here.headers.get('x-ferundo-board') === null) return;
      const board = await api(`api/board?level=${category() ?? 5}&limit=1`);
      if (!Array.isArray(board?.runs)) return;
      boardButton.hidden = false;
      addEventListener('hashchange', () => { if (!panel.hidden) showBoard().catch(() => {}); });
      requestAnimationFrame(watchForFinish);
    })().catch((error) => console.warn('ferundo: no board here: ' + error.message));
  }

  return { attach, key, words };
})();
