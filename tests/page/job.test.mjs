// Long checks on the page against a stubbed local service: the progress line
// and cancel, the panel after a failure with checked rows, and the offer to
// continue an unfinished check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, StubService, waitForBox, answerTop } from './harness.mjs';

const suite = pageSuite();
const { withPage } = suite;

const INFO = (state, checked) => ({
  body: JSON.stringify({ state, marker: state === 'failed' ? 'ZARVO_SPELL_CHECK_ERROR' : '', speller: 'naver',
    totalCaptions: 40, checkedCaptions: checked, totalBatches: 5, checkedBatches: checked / 8 }),
});

async function choose(page, name = 'clip.srt') {
  await page.evaluate(() => {
    const radio = document.querySelector('input[name=work-type][value=srt]');
    radio.checked = true;
    radio.dispatchEvent(new Event('change'));
  });
  await page.setInputFiles('#upload-xml-file', { name, mimeType: 'application/octet-stream', buffer: Buffer.from('x') });
}

test('checking shows captions checked and the time left; cancel asks the service to stop', async () => {
  const stub = new StubService({ 'POST /getJobInfo': INFO('running', 16), 'POST /cancelCheck': { body: '{"result":"OK"}' } });
  await withPage(stub, async (page) => {
    await choose(page);
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    await page.evaluate(() => window.Progress.Progress(0, 5, '자막 처리중...'));
    // The bar takes the place of the upload reply's notice, also when the
    // reply is read after the check's first report.
    const shown = () => page.evaluate(() => ['on-progress-msg', 'job-live-bar'].map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
    assert.deepEqual(await shown(), [false, true]);
    await page.evaluate(() => showEl('on-progress-msg'));
    await page.evaluate(() => window.Progress.SetValue(1));
    assert.deepEqual(await shown(), [false, true]);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    await page.evaluate(() => window.Progress.SetValue(2));
    await page.waitForFunction(() => document.getElementById('job-progress-text').textContent.includes('남은 시간'));
    const text = await page.textContent('#job-progress-text');
    assert.match(text, /^16 \/ 40 자막 검사됨 · 남은 시간 약 /);
    assert.equal(await page.textContent('#progress-curr-value'), '2', 'the dialog itself is unchanged');
    await page.click('#btn-job-cancel');
    await page.waitForFunction(() => document.getElementById('btn-job-cancel').disabled);
    assert.deepEqual(stub.of('/cancelCheck').map((r) => r.fields.resFile), ['clip.srt.tmp']);
  });
});

test('a fast check asks the service about its progress one question at a time', async () => {
  const stub = new StubService({ 'POST /getJobInfo': INFO('running', 24) });
  await withPage(stub, async (page) => {
    await choose(page);
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    await page.evaluate(() => {
      window.Progress.Progress(0, 300, '자막 처리중...');
      for (let v = 1; v <= 299; v++) window.Progress.SetValue(v);
    });
    await page.waitForFunction(() => document.getElementById('job-progress-text').textContent.includes('24 / 40'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    // One when the check starts (the review that follows it), then one at a time.
    assert.ok(stub.of('/getJobInfo').length <= 3, `${stub.of('/getJobInfo').length} questions for 299 reports`);
    assert.equal(await page.textContent('#progress-curr-value'), '299');
  });
});

test('a failure with checked rows offers retry, review and new work in one panel', async () => {
  const rows = [];
  for (let i = 0; i < 40; i++) rows.push({ origin_html: '자막 ' + i, html: i < 16 ? '<em class="red_text">자막</em> ' + i : '자막 ' + i });
  const stub = new StubService({
    'POST /getResult': { body: 'ZARVO_SPELL_CHECK_ERROR' },
    'POST /getJobInfo': INFO('failed', 16),
    'POST /getCheckedRows': { body: JSON.stringify({ checked: 16, rows }) },
    'POST /resumeCheck': { body: '{"TXTCNT":"40"}' },
  });
  await withPage(stub, async (page) => {
    await choose(page);
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    await page.evaluate(() => window.ResultProc());
    await page.waitForSelector('#job-failed-panel');
    const panel = await page.textContent('#job-failed-panel');
    assert.match(panel, /전체 40개 자막 중 16개는 검사되었습니다/);
    assert.equal(await page.locator('.confirmbox-overlay, .msgbox-overlay').count(), 1, 'one panel, nothing stacked');
    await page.click('#job-failed-panel button:has-text("나머지 다시 검사")');
    await page.waitForFunction(() => !document.getElementById('job-failed-panel'));
    assert.deepEqual(stub.of('/resumeCheck').map((r) => [r.fields.resFile, r.fields.workType]), [['clip.srt.tmp', 'srt']]);

    // The retry fails again; this time review what was checked.
    await page.evaluate(() => window.ResultProc());
    await page.click('#job-failed-panel button:has-text("검사된 자막 검토")');
    await page.waitForFunction(() => document.querySelectorAll('.sub_input').length === 40);
    const last = await page.$eval('#sub-edit-39', (el) => el.value);
    assert.equal(last, '자막 39', 'a caption not checked keeps its own text');
  });
});

test('the failed panel keeps the keyboard; a retry with nothing to check and a cancel that fails say so', async () => {
  const stub = new StubService({
    'POST /getResult': { body: 'ZARVO_SPELL_CHECK_ERROR' },
    'POST /getJobInfo': INFO('failed', 16),
    'POST /resumeCheck': { body: '{"TXTCNT":"0"}' },
    'POST /cancelCheck': { body: '{"result":"ERR"}' },
  });
  await withPage(stub, async (page) => {
    await choose(page);
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    // A cancel the service refused: the button comes back, the user is told.
    await page.evaluate(() => window.Progress.Progress(0, 5, '자막 처리중...'));
    await page.click('#btn-job-cancel');
    await page.waitForFunction(() => document.getElementById('job-progress-text').textContent === '검사를 중지하지 못했습니다. 다시 시도해 주십시오.');
    assert.equal(await page.$eval('#btn-job-cancel', (b) => b.disabled), false);

    await page.evaluate(() => window.ResultProc());
    await page.waitForSelector('#job-failed-panel');
    const focused = () => page.evaluate(() => document.activeElement.textContent);
    assert.equal(await focused(), '나머지 다시 검사', 'the panel takes the focus');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), '나머지 다시 검사', 'Tab goes round the panel only');
    // Enter retries; the service has nothing left to check.
    await page.keyboard.press('Enter');
    await waitForBox(page, '맞춤법 검사를할 데이터가 존재하지 않습니다. 올바른 파일인지 확인바랍니다.');
    assert.equal(await page.$eval('#upload-xml-file', (el) => el.disabled), false, 'back to new work');
    assert.equal(await page.$eval('#on-progress-msg', (el) => getComputedStyle(el).display), 'none');
  });
});

test('the same file with an unfinished check is offered to continue', async () => {
  const stub = new StubService({ 'POST /probeUpload': { body: '{"checkedCaptions":16,"resumable":true,"totalCaptions":40}' } });
  await withPage(stub, async (page) => {
    await choose(page);
    await waitForBox(page, '이전 검사를 이어서 하시겠습니까?\n(전체 40개 자막 중 16개 검사됨)');
    await answerTop(page, 'Yes');
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    assert.equal(stub.of('/uploadXML')[0].fields.resume, '1');
    assert.equal(stub.of('/probeUpload')[0].fields.uploadFile.name, 'clip.srt');
  });
});
