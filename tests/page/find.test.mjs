// Find and replace: the pure matching in Node, then the page with the
// keyboard: Enter and F3 go to the next match (Shift to the previous one)
// with "n / m" beside the field; replace-all reports occurrences and
// captions, asks before changing captions the filter hides, and is one undo
// step; new work resets the filter, the counts and the autosave status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { WWW_DIR, pageSuite, StubService, loadResult, boxes, waitForBox, answerTop } from './harness.mjs';

const require = createRequire(import.meta.url);
const Find = require(path.join(WWW_DIR, 'find.js'));

test('matches are literal, left to right, without overlaps; stepping wraps both ways', () => {
  const texts = ['aaa a', undefined, 'xa', 'none'];
  const found = Find.occurrences(texts, 'aa', null);
  assert.deepEqual(found, [{ caption: 0, at: 0 }]);
  const all = Find.occurrences(texts, 'a', null);
  assert.deepEqual(all.map((m) => [m.caption, m.at]), [[0, 0], [0, 1], [0, 2], [0, 4], [2, 1]]);
  assert.deepEqual(Find.occurrences(texts, 'a', (i) => i !== 0), [{ caption: 2, at: 1 }]);
  assert.deepEqual(Find.occurrences(texts, '', null), []);

  const cases = [
    [null, false, 0], [null, true, 4],
    [{ caption: 0, at: 1 }, false, 2], [{ caption: 0, at: 1 }, true, 0],
    [{ caption: 2, at: 1 }, false, 0], [{ caption: 0, at: 0 }, true, 4],
    // The match shown last was edited away: the next one after its place.
    [{ caption: 1, at: 0 }, false, 4], [{ caption: 1, at: 0 }, true, 3],
  ];
  for (const [from, back, want] of cases) assert.equal(Find.step(all, from, back), want, JSON.stringify([from, back]));
  assert.equal(Find.step([], null, false), -1);

  const r = Find.replacement(['a b a', 'b', 'aa'], 'a', 'x', null);
  assert.deepEqual(r, { values: { 0: 'x b x', 2: 'xx' }, occurrences: 4, captions: 2 });
  assert.deepEqual(Find.replacement(['a', 'a'], 'a', '', (i) => i === 1).values, { 1: '' });
  assert.equal(Find.report(65, 63), '65개 (63개 자막)');
});

const suite = pageSuite();
const ROWS = [
  ['하나 둘', '하나 둘'],
  ['둘 셋 둘', '둘 <span class="red_text">셋</span> 둘'],
  ['넷', '넷'],
  ['둘', '<span class="green_text">둘</span>'],
];

const count = (page) => page.textContent('#find-count');
const current = (page) => page.evaluate(() => {
  const el = document.querySelector('.sub_input.find-current');
  return el ? [el.id, el.selectionStart, el.selectionEnd] : null;
});

test('Enter and F3 find the next match, Shift the previous, with "n / m" beside the field', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    await page.focus('#replace-match');
    await page.keyboard.type('둘');
    assert.equal(await count(page), '0 / 4');
    await page.keyboard.press('Enter');
    assert.equal(await count(page), '1 / 4');
    assert.deepEqual(await current(page), ['sub-edit-0', 3, 4]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'replace-match', 'the keyboard stays in the field');
    await page.keyboard.press('F3');
    assert.deepEqual(await current(page), ['sub-edit-1', 0, 1]);
    await page.keyboard.press('Enter');
    assert.deepEqual(await current(page), ['sub-edit-1', 4, 5]);
    assert.equal(await count(page), '3 / 4');
    await page.keyboard.press('Shift+Enter');
    assert.deepEqual(await current(page), ['sub-edit-1', 0, 1]);
    await page.keyboard.press('Shift+F3');
    await page.keyboard.press('Shift+F3'); // round to the last
    assert.deepEqual(await current(page), ['sub-edit-3', 0, 1]);
    assert.equal(await count(page), '4 / 4');
    // Typing another search starts over; a search with no match says 0 / 0.
    await page.keyboard.press('Backspace');
    await page.keyboard.type('다섯');
    assert.equal(await count(page), '0 / 0');
    await page.keyboard.press('Enter');
    assert.equal(await count(page), '0 / 0');
    assert.equal((await boxes(page)).length, 0, 'Enter in the field opens no box');
  });
});

test('replace-all reports occurrences and captions, asks about hidden captions, and is one undo step', async () => {
  const stub = new StubService();
  await suite.withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    await page.fill('#replace-match', '둘');
    await page.fill('#replace-msg', '2');
    await page.click('#btn-replace-all');
    await waitForBox(page, '문자열 4개 (3개 자막)를 바꾸었습니다.');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.$$eval('.sub_input', (els) => els.map((el) => el.value)), ['하나 2', '2 셋 2', '넷', '2']);
    assert.equal(await count(page), '0 / 0');
    await page.evaluate(() => ZarvoReview.undo());
    assert.deepEqual(await page.$$eval('.sub_input', (els) => els.map((el) => el.value)), ['하나 둘', '둘 셋 둘', '넷', '둘'],
      'one undo takes back every caption');

    // Only the captions with corrections shown: the others are asked about.
    await page.selectOption('#review-filter', 'marked');
    await page.click('#btn-replace-all');
    const shown = await waitForBox(page, '필터에 가려진 자막 1개에도 찾는 문자열이 있습니다. 가려진 자막도 함께 바꾸시겠습니까?');
    assert.equal(shown.length, 1);
    await answerTop(page, '보이는 자막만');
    await waitForBox(page, '문자열 3개 (2개 자막)를 바꾸었습니다.');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => ZarvoReview.texts('edit')), ['하나 둘', '2 셋 2', '넷', '2']);
    await page.evaluate(() => ZarvoReview.undo());
    await page.click('#btn-replace-all');
    await waitForBox(page, '필터에 가려진 자막 1개에도 찾는 문자열이 있습니다. 가려진 자막도 함께 바꾸시겠습니까?');
    await page.keyboard.press('Escape'); // 취소
    assert.equal((await boxes(page)).length, 0);
    assert.deepEqual(await page.evaluate(() => ZarvoReview.texts('edit')), ['하나 둘', '둘 셋 둘', '넷', '둘'], 'nothing changed');
    await page.click('#btn-replace-all');
    await waitForBox(page, '필터에 가려진 자막 1개에도 찾는 문자열이 있습니다. 가려진 자막도 함께 바꾸시겠습니까?');
    await answerTop(page, '모두 바꾸기');
    await waitForBox(page, '문자열 4개 (3개 자막)를 바꾸었습니다.');
  });
});

test('new work resets the filter, the counts, the find count and the autosave status', async () => {
  const stub = new StubService({ 'POST /saveEdits': { body: '{"result":"OK"}' }, 'POST /loadEdits': { body: '{"folder":"/w"}' } });
  await suite.withPage(stub, async (page) => {
    await loadResult(page, stub, ROWS);
    await page.selectOption('#review-filter', 'marked');
    await page.fill('#replace-match', '둘');
    await page.focus('#replace-match');
    await page.keyboard.press('Enter');
    await page.evaluate(() => document.getElementById('review-status').textContent = '자동 저장됨 08:35:13');
    await page.click('#btn-new-work');
    await answerTop(page, 'Yes');
    assert.equal(await page.$eval('#review-filter', (s) => s.value), 'all');
    assert.equal(await page.textContent('#review-status'), '');
    assert.equal(await count(page), '');
    await loadResult(page, stub, ROWS.slice(0, 2));
    assert.equal(await page.$eval('#review-filter', (s) => s.value), 'all');
    assert.equal(await page.$$eval('#subs-div .sub_table', (ts) => ts.filter((t) => t.offsetParent !== null).length), 2,
      'every caption of the new work is shown');
  });
});
