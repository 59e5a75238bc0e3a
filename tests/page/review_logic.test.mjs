// The review's pure parts in Node, without a browser: the marks (their
// original wording, where each stands in an edited field, turning one) and
// the undo history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const ZarvoMarks = require('../../www/review/marks.js');
const { History } = require('../../www/review/undo.js');

// A corrected text as the review sees it: strings are plain text, [text]
// is one mark element.
function info(pieces, orig) {
  return ZarvoMarks.unitsOf(pieces.map((p) => (Array.isArray(p) ? { sugg: p[0], el: p[0] } : p)), orig);
}

test('marks count by kind, with any quoting of the class attribute', () => {
  const kinds = [0, 0, 0, 0];
  const html = "<em class='red_text'>a</em> <span class=\"x green_text\">b</span> <em class=blue_text>c</em>" +
    "<em class='red_text'>d</em> <em class='other'>e</em> red_text";
  assert.equal(ZarvoMarks.countMarks(html, kinds), 4);
  assert.deepEqual(kinds, [2, 0, 1, 1]);
  assert.equal(ZarvoMarks.countMarks('no marks here', kinds), 0);
});

test('each unit learns the wording it replaced; adjacent marks form one unit', () => {
  const cases = [
    // [pieces of the corrected text, original, the units' [sugg, orig]]
    [['나는 ', ['학교에'], ' 간다'], '나는 학교애 간다', [['학교에', '학교애']]],
    [[['안 돼요'], ' 그래요'], '안돼요 그래요', [['안 돼요', '안돼요']]],
    [['끝에 ', ['있어요']], '끝에 잇어요', [['있어요', '잇어요']]],
    [['두 ', ['마크'], ['붙음'], ' 끝'], '두 마크붙음아님 끝', [['마크붙음', '마크붙음아님']]],
    [['', ['빈'], '', ' 조각'], '빈칸 조각', [['빈', '빈칸']]],
    // The plain text is not in the original: no unit can be aligned.
    [['바뀐 ', ['말'], ' 여기'], '전혀 다른 말', [['말', null]]],
  ];
  for (const [pieces, orig, want] of cases) {
    const got = info(pieces, orig).units.map((u) => [u.sugg, u.orig]);
    assert.deepEqual(got, want, JSON.stringify(pieces));
  }
});

test('locate finds each unit in the edited text from the front and the back', () => {
  const units = info(['나는 ', ['학교에'], ' 가서 ', ['밥을'], ' 먹었다'], '나는 학교애 가서 밥울 먹었다');
  const at = (text) => ZarvoMarks.locate(text, units).map((f) => (f ? [f.pos, f.rejected] : null));
  assert.deepEqual(at('나는 학교에 가서 밥을 먹었다'), [[3, false], [10, false]]);
  assert.deepEqual(at('나는 학교애 가서 밥을 먹었다'), [[3, true], [10, false]]);
  // The user rewrote the start: the first unit is lost, the last is found from the back.
  assert.deepEqual(at('저는 오늘 학교로 가서 밥울 먹었다'), [null, [13, true]]);
  // Both rewritten.
  assert.deepEqual(at('전부 새로 씀'), [null, null]);
});

// The user rewrote the text on both sides of a mark and left the mark's own
// words: the mark still shows whether the field holds the correction or the
// original wording, as turning it already did.
test('a mark with both sides rewritten is still found, in either state', () => {
  const one = info(['그건 ', ['안 돼요'], ' 정말로'], '그건 안되요 정말로');
  const at = (units, text) => ZarvoMarks.locate(text, units).map((f) => (f ? [f.pos, f.rejected] : null));
  assert.deepEqual(at(one, '저건 안 돼요 정말'), [[3, false]]);
  assert.deepEqual(at(one, '저건 안되요 정말'), [[3, true]]);
  assert.deepEqual(at(one, '완전히 다른 말'), [null]);
  const two = info(['나는 ', ['학교에'], ' 가서 ', ['밥을'], ' 먹었다'], '나는 학교애 가서 밥울 먹었다');
  assert.deepEqual(at(two, '저는 학교애 가서 밥을 먹었어'), [[3, true], [10, false]]);
  assert.deepEqual(at(two, '어제 저는 학교에 가서 밥울 먹었어요'), [[6, false], [13, true]]);
  // The drawn state follows: turned back, then both sides rewritten.
  let text = ZarvoMarks.toggle('그건 안 돼요 정말로', one, 0).text;
  assert.equal(text, '그건 안되요 정말로');
  ZarvoMarks.refresh(text, one);
  assert.equal(one.units[0].rejected, true);
  text = '이건 안 돼요 정말!';
  ZarvoMarks.refresh(text, one);
  assert.equal(one.units[0].rejected, false, 'the correction typed back shows as such');
  assert.equal(ZarvoMarks.toggle(text, one, 0).text, '이건 안되요 정말!');
});

test('toggle turns one unit back and forth and leaves the rest of the field', () => {
  const units = info(['나는 ', ['학교에'], ' 가서 ', ['밥을'], ' 먹었다'], '나는 학교애 가서 밥울 먹었다');
  let text = '나는 학교에 가서 밥을 먹었다!';
  text = ZarvoMarks.toggle(text, units, 1).text;
  assert.equal(text, '나는 학교에 가서 밥울 먹었다!');
  ZarvoMarks.refresh(text, units);
  assert.deepEqual(units.units.map((u) => !!u.rejected), [false, true]);
  text = ZarvoMarks.toggle(text, units, 1).text;
  assert.equal(text, '나는 학교에 가서 밥을 먹었다!');

  // Found only by search (the text around it was rewritten): the nearest
  // occurrence to where the unit should stand is turned.
  assert.deepEqual(ZarvoMarks.toggle('학교에 가요 학교에', units, 0), { text: '학교애 가요 학교에' });
  assert.deepEqual(ZarvoMarks.toggle('다른 글', units, 0), { error: 'missing' });
  const lost = info(['바뀐 ', ['말'], ' 여기'], '전혀 다른 말');
  assert.deepEqual(ZarvoMarks.toggle('바뀐 말 여기', lost, 0), { error: 'unaligned' });
});

test('undo history: one step per change, typing joins until a pause, a new step drops redo', () => {
  const h = new History({ limit: 3, typingPauseMs: 1000 });
  const values = ['a', 'b', 'c'];
  const valueOf = (i) => values[i];

  assert.equal(History.step(new Map([[0, 'a'], [1, 'b']]), valueOf, 'bulk'), null);
  const bulk = History.step(new Map([[0, 'A'], [1, 'b'], [2, 'C']]), valueOf, 'bulk');
  assert.deepEqual(bulk, { source: 'bulk', changes: [{ i: 0, before: 'a', after: 'A' }, { i: 2, before: 'c', after: 'C' }] });
  h.push(bulk);

  // Typing in field 1 within the pause extends one step; after the pause or
  // in another field, a new one begins.
  const t1 = h.typed(1, 'b', 'bx', 0);
  assert.equal(h.typed(1, 'bx', 'bxy', 900), t1);
  assert.deepEqual(t1.changes, [{ i: 1, before: 'b', after: 'bxy' }]);
  const t2 = h.typed(1, 'bxy', 'bxyz', 2000);
  assert.notEqual(t2, t1);
  const t3 = h.typed(2, 'C', 'Cw', 2100);
  assert.deepEqual(h.undo, [bulk, t1, t2, t3].slice(-3)); // the limit drops the oldest

  // Undo ends the typing: typing again is a new step even in the same field.
  assert.equal(h.takeUndo(), t3);
  assert.equal(h.takeUndo(), t2);
  assert.deepEqual(h.redo, [t3, t2]);
  assert.equal(h.takeRedo(), t2);
  const t4 = h.typed(2, 'C', 'Cv', 2200);
  assert.notEqual(t4, t3);
  assert.deepEqual(h.redo, []); // a new step: the undone one cannot be redone
  h.endTyping();
  assert.notEqual(h.typed(2, 'Cv', 'Cvv', 2300), t4);
  h.takeUndo();
  h.takeUndo();
  h.takeUndo();
  assert.equal(h.takeUndo(), null);
  assert.equal(h.takeRedo() !== null, true);
});
