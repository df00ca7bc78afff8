// The page within every player's reach, on phones upright and on their side
// by touch and on a desktop by keyboard: every control reached by a finger's
// drag and a finger's size, no text under 12 px, no overlap, no panel over a
// control, no layout shift, axe-core's rules kept, a quiet clock and one
// polite voice, and Escape closing what is open.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { serve, launch } = require('./serve.cjs');
const { open, waitFrames, playCupByKeys } = require('./pages.cjs');

const WEB = path.resolve(process.env.FERUNDO_WEB);
const TOUCH = { isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const SCREENS = [
  { width: 360, height: 640, ...TOUCH },
  { width: 390, height: 844, ...TOUCH },
  { width: 667, height: 375, ...TOUCH },
  { width: 844, height: 390, ...TOUCH },
  { width: 1280, height: 800 },
];
const named = ({ width, height, hasTouch }) => `${width} x ${height}${hasTouch ? ' by touch' : ''}`;
let server;
let chromium;

before(async () => {
  server = await serve(WEB, { '/runs/cup.txt': require('node:fs').readFileSync(path.join(__dirname, '..', 'scripts', 'cup.txt')) });
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

// A best kept, so that the bar shows its longest texts, and a board that
// answers as ferundo-board does, so that its controls show too.
function kept() {
  localStorage.setItem('ferundo.best.5', JSON.stringify({ script: 'idle\n', finish: 462, splits: [[5, 462]] }));
  localStorage.setItem('ferundo.segments.5', JSON.stringify({ 5: 462 }));
}
async function withBoard(page) {
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (request.method() === 'HEAD' && url.pathname === '/') {
      return request.respond({ status: 200, headers: { 'x-ferundo-board': '1' }, body: '' });
    }
    if (url.pathname === '/api/board') {
      return request.respond({ status: 200, contentType: 'application/json', body: JSON.stringify({ level: 5, total: 1,
        runs: [{ rank: 1, id: '0123456789abcdef', name: 'Ёж', frames: 462, submitted: '2026-12-18T21:45:00Z' }] }) });
    }
    if (url.pathname === '/api/audit') {
      return request.respond({ status: 200, contentType: 'application/json', body: JSON.stringify({ total: 1,
        acts: [{ when: '2026-12-18T22:00:00Z', action: 'hide', target: 'fedcba9876543210', reason: 'spliced', by: 'мод' }] }) });
    }
    return request.continue();
  });
}

async function openAt(viewport, { hash = '', board = true } = {}) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument(kept);
  if (board) await withBoard(page);
  await page.goto(server.url + hash);
  await waitFrames(page, 2);
  if (board) await page.waitForSelector('#board-open:not([hidden])');
  return { page, errors };
}

// Every control the page shows, each with its box and whether a finger or
// the pointer at its centre lands on it.
function controlsInPage() {
  const all = [...document.querySelectorAll('button, a[href], label.tool, input:not([type="file"])')].filter((c) => c.checkVisibility());
  return all.map((control) => {
    const r = control.getBoundingClientRect();
    const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
    const hit = document.elementFromPoint(x, y);
    const inView = r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    // Whole within what scrolls it, the bar or the strip beside it.
    const clip = control.closest('#strip, #bar')?.getBoundingClientRect();
    const inBar = !clip ||
                  (r.top >= clip.top - 0.5 && r.bottom <= clip.bottom + 0.5 && r.left >= clip.left - 0.5 && r.right <= clip.right + 0.5);
    return { name: (control.id || control.dataset.action || control.dataset.race || control.dataset.key ||
                    control.dataset.board || control.textContent).trim().slice(0, 30),
             x: r.left, y: r.top, width: r.width, height: r.height, reached: inView && inBar && control.contains(hit) };
  });
}

// A finger laid on the bar and drawn across it.
async function drag(session, from, to) {
  const send = (type, points) => session.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  await send('touchStart', [{ x: from.x, y: from.y, id: 1 }]);
  for (let i = 1; i <= 10; i++) {
    await send('touchMove', [{ x: from.x + ((to.x - from.x) * i) / 10, y: from.y + ((to.y - from.y) * i) / 10, id: 1 }]);
  }
  await send('touchEnd', []);
}

// Texts under 12 px, anywhere the page shows one.
function smallTexts() {
  const small = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.checkVisibility() || element.closest('.unseen, noscript')) continue;
    const size = parseFloat(getComputedStyle(element).fontSize);
    if (size < 12) small.push(`${node.textContent.trim().slice(0, 20)}: ${size}px`);
  }
  return small;
}

// Boxes in the bar that overlap: its controls, the clock's texts, the status and a message.
function overlapsInBar() {
  const boxes = [...document.querySelectorAll('#tools > :not(#share):not(#race), #share > *, #race > :not(#clock), #clock > *, ' +
                                             '#status, #message, #message-close, #controls')]
    .filter((e) => e.checkVisibility() && e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().height > 0)
    .map((e) => ({ name: e.id || e.dataset.action || e.dataset.race || e.tagName, r: e.getBoundingClientRect() }));
  const found = [];
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, b] = [boxes[i].r, boxes[j].r];
      const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (across > 0.5 && down > 0.5) found.push(`${boxes[i].name} and ${boxes[j].name}`);
    }
  }
  return found;
}

// Texts in the bar cut short without their whole text in a title, and how many were cut.
function cutsInBar() {
  const cut = [...document.querySelectorAll('#status, #clock > *')].filter((e) => e.scrollWidth > e.clientWidth + 1);
  return { untitled: cut.filter((e) => e.title !== e.textContent).map((e) => e.id), cut: cut.length };
}

// Drags the bar until each control is whole in view and a finger lands on it.
async function reachAll(page, what) {
  const session = await page.createCDPSession();
  const count = (await page.evaluate(controlsInPage)).length;
  for (let i = 0; i < count; i++) {
    for (let tries = 0; ; tries++) {
      const control = (await page.evaluate(controlsInPage))[i];
      if (control.reached) break;
      assert.ok(tries < 20, `${what}: ${control.name} out of a finger's reach: ${JSON.stringify(control)}`);
      const bar = await page.$eval('#bar', (b) => {
        const r = b.getBoundingClientRect();
        return { x: r.left + r.width / 2, top: Math.max(r.top, 0), bottom: Math.min(r.bottom, innerHeight) };
      });
      const middle = (bar.top + bar.bottom) / 2;
      // Drawn up to bring a control from below, down for one above.
      const way = control.y > middle ? -1 : 1;
      const reach = Math.min(120, (bar.bottom - bar.top) / 3);
      await drag(session, { x: bar.x, y: middle - way * reach / 2 }, { x: bar.x, y: middle + way * reach / 2 });
      await waitFrames(page, 10);  // the scroll settles
    }
  }
  await session.detach();
}

test('every control in reach of a finger, a finger\'s size, with text of 12 px or more, and none overlapping', async () => {
  let cuts = 0;
  for (const viewport of SCREENS) {
    for (const hash of ['', '#level=9']) {
      const what = `${named(viewport)}${hash ? ' with a message' : ''}`;
      const { page, errors } = await openAt(viewport, { hash });
      // Submit and Play too, as after a finish and while watching.
      await page.evaluate(() => { for (const c of document.querySelectorAll('#board-submit, [data-action="live"]')) c.hidden = false; });
      await waitFrames(page, 2);
      if (viewport.hasTouch) {
        for (const control of await page.evaluate(controlsInPage)) {
          assert.ok(control.width >= 44 && control.height >= 44, `${what}: ${control.name} is ${control.width} x ${control.height}`);
        }
      }
      await reachAll(page, what);
      assert.deepEqual(await page.evaluate(smallTexts), [], `${what}: text under 12 px`);
      assert.deepEqual(await page.evaluate(overlapsInBar), [], `${what}: overlapping in the bar`);
      const { untitled, cut } = await page.evaluate(cutsInBar);
      assert.deepEqual(untitled, [], `${what}: cut short without a title`);
      cuts += cut;
      // A finger's tap on the last control reached works: Keys opens its panel.
      if (viewport.hasTouch) {
        await page.evaluate(() => document.querySelector('[data-race="keys"]').scrollIntoView({ block: 'nearest' }));
        await page.tap('[data-race="keys"]');
        await page.waitForSelector('#keys:not([hidden])');
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  }
  assert.ok(cuts > 0, 'the side\'s column cuts the best\'s text short somewhere');
});

test('panels and the link lie over the field alone: every control and touch control stays under a finger', async () => {
  const panels = [
    ['the keys', (page) => page.click('[data-race="keys"]'), '#keys'],
    ['the link', (page) => page.click('[data-action="share"]'), '#link'],
    ['the board', (page) => page.click('#board-open'), '#board li'],
    ['the name form', async (page) => { await page.click('#board-open'); await page.click('[data-board="rename"]'); },
     '#board-name'],
  ];
  for (const viewport of SCREENS) {
    for (const [panel, show, shown] of panels) {
      const what = `${named(viewport)} with ${panel}`;
      const { page } = await openAt(viewport);
      await show(page);
      await page.waitForSelector(shown);
      const panelBox = await page.$eval('#panels', (p) => p.getBoundingClientRect().toJSON());
      const field = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
      assert.ok(panelBox.left >= field.left - 0.5 && panelBox.right <= field.right + 0.5 && panelBox.top >= field.top - 0.5 &&
                panelBox.bottom <= field.bottom + 0.5, `${what}: over the field: ${JSON.stringify({ panelBox, field })}`);
      // Each control outside the panels, brought into view in its bar, is still the one a finger lands on.
      const count = (await page.evaluate(controlsInPage)).length;
      for (let i = 0; i < count; i++) {
        const control = await page.evaluate(`(() => {
          const all = [...document.querySelectorAll('button, a[href], label.tool, input:not([type="file"])')].filter((c) => c.checkVisibility());
          all[${i}].scrollIntoView({ block: 'nearest', inline: 'nearest' });
          return document.getElementById('panels').contains(all[${i}]) ? null : (${controlsInPage})()[${i}];
        })()`);
        if (control) assert.ok(control.reached, `${what}: ${control.name} covered: ${JSON.stringify(control)}`);
      }
      await page.close();
    }
  }
});

test('axe-core finds no violation on the menu, in play, and with each panel, the link, Help and a message open', async () => {
  const states = [
    ['the menu', async () => {}],
    ['play', (page) => page.keyboard.press('Enter')],
    ['the keys panel', (page) => page.click('[data-race="keys"]')],
    ['the link', (page) => page.click('[data-action="share"]')],
    ['the board', async (page) => { await page.click('#board-open'); await page.waitForSelector('#board li'); }],
    ['the name form', async (page) => { await page.click('#board-open'); await page.click('[data-board="rename"]'); }],
    ['Help', (page) => page.click('#help'), { width: 844, height: 390, ...TOUCH }],
    ['a message', async (page) => {}, { width: 844, height: 390, ...TOUCH }, '#level=9'],
  ];
  for (const [state, reach, viewport = SCREENS.at(-1), hash = ''] of states) {
    const { page } = await openAt(viewport, { hash });
    await reach(page);
    await waitFrames(page, 2);
    await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
    const { violations } = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
    assert.deepEqual(violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), [],
                     `${state} at ${named(viewport)}`);
    await page.close();
  }
});

test('the page does not shift as it loads: a layout shift of at most 0.1', async () => {
  for (const viewport of SCREENS) {
    for (const hash of ['', '#level=9']) {
      const page = await chromium.browser.newPage();
      await page.setViewport(viewport);
      await page.evaluateOnNewDocument(() => {
        window.shifted = 0;
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.shifted += entry.value;
        }).observe({ type: 'layout-shift', buffered: true });
      });
      // Slowed as Lighthouse slows a phone, so that a paint comes between each step of the load.
      const session = await page.createCDPSession();
      await session.send('Emulation.setCPUThrottlingRate', { rate: 4 });
      await page.goto(server.url + hash);
      await waitFrames(page, 30);
      const shifted = await page.evaluate(() => window.shifted);
      assert.ok(shifted <= 0.1, `${named(viewport)}${hash}: a shift of ${shifted}`);
      await page.close();
    }
  }
});

test('the clock is no live region; the one polite region says the finish and a new best once each', async () => {
  const { page } = await openAt(SCREENS.at(-1), { board: false });
  await page.evaluate(() => {
    localStorage.clear();
    window.saidLog = [];
    new MutationObserver(() => window.saidLog.push(document.getElementById('said').textContent))
      .observe(document.getElementById('said'), { childList: true, subtree: true, characterData: true });
  });
  const live = await page.evaluate(() => [...document.querySelectorAll('[aria-live], [role="status"], [role="alert"], ' +
                                                                      '[role="log"], [role="marquee"], output')]
    .filter((e) => e.getAttribute('aria-live') !== 'off').map((e) => e.id));
  assert.deepEqual(live, ['message', 'said'], 'one polite region beside the message\'s alert');
  // A live run to the cup.
  await playCupByKeys(page);
  await waitFrames(page, 100);
  const split = await page.$eval('#split', (s) => s.textContent);
  assert.deepEqual(await page.evaluate(() => window.saidLog.filter(Boolean)),
                   [`финиш ${split} finish ${split} · новый рекорд a new best`], 'said once, together');
  await page.close();
});

// A control's name here, by its data-* or id; and the one that has the focus.
const nameOf = (e) => e.dataset.bind || e.dataset.race || e.dataset.action || e.dataset.board || e.id || e.tagName;
const focused = (page) => page.evaluate(`(${nameOf})(document.activeElement)`);

test('Escape closes the link, each panel, Help and a message, newest first, and the focus goes back to its opener', async () => {
  const cases = [
    // what, the opener (focused, then Enter), what shows
    ['the link', '[data-action="share"]', '#link'],
    ['the keys panel', '[data-race="keys"]', '#keys'],
    ['the board', '#board-open', '#board'],
    ['Help', '#help', '#controls', { width: 900, height: 700 }],
  ];
  for (const [what, opener, shown, viewport = SCREENS.at(-1)] of cases) {
    const { page } = await openAt(viewport);
    await page.focus(opener);
    await page.keyboard.press('Enter');
    await page.waitForFunction((s) => document.querySelector(s).checkVisibility(), {}, shown);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval(shown, (e) => e.checkVisibility()), false, `${what} closed`);
    assert.equal(await focused(page), await page.evaluate(`(${nameOf})(document.querySelector('${opener}'))`), `${what}: the focus`);
    await page.close();
  }
  // The name form from the board panel, over it: the form first, then the board.
  const { page } = await openAt(SCREENS.at(-1), { hash: '#level=9' });
  await page.focus('#board-open');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#board li');
  await page.focus('[data-board="rename"]');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'board-name-input');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.$$eval('#board-name, #board, #message', (all) => all.map((e) => `${e.id} ${e.hidden}`)),
                   ['message false', 'board false', 'board-name true']);
  assert.equal(await focused(page), 'rename');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.$$eval('#board, #message', (all) => all.map((e) => `${e.id} ${e.hidden}`)),
                   ['message false', 'board true']);
  assert.equal(await focused(page), 'board-open');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#message', (e) => e.hidden), true, 'the message last');
  assert.equal(await focused(page), 'screen');
  await page.close();
  // × closes a message too.
  const again = await openAt(SCREENS[0], { hash: '#level=9' });
  await again.page.tap('#message-close');
  assert.equal(await again.page.$eval('#message', (e) => e.hidden), true, '× closed the message');
  await again.page.close();
});

test('the keys panel keeps the focus on the key being bound, refuses the page\'s and the browser\'s keys with a word, and Tab moves on', async () => {
  const { page } = await openAt(SCREENS.at(-1), { board: false });
  await page.focus('[data-race="keys"]');
  await page.keyboard.press('Enter');
  assert.equal(await focused(page), 'left', 'the panel opened from the keyboard has the focus');
  const label = (action) => page.$eval(`[data-bind="${action}"]`, (b) => b.textContent);
  const said = () => page.$eval('#keys-message', (m) => m.textContent);
  const refused = [['Enter', /Enter starts play/], ['F5', /F1 to F12/], ['F12', /F1 to F12/], ['KeyT', /timer/],
                   ['KeyG', /ghost/], ['KeyR', /restart/], ['Escape', /Esc closes the panel/]];
  for (const [key, why] of refused) {
    await page.keyboard.press('Enter');  // Enter on the focused key: waiting
    assert.match(await label('left'), /press a key/);
    await page.keyboard.press(key);
    assert.equal(await label('left'), 'A', `${key} is refused`);
    assert.match(await said(), why, key);
    assert.equal(await focused(page), 'left', `${key}: the focus stays`);
    assert.equal(await page.$eval('#keys', (k) => k.hidden), false, `${key}: the panel stays open`);
  }
  // Tab and Shift+Tab move on and back, binding nothing.
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'right');
  assert.equal(await label('left'), 'A');
  assert.match(await said(), /Tab moves on/);
  await page.keyboard.press('Enter');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal(await focused(page), 'left');
  assert.equal(await label('right'), 'D', 'Shift+Tab binds nothing');
  // A key that is free is taken, the focus still on it.
  await page.keyboard.press('Enter');
  await page.keyboard.press('KeyJ');
  assert.equal(await label('left'), 'J');
  assert.equal(await focused(page), 'left');
  // Shift alone is a key.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.keyboard.press('ShiftLeft');
  assert.equal(await label('right'), 'Shift');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#keys', (k) => k.hidden), true, 'then Escape closes it');
  assert.equal(await focused(page), 'keys');
  await page.close();
});
