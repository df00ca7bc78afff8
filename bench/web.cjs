// The web front end's figures, printed as rows of bench/run's table:
// the page's size, its first frame, its CPU, and the rules in WebAssembly
// against the native replay tool, side by side.
// Usage: node bench/web.cjs WEB_DIR NATIVE_REPLAY (NODE_PATH holding puppeteer-core)
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { serve, launch } = require('../tests/web/serve.cjs');
const { browserCpu } = require('./browser_cpu.cjs');

const [web, native] = process.argv.slice(2).map((p) => path.resolve(p));
const row = (figure, measured, target, met) =>
  console.log(`| ${figure.padEnd(52)} | ${measured.padEnd(26)} | ${target.padEnd(26)} | ${met.padEnd(4)} |`);
const yes = (ok) => (ok ? 'yes' : 'NO');
const median = (values) => { const s = [...values].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// Everything the page loads: all of the folder but the replay tool and the
// installed app's icons.
const pageFiles = fs.readdirSync(web).filter((f) => f !== 'ferundo-replay.js' && !f.endsWith('.png'));
const bytes = pageFiles.reduce((n, f) => n + fs.statSync(path.join(web, f)).size, 0);
row('web page files, uncompressed, the PNG icons aside', `${(bytes / 1000).toFixed(1)} KB (${pageFiles.length} files)`, '<= 200 KB',
    yes(bytes <= 200_000));

// The same million frames as the native benchmark's, through each tool.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-bench-'));
const keys = ['idle', 'a', 'd', 'space', 'a space', 'd space', 'a d'];
const lines = ['click 600 400'];
for (let i = 1; i < 1_000_000; i++) lines.push(keys[Math.floor(i * 7919 / 97) % 7]);
const script = path.join(scratch, 'million.txt');
fs.writeFileSync(script, lines.join('\n') + '\n');
const time = (command, args) => {
  const runs = [];
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    const result = spawnSync(command, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    if (result.status !== 0) throw new Error(`${command} failed`);
    runs.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return Math.min(...runs);
};
const nativeSeconds = time(native, [script]);
const webSeconds = time(process.execPath, [path.join(web, 'ferundo-replay.js'), script]);
const ratio = webSeconds / nativeSeconds;
row('web replay of 1,000,000 frames under node (native)', `${webSeconds.toFixed(2)} s = ${ratio.toFixed(2)} x native`,
    '<= 2 x native', yes(ratio <= 2));
row('  native ferundo-replay of the same script', `${nativeSeconds.toFixed(2)} s`, '', '');
fs.rmSync(scratch, { recursive: true, force: true });

// A page of our own to set the figures beside: the least a canvas game
// does, a 30 x 30 putImageData each animation frame.
const ANCHOR = `<!doctype html><canvas width="1000" height="650"></canvas><script>
const context = document.querySelector('canvas').getContext('2d');
const square = context.createImageData(30, 30);
let n = 0;
const step = () => {
  square.data.fill(n++ % 2 ? 255 : 0);
  context.putImageData(square, 100, 100);
  document.body.dataset.frame = n;
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
</script>`;

// Game frames run in each animation frame while walking, over `ms`.
async function cadence(page, ms) {
  const log = await page.evaluate((span) => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const seen = [];
    const step = (now) => {
      seen.push([now, Number(canvas.dataset.frame)]);
      if (seen.length < (span * 60) / 1000) requestAnimationFrame(step); else resolve(seen);
    };
    requestAnimationFrame(step);
  }), ms);
  const counts = [0, 0, 0, 0, 0];
  for (let i = 1; i < log.length; i++) counts[Math.min(4, log[i][1] - log[i - 1][1])]++;
  const [first, last] = [log[0], log[log.length - 1]];
  return { counts, rate: ((last[1] - first[1]) * 1000) / (last[0] - first[0]) };
}

(async () => {
  const server = await serve(web, { '/anchor.html': ANCHOR });
  const chromium = await launch();
  try {
    // First frame: when data-frame first appears, in the page's own clock (0 is navigation start).
    const firsts = [];
    for (let i = 0; i < 9; i++) {
      const page = await chromium.browser.newPage();
      await page.evaluateOnNewDocument(() => {
        // Held, so it is not collected before it fires.
        window.firstFrameObserver = new MutationObserver((_, observer) => {
          window.firstFrame = performance.now();
          observer.disconnect();
        });
        window.firstFrameObserver.observe(document, { subtree: true, attributes: true, attributeFilter: ['data-frame'] });
      });
      await page.goto(server.url);
      await page.waitForFunction(() => window.firstFrame !== undefined);
      firsts.push(await page.evaluate(() => window.firstFrame));
      await page.close();
    }
    const first = median(firsts);
    row('web: navigation to first frame, median of 9', `${first.toFixed(0)} ms`, '<= 200 ms', yes(first <= 200));

    const pid = chromium.browser.process().pid;
    const cpuOver = async (seconds) => {
      const spent = browserCpu(pid);
      await new Promise((r) => setTimeout(r, seconds * 1000));
      return (100 * spent()) / seconds;
    };
    const viewport = { width: 1280, height: 800 };  // the game at 1x, as in the anchor
    const anchorPage = await chromium.browser.newPage();
    await anchorPage.setViewport(viewport);
    await anchorPage.goto(server.url + 'anchor.html');
    await anchorPage.waitForFunction(() => document.body.dataset.frame > 0);
    const anchor = await cpuOver(10);
    await anchorPage.close();

    const page = await chromium.browser.newPage();
    await page.setViewport(viewport);
    await page.goto(server.url);
    await page.waitForFunction(() => document.getElementById('screen').dataset.frame > 0);
    await page.mouse.move(100, 100);
    const menu = await cpuOver(10);
    await page.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, 1500));  // the opening hop lands
    await page.keyboard.down('d');
    const play = await cpuOver(10);
    const { counts, rate } = await cadence(page, 5000);
    await page.keyboard.up('d');
    const steady = counts[0] === 0 && counts[4] === 0;
    row('web: game frames per animation frame at 60 Hz, 5 s',
        `0:${counts[0]} 1:${counts[1]} 2:${counts[2]} 3:${counts[3]} 4+:${counts[4]}`, 'none 0, none > 3', yes(steady));
    row('web: game frames a second while walking, 5 s', `${rate.toFixed(1)}`, '98 to 100', yes(rate >= 98 && rate <= 100));
    row('web: CPU of headless Chromium, 10 s on the menu', `${menu.toFixed(1)} % = ${(menu / anchor).toFixed(2)} x anchor`,
        '(measured only)', '');
    row('web: CPU of headless Chromium, 10 s in play', `${play.toFixed(1)} % = ${(play / anchor).toFixed(2)} x anchor`,
        '(measured only)', '');
    await page.close();

    // Racing a ghost that walks to and fro, laid in the game's picture in each frame.
    const walks = Array.from({ length: 20 }, (_, i) => (i % 2 ? '100* A' : '100* D')).join('\n');
    const ghost = zlib.deflateRawSync(Buffer.from(`click 650 500\n112*\n${walks}\n`)).toString('base64url');
    const racing = await chromium.browser.newPage();
    await racing.setViewport(viewport);
    await racing.goto(server.url + '#ghost=' + ghost);
    await racing.waitForFunction(() => document.getElementById('screen').dataset.frame > 0);
    await racing.mouse.move(100, 100);
    await racing.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, 1500));
    await racing.keyboard.down('d');
    const raced = await cpuOver(10);
    await racing.keyboard.up('d');
    row('web: CPU of headless Chromium, 10 s racing a ghost', `${raced.toFixed(1)} % = ${(raced / anchor).toFixed(2)} x anchor`,
        '<= 1 x anchor', yes(raced <= anchor));
    row('  anchor page: a 30 x 30 putImageData a frame', `${anchor.toFixed(1)} % of a core`, '', '');
  } finally {
    await chromium.close();
    await server.close();
  }
})();
