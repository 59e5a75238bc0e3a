// Words the user keeps unmarked while the check still runs: a word of the
// user's dictionary and a word ignored with "모두 무시" stay unmarked, as
// written, in the rows that later batches bring, and undoing the ignore
// gives those rows their marks back (redoing it takes them out again, also
// from the rows that came meanwhile). Against a stubbed service that plays a
// running check batch by batch, with either speller.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, StubService } from './harness.mjs';

const { withPage } = pageSuite();

// Caption i's original text and the speller's marked text: a name the
// dictionary holds (with a particle in odd captions), a misspelling the
// user ignores, and one the user keeps.
const TOTAL = 8;
const orig = (i) => `미사카${i % 2 ? '는' : ''} 안되요 몇일 ${i}`;
const html = (i) =>
  `<em class='violet_text'>미사카${i % 2 ? '는' : ''}</em> <em class='red_text'>안 돼요</em> <em class='red_text'>며칠</em> ${i}`;

// A running check whose rows the test hands out two captions a batch.
function runningCheck(speller) {
  const check = { checked: 2 };
  const row = (i) => ({ origin_html: orig(i), html: i < check.checked ? html(i) : orig(i) });
  const stub = new StubService({
    'POST /uploadXML': { body: `{"TXTCNT":"${TOTAL}"}` },
    'POST /getUserWords': { body: '{"words":["미사카"]}' },
    'POST /getJobInfo': () => ({
      body: JSON.stringify({ state: 'running', marker: '', speller, totalCaptions: TOTAL,
        checkedCaptions: check.checked, totalBatches: TOTAL / 2, checkedBatches: check.checked / 2, check: '0123456789abcdef' }),
    }),
    'POST /getCheckedRows': (req) => {
      if (req.fields.from === undefined) {
        return { body: JSON.stringify({ checked: check.checked, rows: Array.from({ length: TOTAL }, (_, i) => row(i)) }) };
      }
      const from = Number(req.fields.from);
      const rows = [];
      for (let i = from; i < check.checked; i++) rows.push(row(i));
      return { body: JSON.stringify({ checked: check.checked, from, rows }) };
    },
  });
  return { stub, check };
}

// The next batch is checked and reported; resolves once its rows are shown.
async function nextBatch(page, check) {
  check.checked += 2;
  const batch = check.checked / 2;
  await page.evaluate((b) => window.Progress.SetValue(b), batch - 1);
  await page.waitForFunction((n) => window.ZarvoReview.checked === n, check.checked);
}

const marksOf = (page, i) => page.$$eval(`#sub-checked-${i} em`, (els) => els.map((el) => el.textContent));
const field = (page, i) => page.inputValue(`#sub-edit-${i}`);

// The online speller's fields take its corrections; the offline speller's
// keep the original wording and offer them.
const SPELLERS = [
  { speller: 'naver', field: (i, kept) => (kept ? orig(i) : orig(i).replace('안되요', '안 돼요')).replace('몇일', '며칠') },
  { speller: 'offline', field: (i) => orig(i) },
];

for (const { speller, field: expected } of SPELLERS) {
  test(`${speller}: a dictionary word and an ignored word stay unmarked in the rows later batches bring; undo gives them back`, async () => {
    const { stub, check } = runningCheck(speller);
    await withPage(stub, async (page) => {
      await page.evaluate(() => {
        const radio = document.querySelector('input[name=work-type][value=srt]');
        radio.checked = true;
        radio.dispatchEvent(new Event('change'));
      });
      await page.setInputFiles('#upload-xml-file', { name: 'ep.srt', mimeType: 'text/plain', buffer: Buffer.from('x') });
      await page.waitForFunction(() => document.getElementById('on-progress-msg').style.display === 'block');
      await page.evaluate((n) => window.Progress.Progress(0, n, '자막 처리중...'), TOTAL / 2);
      await page.waitForSelector('#sub-checked-1 em');
      // The first rows: the dictionary's name unmarked, with or without its particle.
      assert.deepEqual(await marksOf(page, 0), ['안 돼요', '며칠']);
      assert.deepEqual(await marksOf(page, 1), ['안 돼요', '며칠']);

      // "모두 무시" on 안되요 with the keyboard: the first mark, then I.
      await page.keyboard.press('F8');
      assert.equal(await page.textContent('.zr-current'), '안 돼요');
      await page.keyboard.press('i');
      await page.waitForFunction(() => document.querySelectorAll('#sub-checked-0 em').length === 1);
      assert.equal(await field(page, 0), expected(0, true));

      // Rows that come afterwards: neither the name nor the ignored word is marked or applied.
      await nextBatch(page, check);
      for (const i of [2, 3]) {
        assert.deepEqual(await marksOf(page, i), ['며칠'], `caption ${i}`);
        assert.equal(await field(page, i), expected(i, true), `caption ${i}`);
      }
      assert.match(await page.textContent('#review-counts'), /교정 있는 자막 4\/8/);

      // Undoing the ignore puts its marks back, in the later rows too, and redo takes them out again.
      await page.keyboard.press('Control+z');
      for (const i of [0, 2, 3]) {
        assert.deepEqual(await marksOf(page, i), ['안 돼요', '며칠'], `caption ${i} after undo`);
        assert.equal(await field(page, i), expected(i, false), `caption ${i} after undo`);
      }
      // Rows that come while it is undone keep their marks, until it is redone.
      await nextBatch(page, check);
      for (const i of [4, 5]) {
        assert.deepEqual(await marksOf(page, i), ['안 돼요', '며칠'], `caption ${i} while undone`);
        assert.equal(await field(page, i), expected(i, false), `caption ${i} while undone`);
      }
      await page.keyboard.press('Control+y');
      for (const i of [0, 2, 3, 4, 5]) {
        assert.deepEqual(await marksOf(page, i), ['며칠'], `caption ${i} after redo`);
        assert.equal(await field(page, i), expected(i, true), `caption ${i} after redo`);
      }

      // And on to the end of the check: the last rows alike.
      await nextBatch(page, check);
      for (const i of [6, 7]) {
        assert.deepEqual(await marksOf(page, i), ['며칠'], `caption ${i}`);
        assert.equal(await field(page, i), expected(i, true), `caption ${i}`);
      }
      assert.match(await page.textContent('#review-counts'), /교정 있는 자막 8\/8/);
    });
  });
}
