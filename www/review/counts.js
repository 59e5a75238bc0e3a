// The bar above the caption blocks: the counts of captions with corrections
// and of each kind, the captions that differ from the original, how many
// were checked when the check stopped short (with "나머지 검사", which
// continues it in place), the buttons (previous, next, undo, redo), the
// filter of captions shown, and a status line.
const ReviewCounts = (() => {
  const { model, $, field, origText, value, isBuilt } = ReviewModel;

  let bar = null;

  // Counts the marks of the rows up to `end` and folds their original texts
  // into a short fingerprint, so that saved edits are offered back only for
  // the same captions.
  function countRows(end) {
    let [h1, h2] = model.print;
    for (let i = model.counted; i < end; i++) {
      const text = field(model.rows[i], 'origin_html');
      for (let c = 0; c < text.length; c++) {
        const code = text.charCodeAt(c);
        h1 = Math.imul(h1 ^ code, 0x01000193);
        h2 = Math.imul(h2 ^ code, 0x5bd1e995);
      }
      h1 = Math.imul(h1 ^ 10, 0x01000193);

      const count = ZarvoMarks.countMarks(field(model.rows[i], 'html'), model.kindCounts);
      model.marks[i] = count;
      if (count > 0) model.markedRows++;
    }
    model.print = [h1, h2];
    model.counted = Math.max(model.counted, end);
    if (model.counted === model.n) model.key = model.n + '-' + (h1 >>> 0).toString(16) + (h2 >>> 0).toString(16);
  }

  // For what needs every caption's marks before the counting got there.
  function ensureCounted() {
    if (model.counted < model.n) countRows(model.n);
  }

  // Counts every caption's marks again: marks were taken out of the rows (a
  // word ignored, or added to the user's dictionary) or put back.
  function recount() {
    ensureCounted();
    model.markedRows = 0;
    model.kindCounts = model.kindCounts.map(() => 0);
    for (let i = 0; i < model.n; i++) {
      const count = ZarvoMarks.countMarks(field(model.rows[i], 'html'), model.kindCounts);
      model.marks[i] = count;
      if (count > 0) model.markedRows++;
    }
    updateBar();
  }

  function button(text, title, onClick) {
    const b = document.createElement('button');
    b.className = 'btn btn-sm';
    b.type = 'button';
    b.textContent = text;
    b.title = title;
    b.addEventListener('click', onClick);
    return b;
  }

  function makeBar() {
    bar = document.createElement('div');
    bar.id = 'review-bar';
    bar.className = 'zr-bar';
    const prev = button('\u25B2 이전', '이전 교정으로 (Shift+F8, Alt+\u2191)', () => ReviewNav.jump(-1));
    prev.id = 'review-prev';
    const next = button('\u25BC 다음 교정', '다음 교정으로 (F8, Alt+\u2193)', () => ReviewNav.jump(1));
    next.id = 'review-next';
    const filter = document.createElement('select');
    filter.id = 'review-filter';
    filter.title = '보여 줄 자막';
    for (const [val, text] of [
      ['all', '모든 자막'],
      ['marked', '교정 있는 자막만'],
      ['edited', '원문과 다른 수정만'],
      ['unchecked', '검사 안 된 자막만'],
    ]) {
      const option = document.createElement('option');
      option.value = val;
      option.textContent = text;
      filter.appendChild(option);
    }
    filter.addEventListener('change', () => setFilter(filter.value));
    const undo = button('\u21B6', '되돌리기 (Ctrl+Z)', () => ReviewEdits.undoStep());
    undo.id = 'review-undo';
    const redo = button('\u21B7', '다시하기 (Ctrl+Y, Ctrl+Shift+Z)', () => ReviewEdits.redoStep());
    redo.id = 'review-redo';
    const counts = document.createElement('span');
    counts.id = 'review-counts';
    counts.className = 'zr-counts';
    const status = document.createElement('span');
    status.id = 'review-status';
    status.className = 'zr-status';
    counts.title =
      '교정 표시를 누르거나 Enter·Space: 그 교정만 원문으로 되돌리기 / 다시 적용\n' +
      'F8·Alt+\u2193 다음 교정, Shift+F8·Alt+\u2191 이전 교정, Ctrl+Z 되돌리기, Ctrl+Y 다시하기';
    const resume = button('나머지 검사', '검사되지 않은 자막을 이어서 검사합니다', () => {
      if (window.ZarvoJob) ZarvoJob.retryRest();
    });
    resume.id = 'review-resume';
    resume.hidden = true;
    bar.append(prev, next, counts, resume, filter, undo, redo, status);
    const area = $('subs-div');
    area.parentNode.insertBefore(bar, area);
  }

  function showBar(on) {
    if (!bar) makeBar();
    bar.classList.toggle('zr-on', on);
  }

  function updateBar() {
    if (!bar) return;
    const counts = $('review-counts');
    counts.replaceChildren();
    const strong = (text) => {
      const b = document.createElement('b');
      b.textContent = text;
      return b;
    };
    counts.append('교정 있는 자막 ', strong(String(model.markedRows)), '/' + (model.partial ? '\u2026' : model.n));
    ZarvoMarks.KINDS.forEach(([cls, name], k) => {
      const kind = document.createElement('span');
      kind.className = 'zr-kind';
      kind.title = name + ' ' + model.kindCounts[k];
      const square = document.createElement('span');
      square.className = cls;
      square.textContent = '\u25A0';
      kind.append(square, String(model.kindCounts[k]));
      counts.appendChild(kind);
    });
    if (model.edited >= 0) counts.append(' \u00B7 원문과 다름 ', strong(String(model.edited)));
    const stopped = model.checked < model.n && (model.jobState === 'cancelled' || model.jobState === 'failed');
    if (model.checked < model.n) {
      const end = model.jobState === 'running' ? ' \u00B7 검사 중' : model.jobState === 'failed' ? ' \u00B7 검사 실패' : ' \u00B7 중지됨';
      const line = document.createElement('span');
      line.id = 'review-checked';
      line.className = 'zr-checked' + (stopped ? ' zr-stopped' : '');
      line.textContent = '검사됨 ' + model.checked + '/' + model.n + end;
      counts.append(' \u00B7 ', line);
    }
    $('review-resume').hidden = !stopped;
    $('review-undo').disabled = model.history.undo.length === 0;
    $('review-redo').disabled = model.history.redo.length === 0;
  }

  function setStatus(text) {
    const status = $('review-status');
    if (status) status.textContent = text;
  }

  function rowVisible(i) {
    if (model.filter === 'marked') return model.marks[i] > 0;
    if (model.filter === 'edited') return value(i) !== origText(i);
    if (model.filter === 'unchecked') return i >= model.checked;
    return true;
  }

  function setFilter(kind) {
    model.filter = kind === 'marked' || kind === 'edited' || kind === 'unchecked' ? kind : 'all';
    const select = $('review-filter');
    if (select && select.value !== model.filter) select.value = model.filter;
    ensureCounted();
    for (let i = 0; i < model.n; i++) if (isBuilt(i)) model.holders[i].classList.toggle('zr-hidden', !rowVisible(i));
    ReviewBuild.resizeChunks();
  }

  return { countRows, ensureCounted, recount, button, showBar, updateBar, setStatus, rowVisible, setFilter };
})();
