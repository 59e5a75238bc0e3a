// The page workflow against a stubbed local service: upload, results and
// their failures, the allow-list for the speller markup, editing, saving,
// saved work, new work and quitting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pageSuite, StubService, openStubbedPage, loadResult, boxes, waitForBox, answerTop,
  visible, editValues, STUB_SERVICE,
} from './harness.mjs';

const suite = pageSuite();
const { withPage } = suite;

const NEW_WORK_QUESTION = '기존 작업이 초기화 됩니다. 정말 새로운 작업을 시작하시겠습니까?';
const UNREACHABLE = '인터넷에 연결되어 있지 않거나 맞춤법 검사 서비스에 연결할 수 없습니다. 잠시 후 다시 시도해 주십시오.\n'
  + '(오프라인 검사도 할 수 있지만, 온라인 검사가 더 정확합니다.)';
const ROWS = [
  ['첫번째 자막', '<em class="red_text">첫 번째</em> 자막'],
  ['a &amp; b', 'a &amp; <em class="green_text">b c</em>'],
  ['셋째', '셋째'],
];

async function controlsDisabled(page) {
  return page.evaluate(() => [document.getElementById('upload-xml-file'), ...document.querySelectorAll('input[name=work-type]')]
    .map((el) => el.disabled));
}

async function chooseFile(page, name, text = 'x') {
  await page.setInputFiles('#upload-xml-file', { name, mimeType: 'application/octet-stream', buffer: Buffer.from(text) });
}

test('start-up wires nothing until the base URL has arrived', async () => {
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.zarvo = { App: { NativeURL: () => new Promise((resolve) => { window.releaseURL = () => resolve('http://127.0.0.1:9'); }) } };
  });
  const stub = new StubService();
  await stub.attach(page);
  await page.goto(suite.server.url + '/');
  await page.waitForFunction(() => typeof window.releaseURL === 'function');
  await page.click('#btn-save-work');
  assert.equal((await boxes(page)).length, 0);
  assert.equal(stub.requests.length, 0);
  await page.evaluate(() => window.releaseURL());
  await page.waitForFunction(() => document.getElementById('title-ver').textContent === "Tolvane's Zarvo2 v0.0.0.2");
  await page.click('#btn-save-work');
  await waitForBox(page, '저장할 내용이 없습니다. 먼저 작업을 시작해 주세요.');
  await context.close();
});

test('a file upload carries its names through result, save and saved work', async () => {
  const stub = new StubService({
    'POST /uploadXML': { body: '{"TXTCNT":"12"}' },
    'POST /saveData': { body: '{"filename":"drama.ep1_checked.srt","result":"OK"}' },
    'GET /getResFile/drama.ep1_checked.srt': { body: 'corrected bytes' },
  });
  await withPage(stub, async (page) => {
    await page.click('label:has(input[value=srt])');
    await chooseFile(page, 'drama.ep1.srt', '1\n00:00:01,000 --> 00:00:02,000\n안녕\n');
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    assert.deepEqual(stub.of('/uploadXML')[0].fields, {
      uploadFile: { name: 'drama.ep1.srt', text: '1\n00:00:01,000 --> 00:00:02,000\n안녕\n' },
      workType: 'srt',
      speller: 'naver',
    });
    assert.equal(await page.textContent('#on-progress-msg'), '총 12개의 자막을 처리 중입니다. 잠시만 기다려 주십시오.');
    assert.equal(await visible(page, 'upluad-pre-process'), false);
    assert.deepEqual(await controlsDisabled(page), [true, true, true, true, true]);

    // The application core drives the dialog, then calls the result function.
    await page.evaluate(() => {
      window.Progress.Progress(0, 2, '자막 처리중...');
      window.Progress.SetValue(1);
      window.Progress.SetValue(2);
      window.Progress.Close();
    });
    await loadResult(page, stub, ROWS);
    assert.deepEqual(stub.of('/getResult')[0].fields, { resFile: 'drama.ep1.srt.tmp' });
    assert.equal(await visible(page, 'on-progress-msg'), false);

    const [copy] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-res')]);
    assert.equal(copy.suggestedFilename(), 'drama.ep1_checked.srt');
    await page.waitForFunction(() => document.getElementById('save-file-div').textContent === 'drama.ep1_checked.srt 파일로 저장되었습니다.');
    const save = stub.of('/saveData')[0].fields;
    assert.equal(save.fname, 'drama.ep1.srt');
    assert.equal(save.workType, 'srt');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-work')]);
    assert.equal(download.suggestedFilename(), 'drama_(작업저장).json');
  });
});

test('caption blocks: ids in order, texts as markup, fields with the plain corrected text', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    const blocks = await page.$$eval('#subs-div table.sub_table', (tables) => tables.map((t) => ({
      labels: [...t.querySelectorAll('.sub_td1')].map((c) => c.textContent),
      ids: [...t.querySelectorAll('[id]')].map((c) => c.id),
      copy: [...t.querySelectorAll('.sub_td3')].map((c) => c.textContent),
      checked: t.querySelector('[id^=sub-checked-]').innerHTML,
      editColspan: t.querySelector('.sub_input').parentElement.colSpan,
    })));
    assert.equal(blocks.length, 3);
    blocks.forEach((b, i) => {
      assert.deepEqual(b.labels, ['원문', '교정문', '수정']);
      assert.deepEqual(b.ids, [`sub-orig-${i}`, `sub-checked-${i}`, `sub-edit-${i}`]);
      assert.deepEqual(b.copy, ['√', '√']);
      assert.equal(b.editColspan, 2);
    });
    assert.equal(blocks[0].checked, '<em class="red_text">첫 번째</em> 자막');
    assert.deepEqual(await editValues(page), ['첫 번째 자막', 'a & b c', '셋째']);
    assert.deepEqual(await page.evaluate(() => [subCnt, txtIdArray]), [3, [0, 1, 2].map((i) => ({
      origTxtID: `sub-orig-${i}`, checkedTxtID: `sub-checked-${i}`, editTxtID: `sub-edit-${i}`,
    }))]);

    // A second result replaces the blocks and their count.
    await loadResult(page, stub, [['x', 'y']]);
    assert.deepEqual(await editValues(page), ['y']);
    assert.equal(await page.evaluate(() => subCnt), 1);
  });
});

test('the speller markup keeps only text, line breaks and classed inline elements', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    const hostile = [
      '<script>window.pwned = "script"</script>',
      '<img src="x" onerror="window.pwned = \'img\'">',
      '<a href="javascript:window.pwned=\'link\'">링크</a>',
      '<span class="red_text" onclick="window.pwned=\'click\'" style="color: blue" id="x">빨강</span>',
      '<iframe src="javascript:window.pwned=\'frame\'"></iframe>',
      '<svg><script>window.pwned="svg"</script></svg>',
      '<style>body{display:none}</style>',
      '<b><i class="blue_text">줄<br onmouseover="x()">바꿈</i></b>',
      '<div><p>블록</p></div>',
    ].join('');
    await loadResult(page, stub, [[hostile, hostile]]);
    await page.waitForTimeout(300); // give any stray loader a chance to fire
    await page.click('#sub-checked-0 .red_text');
    const found = await page.evaluate(() => {
      const cell = document.getElementById('sub-checked-0');
      const all = [...document.querySelectorAll('#sub-orig-0 *, #sub-checked-0 *')];
      return {
        pwned: window.pwned,
        html: cell.innerHTML,
        tags: [...new Set(all.map((el) => el.tagName))].sort(),
        attrs: [...new Set(all.flatMap((el) => el.getAttributeNames()))],
        bodyShown: getComputedStyle(document.body).display,
        field: document.getElementById('sub-edit-0').value,
      };
    });
    assert.equal(found.pwned, undefined);
    assert.equal(found.html, '링크<span class="red_text">빨강</span><b><i class="blue_text">줄<br>바꿈</i></b>블록');
    assert.deepEqual(found.tags, ['B', 'BR', 'I', 'SPAN']);
    assert.deepEqual(found.attrs, ['class']);
    assert.equal(found.bodyShown, 'block');
    assert.equal(found.field, '링크빨강줄바꿈블록');
    assert.equal((await page.$$('#subs-div a, #subs-div script, #subs-div img, #subs-div iframe')).length, 0);
  });
});

test('upload failures show their message in one box, and the page is back to no work', async () => {
  const NO_DATA = '맞춤법 검사를 할 자막이 없습니다. 올바른 파일인지 확인해 주십시오.';
  const cases = [
    [{ status: 500, body: '' }, '네트워크 오류'],
    [{ body: '' }, UNREACHABLE], // no speller access key: empty body
    [{ body: '<html>' }, UNREACHABLE],
    [{ body: '{"TXTCNT":"0"}' }, NO_DATA],
    [{ body: '{}' }, NO_DATA],
    [{ body: '{"TXTCNT":"abc"}' }, NO_DATA],
    [{ body: 'null' }, NO_DATA],
  ];
  const stub = new StubService();
  await withPage(stub, async (page) => {
    for (const [reply, message] of cases) {
      stub.set('POST /uploadXML', reply);
      await chooseFile(page, 'clip.xml');
      if (message === UNREACHABLE) {
        // No reply the page can read: one panel, no question stacked on it.
        const shown = await waitForBox(page, UNREACHABLE);
        assert.equal(shown.length, 1, JSON.stringify(reply));
        const buttons = () => page.$$eval('.job-panel button', (els) => els.map((b) => b.textContent));
        assert.deepEqual(await buttons(), ['다시 시도', '오프라인으로 검사', '새 작업']);
        // "Retry" sends the same file again, to the same speller.
        const before = stub.of('/uploadXML').length;
        await answerTop(page, '다시 시도');
        await waitForBox(page, UNREACHABLE);
        const sent = stub.of('/uploadXML');
        assert.equal(sent.length, before + 1);
        assert.deepEqual(sent.at(-1).fields, sent.at(-2).fields);
        assert.equal((await boxes(page)).length, 1);
        // "New work" goes straight back to no work, every control usable.
        await answerTop(page, '새 작업');
        assert.equal((await boxes(page)).length, 0);
        assert.equal(await visible(page, 'upluad-pre-process'), false);
        assert.deepEqual(await controlsDisabled(page), [false, false, false, false, false]);
        continue;
      }
      // Nothing was shown yet, so nothing is lost: no new-work question.
      const shown = await waitForBox(page, message);
      assert.deepEqual(shown.map((b) => [b.kind, b.text]), [['msg', message]], JSON.stringify(reply));
      assert.equal(await visible(page, 'upluad-pre-process'), false);
      await answerTop(page, 'Ok');
      assert.equal(await visible(page, 'upluad-pre-process'), false);
      assert.deepEqual(await controlsDisabled(page), [false, false, false, false, false]);
    }
    // A count read from its leading digits.
    stub.set('POST /uploadXML', { body: '{"TXTCNT":"7x"}' });
    await chooseFile(page, 'clip.xml');
    await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
    assert.equal(await page.textContent('#on-progress-msg'), '총 7x개의 자막을 처리 중입니다. 잠시만 기다려 주십시오.');
  });
});

test('an upload that gets no reply at all leaves the page where it was', async () => {
  const stub = new StubService({ 'POST /uploadXML': 'abort' });
  await withPage(stub, async (page) => {
    await chooseFile(page, 'clip.xml');
    await page.waitForFunction(() => document.getElementById('upload-xml-file').disabled);
    await page.waitForTimeout(300);
    assert.equal((await boxes(page)).length, 0);
    assert.equal(await visible(page, 'upluad-pre-process'), true);
  });
});

test('result failures: each marker and each broken body', async () => {
  const PROBLEM = '자막 처리 과정에 문제가 있는것 같습니다. 작업을 초기화 합니다.';
  const cases = [
    ['ZARVO_SPELL_JSON_ERROR', '맞춤법 검사 JSON 파싱 오류'],
    ['ZARVO_SPELL_CHECK_ERROR', '네이버 맞춤법 검사 오류'],
    ['ZARVO_RESULT_DIFF_ERROR', '원문, 교정문 갯수가 일지하지 않습니다.'],
    ['ZARVO_JSON_ERROR', '결과 JSON 오류'],
    ['ZARVO_RESULT_IS_EMPTY', '자막 처리 결과가 없습니다.'],
    ['', PROBLEM],
    ['null', PROBLEM],
    ['[{"origin_html"', PROBLEM],
    ['ZARVO_JSON_ERROR\n', PROBLEM], // a marker inside a longer text is no marker
  ];
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    for (const [body, message] of cases) {
      await page.evaluate(() => { document.getElementById('on-progress-msg').style.display = 'block'; });
      stub.set('POST /getResult', { body });
      await page.evaluate(() => window.ResultProc());
      const shown = await waitForBox(page, NEW_WORK_QUESTION);
      assert.deepEqual(shown.map((b) => b.text), [message, NEW_WORK_QUESTION], JSON.stringify(body));
      assert.equal(await visible(page, 'on-progress-msg'), false);
      await answerTop(page, 'No');
      await answerTop(page, 'Ok');
    }
    // Declining the reset keeps the blocks of the earlier result.
    assert.equal((await editValues(page)).length, 3);

    // A failed status shows the network message only; nothing is reset.
    await page.evaluate(() => { document.getElementById('on-progress-msg').style.display = 'block'; });
    stub.set('POST /getResult', { status: 500, body: '[]' });
    await page.evaluate(() => window.ResultProc());
    const shown = await waitForBox(page, '네트워크 오류');
    assert.equal(shown.length, 1);
    assert.equal(await visible(page, 'on-progress-msg'), true);
    await answerTop(page, 'Ok');

    // So does a reply that never comes.
    stub.set('POST /getResult', 'abort');
    await page.evaluate(() => window.ResultProc());
    assert.equal((await waitForBox(page, '네트워크 오류')).length, 1);
    assert.equal(await visible(page, 'on-progress-msg'), true);
  });
});

test('copy cells, bulk copies after "Yes", and Enter inserting the line-break sign', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    await page.fill('#sub-edit-1', 'typed');
    await page.click('#sub-orig-1 ~ .sub_td3');
    assert.equal(await page.inputValue('#sub-edit-1'), 'a & b');
    await page.click('#sub-checked-1 ~ .sub_td3');
    assert.equal(await page.inputValue('#sub-edit-1'), 'a & b c');

    await page.click('#btn-all-src');
    await waitForBox(page, '전체 수정문을 원문으로 교체합니다.');
    await answerTop(page, 'No');
    assert.deepEqual(await editValues(page), ['첫 번째 자막', 'a & b c', '셋째']);
    await page.click('#btn-all-src');
    await answerTop(page, 'Yes');
    assert.deepEqual(await editValues(page), ['첫번째 자막', 'a & b', '셋째']);
    await page.click('#btn-all-edit');
    await waitForBox(page, '전체 수정문을 교정문으로 교체합니다.');
    await answerTop(page, 'Yes');
    assert.deepEqual(await editValues(page), ['첫 번째 자막', 'a & b c', '셋째']);

    // Enter at the end appends; with a selection the sign goes before it.
    await page.fill('#sub-edit-2', 'abcdef');
    await page.press('#sub-edit-2', 'End');
    await page.press('#sub-edit-2', 'Enter');
    assert.equal(await page.inputValue('#sub-edit-2'), 'abcdef↵');
    await page.$eval('#sub-edit-2', (el) => el.setSelectionRange(1, 3));
    await page.press('#sub-edit-2', 'Enter');
    const after = await page.$eval('#sub-edit-2', (el) => [el.value, el.selectionStart, el.selectionEnd]);
    assert.deepEqual(after, ['a↵bcdef↵', 2, 2]);
  });
});

test('replace-all counts occurrences and captions and asks before deleting', async () => {
  const cases = [
    // [fields before, search, replacement, answer, message, fields after]
    [['aXbX', 'X', 'none'], 'X', 'Y', null, '문자열 3개 (2개 자막)를 바꾸었습니다.', ['aYbY', 'Y', 'none']],
    [['aXbX', 'XX', 'n'], 'X', '$&', null, '문자열 4개 (2개 자막)를 바꾸었습니다.', ['a$&b$&', '$&$&', 'n']],
    [['aaa', 'b', 'c'], 'aa', 'b', null, '문자열 1개 (1개 자막)를 바꾸었습니다.', ['ba', 'b', 'c']],
    [['a b', 'b', ' '], ' ', '', 'Yes', '문자열 2개 (2개 자막)를 바꾸었습니다.', ['ab', 'b', '']],
    [['a b', 'b', ' '], ' ', '', 'No', null, ['a b', 'b', ' ']],
    [['a b', 'b', 'c'], '', 'x', null, '찾을 문자열을 입력하세요.', ['a b', 'b', 'c']],
  ];
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    for (const [beforeValues, search, replacement, answer, message, afterValues] of cases) {
      const label = JSON.stringify([beforeValues, search, replacement, answer]);
      await page.evaluate((v) => v.forEach((t, i) => { document.getElementById('sub-edit-' + i).value = t; }), beforeValues);
      await page.fill('#replace-match', search);
      await page.fill('#replace-msg', replacement);
      await page.click('#btn-replace-all');
      if (answer) {
        await waitForBox(page, '바꿀 문자열이 비어있습니다. 찾은 문자열이 삭제됩니다. 바꾸시겠습니까?');
        await answerTop(page, answer);
      }
      if (message) {
        const shown = await waitForBox(page, message);
        assert.equal(shown.length, 1, label);
        await answerTop(page, 'Ok');
      }
      assert.equal((await boxes(page)).length, 0, label);
      assert.deepEqual(await editValues(page), afterValues, label);
    }
  });
});

test('replace-all with no caption blocks: asks and reports nothing found only for an empty replacement', async () => {
  await withPage(new StubService(), async (page) => {
    await page.fill('#replace-match', 'a');
    await page.fill('#replace-msg', 'b');
    await page.click('#btn-replace-all');
    await page.waitForTimeout(100);
    assert.equal((await boxes(page)).length, 0);
    await page.fill('#replace-msg', '');
    await page.click('#btn-replace-all');
    await answerTop(page, 'Yes');
    assert.deepEqual((await waitForBox(page, '바꿀 문자열을 찾지 못했습니다.')).length, 1);
  });
});

test('saving the corrected copy downloads the reply bytes under its name', async () => {
  const name = 'a+b #%&_checked.srt';
  const bytes = Buffer.from([0xef, 0xbb, 0xbf, 0x31, 0x0d, 0x0a, 0xff, 0x00, 0x41]);
  const stub = new StubService({
    'POST /saveData': { body: JSON.stringify({ filename: name, result: 'OK' }) },
  });
  await withPage(stub, async (page) => {
    const targets = [];
    await page.route(`${STUB_SERVICE}/getResFile/**`, (route) => {
      targets.push(route.request().url().slice(STUB_SERVICE.length));
      return route.fulfill({ status: 200, headers: { 'access-control-allow-origin': '*' }, body: bytes });
    });
    await chooseFile(page, 'clip.srt');
    await loadResult(page, stub, ROWS);
    await page.fill('#sub-edit-0', '고친 "자막"↵둘째 줄');
    for (let round = 0; round < 2; round++) {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-res')]);
      assert.equal(download.suggestedFilename(), name);
      const got = await download.createReadStream().then(async (s) => Buffer.concat(await s.toArray()));
      assert.deepEqual(got, bytes);
      await page.waitForFunction((n) => document.getElementById('save-file-div').textContent === n + ' 파일로 저장되었습니다.', name);
    }
    const saves = stub.of('/saveData');
    assert.equal(saves.length, 2);
    assert.deepEqual(targets, Array(2).fill('/getResFile/a%2Bb%20%23%25%26_checked.srt'));
    assert.deepEqual(JSON.parse(saves[0].fields.saveData), [
      { idx: 0, value: '고친 "자막"↵둘째 줄' }, { idx: 0, value: 'a & b c' }, { idx: 0, value: '셋째' },
    ]);
    assert.equal(saves[0].fields.saveData.startsWith('[{"idx":0,"value":'), true);
    assert.equal(saves[0].fields.workType, 'srt'); // from the file's extension: its content says nothing
    assert.equal(saves[0].fields.fname, 'clip.srt');
    assert.equal(await visible(page, 'save-file-div'), true);
    assert.equal(await visible(page, 'savedata-pre-process'), false);
    assert.equal((await boxes(page)).length, 0);
  });
});

test('save failures: ERR, a broken reply, no reply, a failed download', async () => {
  const SAVE_ERR = '저장중 오류가 발생하였습니다.';
  const cases = [
    // [save reply, download reply, message, saving notice shown after, saved notice text]
    [{ body: '{"result":"ERR"}' }, null, SAVE_ERR, false, null],
    [{ body: 'null' }, null, SAVE_ERR, false, null],
    [{ body: '' }, null, SAVE_ERR, false, null],
    [{ body: '["OK"]' }, null, SAVE_ERR, false, null],
    [{ status: 500, body: 'oops' }, null, SAVE_ERR, false, null],
    ['abort', null, SAVE_ERR, false, null],
    [{ body: '{"result":"MAYBE"}' }, null, SAVE_ERR, false, null],
    [{ body: '{"filename":"c_checked.srt","result":"OK"}' }, 'abort', '파일을 다운로드하는 중 오류가 발생했습니다.', false,
      'c_checked.srt 파일로 저장되었습니다.다운로드가 시작됩니다...'],
  ];
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await page.click('#btn-save-res');
    await waitForBox(page, '저장할 데이터가 없습니다');
    await answerTop(page, 'Ok');

    await chooseFile(page, 'c.srt');
    await loadResult(page, stub, ROWS);
    for (const [save, download, message, savingShown, savedText] of cases) {
      const label = JSON.stringify(save);
      await page.evaluate(() => { document.getElementById('save-file-div').style.display = 'none'; });
      stub.set('POST /saveData', save);
      stub.set('GET /getResFile/c_checked.srt', download);
      const before = stub.requests.length;
      await page.click('#btn-save-res');
      await page.waitForFunction((n) => document.querySelectorAll('.msgbox-overlay').length > 0 || n === 0, message ? 1 : 0);
      await page.waitForTimeout(100);
      assert.ok(stub.requests.length > before, label);
      if (message) {
        assert.deepEqual((await boxes(page)).map((b) => b.text), [message], label);
        await answerTop(page, 'Ok');
      } else {
        assert.equal((await boxes(page)).length, 0, label);
      }
      assert.equal(await visible(page, 'savedata-pre-process'), savingShown, label);
      if (savedText) assert.equal(await page.textContent('#save-file-div'), savedText, label);
    }
  });
});

test('saved work: file name, data address, and loading it back', async () => {
  const cases = [
    ['drama.ep1.srt', 'drama_(작업저장).json'],
    ['.hidden.srt', '_(작업저장).json'],
    ['noext', 'noext_(작업저장).json'],
  ];
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await page.click('#btn-load-work');
    await waitForBox(page, '적용할 자막이 없습니다. 작업하던 자막 파일을 먼저 "파일 선택"으로 읽어 주십시오.');
    await answerTop(page, 'Ok');

    for (const [file, saved] of cases) {
      await page.evaluate(() => { document.getElementById('upload-xml-file').disabled = false; });
      // SubRip content: the type comes from it, also for the name without a dot.
      await chooseFile(page, file, '1\n00:00:01,000 --> 00:00:02,000\n가\n');
      await loadResult(page, stub, ROWS);
      await page.fill('#sub-edit-1', '100% "quoted" & 한글 ↵');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-save-work')]);
      assert.equal(download.suggestedFilename(), saved);
      const content = Buffer.concat(await (await download.createReadStream()).toArray()).toString('utf8');
      assert.equal(content, JSON.stringify(['첫 번째 자막', '100% "quoted" & 한글 ↵', '셋째']));
      const href = await page.getAttribute('#tmp-link', 'href');
      assert.equal(href, 'data:application/json;charset=utf-8,' + encodeURIComponent(content));
    }

    const load = async (text) => {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#btn-load-work')]);
      await chooser.setFiles({ name: 'work.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    };
    // Wrong count refused, fields unchanged; broken JSON ignored.
    await load(JSON.stringify(['a', 'b']));
    await waitForBox(page, '불러온 작업의 자막 개수와 현재 작업중인 자막의 개수가 다릅니다. 올바른 파일인지 확인 바랍니다.');
    await answerTop(page, 'Ok');
    await load('[not json');
    await page.waitForTimeout(200);
    assert.equal((await boxes(page)).length, 0);
    assert.deepEqual(await editValues(page), ['첫 번째 자막', '100% "quoted" & 한글 ↵', '셋째']);
    // The same file twice in a row loads both times.
    for (let round = 0; round < 2; round++) {
      await page.fill('#sub-edit-0', 'changed');
      await load(JSON.stringify(['하나', '둘', 3]));
      await waitForBox(page, '작업 불러오기를 완료하였습니다.');
      await answerTop(page, 'Ok');
      assert.deepEqual(await editValues(page), ['하나', '둘', '3']);
    }
  });
});

test('new work resets in place on "Yes" only; bulk copies then do nothing', async () => {
  const stub = new StubService({ 'POST /uploadXML': { body: '{"TXTCNT":"3"}' } });
  await withPage(stub, async (page) => {
    await page.click('label:has(input[value=smi])');
    await chooseFile(page, 'a.smi');
    await loadResult(page, stub, ROWS);
    await page.evaluate(() => ['save-file-div', 'savedata-pre-process'].forEach((id) => {
      document.getElementById(id).style.display = 'block';
    }));
    await page.click('button:text-is("폭-")');
    const keptWidth = await page.$eval('#subs-div', (el) => el.style.width);
    assert.match(keptWidth, /^\d+(\.\d+)?px$/);
    await page.fill('#replace-match', 'keep');

    await page.click('#btn-new-work');
    await waitForBox(page, NEW_WORK_QUESTION);
    await answerTop(page, 'No');
    assert.equal((await editValues(page)).length, 3);

    await page.click('#btn-new-work');
    await answerTop(page, 'Yes');
    const state = await page.evaluate(() => ({
      subCnt, ids: txtIdArray.length, blocks: document.getElementById('subs-div').childNodes.length,
      chooser: [document.getElementById('upload-xml-file').disabled, document.getElementById('upload-xml-file').value],
      radios: [...document.querySelectorAll('input[name=work-type]')].map((r) => [r.checked, r.disabled]),
      notices: [...document.querySelectorAll('.toast')].map((el) => el.style.display),
      kept: [currFilename, document.getElementById('replace-match').value, document.getElementById('subs-div').style.width,
        document.getElementById('btn-save-res').textContent, document.getElementById('upload-xml-file').accept],
    }));
    assert.deepEqual(state, {
      subCnt: 0, ids: 0, blocks: 0, chooser: [false, ''],
      radios: [[false, false], [false, false], [true, false], [false, false]],
      notices: ['none', 'none', 'none', 'none'],
      kept: ['a.smi.tmp', 'keep', keptWidth, 'SMI저장하기', '.xml,.fcpxml,.smi,.sami,.srt'],
    });
    for (const button of ['#btn-all-src', '#btn-all-edit']) {
      await page.click(button);
      await answerTop(page, 'Yes');
      assert.equal((await boxes(page)).length, 0);
    }
  });
});

// Whether closing the page now brings up the before-unload question.
async function closeAsks(page) {
  const asked = [];
  page.on('dialog', (d) => { asked.push(d.type()); d.dismiss(); });
  await page.click('#title-ver'); // the question needs a user gesture first
  await page.close({ runBeforeUnload: true });
  await new Promise((resolve) => setTimeout(resolve, 300));
  return asked.includes('beforeunload');
}

test('the page asks before it is closed while there is work', async () => {
  const { context, page } = await openStubbedPage(suite.browser, suite.server.url, new StubService());
  assert.equal(await closeAsks(page), true);
  assert.equal(page.isClosed(), false);
  assert.equal(await page.evaluate(() => beforeUnloadHandler({})),
    '자막수정중에 창을 닫거나 화면을 갱신하면 작업중이던 내용이 사라집니다. 계속 합니까? Tolvane은 책임 안집니다?');
  await context.close();
});

test('quitting asks, sends the quit request, closes the window without the question', async () => {
  const cases = [
    // [quit reply, window closed]
    [{ status: 200, body: '' }, true],
    [{ status: 500, body: 'x' }, true],
    ['abort', false],
  ];
  for (const [reply, closed] of cases) {
    const stub = new StubService({ 'GET /shutdown': reply });
    const { context, page } = await openStubbedPage(suite.browser, suite.server.url, stub);
    await page.evaluate(() => { window.close = () => { window.closedByPage = true; }; });
    await page.click('#btn-shutdown');
    await waitForBox(page, 'Zarvo를 종료하시겠습니까?');
    await answerTop(page, 'No');
    await page.waitForTimeout(100);
    assert.equal(stub.of('/shutdown').length, 0);
    await page.click('#btn-shutdown');
    await answerTop(page, 'Yes');
    await page.waitForFunction(() => true);
    await page.waitForTimeout(300);
    assert.equal(stub.of('/shutdown').length, 1);
    assert.equal(await page.evaluate(() => window.closedByPage === true), closed, JSON.stringify(reply));
    assert.equal(await closeAsks(page), false);
    await context.close();
  }
});

test('home page and work folder only send their requests', async () => {
  const stub = new StubService({ 'GET /openHomegage': { status: 500 }, 'GET /openWorkPath': 'abort' });
  await withPage(stub, async (page) => {
    await page.click('#btn-open-homepage');
    await page.click('#btn-open-work-path');
    await page.waitForTimeout(300);
    assert.deepEqual(stub.requests.filter((r) => r.path !== '/getVer').map((r) => `${r.method} ${r.path}`),
      ['GET /openHomegage', 'GET /openWorkPath']);
    assert.equal((await boxes(page)).length, 0);
  });
});

test('with no base URL every request, the download included, goes to the page origin', async () => {
  const context = await suite.browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const seen = [];
  await page.route(suite.server.url + '/**', async (route) => {
    const url = new URL(route.request().url());
    const replies = {
      '/getVer': '{"ver":"0.0.0.2"}',
      '/getResult': JSON.stringify([{ origin_html: 'o', html: 'h' }]),
      '/saveData': '{"filename":"x_checked.xml","result":"OK"}',
      '/getResFile/x_checked.xml': 'bytes',
    };
    if (url.pathname in replies) {
      seen.push(url.pathname);
      await route.fulfill({ status: 200, body: replies[url.pathname] });
    } else {
      await route.continue();
    }
  });
  await page.goto(suite.server.url + '/');
  await page.waitForFunction(() => document.getElementById('title-ver').textContent.endsWith('v0.0.0.2'));
  await page.evaluate(() => window.ResultProc());
  await page.waitForSelector('#sub-edit-0');
  await Promise.all([page.waitForEvent('download'), page.click('#btn-save-res')]);
  assert.deepEqual(seen, ['/getVer', '/getResult', '/saveData', '/getResFile/x_checked.xml']);
  await context.close();
});
