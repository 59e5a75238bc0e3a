// The speller choice against a stubbed local service: the upload names the
// chosen speller, the page says which one checks the file, the choice is held
// while a file is worked on, and "check offline" sends the same file again to
// the offline speller.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, StubService, answerTop, boxes } from './harness.mjs';

const suite = pageSuite();
const { withPage } = suite;

const SRT = '1\n00:00:01,000 --> 00:00:02,000\n됬다\n';

async function chooseFile(page, name = 'drama.srt', text = SRT) {
  await page.setInputFiles('#upload-xml-file', { name, mimeType: 'application/octet-stream', buffer: Buffer.from(text) });
}

async function state(page) {
  return page.evaluate(() => {
    const line = document.getElementById('speller-used');
    return {
      current: window.ZarvoSpeller.current(),
      locked: [...document.querySelectorAll('input[name=speller]')].map((r) => r.disabled),
      line: line.style.display === 'none' ? null : line.textContent,
    };
  });
}

async function newWork(page) {
  await page.click('#btn-new-work');
  await answerTop(page, 'Yes');
}

test('the online speller by default; the page says which speller checks the file', async () => {
  const stub = new StubService({ 'POST /uploadXML': { body: '{"TXTCNT":"1"}' } });
  await withPage(stub, async (page) => {
    assert.deepEqual(await state(page), { current: 'naver', locked: [false, false], line: null });
    await page.click('label:has(input[value=srt])');
    await chooseFile(page);
    await page.waitForFunction(() => document.getElementById('speller-used').style.display === 'inline');
    assert.equal(stub.of('/uploadXML')[0].fields.speller, 'naver');
    assert.deepEqual(await state(page), {
      current: 'naver', locked: [true, true], line: '네이버 맞춤법 검사기로 검사합니다.',
    });
    await newWork(page);
    assert.deepEqual(await state(page), { current: 'naver', locked: [false, false], line: null });
  });
});

test('the offline speller picked up front is sent, named, and kept for the next file', async () => {
  const stub = new StubService({ 'POST /uploadXML': { body: '{"TXTCNT":"1"}' } });
  await withPage(stub, async (page) => {
    await page.click('label:has(input[value=srt])');
    await page.click('label:has(input[name=speller][value=offline])');
    await chooseFile(page);
    await page.waitForFunction(() => document.getElementById('speller-used').style.display === 'inline');
    assert.equal(stub.of('/uploadXML')[0].fields.speller, 'offline');
    const s = await state(page);
    assert.deepEqual(s.locked, [true, true]);
    assert.equal(s.line, '오프라인 사전으로 검사합니다. 네이버 맞춤법 검사기가 더 정확합니다.');
    // The held choice gives way to the line.
    assert.equal(await page.isVisible('input[name=speller]'), false);

    await newWork(page);
    assert.deepEqual(await state(page), { current: 'offline', locked: [false, false], line: null });
    await chooseFile(page, 'next.srt');
    await page.waitForFunction(() => document.getElementById('speller-used').style.display === 'inline');
    assert.equal(stub.of('/uploadXML')[1].fields.speller, 'offline');
  });
});

test('when the online speller cannot be had, one click checks the same file offline', async () => {
  // No access key: the service answers the online upload with an empty body.
  const stub = new StubService({
    'POST /uploadXML': (r) => ({ body: r.fields.speller === 'offline' ? '{"TXTCNT":"1"}' : '' }),
  });
  await withPage(stub, async (page) => {
    await page.click('label:has(input[value=srt])');
    await chooseFile(page);
    // The unreachable panel's button checks the same file offline.
    await page.locator('.job-panel button', { hasText: '오프라인으로 검사' }).click();
    await page.waitForFunction(() => document.getElementById('speller-used').style.display === 'inline');
    const uploads = stub.of('/uploadXML');
    assert.equal(uploads.length, 2);
    assert.deepEqual(uploads[1].fields, { uploadFile: { name: 'drama.srt', text: SRT }, workType: 'srt', speller: 'offline' });
    assert.match((await state(page)).line, /^오프라인 사전으로 검사합니다/);
  });
});

test('an offline upload that fails is not offered offline again', async () => {
  // The dictionary is missing: the service answers the offline upload with an empty body.
  const stub = new StubService({ 'POST /uploadXML': { body: '' } });
  await withPage(stub, async (page) => {
    await page.click('label:has(input[name=speller][value=offline])');
    await chooseFile(page);
    await page.waitForFunction(() => document.querySelectorAll('.msgbox-overlay').length > 0);
    assert.deepEqual((await boxes(page)).map((b) => b.text), ['네트워크 오류']);
    assert.equal(stub.of('/uploadXML').length, 1);
  });
});
