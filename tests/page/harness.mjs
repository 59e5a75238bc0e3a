// Shared fixtures of the page tests: Chromium through playwright-core, a
// tiny static server for the page files, a stubbed local service on another
// origin, and helpers for the page's dialogs.
import { chromium } from 'playwright-core';
import { before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SOURCE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WWW_DIR = path.join(SOURCE_DIR, 'www');
export const SPECTRE_DIR = path.join(SOURCE_DIR, 'node_modules', 'spectre.css', 'dist');
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

// The stubbed service lives on an origin no server listens on; every
// request to it is answered by the test's route table.
export const STUB_SERVICE = 'http://127.0.0.1:9';

export async function launchBrowser() {
  // launch() gives every run a fresh throw-away profile folder.
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

// Serves www/ at the root, the three Spectre sheets beside index.html.
export async function startStaticServer() {
  const server = http.createServer((req, res) => {
    let urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (urlPath === '/') urlPath = '/index.html';
    const candidates = [path.join(WWW_DIR, urlPath)];
    if (/^\/spectre[-a-z]*\.min\.css$/.test(urlPath)) candidates.push(path.join(SPECTRE_DIR, urlPath));
    for (const file of candidates) {
      if (!file.startsWith(WWW_DIR) && !file.startsWith(SPECTRE_DIR)) continue;
      if (fs.existsSync(file) && fs.statSync(file).isFile()) {
        res.writeHead(200, {
          'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
          'Cache-Control': 'no-cache',
        });
        res.end(fs.readFileSync(file));
        return;
      }
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('404 page not found\n');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, OPTIONS',
  'access-control-allow-headers': '*',
};

// A stub of the local service. `handlers` maps "METHOD /path" (or "/path"
// for any method) to a function (request record) -> {status, body, headers}
// or to a fixed reply. Unknown paths answer 404. Every request is recorded
// with its multipart fields decoded.
export class StubService {
  constructor(handlers = {}) {
    this.handlers = {
      'GET /getVer': { body: '{"ver":"0.0.0.2"}' },
      'POST /uploadXML': { body: '{"TXTCNT":"3"}' },
      ...handlers,
    };
    this.requests = [];
  }

  set(key, reply) {
    this.handlers[key] = reply;
  }

  async attach(page) {
    await page.route(`${STUB_SERVICE}/**`, async (route) => {
      const req = route.request();
      if (req.method() === 'OPTIONS') {
        await route.fulfill({ status: 200, headers: CORS, body: '' });
        return;
      }
      const url = new URL(req.url());
      const record = { method: req.method(), path: url.pathname, rawPath: req.url().slice(STUB_SERVICE.length), fields: {} };
      const buf = req.postDataBuffer();
      const ct = req.headers()['content-type'];
      if (buf && ct && ct.startsWith('multipart/form-data')) {
        const form = await new Response(buf, { headers: { 'content-type': ct } }).formData();
        for (const [k, v] of form.entries()) {
          record.fields[k] = typeof v === 'string' ? v : { name: v.name, text: await v.text() };
        }
      }
      this.requests.push(record);
      let reply = this.handlers[`${record.method} ${record.path}`] ?? this.handlers[record.path];
      if (typeof reply === 'function') reply = await reply(record);
      if (reply === undefined) reply = { status: 404, body: '404 page not found\n' };
      if (reply === 'abort') {
        await route.abort('connectionrefused');
        return;
      }
      await route.fulfill({ status: reply.status ?? 200, headers: { ...CORS, ...(reply.headers || {}) }, body: reply.body ?? '' });
    });
  }

  of(path) {
    return this.requests.filter((r) => r.path === path);
  }
}

// What a test file of the stubbed page shares: one browser and one server of
// the page files for all its tests, closed after them, and withPage(stub, fn,
// options), which runs fn(page, context) on a fresh stubbed page and then
// requires that no script error happened on it.
export function pageSuite() {
  const suite = {
    browser: null,
    server: null,
    async withPage(stub, fn, options) {
      const { context, page } = await openStubbedPage(suite.browser, suite.server.url, stub, options);
      try {
        await fn(page, context);
        assert.deepEqual(page.errors.map(String), []);
      } finally {
        await context.close();
      }
    },
  };
  before(async () => {
    suite.browser = await launchBrowser();
    suite.server = await startStaticServer();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}

// For a test file whose every test starts on a fresh page with the default
// stub service: `onOpen({page, context})` hands each test's page over before
// it runs; after it, no script error may have happened on the page.
export function pagePerTest(onOpen) {
  const suite = pageSuite();
  let opened = null;
  beforeEach(async () => {
    opened = await openStubbedPage(suite.browser, suite.server.url, new StubService());
    onOpen(opened);
  });
  afterEach(async () => {
    assert.deepEqual(opened.page.errors.map(String), []);
    await opened.context.close();
  });
  return suite;
}

// Defines the shell's bound method before any page script runs.
export async function defineNativeURL(page, baseURL) {
  await page.addInitScript((url) => {
    window.zarvo = { App: { NativeURL: async () => url } };
  }, baseURL);
}

// Opens the page with a stubbed service and waits until start-up has wired
// the controls (the version request comes last).
// `init` (optional) is a script that runs after the bound NativeURL is
// defined and before any page script (more bound methods, for instance);
// `viewport` the window's inner size.
export async function openStubbedPage(browser, assetURL, stub, { nativeURL = STUB_SERVICE, init = null, viewport } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...(viewport ? { viewport } : {}) });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.errors = errors;
  if (nativeURL !== null) await defineNativeURL(page, nativeURL);
  if (init) await page.addInitScript(init);
  await stub.attach(page);
  await page.goto(assetURL + '/');
  if (nativeURL !== null) {
    await page.waitForFunction(() => document.getElementById('title-ver').textContent.endsWith('v0.0.0.2'));
  }
  return { context, page };
}

// A result list as the spell-check job writes it.
export function resultRows(rows) {
  return JSON.stringify(rows.map(([origin_html, html]) => ({ origin_html, html })));
}

// Puts rows into the page: the stub answers the result request, then the
// test calls the page's result function as the application core does.
export async function loadResult(page, stub, rows) {
  stub.set('POST /getResult', { body: typeof rows === 'string' ? rows : resultRows(rows) });
  await page.evaluate(() => window.ResultProc());
}

// ---- dialog helpers -------------------------------------------------------

export async function boxes(page) {
  return page.$$eval('.msgbox-overlay, .confirmbox-overlay', (els) =>
    els.map((el) => ({
      kind: el.classList.contains('msgbox-overlay') ? 'msg' : 'confirm',
      title: el.querySelector('[class$="-titlebar"]').textContent,
      text: el.querySelector('[class$="-content"]').textContent,
    })));
}

// Waits until the topmost box holds `text` and returns the list of boxes.
export async function waitForBox(page, text) {
  await page.waitForFunction((t) => {
    const all = document.querySelectorAll('.msgbox-overlay, .confirmbox-overlay');
    return all.length > 0 && all[all.length - 1].querySelector('[class$="-content"]').textContent === t;
  }, text);
  return boxes(page);
}

// Presses a button ("Ok", "Yes" or "No") of the topmost box.
// Tests name the boxes' buttons by their role ("Yes", "No", "Ok"); the page
// writes them in Korean. Any other label is the button's own text.
const BUTTON_LABELS = { Yes: '예', No: '아니요', Ok: '확인' };

export async function answerTop(page, label) {
  const overlays = page.locator('.msgbox-overlay, .confirmbox-overlay');
  const top = overlays.last();
  await top.locator('button', { hasText: BUTTON_LABELS[label] || label }).click();
}

export async function visible(page, id) {
  return page.$eval('#' + id, (el) => getComputedStyle(el).display !== 'none');
}

export async function editValues(page) {
  return page.$$eval('.sub_input', (els) => els.map((el) => el.value));
}
