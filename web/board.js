// The board's controls, where the page is served by ferundo-board: the top
// 20 of the category being played, each run to watch, and Submit after a
// finished live run, with its verdict and rank. Served as static files, with
// no board to answer /api/board, nothing of it shows. share.js calls attach.
'use strict';

window.ferundoBoard = (() => {
  const CUP_LVL = 5;
  const FPS = 100;
  const TOP = 20;
  const TEXT = {
    board: 'Таблица / Board',
    submit: 'Отправить / Submit',
    name: 'Имя / Name',
    send: 'OK',
    watch: 'Смотреть / Watch',
    empty: 'Пока ни одного забега / No runs yet',
    queued: 'В очереди… / Queued…',
  };

  const STYLE = `
    #board-panel { position: fixed; right: 8px; top: 8px; max-width: 26em; padding: 4px 8px;
                   background: rgba(32, 32, 32, 0.9); border: 1px solid #777; border-radius: 4px; }
    #board-runs { margin: 0; padding-left: 2.2em; }
    #board-runs button, #board-naming input { font: inherit; color: #eee; background: #333; border: 1px solid #777;
                                               border-radius: 4px; }`;

  const seconds = (frames) => (frames / FPS).toFixed(2) + ' s';
  const day = (iso) => iso.slice(0, 10);

  // 128 random bits, made once and kept: they claim the name on this board.
  function key() {
    let kept = localStorage.getItem('ferundo-board-key');
    if (!/^[0-9a-f]{32}$/.test(kept ?? '')) {
      kept = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');
      localStorage.setItem('ferundo-board-key', kept);
    }
    return kept;
  }

  async function api(path, options) {
    const response = await fetch('api/' + path, options);
    let body = null;
    try { body = await response.json(); } catch { /* not the board's JSON */ }
    if (!response.ok || body === null) {
      throw new Error(body?.error ?? `${response.status} ${response.statusText}`);
    }
    return body;
  }

  function element(tag, props = {}, children = []) {
    const node = Object.assign(document.createElement(tag), props);
    node.append(...children);
    return node;
  }

  async function attach(page) {
    const { game, level } = page;
    // board.json says whether a board serves the page: the static page's own
    // says not (asking the API would log a 404), ferundo-board answers it itself.
    let ranked;
    try {
      const served = await (await fetch('board.json')).json();
      if (served.board !== true) return;
      ranked = await api(`board?level=${level}&limit=${TOP}`);
    } catch {
      return;
    }
    if (level < 1 || level > CUP_LVL) return;

    // Names and dates go in as text, never as markup.
    const table = element('ol', { id: 'board-runs' });
    const status = element('p', { id: 'board-status', role: 'status' });
    const panel = element('div', { id: 'board-panel', hidden: true }, [table, status]);
    const toggle = element('button', { type: 'button', id: 'board-toggle', textContent: TEXT.board });
    const submit = element('button', { type: 'button', id: 'board-submit', textContent: TEXT.submit, hidden: true });
    const nameInput = element('input', { id: 'board-name', maxLength: 32, placeholder: TEXT.name,
                                         value: localStorage.getItem('ferundo-board-name') ?? '' });
    const nameSend = element('button', { type: 'button', textContent: TEXT.send });
    const naming = element('span', { id: 'board-naming', hidden: true }, [nameInput, nameSend]);
    const controls = element('span', { id: 'board' }, [toggle, submit, naming]);
    document.head.append(element('style', { textContent: STYLE }));
    document.getElementById('bar').prepend(controls);
    document.body.append(panel);
    for (const button of [toggle, submit, nameSend]) {
      button.addEventListener('mousedown', (event) => event.preventDefault());  // Space must still jump
    }

    function show(board) {
      table.replaceChildren();
      if (board.runs.length === 0) table.append(element('li', { textContent: TEXT.empty }));
      for (const run of board.runs) {
        const watch = element('button', { type: 'button', textContent: TEXT.watch });
        watch.dataset.id = run.id;
        watch.addEventListener('click', async () => {
          try {
            const response = await fetch(`api/runs/${run.id}/script`);
            if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
            page.play(new Uint8Array(await response.arrayBuffer()));
          } catch (error) {
            status.textContent = error.message;
          }
        });
        table.append(element('li', { value: run.rank }, [
          element('span', { className: 'name', textContent: run.name }), ' ',
          element('span', { className: 'time', textContent: seconds(run.frames) }), ' ',
          element('span', { className: 'date', textContent: day(run.submitted) }), ' ', watch]));
      }
    }
    show(ranked);
    const refresh = async () => show(await api(`board?level=${level}&limit=${TOP}`));

    toggle.addEventListener('click', () => {
      panel.hidden = !panel.hidden;
      if (!panel.hidden) refresh().catch((error) => { status.textContent = error.message; });
      page.canvas.focus();
    });

    // Submit shows once the live run has left the cup's level.
    let sent = false;
    setInterval(() => {
      const finished = page.live() && game._ferundo_level() > CUP_LVL;
      if (!finished) sent = false;
      submit.hidden = !finished || sent;
    }, 250);

    async function send(name) {
      const { bytes } = page.run();
      sent = true;
      submit.hidden = true;
      naming.hidden = true;
      panel.hidden = false;
      status.textContent = TEXT.queued;
      try {
        const body = JSON.stringify({ name, key: key(), script: new TextDecoder().decode(bytes) });
        const { id } = await api('runs', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
        for (;;) {
          const run = await api(`runs/${id}`);
          if (run.status === 'rejected') {
            status.textContent = 'Отклонён / Rejected: ' + run.reason;
            return;
          }
          if (run.status === 'verified') {
            const board = await api(`board?level=${level}&limit=100`);
            const row = board.runs.find((r) => r.id === id);
            status.textContent = `Проверен / Verified: ${seconds(run.frames)}` +
                                 (row ? `, #${row.rank} / ${board.total}` : '');
            show({ runs: board.runs.slice(0, TOP) });
            return;
          }
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
      } catch (error) {
        // Refused (a name that cannot be one, another's name) or not sent: the name is asked again.
        status.textContent = error.message;
        localStorage.removeItem('ferundo-board-name');
        sent = false;
        naming.hidden = false;
      }
    }

    submit.addEventListener('click', () => {
      const name = localStorage.getItem('ferundo-board-name');
      if (name) { send(name); return; }
      naming.hidden = false;
      nameInput.focus();
    });
    const named = () => {
      const name = nameInput.value.trim();
      if (!name) return;
      localStorage.setItem('ferundo-board-name', name);
      send(name);
      page.canvas.focus();
    };
    nameSend.addEventListener('click', named);
    nameInput.addEventListener('keydown', (event) => {
      event.stopPropagation();  // typing a name never walks or jumps
      if (event.key === 'Enter') named();
    });
  }

  return { attach };
})();
