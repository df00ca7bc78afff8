// A static file server of the page's folder on a free port of 127.0.0.1, and
// the system's Chromium, both started and stopped by the tests themselves.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const os = require('node:os');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.txt': 'text/plain; charset=utf-8', '.webmanifest': 'application/manifest+json',
                '.png': 'image/png', '.svg': 'image/svg+xml' };

// Serves `root`, plus `extra` (URL path -> text) for scripts or pages made by a test or a benchmark,
// on `port` (a free one by default), with `headers` on every answer.
async function serve(root, extra = {}, port = 0, headers = {}) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const name = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    if (name in extra) {
      response.writeHead(200, { ...headers, 'content-type': TYPES[path.extname(name)] ?? TYPES['.txt'] });
      return response.end(extra[name]);
    }
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) { response.writeHead(403); return response.end(); }
    fs.readFile(file, (error, data) => {
      if (error) { response.writeHead(404); return response.end('not found'); }
      response.writeHead(200, { ...headers, 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  // The browser keeps its connections open: close them too, or closing waits for them.
  const close = () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); });
  return { url: `http://127.0.0.1:${server.address().port}/`, close };
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// A minute: the bound of every wait on a condition.
const PATIENCE = 60000;

async function launch() {
  const puppeteer = require('puppeteer-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ferundo-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-quic', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium will not start as root without it
  const browser = await puppeteer.launch({ executablePath: findChromium(), args, pipe: true });
  // The blank first tab would come to the front whenever a test's tab closes.
  for (const blank of await browser.pages()) await blank.close();
  // Every wait of every page is on a condition, bounded far above what a
  // loaded machine needs: a test fails only when the condition never comes.
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    page.setDefaultTimeout(PATIENCE);
    return page;
  };
  return { browser, close: async () => { await browser.close(); fs.rmSync(profile, { recursive: true, force: true }); } };
}

module.exports = { serve, launch, PATIENCE };
