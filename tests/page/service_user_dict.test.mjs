// The user's dictionary against the real local service and the offline
// speller (the system's Korean dictionary): a name added from a mark with the
// key D survives a restart of the program, and the next file's check leaves
// the name unmarked. The test page server plays the program; the test plays
// the application core's call of ResultProc when a job is done.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { SOURCE_DIR, launchBrowser, defineNativeURL, editValues } from './harness.mjs';

const PAGESERVER = process.env.ZARVO_PAGESERVER;
const workDir = fs.mkdtempSync('/tmp/zarvo-page-dict-');
let browser = null;
let server = null;

// The page server on the work folder; every finished job calls ResultProc in
// the page that `server.page` names.
async function startServer() {
  const child = spawn(PAGESERVER, ['--work', workDir], { stdio: ['ignore', 'pipe', 'inherit'], cwd: SOURCE_DIR });
  const lines = readline.createInterface({ input: child.stdout });
  const s = { child, page: null };
  const first = new Promise((resolve, reject) => {
    let seen = false;
    lines.on('line', (line) => {
      if (!seen) {
        seen = true;
        resolve(JSON.parse(line));
        return;
      }
      if (line.includes('"DONE"') && s.page) s.page.evaluate('window.ResultProc();').catch(() => {});
    });
    child.once('exit', (code) => reject(new Error('page server exited with ' + code)));
  });
  const info = await first;
  s.asset = info.asset.replace(/\/$/, '');
  s.service = info.service.replace(/\/$/, '');
  return s;
}

function stopServer(s) {
  return new Promise((resolve) => {
    s.child.once('exit', resolve);
    s.child.kill();
  });
}

after(async () => {
  await browser?.close();
  if (server) await stopServer(server);
  fs.rmSync(workDir, { recursive: true, force: true });
});

const srt = (captions) => captions.map((c, i) => `${i + 1}\n00:00:0${i},000 --> 00:00:0${i},500\n${c}\n`).join('\n');

// Checks a file offline in a fresh page; resolves with the page once its rows are shown.
async function checkOffline(name, captions) {
  const context = await browser.newContext({ viewport: { width: 1300, height: 920 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await defineNativeURL(page, server.service);
  await page.goto(server.asset + '/');
  await page.waitForFunction(() => document.getElementById('title-ver').textContent.endsWith('v0.0.0.2'));
  server.page = page;
  await page.click('label:has(input[value=srt])');
  await page.click('label:has(input[name=speller][value=offline])');
  await page.setInputFiles('#upload-xml-file', { name, mimeType: 'text/plain', buffer: Buffer.from(srt(captions)) });
  await page.waitForFunction((n) => document.querySelectorAll('.sub_input').length === n, captions.length, { timeout: 120000 });
  return page;
}

const markTexts = (page) => page.$$eval('#subs-div em', (els) => els.map((el) => el.textContent));

test('a name added to the dictionary stays after a restart and is not marked in the next file', { skip: !PAGESERVER && 'ZARVO_PAGESERVER names the test page server' }, async () => {
  browser = await launchBrowser();
  server = await startServer();
  const first = ['미사카, 어디 가?', '미사카는 학교에 갔어', '미사카가 그랬어', '어제 잘 됬다'];
  let page = await checkOffline('ep1.srt', first);
  // The fields keep the original; the name is offered once, the misspelling corrected.
  assert.deepEqual(await editValues(page), first);
  assert.deepEqual(await markTexts(page), ['미사카', '됐다']);
  await page.keyboard.press('F8');
  assert.equal(await page.textContent('.zr-current'), '미사카');
  await page.keyboard.press('d');
  await page.waitForFunction(() => document.querySelectorAll('#subs-div em').length === 1);
  assert.equal(fs.readFileSync(path.join(workDir, 'user_words.txt'), 'utf8'), '미사카\n');
  assert.deepEqual(page.errors, []);
  await page.context().close();

  await stopServer(server);
  server = await startServer();
  page = await checkOffline('ep2.srt', ['미사카한테 물어봐', '미사카의 동생', '몇일 걸려?']);
  assert.deepEqual(await markTexts(page), ['며칠']);
  await page.click('#btn-user-dict');
  await page.waitForSelector('#user-dict-list .zr-dict-word');
  assert.equal(await page.textContent('#user-dict-list'), '미사카지우기');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
