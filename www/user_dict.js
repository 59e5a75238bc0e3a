// Ignoring a word and the user's own dictionary. On any mark, online or
// offline:
//   "모두 무시" (I or Delete on the mark the jumps stand on): the word stays
//     unmarked and as written in every caption of this file;
//   "사전에 추가" (D): the same, and the word goes into the user's dictionary
//     in the program's data folder, which the offline speller takes as known in
//     every later file.
// Both are one undo step each, like any other change (undoing an addition
// takes the word out of the dictionary again); the counts bar counts what is
// left. A small panel ("사용자 사전") lists the dictionary's words and removes
// one.
const ZarvoUserDict = (() => {
  const $ = (id) => document.getElementById(id);
  let popup = null;
  let target = null; // {i, el}: the mark the popup is for
  // The dictionary's words as the service last told them. The offline
  // speller knows them already; the online speller's marks of them are taken
  // out of every list shown.
  let words = new Set();

  async function post(path, fields) {
    const form = new FormData();
    for (const [k, v] of Object.entries(fields || {})) form.append(k, v);
    const res = await nativeFetch(path, { method: 'POST', body: form });
    if (!res.ok) throw new Error('HTTP ' + res.status);
    return res.json();
  }

  // The mark's unit and the word it stands for.
  function unitAt(i, el) {
    const info = ReviewMarkCells.unitsOf(i);
    const unit = info.units.find((u) => u.els.includes(el));
    return unit ? { unit, word: ZarvoMarks.wordOf(unit) } : null;
  }

  // The words ignored or added in the review shown, in the order they were:
  // {word, test, gen (the review's generation), on (false while undone),
  // step (its undo step)}. Rows a running check brings later lose their marks
  // too, recorded in the word's step.
  let kept = [];

  // Takes the marks of `word` out of every caption as one undo step.
  // Dictionary words also where the word has a particle after it.
  function ignoreWord(word, source, hooks) {
    const test = source === 'dictionary' ? (unit) => ZarvoMarks.matchesWord(unit.orig, word)
      : (unit) => unit.orig !== null && unit.orig.trim() === word;
    const { rows, fields } = ReviewMarkCells.withoutMarks(test);
    if (rows.length === 0) return 0;
    const entry = { word, test, gen: ReviewModel.generation, on: true, step: null };
    const extra = Object.assign({ rows }, hooks || {}, {
      undone: () => {
        entry.on = false;
        if (hooks && hooks.undone) hooks.undone();
      },
      redone: () => {
        entry.on = true;
        if (hooks && hooks.redone) hooks.redone();
      },
      made: (step) => {
        entry.step = step;
        kept = kept.filter((e) => e.gen === entry.gen).concat([entry]);
      },
    });
    ReviewEdits.apply(fields, source, extra);
    return rows.length;
  }

  function ignoreAll(i, el) {
    hidePopup();
    const hit = unitAt(i, el);
    if (!hit || !hit.word) {
      alertMsg('이 표시는 한 낱말이 아니어서 모두 무시할 수 없습니다.');
      return;
    }
    const n = ignoreWord(hit.word, 'ignore');
    ReviewCounts.setStatus('\u2018' + hit.word + '\u2019 모두 무시: 자막 ' + n + '개');
  }

  async function addToDictionary(i, el) {
    hidePopup();
    const hit = unitAt(i, el);
    if (!hit || !hit.word || !/^[\uAC00-\uD7A3]+$/.test(hit.word)) {
      alertMsg('사전에는 한글 낱말 하나만 넣을 수 있습니다.');
      return;
    }
    let reply;
    try {
      reply = keepWords(await post('/addUserWord', { word: hit.word }));
    } catch (e) {
      console.error(e);
    }
    if (!reply || reply.result !== 'OK') {
      alertMsg('사전에 추가하지 못했습니다.');
      return;
    }
    const word = reply.word;
    const hooks = {
      undone: () => post('/removeUserWord', { word }).then(keepWords).then(refreshPanel, console.error),
      redone: () => post('/addUserWord', { word }).then(keepWords).then(refreshPanel, console.error),
    };
    const n = ignoreWord(word, 'dictionary', hooks);
    ReviewCounts.setStatus('\u2018' + word + '\u2019 사전에 추가: 자막 ' + n + '개');
    refreshPanel();
  }

  function keepWords(reply) {
    if (reply && Array.isArray(reply.words)) words = new Set(reply.words);
    return reply;
  }

  function loadWords() {
    post('/getUserWords').then(keepWords, (e) => console.error(e));
  }

  // Rows about to be shown lose the marks of the dictionary's words (but
  // those of `except`).
  function dropWords({ rows }, except) {
    const list = [...words].filter((w) => !except || !except.has(w));
    if (list.length === 0 || !Array.isArray(rows)) return;
    const test = (unit) => list.some((w) => ZarvoMarks.matchesWord(unit.orig, w));
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      if (!row || typeof row !== 'object') continue;
      const html = ReviewModel.field(row, 'html');
      const stripped = ReviewMarkCells.stripMarks(html, ReviewModel.plainOf(ReviewModel.field(row, 'origin_html')), test);
      if (stripped !== null) rows[i] = Object.assign({}, row, { html: stripped });
    }
  }

  // Rows a running check brings for captions from..: besides the
  // dictionary's words, the words ignored or added in this review lose their
  // marks, and the edit field that takes the row its correction, each in the
  // word's undo step, so that undoing it puts them back as they came. A word
  // whose step is undone but can be redone keeps its marks, and its step
  // records what redoing it takes out of these rows too.
  function dropKept({ from, rows }) {
    const history = ReviewModel.model.history;
    kept = kept.filter((e) => e.gen === ReviewModel.generation);
    // A word added in this review comes back when its step is undone.
    dropWords({ rows }, new Set(kept.map((e) => e.word)));
    const { field, plainOf } = ReviewModel;
    const offline = ReviewModel.model.speller === 'offline';
    // In the order the words were kept: the undone steps that can be redone
    // come last (the history is a stack), each taking out its word from the
    // row as the steps redone before it leave it.
    const live = kept.filter((e) => e.step && (e.on || history.redo.includes(e.step)));
    for (let j = 0; j < rows.length; j++) {
      const row = rows[j];
      if (!row || typeof row !== 'object') continue;
      const i = from + j;
      const orig = plainOf(field(row, 'origin_html'));
      const takes = !offline && ReviewBuild.takesRow(i);
      let html = field(row, 'html');
      for (const entry of live) {
        const after = ReviewMarkCells.stripMarks(html, orig, entry.test);
        if (after === null) continue;
        entry.step.rows.push({ i, before: html, after });
        // The offline speller's fields start with the original wording either way.
        if (takes && plainOf(html) !== plainOf(after)) entry.step.changes.push({ i, before: plainOf(html), after: plainOf(after) });
        html = after;
        if (entry.on) rows[j] = Object.assign({}, row, { html });
      }
    }
  }

  // ---- the popup beside a mark ----------------------------------------------

  function markOf(node) {
    if (!node || !node.closest) return null;
    const el = node.closest(ZarvoMarks.MARK_SELECTOR);
    const cell = el ? el.closest('[id^="sub-checked-"]') : null;
    if (!cell) return null;
    const i = ReviewModel.rowOf(cell);
    if (i < 0) return null;
    const outer = ReviewMarkCells.markElements(i).find((m) => m === el || m.contains(el));
    return outer ? { i, el: outer } : null;
  }

  function button(text, title, onClick) {
    const b = ReviewCounts.button(text, title, onClick);
    // The mark keeps the focus: the keys go on working on it.
    b.addEventListener('mousedown', (e) => e.preventDefault());
    return b;
  }

  function showPopup(mark) {
    const hit = unitAt(mark.i, mark.el);
    if (!hit) return;
    if (!popup) {
      popup = document.createElement('div');
      popup.id = 'mark-actions';
      popup.className = 'zr-mark-actions';
      document.body.appendChild(popup);
    }
    target = mark;
    const label = document.createElement('span');
    label.className = 'zr-mark-word';
    const orig = hit.unit.orig === null ? '' : hit.unit.orig;
    label.textContent = hit.unit.sugg === orig ? orig : orig + ' \u2192 ' + hit.unit.sugg;
    popup.replaceChildren(
      label,
      button('모두 무시', '이 파일의 모든 자막에서 이 낱말을 표시하지 않고 그대로 둡니다 (I, Delete)', () => ignoreAll(mark.i, mark.el)),
      button('사전에 추가', '사용자 사전에 넣어 앞으로 검사하는 파일에서도 표시하지 않습니다 (D)', () => addToDictionary(mark.i, mark.el)),
    );
    popup.classList.add('zr-on');
    placePopup(mark.el);
  }

  function placePopup(el) {
    const r = el.getBoundingClientRect();
    // Above the mark, over the original line (which the popup repeats), so
    // that the edit field below stays in sight as the mark is taken; below
    // it where the caption area has no room above.
    const above = r.top - popup.offsetHeight - 4;
    const areaTop = $('subs-div').getBoundingClientRect().top;
    popup.style.left = Math.round(window.scrollX + r.left) + 'px';
    popup.style.top = Math.round(window.scrollY + (above >= areaTop ? above : r.bottom + 4)) + 'px';
  }

  function hidePopup() {
    target = null;
    if (popup) popup.classList.remove('zr-on');
  }

  function onKeyDown(e) {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
    const mark = markOf(e.target);
    if (!mark) {
      if (e.key === 'Escape') hidePopup();
      return;
    }
    // By the key's place, so a Korean keyboard layout works too.
    if (e.code === 'KeyI' || e.key === 'Delete') ignoreAll(mark.i, mark.el);
    else if (e.code === 'KeyD') addToDictionary(mark.i, mark.el);
    else if (e.key === 'Escape') hidePopup();
    else return;
    e.preventDefault();
  }

  function wire() {
    ZarvoState.on('rows', (detail) => dropWords(detail));
    ZarvoState.on('rowsAdded', dropKept);
    // Asked afresh for every file chosen, long before its rows arrive.
    ZarvoState.on('resFile', (name) => {
      if (name) loadWords();
    });
    const area = $('subs-div');
    // A mark clicked or jumped to (it takes the focus) shows its popup.
    area.addEventListener('click', (e) => {
      const mark = markOf(e.target);
      if (mark) setTimeout(() => showPopup(mark), 0);
      else hidePopup();
    });
    area.addEventListener('focusin', (e) => {
      const mark = markOf(e.target);
      if (mark) showPopup(mark);
    });
    area.addEventListener('scroll', () => {
      if (target && document.activeElement !== target.el) hidePopup();
      // The popup shown follows its mark; it is not built again.
      else if (target) placePopup(target.el);
    }, { passive: true });
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('mousedown', (e) => {
      if (popup && !popup.contains(e.target) && !markOf(e.target)) hidePopup();
    });
    const legendButton = document.createElement('button');
    legendButton.type = 'button';
    legendButton.id = 'btn-user-dict';
    legendButton.className = 'btn btn-sm btn-link';
    legendButton.textContent = '사용자 사전';
    legendButton.title = '사전에 추가한 낱말을 보고 지웁니다';
    legendButton.addEventListener('click', openPanel);
    const legend = document.querySelector('.violet_text') ? document.querySelector('.violet_text').parentElement : null;
    if (legend) legend.appendChild(legendButton);
  }

  // ---- the dictionary panel -------------------------------------------------

  let panel = null;

  async function openPanel() {
    if (panel) return;
    const list = document.createElement('div');
    list.id = 'user-dict-list';
    list.className = 'zr-dict-list';
    panel = ZarvoDialog.open({
      kind: 'msgbox',
      id: 'user-dict-panel',
      title: '사용자 사전',
      message: list,
      buttons: [{ label: '닫기' }],
      onClose: () => {
        panel = null;
      },
    });
    await refreshPanel();
  }

  async function refreshPanel() {
    const list = $('user-dict-list');
    if (!list) return;
    let listed = [];
    try {
      listed = keepWords(await post('/getUserWords')).words || [];
    } catch (e) {
      console.error(e);
    }
    list.replaceChildren();
    // The panel's keys go round its buttons: each word's, then 닫기.
    const buttons = panel ? panel.buttons : [];
    const close = buttons[buttons.length - 1];
    const rowButtons = [];
    const place = () => {
      if (!panel) return;
      buttons.splice(0, buttons.length, ...rowButtons, close);
      (rowButtons[0] || close).focus();
    };
    if (listed.length === 0) {
      list.textContent = '사전에 추가한 낱말이 없습니다.';
      place();
      return;
    }
    for (const word of listed) {
      const row = document.createElement('div');
      row.className = 'zr-dict-word';
      const text = document.createElement('span');
      text.textContent = word;
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'btn btn-sm';
      remove.textContent = '지우기';
      remove.title = '\u2018' + word + '\u2019을(를) 사전에서 지웁니다';
      remove.addEventListener('click', async () => {
        try {
          keepWords(await post('/removeUserWord', { word }));
        } catch (e) {
          console.error(e);
        }
        refreshPanel();
      });
      row.append(text, remove);
      list.appendChild(row);
      rowButtons.push(remove);
    }
    place();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();

  return { ignoreWord, openPanel, refreshPanel };
})();
window.ZarvoUserDict = ZarvoUserDict;
