// What recording costs the page: the CPU of headless Chromium in live play,
// the page before recording came against the page that records, taken in
// turns so that the machine's other load falls on both alike.
// Usage: node bench/web_recording.cjs BEFORE_DIR AFTER_DIR [ROUNDS] (NODE_PATH holding puppeteer-core)
'use strict';
const path = require('node:path');
const { serve, launch } = require('../tests/web/serve.cjs');
const { browserCpu } = require('./browser_cpu.cjs');

const [before, after] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const rounds = Number(process.argv[4] ?? 3);
const SECONDS = 10;

// One page in play for SECONDS: walking, or with the pointer moving every
// frame too, so that every frame records a line of its own.
async function measure(url, moving) {
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.getElementById('screen').dataset.frame > 0);
    await page.mouse.click(600, 400);
    await page.keyboard.down('d');
    await new Promise((r) => setTimeout(r, 1000));
    const pid = chromium.browser.process().pid;
    const spent = browserCpu(pid);
    const end = Date.now() + SECONDS * 1000;
    if (moving) {
      for (let i = 0; Date.now() < end; i++) await page.mouse.move(100 + (i % 800), 100 + (i % 400));
    } else {
      await new Promise((r) => setTimeout(r, SECONDS * 1000));
    }
    const cpu = (100 * spent()) / SECONDS;
    const frames = await page.$eval('#screen', (c) => Number(c.dataset.frame));
    return { cpu, frames };
  } finally {
    await chromium.close();
  }
}

(async () => {
  const servers = [await serve(before), await serve(after)];
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  try {
    for (const moving of [false, true]) {
      const cpu = [[], []];
      for (let round = 0; round < rounds; round++) {
        for (const which of [0, 1]) cpu[which].push((await measure(servers[which].url, moving)).cpu);
      }
      const label = moving ? 'walking, the pointer moving' : 'walking';
      console.log(`${label}: before ${cpu[0].map((c) => c.toFixed(1)).join(' ')} % (median ${median(cpu[0]).toFixed(1)}), ` +
                  `recording ${cpu[1].map((c) => c.toFixed(1)).join(' ')} % (median ${median(cpu[1]).toFixed(1)}) of a core`);
    }
  } finally {
    for (const server of servers) await server.close();
  }
})();
