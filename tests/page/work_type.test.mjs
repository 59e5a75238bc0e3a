// The work type from a chosen file: the pure detection in Node, then the page
// with the keyboard: a SubRip file chosen while Premiere is checked is checked
// as SubRip; a file of no type says so in one box and the page is back to no
// work; the last type and speller come back at the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { WWW_DIR, StubService, pageSuite, waitForBox, boxes, visible } from './harness.mjs';

const require = createRequire(import.meta.url);
const WorkType = require(path.join(WWW_DIR, 'work_type.js'));

const enc = (s) => new TextEncoder().encode(s);
const utf16le = (s) => {
  const out = new Uint8Array(2 + s.length * 2);
  out[0] = 0xff;
  out[1] = 0xfe;
  for (let i = 0; i < s.length; i++) {
    out[2 + 2 * i] = s.charCodeAt(i) & 0xff;
    out[3 + 2 * i] = s.charCodeAt(i) >> 8;
  }
  return out;
};

test('the content names the type; the extension only where it says nothing', () => {
  const cases = [
    ['premiere.xml', enc('<?xml version="1.0"?>\n<!DOCTYPE xmeml>\n<xmeml version="4"><sequence/></xmeml>'), 'app'],
    ['premiere.txt', enc('\uFEFF<!-- exported -->\n<xmeml version="5">'), 'app'],
    ['fcp.xml', enc('<?xml version="1.0" encoding="UTF-8"?>\n<fcpxml version="1.8">'), 'fcp'],
    ['ep.srt', enc('<SAMI>\n<HEAD><TITLE>x</TITLE></HEAD><BODY><SYNC Start=100><P Class=KRCC>안녕'), 'smi'],
    ['ep.smi', enc('1\r\n00:00:01,000 --> 00:00:02,000\r\n안녕\r\n'), 'srt'],
    ['ep.xml', enc('\n\n12\n00:01:02.500 --> 00:01:04.000\nhi\n'), 'srt'],
    ['euckr.smi', new Uint8Array([...enc('<sami><body><sync start=0><p>'), 0xbe, 0xc8]), 'smi'],
    ['wide.txt', utf16le('1\r\n00:00:01,000 --> 00:00:02,000\r\nhi\r\n'), 'srt'],
    // Nothing in the content: the extension, in any case.
    ['notes.SRT', enc('just some words'), 'srt'],
    ['clip.fcpxml', enc(''), 'fcp'],
    ['clip.sami', enc('?'), 'smi'],
    // Another kind of XML, or no sign and no known extension: no type.
    ['other.xml', enc('<?xml version="1.0"?><project/>'), null],
    ['movie.mp4', enc('\x00\x00\x00\x18ftypmp42'), null],
    ['README', enc('hello'), null],
  ];
  for (const [name, bytes, want] of cases) {
    assert.equal(WorkType.detect(WorkType.decodeHead(bytes), name), want, name);
  }
});

// ---- in the page --------------------------------------------------------

const suite = pageSuite();

// The shell's two preference methods, kept in the page for the test to read.
const PREFS = (saved) => `
  window.zarvo.App.Preferences = async () => JSON.stringify(${JSON.stringify(saved)});
  window.zarvo.App.SetPreference = async (name, value) => {
    (window.prefCalls = window.prefCalls || []).push([name, value]);
    return '';
  };`;

const SRT = '1\r\n00:00:01,000 --> 00:00:02,000\r\n안녕 하세요\r\n';

test('a SubRip file chosen while Premiere is checked is sent and saved as SubRip', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    assert.equal(await page.$eval('input[name="work-type"]:checked', (r) => r.value), 'app');
    await page.setInputFiles('#upload-xml-file', { name: 'ep03.txt', mimeType: 'text/plain', buffer: Buffer.from(SRT) });
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    const [upload] = stub.of('/uploadXML');
    assert.equal(upload.fields.workType, 'srt');
    assert.equal(await page.$eval('input[name="work-type"]:checked', (r) => r.value), 'srt');
    assert.equal(await page.textContent('#btn-save-res'), 'SRT저장하기');
    assert.equal(await page.textContent('#on-progress-msg'), '총 3개의 자막을 처리 중입니다. 잠시만 기다려 주십시오.');
    assert.deepEqual(await page.evaluate(() => window.prefCalls), [['workType', 'srt']]);
  }, { init: PREFS({}) });
});

test('a file of no type says so in one box, and the page is back to no work', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    await page.setInputFiles('#upload-xml-file', { name: 'movie.mp4', mimeType: 'video/mp4', buffer: Buffer.from('\0\0\0\x18ftypmp42') });
    const shown = await waitForBox(page, '이 파일은 작업할 수 있는 형식이 아닙니다. 프리미어 XML, 파이널컷 XML, SMI 또는 SRT 자막 파일을 선택해 주십시오.');
    assert.equal(shown.length, 1, 'one box, no question under or over it');
    assert.equal(stub.of('/uploadXML').length, 0, 'nothing is sent');
    await page.keyboard.press('Enter');
    assert.equal((await boxes(page)).length, 0);
    assert.equal(await visible(page, 'upluad-pre-process'), false);
    assert.equal(await page.$eval('#upload-xml-file', (el) => el.disabled || el.value !== ''), false);
    assert.deepEqual(await page.$$eval('input[name="work-type"]', (rs) => rs.map((r) => r.disabled)), [false, false, false, false]);

    // And the next file goes through.
    await page.setInputFiles('#upload-xml-file', { name: 'ep.srt', mimeType: 'text/plain', buffer: Buffer.from(SRT) });
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    assert.equal(stub.of('/uploadXML').length, 1);
  });
});

test('a file the reader finds nothing in: one box, no question, back to no work', async () => {
  const stub = new StubService({ 'POST /uploadXML': { body: '{"TXTCNT":"0"}' } });
  await suite.withPage(stub, async (page) => {
    await page.setInputFiles('#upload-xml-file', { name: 'empty.srt', mimeType: 'text/plain', buffer: Buffer.from('1\n00:00:01,000 --> 00:00:02,000\n\n') });
    const shown = await waitForBox(page, '맞춤법 검사를 할 자막이 없습니다. 올바른 파일인지 확인해 주십시오.');
    assert.equal(shown.length, 1);
    await page.keyboard.press('Escape');
    assert.equal(await visible(page, 'upluad-pre-process'), false, 'the upload notice does not stay');
    assert.equal(await page.$eval('#upload-xml-file', (el) => el.disabled), false);
  });
});

test('the last work type and speller come back; the user can still pick another type', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    await page.waitForFunction(() => document.querySelector('input[name="work-type"]:checked').value === 'smi');
    assert.equal(await page.textContent('#btn-save-res'), 'SMI저장하기');
    assert.equal(await page.$eval('input[name="speller"]:checked', (r) => r.value), 'offline');
    // Keyboard: focus the checked radio, arrow to the next type.
    await page.focus('input[name="work-type"][value="smi"]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.$eval('input[name="work-type"]:checked', (r) => r.value), 'srt');
    await page.check('input[name="speller"][value="naver"]');
    assert.deepEqual(await page.evaluate(() => window.prefCalls), [['workType', 'srt'], ['speller', 'naver']]);
  }, { init: PREFS({ workType: 'smi', speller: 'offline' }) });
});
