// What recording costs the page: the CPU of headless Chromium in live play,
// the page before recording came against the page that records, taken in
// turns so that the machine's other load falls on both alike.
// Usage: node bench/web_recording.cjs BEFORE_DIR AFTER_DIR [ROUNDS] (NODE_PATH holding puppeteer-core)
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { serve, launch } = require('../tests/web/serve.cjs');

const [before, after] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const rounds = Number(process.argv[4] ?? 3);
const SECONDS = 10;

// CPU time of every process of the browser, from /proc, in seconds.
function browserCpu(pid) {
  const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
  const parent = new Map();
  const ticks = new Map();
  for (const p of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(p), Number(fields[1]));
      ticks.set(Number(p), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone meanwhile */ }
  }
  const inTree = (p) => { for (let q = p; q > 1; q = parent.get(q) ?? 0) if (q === pid) return true; return false; };
  let total = 0;
  for (const [p, t] of ticks) if (inTree(p)) total += t;
  return total / hz;
}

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
    const start = browserCpu(pid);
    const end = Date.now() + SECONDS * 1000;
    if (moving) {
      for (let i = 0; Date.now() < end; i++) await page.mouse.move(100 + (i % 800), 100 + (i % 400));
    } else {
      await new Promise((r) => setTimeout(r, SECONDS * 1000));
    }
    const cpu = (100 * (browserCpu(pid) - start)) / SECONDS;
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
