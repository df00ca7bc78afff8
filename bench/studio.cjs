// The studio's seeks over a run of 60,000 frames (ten minutes of play), in
// headless Chromium, printed as rows of bench/run's table: the first seek to
// the end, then random seeks, their median and slowest, and what the
// greenzone keeps for the run.
// Usage: node bench/studio.cjs WEB_DIR (NODE_PATH holding puppeteer-core)
'use strict';
const path = require('node:path');
const { serve, launch } = require('../tests/web/serve.cjs');

const FRAMES = 60000;
const SEEKS = 400;
const row = (figure, measured, target, met) =>
  console.log(`| ${figure.padEnd(52)} | ${measured.padEnd(26)} | ${target.padEnd(26)} | ${met.padEnd(4)} |`);

// A run of FRAMES frames: the start press, then keys that change every few frames.
function longRun() {
  const keys = ['', 'A', 'D', 'SPACE', 'A SPACE', 'D SPACE'];
  const lines = ['# start level 1', 'click 600 400'];
  let frames = 1;
  for (let i = 0; frames < FRAMES; i++) {
    const n = Math.min(FRAMES - frames, 1 + ((i * 7919) % 23));
    lines.push(`${n}* ${keys[(i * 31) % keys.length] || 'idle'}`);
    frames += n;
  }
  return lines.join('\n') + '\n';
}

// The figures, measured in the page itself around each seek (the frames
// stepped, the picture drawn and put on the canvas).
async function measure(page, frames, seeks) {
  return page.evaluate(async (count, total) => {
    const studio = window.ferundoStudio;
    const time = async (frame) => { const t = performance.now(); await studio.seek(frame); return performance.now() - t; };
    const first = await time(total);
    let state = 12345;
    const next = () => { state = (Math.imul(state, 1103515245) + 12345) >>> 0; return state / 4294967296; };
    const times = [];
    for (let i = 0; i < count; i++) times.push(await time(1 + Math.floor(next() * total)));
    return { first, times, zone: await studio.greenzone() };
  }, seeks, frames);
}

async function main() {
  const web = path.resolve(process.argv[2]);
  const server = await serve(web);
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 1400, height: 900 });
    await page.goto(server.url + 'studio.html');
    await page.waitForFunction(() => document.body.dataset.ready === '1', { timeout: 60000 });
    await page.evaluate((text) => window.ferundoStudio.load(text), longRun());
    const { first, times, zone } = await measure(page, FRAMES, SEEKS);
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    const slowest = times.at(-1);
    row(`studio: first seek to frame ${FRAMES} (every frame stepped)`, `${first.toFixed(1)} ms`, '', '');
    row(`studio: ${SEEKS} random seeks in ${FRAMES} frames, median`, `${median.toFixed(2)} ms`, '<= 50 ms',
        median <= 50 ? 'yes' : 'NO');
    row('studio: the slowest of them', `${slowest.toFixed(2)} ms`, '<= 250 ms', slowest <= 250 ? 'yes' : 'NO');
    row(`studio: greenzone for ${FRAMES} frames`,
        `${zone.states} states, ${(zone.bytes / 1048576).toFixed(2)} MB`, `1 per ${zone.interval} frames`, '');
  } finally {
    await chromium.close();
    await server.close();
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
