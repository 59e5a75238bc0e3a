// The offline speller's corrections offered, not applied; ignoring a word and
// the user's dictionary on any mark, by keys where there are keys; undo of
// both; the dictionary panel. Against a stubbed local service; the marks'
// pure parts in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { pageSuite, StubService, loadResult, answerTop, editValues } from './harness.mjs';

const require = createRequire(import.meta.url);
const ZarvoMarks = require('../../www/review/marks.js');

const suite = pageSuite();
const { withPage } = suite;

const red = (t) => `<em class='red_text'>${t}</em>`;
const offer = (t) => `<em class='red_text offer_only'>${t}</em>`;
const name = (t) => `<em class='violet_text'>${t}</em>`;

// An offline check: corrections, an offer that deletes a syllable, a name
// offered once, and a word (열한) marked in two captions.
const OFFLINE = [
  ['어제 잘 됬다', `어제 잘 ${red('됐다')}`],
  ['리디아, 먹었었어?', `${name('리디아')}, ${offer('먹었어')}?`],
  ['리디아는 열한 살', `리디아는 ${red('혈안')} 살`],
  ['그냥 두기', '그냥 두기'],
  ['열한 번째 생일', `${red('혈안')} 번째 생일`],
];
const ORIGINALS = OFFLINE.map(([o]) => o);

async function offlineResult(page, stub, rows = OFFLINE) {
  await page.click('label:has(input[name=speller][value=offline])');
  await loadResult(page, stub, rows);
}

// Per mark of a row: its text, and " offered" or " rejected" when the field
// does not show it (a mark taken, or one that changes nothing, shows neither).
async function marks(page, row) {
  return page.$$eval(`#sub-checked-${row} em`, (els) =>
    els.map((el) => el.textContent + (el.classList.contains('zr-offered') ? ' offered' : el.classList.contains('zr-rejected') ? ' rejected' : '')));
}

const counts = (page) => page.textContent('#review-counts');

async function until(check) {
  for (let i = 0; i < 100 && !check(); i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(check());
}

test('marks: the bulk text keeps offers, and a dictionary word matches with its particle', () => {
  const info = ZarvoMarks.unitsOf(
    ['오늘 ', { sugg: '됐다', el: 1, cls: 'red_text' }, ' ', { sugg: '먹었어', el: 2, cls: 'red_text offer_only' }, '!'],
    '오늘 됬다 먹었었어!');
  assert.deepEqual(info.units.map((u) => [u.orig, u.offerOnly]), [['됬다', false], ['먹었었어', true]]);
  assert.equal(ZarvoMarks.bulkText(info), '오늘 됐다 먹었었어!');
  const cases = [
    ['리디아', '리디아', true], ['리디아는', '리디아', true], [' 리디아의 ', '리디아', true],
    ['리디아 씨', '리디아', false], ['리디', '리디아', false], ['리디아!', '리디아', false], [null, '리디아', false],
  ];
  for (const [orig, word, want] of cases) assert.equal(ZarvoMarks.matchesWord(orig, word), want, String(orig));
  assert.equal(ZarvoMarks.wordOf({ orig: ' 열한 ' }), '열한');
  assert.equal(ZarvoMarks.wordOf({ orig: '바꿔 달래' }), null);
  assert.equal(ZarvoMarks.wordOf({ orig: null }), null);
});

test('offline: the fields keep the original, each mark offers its correction and a click or key takes it', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await offlineResult(page, stub);
    assert.deepEqual(await editValues(page), ORIGINALS);
    assert.deepEqual(await marks(page, 1), ['리디아', '먹었어 offered']);
    assert.match(await counts(page), /^교정 있는 자막 4\/5■4■1■0■0/);

    // Enter on the mark the jumps stand on takes it; again gives it back.
    await page.keyboard.press('F8');
    await page.keyboard.press('Enter');
    assert.equal((await editValues(page))[0], '어제 잘 됐다');
    assert.deepEqual(await marks(page, 0), ['됐다']);
    await page.keyboard.press('Space');
    assert.equal((await editValues(page))[0], '어제 잘 됬다');
    assert.deepEqual(await marks(page, 0), ['됐다 offered']);
    await page.click('#sub-checked-2 em');
    assert.equal((await editValues(page))[2], '리디아는 혈안 살');

    // The bulk copy takes every correction but the offers.
    await page.click('#btn-all-edit');
    await answerTop(page, 'Yes');
    assert.deepEqual(await editValues(page), ['어제 잘 됐다', '리디아, 먹었었어?', '리디아는 혈안 살', '그냥 두기', '혈안 번째 생일']);
  });
});

test('ignore all (I) takes a word\'s marks out of every caption, puts taken ones back, and undoes as one step', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await offlineResult(page, stub);
    await page.click('#sub-checked-4 em'); // 혈안 taken in the last caption
    await page.keyboard.press('Shift+F8');
    assert.equal(await page.textContent('.zr-current'), '혈안');
    assert.equal(await page.evaluate(() => document.activeElement.closest('[id^=sub-checked-]').id), 'sub-checked-2');
    assert.equal(await page.isVisible('#mark-actions'), true);
    // The popup leaves the caption's edit field in sight.
    const overlap = await page.evaluate(() => {
      const a = document.getElementById('mark-actions').getBoundingClientRect();
      const b = document.querySelectorAll('.sub_input')[2].getBoundingClientRect();
      return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    });
    assert.equal(overlap, false);
    await page.keyboard.press('i');
    assert.deepEqual(await marks(page, 2), []);
    assert.deepEqual(await marks(page, 4), []);
    assert.deepEqual(await editValues(page), ORIGINALS);
    assert.match(await counts(page), /^교정 있는 자막 2\/5■2■1■0■0/);

    await page.keyboard.press('Control+z');
    assert.deepEqual(await marks(page, 2), ['혈안 offered']);
    assert.deepEqual(await marks(page, 4), ['혈안']);
    assert.equal((await editValues(page))[4], '혈안 번째 생일');
    assert.match(await counts(page), /^교정 있는 자막 4\/5/);
    await page.keyboard.press('Control+y');
    assert.deepEqual(await marks(page, 4), []);
    assert.equal(stub.of('/addUserWord').length, 0);
  });
});

test('online marks too: ignore all from the popup leaves the word as written', async () => {
  const stub = new StubService();
  await withPage(stub, async (page) => {
    await loadResult(page, stub, [['안되요 정말', `${red('안 돼요')} 정말`], ['또 안되요', `또 ${red('안 돼요')}`]]);
    assert.deepEqual(await editValues(page), ['안 돼요 정말', '또 안 돼요']);
    await page.click('#sub-checked-1 em');
    await page.click('#mark-actions button:has-text("모두 무시")');
    assert.deepEqual(await editValues(page), ['안되요 정말', '또 안되요']);
    assert.match(await counts(page), /^교정 있는 자막 0\/2/);
  });
});

test('add to dictionary (D) stores the name, takes it out with its particles, and undo takes it out of the dictionary', async () => {
  const words = new Set();
  const stub = new StubService({
    'POST /addUserWord': (r) => {
      const word = r.fields.word.replace(/는$/, '');
      words.add(word);
      return { body: JSON.stringify({ result: 'OK', word, words: [...words].sort() }) };
    },
    'POST /removeUserWord': (r) => {
      words.delete(r.fields.word);
      return { body: JSON.stringify({ result: 'OK', words: [...words].sort() }) };
    },
    'POST /getUserWords': () => ({ body: JSON.stringify({ words: [...words].sort() }) }),
  });
  const rows = [
    ['리디아, 먹었었어?', `${name('리디아')}, ${offer('먹었어')}?`],
    ['리디아는 열한 살', `${red('리비아는')} ${red('혈안')} 살`],
  ];
  await withPage(stub, async (page) => {
    await offlineResult(page, stub, rows);
    await page.keyboard.press('F8');
    assert.equal(await page.textContent('.zr-current'), '리디아');
    await page.keyboard.press('d');
    await page.waitForFunction(() => document.querySelectorAll('#sub-checked-1 em').length === 1);
    assert.equal(stub.of('/addUserWord')[0].fields.word, '리디아');
    assert.deepEqual(await marks(page, 0), ['먹었어 offered']);
    assert.deepEqual(await marks(page, 1), ['혈안 offered']);
    assert.deepEqual([...words], ['리디아']);

    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => document.querySelectorAll('#sub-checked-1 em').length === 2);
    await until(() => stub.of('/removeUserWord').length === 1);
    assert.equal(stub.of('/removeUserWord')[0].fields.word, '리디아');
    assert.deepEqual(await marks(page, 0), ['리디아', '먹었어 offered']);

    // The panel lists the words and removes one, by keys.
    await page.keyboard.press('Control+y');
    await until(() => stub.of('/addUserWord').length === 2 && words.has('리디아'));
    await page.click('#btn-user-dict');
    await page.waitForSelector('#user-dict-list .zr-dict-word');
    assert.equal(await page.textContent('#user-dict-list'), '리디아지우기');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '지우기');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('user-dict-list').textContent === '사전에 추가한 낱말이 없습니다.');
    assert.deepEqual([...words], []);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#user-dict-panel'), false);
  });
});

test('marks of the dictionary\'s words are taken out of an online check\'s rows too', async () => {
  const stub = new StubService({ 'POST /getUserWords': { body: '{"words":["리디아"]}' } });
  await withPage(stub, async (page) => {
    await page.click('label:has(input[value=srt])');
    await page.setInputFiles('#upload-xml-file', { name: 'ep2.srt', mimeType: 'text/plain', buffer: Buffer.from('1\n00:00:01,000 --> 00:00:02,000\n리디아는\n') });
    await until(() => stub.of('/getUserWords').length === 1);
    await loadResult(page, stub, [['리디아는 됬어', `${red('리비아는')} ${red('됐어')}`], ['리디아', red('리비아')]]);
    assert.deepEqual(await editValues(page), ['리디아는 됐어', '리디아']);
    assert.deepEqual(await marks(page, 0), ['됐어']);
    assert.deepEqual(await marks(page, 1), []);
  });
});
