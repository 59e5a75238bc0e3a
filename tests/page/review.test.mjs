// Reviewing the corrections, driven by the keyboard where there are keys:
// counts, jumps, the filter, turning single marks back and forth, undo and
// redo of every kind of change, autosave and restore, caption numbers and
// times, the save notice, and big results built without stalling the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  pageSuite, StubService, loadResult, boxes, waitForBox, answerTop,
  editValues, visible, resultRows,
} from './harness.mjs';

const suite = pageSuite();
const { withPage } = suite;

const red = (t) => `<em class='red_text'>${t}</em>`;
const green = (t) => `<em class='green_text'>${t}</em>`;
const violet = (t) => `<em class='violet_text'>${t}</em>`;
const blue = (t) => `<em class='blue_text'>${t}</em>`;

// Five captions, three with corrections (five marks: 2 red, 1 violet, 1 green, 1 blue).
const ROWS = [
  ['그래서 됬어요', `그래서 ${red('됐어요')}`],
  ['아무 문제 없음', '아무 문제 없음'],
  ['나 안되요 할께요', `나 ${green('안 돼요')} ${red('할게요')}`],
  ['그냥 두기', '그냥 두기'],
  ['뭐에요 짜장면', `${violet('뭐예요')} ${blue('자장면')}`],
];

async function current(page) {
  return page.evaluate(() => {
    const el = document.querySelector('.zr-current');
    if (!el) return null;
    const cell = el.closest('[id^=sub-checked-]');
    return { row: Number(cell.id.slice(12)), text: el.textContent, focused: document.activeElement === el };
  });
}

async function markStates(page, row) {
  return page.$$eval(`#sub-checked-${row} em`, (els) => els.map((el) => el.classList.contains('zr-rejected')));
}

test('counts, jumps from correction to correction with keys and buttons, and the filter', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    assert.equal(await page.textContent('#review-counts'), '교정 있는 자막 3/5■2■1■1■1 · 원문과 다름 3');
    assert.deepEqual(await page.$$eval('#review-counts .zr-kind', (els) => els.map((el) => el.title)),
      ['맞춤법 2', '표준어의심 1', '띄어쓰기 1', '통계적교정 1']);

    await page.keyboard.press('F8');
    assert.deepEqual(await current(page), { row: 0, text: '됐어요', focused: true });
    await page.keyboard.press('F8');
    await page.keyboard.press('Alt+ArrowDown');
    assert.deepEqual(await current(page), { row: 2, text: '할게요', focused: true });
    await page.keyboard.press('Shift+F8');
    assert.deepEqual(await current(page), { row: 2, text: '안 돼요', focused: true });
    await page.keyboard.press('Alt+ArrowUp');
    await page.keyboard.press('Alt+ArrowUp'); // nothing before the first
    assert.deepEqual(await current(page), { row: 0, text: '됐어요', focused: true });
    await page.click('#review-next');
    await page.click('#review-next');
    await page.click('#review-next');
    await page.click('#review-next');
    assert.deepEqual(await current(page), { row: 4, text: '자장면', focused: true });
    await page.click('#review-prev');
    assert.deepEqual(await current(page), { row: 4, text: '뭐예요', focused: true });

    const shown = () => page.$$eval('#subs-div .sub_table', (ts) =>
      ts.map((t, i) => (t.offsetParent !== null ? i : -1)).filter((i) => i >= 0));
    await page.fill('#sub-edit-3', '그냥 둘까');
    await page.selectOption('#review-filter', 'marked');
    assert.deepEqual(await shown(), [0, 2, 4]);
    await page.selectOption('#review-filter', 'edited');
    assert.deepEqual(await shown(), [0, 2, 3, 4]);
    await page.selectOption('#review-filter', 'all');
    assert.deepEqual(await shown(), [0, 1, 2, 3, 4]);
  });
});

test('a mark turns back to the original wording and forth, keeping the other edits in the field', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    // The user's own edit in front of the corrections stays through every toggle.
    await page.click('#sub-edit-2');
    await page.keyboard.press('Home');
    await page.keyboard.type('음, ');
    assert.equal(await page.inputValue('#sub-edit-2'), '음, 나 안 돼요 할게요');

    await page.click('#sub-checked-2 .red_text');
    assert.equal(await page.inputValue('#sub-edit-2'), '음, 나 안 돼요 할께요');
    assert.deepEqual(await markStates(page, 2), [false, true]);

    // By keys: jump to the spacing mark and turn it with Enter, then back with Space.
    await page.focus('#sub-edit-1');
    await page.keyboard.press('F8');
    assert.deepEqual(await current(page), { row: 2, text: '안 돼요', focused: true });
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#sub-edit-2'), '음, 나 안되요 할께요');
    assert.deepEqual(await markStates(page, 2), [true, true]);
    await page.keyboard.press(' ');
    assert.equal(await page.inputValue('#sub-edit-2'), '음, 나 안 돼요 할께요');
    await page.click('#sub-checked-2 .red_text');
    assert.equal(await page.inputValue('#sub-edit-2'), '음, 나 안 돼요 할게요');
    assert.deepEqual(await markStates(page, 2), [false, false]);

    // Typing the original wording by hand shows the mark as turned back too.
    await page.fill('#sub-edit-0', '그래서 됬어요');
    assert.deepEqual(await markStates(page, 0), [true]);

    // A correction the user rewrote cannot be found: a message, the field stays.
    await page.fill('#sub-edit-4', '전혀 다른 글');
    await page.click('#sub-checked-4 .blue_text');
    await waitForBox(page, '수정란에서 이 교정을 찾을 수 없습니다. 수정란에서 직접 고쳐 주세요.');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#sub-edit-4'), '전혀 다른 글');
  });
});

test('undo and redo step through typing, marks, copies, bulk buttons, replace-all and loaded work', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    const start = await editValues(page);
    const history = [start];
    const record = async () => history.push(await editValues(page));

    await page.click('#sub-edit-1');
    await page.keyboard.press('End');
    await page.keyboard.type('!!'); // one step for the stretch of typing
    await record();
    await page.keyboard.press('Enter'); // the line-break sign joins the same stretch
    history[history.length - 1] = await editValues(page);
    await page.click('#sub-checked-0 .red_text');
    await record();
    await page.click('#sub-orig-2 + .sub_td3');
    await record();
    await page.click('#btn-all-src');
    await waitForBox(page, '전체 수정문을 원문으로 교체합니다.');
    await page.keyboard.press('Enter');
    await record();
    await page.click('#btn-all-edit');
    await page.keyboard.press('Enter');
    await record();
    await page.fill('#replace-match', '요');
    await page.fill('#replace-msg', 'yo');
    await page.click('#btn-replace-all');
    await waitForBox(page, '문자열 4개 (3개 자막)를 바꾸었습니다.');
    await page.keyboard.press('Enter');
    await record();
    await page.setInputFiles('#load-work-file', {
      name: 'w.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(['1', '2', '3', '4', '5'])),
    });
    await waitForBox(page, '작업 불러오기를 완료하였습니다.');
    await page.keyboard.press('Enter');
    await record();
    assert.equal(history.length, 8);
    assert.deepEqual(history[7], ['1', '2', '3', '4', '5']);

    await page.focus('#sub-edit-3');
    for (let at = history.length - 2; at >= 0; at--) {
      await page.keyboard.press('Control+z');
      assert.deepEqual(await editValues(page), history[at], `undo to ${at}`);
    }
    await page.keyboard.press('Control+z'); // nothing more to undo
    assert.deepEqual(await editValues(page), start);
    for (let at = 1; at < history.length; at++) {
      await page.keyboard.press(at % 2 ? 'Control+y' : 'Control+Shift+z');
      assert.deepEqual(await editValues(page), history[at], `redo to ${at}`);
    }
    await page.click('#review-undo');
    assert.deepEqual(await editValues(page), history[6]);
    await page.click('#review-redo');
    assert.deepEqual(await editValues(page), history[7]);

    // A new change drops what could be redone; 150 steps can all be undone.
    await page.click('#review-undo');
    for (let k = 0; k < 150; k++) await page.evaluate((k) => ZarvoReview.setFields({ 3: 'v' + k }, 'test'), k);
    assert.equal(await page.isDisabled('#review-redo'), true);
    for (let k = 0; k < 150; k++) await page.evaluate(() => ZarvoReview.undo());
    assert.deepEqual(await editValues(page), history[6]);
  });
});

test('edits are autosaved and offered back when the same captions are checked again', async () => {
  const saved = [];
  const stub = new StubService({
    'POST /saveEdits': (r) => {
      saved.push(r.fields);
      return { body: '{"result":"OK"}' };
    },
  });
  await withPage(stub, async (page) => {
    await page.setInputFiles('#upload-xml-file', { name: 'ep.srt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await loadResult(page, stub, ROWS);
    await page.fill('#sub-edit-1', '고친 글');
    await page.waitForFunction(() => /자동 저장됨/.test(document.getElementById('review-status').textContent));
    const last = saved[saved.length - 1];
    assert.equal(last.resFile, 'ep.srt.tmp');
    assert.deepEqual(JSON.parse(last.edits), ['그래서 됐어요', '고친 글', '나 안 돼요 할게요', '그냥 두기', '뭐예요 자장면']);
    assert.ok(last.key.length > 0);

    // After a reload the same captions come back: the saved fields are
    // offered in a bar that says when, by which speller and how many
    // captions they change, and takes none of the keys meant for the captions.
    const time = Math.floor(new Date(2026, 11, 18, 9, 5).getTime() / 1000);
    stub.set('POST /loadEdits', { body: JSON.stringify({ folder: '/w', key: last.key, edits: JSON.parse(last.edits), time }) });
    await page.reload();
    await page.waitForFunction(() => document.getElementById('title-ver').textContent.endsWith('v0.0.0.2'));
    await loadResult(page, stub, ROWS);
    await page.waitForSelector('#review-restore:not([hidden])');
    assert.equal(await page.textContent('#review-restore-text'),
      '이 검사의 수정 내용이 작업폴더에 남아 있습니다 (12월 18일 09:05에 저장 · 네이버 맞춤법 검사기 · 검사 결과와 다른 자막 1개). 복원하시겠습니까?');
    assert.equal((await boxes(page)).length, 0, 'no box stands in the way');
    await page.keyboard.press('F8');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#sub-edit-1'), '아무 문제 없음', 'keys went to the captions, not to the offer');
    assert.ok(await page.isVisible('#review-restore'));
    await page.click('#btn-restore-edits');
    assert.equal(await page.inputValue('#sub-edit-1'), '고친 글');
    assert.equal(await page.isVisible('#review-restore'), false);
    await page.keyboard.press('Control+z'); // the restore is one step
    assert.equal(await page.inputValue('#sub-edit-1'), '아무 문제 없음');

    // Other captions (another key) are not offered.
    await loadResult(page, stub, [...ROWS, ['더', '더']]);
    await page.waitForTimeout(300);
    assert.equal(await page.isVisible('#review-restore'), false);
  });
});

test('each block shows its caption number and time; unchecked captions say so', async () => {
  const stub = new StubService({
    'POST /getCaptionInfo': {
      body: JSON.stringify([
        { num: 12, start: '00:00:01,000', end: '00:00:02,500' },
        { num: 13, start: '00:00:03,000', end: '' },
        { num: 14, start: '', end: '' },
      ]),
    },
  });
  await withPage(stub, async (page) => {
    // Under the labels 원문 / 교정문 / 수정: number, start, end (the labels keep their text).
    const places = () => page.$$eval('#subs-div .sub_table', (tables) => tables.map((t) =>
      [...t.querySelectorAll('.sub_td1')].map((c) => c.getAttribute('data-place') || '')));
    await loadResult(page, stub, ROWS.slice(0, 3));
    await page.waitForFunction(() => document.querySelector('.sub_td1').getAttribute('data-place') !== '#1');
    assert.deepEqual(await places(), [
      ['#12', '00:00:01,000', '\u2192 00:00:02,500'],
      ['#13', '00:00:03,000', ''],
      ['#14', '', ''],
    ]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.sub_td1'), '::after').content), '"#12"');

    // A partial review: the caller gives the places and how many were checked.
    await page.evaluate((rows) => ZarvoReview.render(rows, {
      checked: 1, captions: [{ num: 1, start: '0', end: '' }, { num: 2, start: '', end: '' }], speller: 'naver',
    }), JSON.parse(resultRows([['a', 'a'], ['b', 'b']])));
    assert.deepEqual(await places(), [['#1', '0', ''], ['#2 검사 안 됨', '', '']]);
  });
});

test('after saving, the notice names the work folder and opens it', async () => {
  const stub = new StubService({
    'POST /loadEdits': { body: '{"folder":"/home/u/.config/Zarvo2/work"}' },
    'POST /saveData': { body: '{"filename":"c_checked.srt","result":"OK"}' },
    'GET /getResFile/c_checked.srt': { body: 'x' },
    'GET /openWorkPath': { body: '' },
  });
  await withPage(stub, async (page) => {
    await page.setInputFiles('#upload-xml-file', { name: 'c.srt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await loadResult(page, stub, ROWS);
    await page.click('#btn-save-res');
    await page.waitForFunction(() => document.getElementById('save-file-div').textContent === 'c_checked.srt 파일로 저장되었습니다.');
    assert.equal(await visible(page, 'save-folder-div'), true);
    assert.match(await page.textContent('#save-folder-div'), /c_checked\.srt 파일은 작업폴더 \(\/home\/u\/\.config\/Zarvo2\/work\)에 저장되었습니다/);
    await page.click('#btn-open-save-folder');
    await page.waitForFunction(() => true);
    assert.equal(stub.of('/openWorkPath').length, 1);
  });
});

test('a big result: the first blocks come at once, the rest without blocking, saving waits for none', async () => {
  const n = 3000;
  const rows = [];
  for (let i = 0; i < n; i++) rows.push([`자막 ${i} 됬어요`, `자막 ${i} ${red('됐어요')}`]);
  const stub = new StubService();
  await withPage(stub, async (page) => {
    stub.set('POST /getResult', { body: resultRows(rows) });
    const early = await page.evaluate(async () => {
      window.ResultProc();
      // Right after the first slice: some blocks, not all; the count is whole.
      while (subCnt === 0) await new Promise((resolve) => setTimeout(resolve, 0));
      return { blocks: document.querySelectorAll('.sub_input').length, subCnt, ids: txtIdArray.length };
    });
    assert.ok(early.blocks > 0 && early.blocks < n, JSON.stringify(early));
    assert.equal(early.subCnt, n);
    assert.equal(early.ids, n);

    // Saving before the rest is built still sends every field, in order.
    stub.set('POST /saveData', { body: '{"result":"ERR"}' });
    await page.evaluate(() => {
      document.getElementById('sub-edit-2').value = 'edited';
      SaveRes();
    });
    await waitForBox(page, '저장중 오류가 발생하였습니다.');
    await answerTop(page, 'Ok');
    const payload = JSON.parse(stub.of('/saveData')[0].fields.saveData);
    assert.equal(payload.length, n);
    assert.equal(payload[2].value, 'edited');
    assert.equal(payload[n - 1].value, `자막 ${n - 1} 됐어요`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('[id^=sub-edit-]').length), n);

    // Jumping back from the start lands on the last correction.
    await page.evaluate(() => ResultProc());
    await page.keyboard.press('Shift+F8');
    assert.equal((await current(page)).row, n - 1);
  });
});

// The result reply arrives in two parts, the second when the test says so.
async function splitResult(page, head) {
  await page.evaluate((part) => {
    const plain = window.fetch;
    window.fetch = async (url, options) => {
      if (!String(url).endsWith('/getResult')) return plain(url, options);
      const bytes = (text) => new TextEncoder().encode(text);
      const body = new ReadableStream({
        start(stream) {
          stream.enqueue(bytes(part));
          window.sendRest = (rest) => {
            stream.enqueue(bytes(rest));
            stream.close();
          };
          window.breakRest = () => stream.error(new Error('connection lost'));
        },
      });
      return new Response(body);
    };
    window.resultDone = window.ResultProc();
  }, head);
  await page.waitForFunction(() => typeof window.sendRest === 'function' && document.getElementById('sub-edit-0'));
}

test('a long reply: the first screenful shows before the rest arrives, then takes the rest in', async () => {
  const n = 100;
  const rows = [];
  for (let i = 0; i < n; i++) rows.push(i % 2 ? [`자막 ${i}`, `자막 ${i}`] : [`자막 ${i} 됬어요`, `자막 ${i} ${red('됐어요')}`]);
  const whole = resultRows(rows);
  const cut = whole.indexOf('{"origin_html":"자막 30 ');
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await splitResult(page, whole.slice(0, cut));
    // Seen, but nothing to act on yet: no typing into the blocks, no saving.
    const early = await page.evaluate(() => ({
      blocks: document.querySelectorAll('.sub_input').length,
      inert: document.getElementById('subs-div').inert,
      subCnt,
      progress: document.getElementById('on-progress-msg').style.display,
    }));
    assert.deepEqual(early, { blocks: 12, inert: true, subCnt: 0, progress: 'none' });
    await page.evaluate(() => {
      window.firstField = document.getElementById('sub-edit-0');
      SaveRes();
    });
    await waitForBox(page, '저장할 데이터가 없습니다');
    await answerTop(page, 'Ok');

    await page.evaluate((rest) => {
      window.sendRest(rest);
      return window.resultDone;
    }, whole.slice(cut));
    const late = await page.evaluate(() => ({
      same: document.getElementById('sub-edit-0') === window.firstField,
      inert: document.getElementById('subs-div').inert,
      subCnt,
    }));
    assert.deepEqual(late, { same: true, inert: false, subCnt: n });
    assert.equal(await page.textContent('#review-counts'), '교정 있는 자막 50/100■50■0■0■0 · 원문과 다름 50');
    const values = await editValues(page);
    assert.equal(values.length, n);
    assert.equal(values[99], '자막 99');
    await page.keyboard.press('Shift+F8');
    assert.equal((await current(page)).row, 98);
  });
});

// Forty plain rows: a head of twelve arrives first, the last rows stay behind.
const FORTY = resultRows(Array.from({ length: 40 }, (_, i) => [`자막 ${i}`, `자막 ${i}`]));

test('a long reply whose rest cannot be read starts over with the usual message', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await splitResult(page, FORTY.slice(0, FORTY.length - 30));
    await page.evaluate(() => window.sendRest('broken'));
    // As when a whole reply cannot be read: the message, then the new-work question.
    assert.deepEqual((await waitForBox(page, '기존 작업이 초기화 됩니다. 정말 새로운 작업을 시작하시겠습니까?')).map((b) => b.text),
      ['자막 처리 과정에 문제가 있는것 같습니다. 작업을 초기화 합니다.', '기존 작업이 초기화 됩니다. 정말 새로운 작업을 시작하시겠습니까?']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.sub_input').length), 0);
    await answerTop(page, 'No');
    await answerTop(page, 'Ok');
    const after = await page.evaluate(() => ({
      blocks: document.querySelectorAll('.sub_input').length,
      inert: document.getElementById('subs-div').inert,
      subCnt,
    }));
    assert.deepEqual(after, { blocks: 0, inert: false, subCnt: 0 });
  });
});

test('a long reply that breaks off goes back to waiting, with the network message', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await splitResult(page, FORTY.slice(0, FORTY.length - 30));
    await page.evaluate(() => window.breakRest());
    assert.equal((await waitForBox(page, '네트워크 오류')).length, 1);
    const after = await page.evaluate(() => ({
      blocks: document.querySelectorAll('.sub_input').length,
      progress: document.getElementById('on-progress-msg').style.display,
      subCnt,
    }));
    assert.deepEqual(after, { blocks: 0, progress: 'block', subCnt: 0 });
  });
});

test('one wheel notch over the captions moves one block', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, [...ROWS, ...ROWS, ...ROWS]);
    const box = await page.locator('#subs-div').boundingBox();
    await page.mouse.move(box.x + 100, box.y + 100);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => document.getElementById('subs-div').scrollTop > 0);
    const [top, pitch] = await page.evaluate(() => {
      const tables = document.querySelectorAll('#subs-div .sub_table');
      return [document.getElementById('subs-div').scrollTop,
        tables[1].getBoundingClientRect().top - tables[0].getBoundingClientRect().top];
    });
    assert.ok(Math.abs(top - pitch) < 2, `scrolled ${top} for a block pitch of ${pitch}`);
  });
});

test('long jumps through a big list show blocks in the very next frame, also while building and under a filter', async () => {
  const n = 1500;
  const rows = [];
  for (let i = 0; i < n; i++) rows.push(i % 2 ? [`자막 ${i} 됬어요`, `자막 ${i} ${red('됐어요')}`] : [`자막 ${i}`, `자막 ${i}`]);
  const stub = new StubService();
  await withPage(stub, async (page) => {
    stub.set('POST /getResult', { body: resultRows(rows) });
    // Each jump is made between two frames, as a drag of the scroll bar is;
    // the frame after it must show blocks wherever the area is looked at.
    const tour = () => page.evaluate(async () => {
      const area = document.getElementById('subs-div');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const blank = [];
      for (const to of [1, 0.5, 0, 0.8, 0.3, 1, 0.05, 0.6]) {
        await frame();
        area.scrollTop = to * (area.scrollHeight - area.clientHeight);
        await frame();
        const rect = area.getBoundingClientRect();
        const height = Math.min(rect.bottom, window.innerHeight) - rect.top;
        for (const fy of [0.1, 0.5, 0.9]) {
          const y = rect.top + fy * height;
          const shows = [y - 6, y, y + 6].some((yy) => document.elementFromPoint(rect.left + 200, yy)?.closest('.sub_table'));
          if (!shows) blank.push(`${to}@${fy}`);
        }
      }
      return { blank, height: area.scrollHeight };
    });
    await page.evaluate(() => { window.ResultProc(); });
    await page.waitForFunction(() => subCnt > 0);
    assert.deepEqual((await tour()).blank, [], 'while the rest is built');
    await page.evaluate(() => ZarvoReview.ready);
    const all = await tour();
    assert.deepEqual(all.blank, []);

    await page.selectOption('#review-filter', 'marked');
    const marked = await tour();
    assert.deepEqual(marked.blank, [], 'only captions with corrections');
    // Heights of the whole list are not kept for half of it.
    assert.ok(marked.height < all.height * 0.6, `${marked.height} of ${all.height}`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#subs-div .zr-chunk > :not(.zr-hidden)').length), n / 2);
  });
});
