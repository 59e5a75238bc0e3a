// Find in the edit fields: Enter in the search field, or F3 anywhere, goes to
// the next match, with Shift to the previous one, and "n / m" beside the field says
// which match is shown of how many. Replace-all reports occurrences and
// captions, asks before it changes captions the filter hides, and is one undo
// step. Matches are literal and case-sensitive, left to right, without
// overlaps, as replace-all replaces them.
(function () {
  'use strict';

  // Every occurrence of `search` in `texts` (a list with holes for captions
  // not there), as {caption, at}, in caption order.
  function occurrences(texts, search, shown) {
    const found = [];
    if (!search) return found;
    for (let i = 0; i < texts.length; i++) {
      const text = texts[i];
      if (typeof text !== 'string' || (shown && !shown(i))) continue;
      for (let at = text.indexOf(search); at >= 0; at = text.indexOf(search, at + search.length)) {
        found.push({ caption: i, at });
      }
    }
    return found;
  }

  // The match to go to from `from` ({caption, at} of the match shown last, or
  // null): the first after it, or before it going back; wrapping around.
  function step(found, from, backwards) {
    if (found.length === 0) return -1;
    if (!from) return backwards ? found.length - 1 : 0;
    const after = (m) => m.caption > from.caption || (m.caption === from.caption && m.at > from.at);
    const before = (m) => m.caption < from.caption || (m.caption === from.caption && m.at < from.at);
    if (!backwards) {
      const k = found.findIndex(after);
      return k >= 0 ? k : 0;
    }
    for (let k = found.length - 1; k >= 0; k--) if (before(found[k])) return k;
    return found.length - 1;
  }

  // What replace-all does to `texts`: the new texts by caption index, and how
  // many occurrences in how many captions; `only` limits it to some captions.
  function replacement(texts, search, replace, only) {
    const values = {};
    let occurrencesCount = 0;
    let captions = 0;
    for (let i = 0; i < texts.length; i++) {
      const text = texts[i];
      if (typeof text !== 'string' || (only && !only(i)) || !text.includes(search)) continue;
      const parts = text.split(search);
      occurrencesCount += parts.length - 1;
      captions++;
      values[i] = parts.join(replace);
    }
    return { values, occurrences: occurrencesCount, captions };
  }

  function report(occurrencesCount, captions) {
    return occurrencesCount + '개 (' + captions + '개 자막)';
  }

  const api = { occurrences, step, replacement, report };
  if (typeof module !== 'undefined') {
    module.exports = api;
    return;
  }

  // ---- the page ----------------------------------------------------------

  const $id = (id) => document.getElementById(id);
  let last = null; // {caption, at} of the match shown last
  let lastSearch = '';

  function captionCount() {
    return window.ZarvoState ? ZarvoState.captions : window.subCnt || 0;
  }

  function editTexts() {
    if (captionCount() === 0) return [];
    if (window.ZarvoReview) return ZarvoReview.texts('edit');
    return Array.from(document.getElementsByClassName('sub_input'), (el) => el.value);
  }

  // Whether caption i is shown (the review's filter may hide some).
  function shown(i) {
    return window.ZarvoReview && ZarvoReview.visible ? ZarvoReview.visible(i) : true;
  }

  function label() {
    let el = $id('find-count');
    if (!el) {
      el = document.createElement('span');
      el.id = 'find-count';
      el.setAttribute('aria-live', 'polite');
      const field = $id('replace-match');
      field.parentNode.classList.add('find-cell');
      field.after(el);
    }
    return el;
  }

  function showCount(found, k) {
    const search = $id('replace-match').value;
    label().textContent = search === '' ? '' : (k >= 0 ? k + 1 : 0) + ' / ' + found.length;
  }

  function refresh() {
    const search = $id('replace-match').value;
    if (search !== lastSearch) {
      last = null;
      lastSearch = search;
    }
    const found = occurrences(editTexts(), search, shown);
    let k = -1;
    if (last) k = found.findIndex((m) => m.caption === last.caption && m.at === last.at);
    showCount(found, k);
    return found;
  }

  function go(backwards) {
    const search = $id('replace-match').value;
    const found = refresh();
    const k = step(found, last, backwards);
    if (k < 0) return;
    last = found[k];
    showCount(found, k);
    if (window.ZarvoReview && ZarvoReview.finish) ZarvoReview.finish();
    const field = $id('sub-edit-' + last.caption);
    if (!field) return;
    field.scrollIntoView({ block: 'center' });
    document.querySelectorAll('.find-current').forEach((el) => el.classList.remove('find-current'));
    field.classList.add('find-current');
    // The match is selected in its field; the keyboard stays where it was, so
    // the next Enter finds on (in an edit field it would add a line break).
    const keepFocus = document.activeElement === $id('replace-match');
    field.setSelectionRange(last.at, last.at + search.length);
    if (!keepFocus) field.focus();
  }

  function onKeyDown(e) {
    const inField = e.target === $id('replace-match');
    if (e.key === 'F3' || (inField && e.key === 'Enter' && !e.isComposing)) {
      e.preventDefault();
      go(e.shiftKey);
    }
  }

  function reset() {
    last = null;
    lastSearch = '';
    if ($id('find-count')) $id('find-count').textContent = '';
    document.querySelectorAll('.find-current').forEach((el) => el.classList.remove('find-current'));
  }

  // Replace-all: the report counts occurrences and captions; captions the
  // filter hides are changed only when the user says so; one undo step.
  function askHidden(message, onAll, onShown) {
    window.ZarvoDialog.open({
      kind: 'confirmbox',
      title: '알림',
      message,
      closeFirst: true,
      buttons: [
        { label: '모두 바꾸기', className: 'yes', onPress: onAll },
        { label: '보이는 자막만', className: 'yes', onPress: onShown },
        { label: '취소', className: 'no' },
      ],
    });
  }

  function replaceAll(search, replace, setFields, alertMsg) {
    const texts = editTexts();
    const all = replacement(texts, search, replace, null);
    const visible = replacement(texts, search, replace, shown);
    const hidden = all.captions - visible.captions;
    const run = (r) => {
      if (r.captions > 0) setFields(r.values, 'replace');
      alertMsg(r.captions > 0 ? '문자열 ' + report(r.occurrences, r.captions) + '를 바꾸었습니다.'
        : '바꿀 문자열을 찾지 못했습니다.');
      refresh();
    };
    if (hidden === 0) {
      run(all);
      return;
    }
    askHidden('필터에 가려진 자막 ' + hidden + '개에도 찾는 문자열이 있습니다. 가려진 자막도 함께 바꾸시겠습니까?',
      () => run(all), () => run(visible));
  }

  function start() {
    const field = $id('replace-match');
    if (!field) return;
    label();
    field.addEventListener('input', refresh);
    document.addEventListener('keydown', onKeyDown);
    // Edits change what is found.
    $id('subs-div').addEventListener('input', () => {
      if (field.value !== '') refresh();
    });
  }

  window.ZarvoFind = Object.assign(api, { go, refresh, reset, replaceAll });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
