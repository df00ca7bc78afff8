// Lighthouse's mobile scores of the page (its default: a mid-range phone,
// a slowed CPU and a slow 4G link simulated), printed as rows of bench/run's
// table: performance and accessibility, and the figures behind them. The page
// is served as a plain static server serves it, with no compression.
// Usage: node bench/web_lighthouse.cjs WEB_DIR LIGHTHOUSE_MODULES
'use strict';
const { execFile, execFileSync } = require('node:child_process');
const { promisify } = require('node:util');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve } = require('../tests/web/serve.cjs');

const [web, modules] = process.argv.slice(2).map((p) => path.resolve(p));
const row = (figure, measured, target, met) =>
  console.log(`| ${figure.padEnd(52)} | ${measured.padEnd(26)} | ${target.padEnd(26)} | ${met.padEnd(4)} |`);
const yes = (ok) => (ok ? 'yes' : 'NO');
const chromium = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

(async () => {
  const server = await serve(web);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-lighthouse-'));
  const flags = ['--headless=new', '--disable-gpu', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])];
  // The median of three runs by performance, as Lighthouse's own docs advise.
  const reports = [];
  try {
    for (let i = 0; i < 3; i++) {
      const out = path.join(scratch, `report-${i}.json`);
      // Not a synchronous call: this process serves the page meanwhile.
      await promisify(execFile)(path.join(modules, 'node_modules', '.bin', 'lighthouse'),
                                [server.url, `--chrome-path=${chromium}`, `--chrome-flags=${flags.join(' ')}`, '--quiet',
                                 '--only-categories=performance,accessibility', '--output=json', `--output-path=${out}`]);
      reports.push(JSON.parse(fs.readFileSync(out, 'utf8')));
    }
  } finally {
    await server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  reports.sort((a, b) => a.categories.performance.score - b.categories.performance.score);
  const report = reports[1];
  const score = (name) => Math.round(report.categories[name].score * 100);
  const audit = (id) => report.audits[id];
  row('Lighthouse mobile: performance (median of 3)', String(score('performance')), '>= 90', yes(score('performance') >= 90));
  row('Lighthouse mobile: accessibility', String(score('accessibility')), '100', yes(score('accessibility') === 100));
  row('Lighthouse mobile: cumulative layout shift', audit('cumulative-layout-shift').numericValue.toFixed(3), '<= 0.1',
      yes(audit('cumulative-layout-shift').numericValue <= 0.1));
  for (const [id, name] of [['first-contentful-paint', 'first contentful paint'],
                            ['largest-contentful-paint', 'largest contentful paint'],
                            ['total-blocking-time', 'total blocking time']]) {
    row(`Lighthouse mobile: ${name}`, audit(id).displayValue, '(measured only)', '');
  }
})().catch((error) => {
  console.error('web_lighthouse: ' + error.message);
  process.exit(1);
});
