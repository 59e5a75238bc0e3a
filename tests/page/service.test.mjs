// The whole page workflow against the real local service and the substitute
// speller, for each work type. The test page server mounts the program's
// asset middleware on one loopback port and the local service on another, so
// the page is cross-origin from the service as in the window. It has no
// desktop shell: the test plays the application core's script calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {
  SOURCE_DIR, launchBrowser, defineNativeURL, boxes, waitForBox, answerTop, visible, editValues,
} from './harness.mjs';

const PAGESERVER = process.env.ZARVO_PAGESERVER;

// Starts a child; resolves `first` with its first stdout line and hands
// every later line to `onLine`.
function startChild(cmd, args, options = {}, onLine = () => {}) {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });
  const lines = readline.createInterface({ input: child.stdout });
  let seen = false;
  const first = new Promise((resolve, reject) => {
    lines.on('line', (line) => {
      if (!seen) {
        seen = true;
        resolve(line);
      } else {
        onLine(line);
      }
    });
    child.once('exit', (code) => reject(new Error(`${cmd} exited with ${code} before it was ready`)));
  });
  return { child, first };
}

// The page server prints each progress report of a job; this plays them into
// the current page as the application core's script calls, in order, and
// records the progress dialog's count line after each.
const bridge = { page: null, queue: Promise.resolve(), counts: [] };
function onProgressLine(line) {
  let report;
  try {
    report = JSON.parse(line);
  } catch {
    return;
  }
  const scripts = report.state === 'DONE' ? ['window.Progress.Close();', 'window.ResultProc();']
    : report.state === 'START' ? [`window.Progress.Progress(0,${report.total},"자막 처리중...");`]
      : [`window.Progress.SetValue(${report.current});`];
  bridge.queue = bridge.queue.then(async () => {
    const page = bridge.page;
    if (!page || page.isClosed()) return;
    for (const script of scripts) await page.evaluate(script);
    bridge.counts.push(report.state === 'DONE' ? 'closed' : await page.textContent('#progress-dialog-value-div'));
  }).catch(() => {});
}

let browser, speller, pageserver, assetURL, serviceURL, spellerURL, workDir;

before(async () => {
  assert.ok(PAGESERVER, 'ZARVO_PAGESERVER names the test page server');
  const fake = startChild('/usr/bin/python3', ['tools/fakespeller/fakespeller.py', '--port', '0'], { cwd: SOURCE_DIR });
  speller = fake.child;
  spellerURL = `http://127.0.0.1:${(await fake.first).trim()}`;
  workDir = fs.mkdtempSync('/tmp/zarvo-page-');
  const ps = startChild(PAGESERVER, ['--speller', spellerURL, '--work', workDir], { cwd: SOURCE_DIR }, onProgressLine);
  pageserver = ps.child;
  const info = JSON.parse(await ps.first);
  assetURL = info.asset.replace(/\/$/, '');
  serviceURL = info.service.replace(/\/$/, '');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  pageserver?.kill();
  speller?.kill();
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

async function spellerControl(query) {
  const res = await fetch(`${spellerURL}/__control?${query}`);
  assert.equal(res.status, 200);
}

async function spellerRequests() {
  const log = await (await fetch(`${spellerURL}/__log`)).json();
  return log.filter((r) => r.path.includes('SpellerProxy')).length;
}

async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1300, height: 920 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await defineNativeURL(page, serviceURL);
  await page.goto(assetURL + '/');
  await page.waitForFunction(() => document.getElementById('title-ver').textContent === "Tolvane's Zarvo2 v0.0.0.2");
  return { context, page };
}

// Waits until the job's reports have reached the page and the result
// function has built the blocks (or opened its message).
async function waitForJob() {
  await new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (bridge.counts.includes('closed')) resolve();
      else if (Date.now() - started > 60000) reject(new Error('the job did not finish: ' + JSON.stringify(bridge.counts)));
      else setTimeout(poll, 100);
    };
    poll();
  });
  await bridge.queue;
}

const SRT = [
  '1', '00:00:01,000 --> 00:00:02,000', '그건 안되요', '',
  '2', '00:00:03,000 --> 00:00:04,000', '이게 뭐에요', '두번째 줄', '',
  '3', '00:00:05,000 --> 00:00:06,000', '다 됬다 A&B', '', '',
].join('\r\n');

const SMI = [
  '<SAMI>', '<HEAD><TITLE>t</TITLE></HEAD>', '<BODY>',
  '<SYNC Start=1000><P Class=KRCC>그건 안되요',
  '<SYNC Start=2000><P Class=KRCC>이게 뭐에요<br>두번째 줄',
  '<SYNC Start=3000><P Class=KRCC>다 됬다 A&B',
  '</BODY>', '</SAMI>', '',
].join('\r\n');

function premiereTitle(text) {
  return `          <generatoritem id="g">
            <name>Outline Text</name>
            <effect>
              <name>Outline Text</name>
              <parameter>
                <parameterid>str</parameterid>
                <name>Text</name>
                <value>${text}</value>
              </parameter>
            </effect>
          </generatoritem>
`;
}

const PREMIERE = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xmeml>
<xmeml version="4">
  <sequence id="seq-1">
    <name>seq</name>
    <rate><timebase>30</timebase></rate>
    <media>
      <video>
        <track>
${premiereTitle('그건 안되요')}${premiereTitle('이게 뭐에요&#13;두번째 줄')}${premiereTitle('다 됬다 A&amp;B')}        </track>
      </video>
    </media>
  </sequence>
</xmeml>
`;

// Titles connected to the clips of the spine carry the captions.
function finalCutClip(n, text) {
  return `            <asset-clip name="clip${n}" start="0s" offset="${n * 10}s" duration="10s" ref="r3">
              <title lane="1" name="Basic Title" ref="r2" offset="${n * 10}s" start="0s" duration="5s">
                <text>
                  <text-style ref="ts${n}">${text}</text-style>
                </text>
                <text-style-def id="ts${n}">
                  <text-style font="Helvetica" fontSize="63" fontColor="1 1 1 1" alignment="center"/>
                </text-style-def>
              </title>
            </asset-clip>
`;
}

function finalCut() {
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="100/2400s" width="1920" height="1080"/>
    <asset id="r3" src="file:///clip.mp4" format="r1" duration="20s" name="clip" hasAudio="1" hasVideo="1"/>
    <effect id="r2" name="Basic Title" uid=".../Basic Title.moti"/>
  </resources>
  <library>
    <event>
      <project name="p">
        <sequence duration="20s" format="r1" tcStart="0s">
          <spine>
${finalCutClip(0, '그건 안되요')}${finalCutClip(1, '다 됬다 A&amp;B')}          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>
`;
}

const WORK_TYPES = [
  {
    type: 'srt', file: 'drama.ep1.srt', content: () => SRT, accept: '.srt', label: 'SRT저장하기', out: 'drama.ep1_checked.srt',
    corrected: ['그건 안 돼요', '이게 뭐예요↵두번째 줄', '다 됐다 A&B'],
  },
  {
    type: 'smi', file: 'clip.smi', content: () => SMI, accept: '.smi', label: 'SMI저장하기', out: 'clip_checked.smi',
    corrected: ['그건 안 돼요', '이게 뭐예요↵두번째 줄', '다 됐다 A&B'],
  },
  {
    type: 'app', file: 'sequence.xml', content: () => PREMIERE, accept: '.xml', label: 'XML저장하기', out: 'sequence_checked.xml',
    corrected: ['그건 안 돼요', '이게 뭐예요↵두번째 줄', '다 됐다 A&B'],
  },
  {
    type: 'fcp', file: 'project.fcpxml', content: finalCut, accept: '.fcpxml', label: 'FCPXML저장하기', out: 'project_checked.fcpxml',
    corrected: ['그건 안 돼요', '다 됐다 A&B'],
  },
];

for (const wt of WORK_TYPES) {
  test(`whole workflow for work type ${wt.type}`, async () => {
    await spellerControl('reset=1');
    const { context, page } = await openPage();
    bridge.page = page;
    bridge.counts = [];
    try {
      await page.click(`label:has(input[value=${wt.type}])`);
      // The file chooser offers every type: the type comes from the file.
      assert.equal(await page.getAttribute('#upload-xml-file', 'accept'), '.xml,.fcpxml,.smi,.sami,.srt');
      assert.equal(await page.textContent('#btn-save-res'), wt.label);

      await page.setInputFiles('#upload-xml-file', { name: wt.file, mimeType: 'application/octet-stream', buffer: Buffer.from(wt.content()) });
      const n = wt.corrected.length;
      // The upload reply's notice; the bar of the running check takes its place.
      await page.waitForFunction(() => document.getElementById('on-progress-msg').textContent.startsWith('총 '));
      assert.equal(await page.textContent('#on-progress-msg'), `총 ${n}개의 자막을 처리 중입니다. 잠시만 기다려 주십시오.`);

      await waitForJob();
      const batches = await spellerRequests();
      assert.ok(batches >= 1);
      assert.deepEqual(bridge.counts, [...Array.from({ length: batches + 1 }, (_, i) => `${i} / ${batches}`), 'closed']);
      await page.waitForSelector(`#sub-edit-${n - 1}`);
      assert.equal(await visible(page, 'on-progress-msg'), false);
      assert.equal(await page.evaluate(() => window.Progress.IsOpen()), false);

      // Blocks: ids 0..n-1, marks in their colours, fields with the plain corrected text.
      const ids = await page.$$eval('#subs-div [id]', (els) => els.map((el) => el.id));
      assert.deepEqual(ids, Array.from({ length: n }, (_, i) => [`sub-orig-${i}`, `sub-checked-${i}`, `sub-edit-${i}`]).flat());
      assert.deepEqual(await editValues(page), wt.corrected);
      const mark = await page.$eval('#sub-checked-0 em', (el) => [el.className, getComputedStyle(el).color, el.textContent]);
      assert.deepEqual(mark, ['green_text', 'rgb(0, 199, 60)', '안 돼요']);
      assert.equal(await page.textContent('#sub-orig-0'), '그건 안되요');

      // Copy one, copy all, Enter, replace-all, resize.
      await page.click('#sub-orig-0 ~ .sub_td3');
      assert.equal(await page.inputValue('#sub-edit-0'), '그건 안되요');
      await page.click('#btn-all-edit');
      await answerTop(page, 'Yes');
      assert.deepEqual(await editValues(page), wt.corrected);
      await page.click('#sub-edit-0');
      await page.press('#sub-edit-0', 'End');
      await page.press('#sub-edit-0', 'Enter');
      await page.type('#sub-edit-0', '끝');
      await page.fill('#replace-match', 'A&B');
      await page.fill('#replace-msg', '에이&비');
      await page.click('#btn-replace-all');
      await waitForBox(page, '문자열 1개 (1개 자막)를 바꾸었습니다.');
      await answerTop(page, 'Ok');
      // The area already takes the height the window leaves it.
      const full = await page.$eval('#subs-div', (el) => el.getBoundingClientRect().height);
      await page.click('button:text-is("높이-")');
      assert.equal(await page.$eval('#subs-div', (el) => el.getBoundingClientRect().height), full - 150);
      await page.click('button:text-is("높이+")');
      await page.click('button:text-is("높이+")');
      assert.equal(await page.$eval('#subs-div', (el) => el.getBoundingClientRect().height), full);
      const edited = await editValues(page);
      assert.equal(edited[0], '그건 안 돼요↵끝');
      assert.equal(edited[n - 1], '다 됐다 에이&비');

      // Save the corrected copy: the download is the file the service wrote.
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-res')]);
      assert.equal(download.suggestedFilename(), wt.out);
      const got = Buffer.concat(await (await download.createReadStream()).toArray());
      assert.deepEqual(got, fs.readFileSync(path.join(workDir, wt.out)));
      const copy = got.toString('utf8');
      assert.ok(copy.includes('끝') && copy.includes('에이'), copy);
      await page.waitForFunction((o) => document.getElementById('save-file-div').textContent === o + ' 파일로 저장되었습니다.', wt.out);

      // Save work and load it back; a file with the wrong count is refused.
      const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-work')]);
      const savedText = Buffer.concat(await (await saved.createReadStream()).toArray()).toString('utf8');
      assert.deepEqual(JSON.parse(savedText), edited);
      await page.fill('#sub-edit-0', 'scribble');
      const load = async (text) => {
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#btn-load-work')]);
        await chooser.setFiles({ name: saved.suggestedFilename(), mimeType: 'application/json', buffer: Buffer.from(text) });
      };
      await load(JSON.stringify(edited.slice(1)));
      await waitForBox(page, '불러온 작업의 자막 개수와 현재 작업중인 자막의 개수가 다릅니다. 올바른 파일인지 확인 바랍니다.');
      await answerTop(page, 'Ok');
      assert.equal(await page.inputValue('#sub-edit-0'), 'scribble');
      await load(savedText);
      await waitForBox(page, '작업 불러오기를 완료하였습니다.');
      await answerTop(page, 'Ok');
      assert.deepEqual(await editValues(page), edited);

      // New work.
      await page.click('#btn-new-work');
      await answerTop(page, 'Yes');
      assert.equal(await page.$eval('#subs-div', (el) => el.childElementCount), 0);
      assert.equal(await page.$eval('#upload-xml-file', (el) => el.disabled), false);
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
}

test('failures from the service: no access key, and each job marker', async () => {
  const NEW_WORK = '기존 작업이 초기화 됩니다. 정말 새로운 작업을 시작하시겠습니까?';
  const { context, page } = await openPage();
  bridge.page = page;
  try {
    await page.click('label:has(input[value=srt])');
    const cases = [
      // [speller knobs, upload outcome, result message]
      ['key_mode=none', '인터넷에 연결되어 있지 않거나 맞춤법 검사 서비스에 연결할 수 없습니다. 잠시 후 다시 시도해 주십시오.\n'
        + '(오프라인 검사도 할 수 있지만, 온라인 검사가 더 정확합니다.)', null],
      ['fail_at=1', null, '네이버 맞춤법 검사 오류'],
      ['reply=unreadable', null, '맞춤법 검사 JSON 파싱 오류'],
      ['reply=linediff', null, '원문, 교정문 갯수가 일지하지 않습니다.'],
    ];
    for (const [knobs, uploadMessage, resultMessage] of cases) {
      await spellerControl('reset=1');
      await spellerControl(knobs);
      bridge.counts = [];
      await page.setInputFiles('#upload-xml-file', { name: 'fail.srt', mimeType: 'text/plain', buffer: Buffer.from(SRT) });
      if (uploadMessage) {
        // No access key: one panel says so; "new work" leaves no box behind.
        const shown = await waitForBox(page, uploadMessage);
        assert.equal(shown.length, 1, knobs);
        await answerTop(page, '새 작업');
        assert.equal((await boxes(page)).length, 0);
        continue;
      } else {
        await waitForJob();
        const shown = await waitForBox(page, NEW_WORK);
        assert.deepEqual(shown.map((b) => b.text), [resultMessage, NEW_WORK], knobs);
        assert.equal(await visible(page, 'on-progress-msg'), false);
      }
      await answerTop(page, 'Yes');
      await answerTop(page, 'Ok');
      assert.equal((await boxes(page)).length, 0);
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
  }
});

test('without an access key the same file is checked offline, by the dictionary in the program', async () => {
  await spellerControl('reset=1');
  await spellerControl('key_mode=none');
  const { context, page } = await openPage();
  bridge.page = page;
  bridge.counts = [];
  try {
    await page.click('label:has(input[value=srt])');
    await page.setInputFiles('#upload-xml-file', { name: 'away.srt', mimeType: 'text/plain', buffer: Buffer.from(SRT) });
    // The online speller cannot be had: the page offers the offline check
    // (the unreachable panel's button, or else a question).
    await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent.includes('오프라인으로 검사'))
      || document.querySelectorAll('.confirmbox-overlay').length > 0);
    const offer = page.locator('button', { hasText: '오프라인으로 검사' });
    if (await offer.count()) await offer.first().click();
    else await answerTop(page, 'Yes');
    await waitForJob();
    await page.waitForSelector('#sub-edit-2');
    assert.match(await page.textContent('#speller-used'), /^오프라인 사전으로 검사합니다/);
    // The offline speller offers its corrections: the fields keep the
    // original until they are taken (here all at once, by the bulk button);
    // a word only written solid (두번째) is no spelling mistake to it.
    assert.deepEqual(await editValues(page), ['그건 안되요', '이게 뭐에요↵두번째 줄', '다 됬다 A&B']);
    const marks = await page.$$eval('#subs-div em', (els) => els.map((el) => [el.className, el.textContent]));
    assert.deepEqual(marks, [['red_text zr-offered', '안돼요'], ['red_text zr-offered', '됐다']]);
    assert.equal(await page.textContent('#sub-orig-2'), '다 됬다 A&B');
    assert.equal(await spellerRequests(), 0);
    await page.click('#btn-all-edit');
    await answerTop(page, 'Yes');
    assert.deepEqual(await editValues(page), ['그건 안돼요', '이게 뭐에요↵두번째 줄', '다 됐다 A&B']);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-res')]);
    const got = Buffer.concat(await (await download.createReadStream()).toArray());
    assert.deepEqual(got, fs.readFileSync(path.join(workDir, 'away_checked.srt')));
    assert.ok(got.toString('utf8').includes('다 됐다 A&B'));
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
    await spellerControl('reset=1');
  }
});

// ---- reviewing while the check runs, honest ends, reopening ----------------------

// Sixty captions, some with corrections: eight batches, paced as online.
function longSrt() {
  const cues = [];
  for (let i = 1; i <= 60; i++) {
    const s = String(i % 60).padStart(2, '0');
    cues.push(String(i), `00:${String(Math.floor(i / 60)).padStart(2, '0')}:${s},000 --> 00:00:${s},500`,
      i % 3 === 1 ? `${i}번째 자막은 안되요` : `${i}번째 자막은 괜찮아요`, '');
  }
  return cues.join('\r\n') + '\r\n';
}

const holderOf = (i) => `#subs-div .sub_table:has(#sub-edit-${i})`;

async function placeOf(page, i) {
  return page.$eval(`${holderOf(i)} tr:first-child .sub_td1`, (el) => el.getAttribute('data-place') || '');
}

test('the captions can be reviewed while the check runs; a cancel says what was not checked, and the rest continues in place', async () => {
  await spellerControl('reset=1');
  await spellerControl('slow=0.3');
  const { context, page } = await openPage();
  bridge.page = page;
  bridge.counts = [];
  try {
    await page.click('label:has(input[value=srt])');
    await page.setInputFiles('#upload-xml-file', { name: 'live.srt', mimeType: 'text/plain', buffer: Buffer.from(longSrt()) });
    // Every caption is there at once; the first batch's marks come while the rest is checked.
    await page.waitForSelector('#sub-edit-59', { state: 'attached' });
    await page.waitForSelector('#sub-checked-0 em');
    assert.ok(await page.isVisible('#job-live-bar'));
    assert.match(await page.textContent('#job-progress-text'), /^\d+ \/ 60 자막 검사됨/);
    assert.match(await placeOf(page, 59), /검사 중$/);
    assert.equal(await page.$eval('#sub-checked-59', (el) => el.querySelectorAll('em').length), 0, 'no marks before its batch');
    assert.equal(await page.evaluate(() => window.Progress.IsOpen()), false, 'nothing covers the page');
    // Marked for the end: the blocks drawn now are the ones the review keeps.
    await page.$eval(holderOf(0), (el) => { el.dataset.first = '1'; });

    // With the keyboard: the first correction, turned back; an unchecked caption edited.
    await page.keyboard.press('F8');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#sub-edit-0'), '1번째 자막은 안되요');
    await page.$eval('#subs-div', (el) => { el.scrollTop = el.scrollHeight; });
    await page.fill('#sub-edit-58', '내가 고친 58');

    await page.click('#btn-job-cancel');
    await page.waitForFunction(() => /^검사됨 \d+\/60 · 중지됨$/.test(document.getElementById('review-checked')?.textContent || ''));
    const checked = Number((await page.textContent('#review-checked')).match(/(\d+)\/60/)[1]);
    assert.ok(checked > 0 && checked < 60, `${checked} checked`);
    assert.equal(await page.isVisible('#job-live-bar'), false);
    assert.match(await placeOf(page, 59), /검사 안 됨$/);
    assert.ok(await page.isVisible('#review-resume'));
    // Caption times, also for the captions not checked.
    await page.waitForFunction(() => /00:00:59,000/.test(
      document.querySelector('#subs-div .sub_table:has(#sub-edit-58) tr:nth-child(2) .sub_td1').getAttribute('data-place') || ''));
    // The filter shows the captions not checked, and only them.
    await page.selectOption('#review-filter', 'unchecked');
    const shown = await page.$$eval('#subs-div .sub_input', (els) =>
      els.filter((el) => el.closest('.zr-hidden') === null).map((el) => Number(el.id.slice('sub-edit-'.length))));
    assert.deepEqual(shown, Array.from({ length: 60 - checked }, (_, k) => checked + k));
    await page.selectOption('#review-filter', 'all');

    // "나머지 검사": the rest is checked into the review shown.
    await spellerControl('slow=0');
    const before = await spellerRequests();
    await page.click('#review-resume');
    await page.waitForFunction(() => document.getElementById('review-checked') === null, null, { timeout: 60000 });
    assert.ok(await spellerRequests() - before < 8, 'only the rest was sent');
    assert.equal(await page.$eval(holderOf(0), (el) => el.dataset.first), '1', 'no list drawn anew');
    assert.equal(await page.inputValue('#sub-edit-0'), '1번째 자막은 안되요', 'the turned mark stays');
    assert.equal(await page.inputValue('#sub-edit-58'), '내가 고친 58', 'an edit made before its row came stays');
    assert.equal(await page.inputValue('#sub-edit-56'), '57번째 자막은 괜찮아요');
    assert.equal(await page.inputValue('#sub-edit-54'), '55번째 자막은 안 돼요');
    assert.equal(await page.$eval('#sub-checked-54 em', (el) => el.className), 'green_text');
    assert.equal(await placeOf(page, 59), '#60');
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
    await spellerControl('reset=1');
  }
});

test('the same file chosen again opens its result at once, with its own saved edits offered in a bar', async () => {
  await spellerControl('reset=1');
  const open = async () => {
    const opened = await openPage();
    bridge.page = opened.page;
    bridge.counts = [];
    await opened.page.click('label:has(input[value=srt])');
    return opened;
  };
  let { context, page } = await open();
  try {
    const file = { name: 'again.srt', mimeType: 'text/plain', buffer: Buffer.from(longSrt()) };
    await page.setInputFiles('#upload-xml-file', file);
    await waitForJob();
    await page.waitForFunction(() => document.querySelectorAll('.sub_input').length === 60 && !document.getElementById('review-checked'));
    await page.fill('#sub-edit-3', '고친 넷째');
    await page.waitForFunction(() => /자동 저장됨/.test(document.getElementById('review-status').textContent));
    await context.close();

    ({ context, page } = await open());
    const sent = await spellerRequests();
    await page.setInputFiles('#upload-xml-file', file);
    await page.waitForSelector('#job-reopen-panel');
    assert.match(await page.textContent('#job-reopen-panel'), /네이버 맞춤법 검사기로 검사한 결과가 작업폴더에 있습니다/);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '검사 결과 열기');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.sub_input').length === 60);
    assert.equal(await spellerRequests(), sent, 'nothing was checked again');
    assert.equal(await page.inputValue('#sub-edit-0'), '1번째 자막은 안 돼요');
    // The saved edits of this check: when, which speller, how many captions.
    await page.waitForSelector('#review-restore:not([hidden])');
    assert.match(await page.textContent('#review-restore-text'),
      /\(\d+월 \d+일 \d\d:\d\d에 저장 · 네이버 맞춤법 검사기 · 검사 결과와 다른 자막 1개\)/);
    await page.click('#btn-restore-edits');
    assert.equal(await page.inputValue('#sub-edit-3'), '고친 넷째');
    await page.click('#sub-edit-10');
    await page.keyboard.press('Control+z');
    assert.equal(await page.inputValue('#sub-edit-3'), '4번째 자막은 안 돼요', 'restoring is one undo step');

    // "다시 검사" checks the file anew.
    await context.close();
    ({ context, page } = await open());
    await page.setInputFiles('#upload-xml-file', file);
    await page.waitForSelector('#job-reopen-panel');
    await page.click('#job-reopen-panel button:has-text("다시 검사")');
    await waitForJob();
    assert.ok(await spellerRequests() > sent);
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
  }
});

test('quitting sends the quit request and closes the window without the question', async () => {
  const { context, page } = await openPage();
  try {
    await page.evaluate(() => { window.close = () => { window.closedByPage = true; }; });
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss(); });
    await page.click('#btn-shutdown');
    await answerTop(page, 'Yes');
    await page.waitForFunction(() => window.closedByPage === true);
    await page.close({ runBeforeUnload: true });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(dialogs, []);
  } finally {
    await context.close();
  }
});

