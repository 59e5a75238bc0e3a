// The edit fields are autosaved into the work folder about a second after
// the last change and when the page goes away, under the check they belong
// to (the service's id of the upload's bytes, work type and speller; another
// check of a file of the same name keeps its own), and offered back when that
// check is shown again: in a bar above the captions that names when they were
// saved, the speller and how many captions they change, and takes no keys.
// Restoring is one undo step. After the corrected copy is saved, a line names
// the work folder it lies in.
const ReviewAutosave = (() => {
  const { model, $, active, value } = ReviewModel;

  const AUTOSAVE_MS = 1000;

  let workFolder = ''; // the work folder's path, as the service names it

  function scheduleAutosave() {
    model.dirty = true;
    clearTimeout(model.autosaveTimer);
    model.autosaveTimer = setTimeout(() => autosave(), AUTOSAVE_MS);
  }

  // The check the shown rows belong to, when the service named it.
  function checkId() {
    const check = ZarvoState.job && ZarvoState.job.check;
    return typeof check === 'string' && /^[0-9a-f]{16}$/.test(check) ? check : '';
  }

  // The edits of a check are that check's: its id is the key. Without one,
  // a fingerprint of the captions' original texts.
  function key() {
    const check = checkId();
    if (check) return model.n + '-' + check;
    ReviewCounts.ensureCounted();
    return model.key;
  }

  function baseForm() {
    const form = new FormData();
    form.append('resFile', currFilename);
    if (checkId()) form.append('check', checkId());
    return form;
  }

  function editsForm() {
    const form = baseForm();
    form.append('key', key());
    form.append('edits', JSON.stringify(ReviewEdits.allValues()));
    return form;
  }

  async function autosave() {
    if (!active() || !model.dirty) return;
    const gen = ReviewModel.generation;
    model.dirty = false;
    try {
      const res = await nativeFetch('/saveEdits', { method: 'POST', body: editsForm() });
      const reply = JSON.parse(await res.text());
      if (gen !== ReviewModel.generation) return;
      if (!reply || reply.result !== 'OK') throw new Error('autosave refused');
      const now = new Date();
      const two = (x) => String(x).padStart(2, '0');
      ReviewCounts.setStatus('자동 저장됨 ' + two(now.getHours()) + ':' + two(now.getMinutes()) + ':' + two(now.getSeconds()));
    } catch (e) {
      console.error(e);
      if (gen === ReviewModel.generation) {
        model.dirty = true;
        ReviewCounts.setStatus('자동 저장 실패');
      }
    }
  }

  // The page is going away (reload, closing): hand the last edits over.
  function flushAutosave() {
    if (!active() || !model.dirty) return;
    clearTimeout(model.autosaveTimer);
    model.dirty = false;
    const base = window._FetchURL;
    const url = (typeof base === 'string' && base !== '' ? base : '') + '/saveEdits';
    try {
      if (navigator.sendBeacon) navigator.sendBeacon(url, editsForm());
    } catch (e) {
      console.error(e);
    }
  }

  const SPELLERS = { naver: '네이버 맞춤법 검사기', offline: '오프라인 사전' };

  function whenText(seconds) {
    const d = new Date(seconds * 1000);
    const two = (x) => String(x).padStart(2, '0');
    return d.getMonth() + 1 + '월 ' + d.getDate() + '일 ' + two(d.getHours()) + ':' + two(d.getMinutes());
  }

  function restoreBar() {
    let bar = $('review-restore');
    if (bar) return bar;
    bar = document.createElement('div');
    bar.id = 'review-restore';
    bar.className = 'zr-restore';
    bar.hidden = true;
    const text = document.createElement('span');
    text.id = 'review-restore-text';
    const yes = ReviewCounts.button('복원', '저장된 수정 내용을 되살립니다 (Ctrl+Z로 되돌릴 수 있습니다)', () => {});
    yes.id = 'btn-restore-edits';
    const no = ReviewCounts.button('무시', '저장된 수정 내용을 쓰지 않습니다', () => hideRestore());
    no.id = 'btn-restore-dismiss';
    // The bar takes no keys: its buttons are reached by the mouse or by Tab,
    // never by a key the user typed for the captions.
    for (const b of [yes, no]) b.tabIndex = -1;
    bar.append(text, yes, no);
    const area = $('subs-div');
    area.parentNode.insertBefore(bar, area);
    return bar;
  }

  function hideRestore() {
    const bar = $('review-restore');
    if (bar) bar.hidden = true;
  }

  // The check's own text of caption i: the corrected text once checked.
  async function offerRestore(gen) {
    let saved;
    try {
      const res = await nativeFetch('/loadEdits', { method: 'POST', body: baseForm() });
      if (!res.ok) return;
      saved = JSON.parse(await res.text());
    } catch (e) {
      return;
    }
    if (saved && typeof saved.folder === 'string') workFolder = saved.folder;
    if (gen !== ReviewModel.generation || model.restoreAsked || !saved || typeof saved !== 'object') return;
    const edits = saved.edits;
    if (saved.key !== key() || !Array.isArray(edits) || edits.length !== model.n) return;
    if (!edits.every((text) => typeof text === 'string')) return;
    model.restoreAsked = true;
    const differing = () => {
      const out = new Map();
      for (let i = 0; i < model.n; i++) if (edits[i] !== value(i)) out.set(i, edits[i]);
      return out;
    };
    const count = differing().size;
    if (count === 0) return;
    const bar = restoreBar();
    const parts = [];
    if (Number.isInteger(saved.time)) parts.push(whenText(saved.time) + '에 저장');
    parts.push(SPELLERS[model.speller] || model.speller);
    parts.push('검사 결과와 다른 자막 ' + count + '개');
    $('review-restore-text').textContent = '이 검사의 수정 내용이 작업폴더에 남아 있습니다 (' + parts.join(' \u00B7 ') + '). 복원하시겠습니까?';
    const yes = $('btn-restore-edits');
    yes.onclick = () => {
      hideRestore();
      if (gen !== ReviewModel.generation) return;
      ReviewEdits.setFields(differing(), 'restore');
    };
    bar.hidden = false;
  }

  // After the corrected copy was saved: where it lies, and a way to open it.
  function savedTo(filename) {
    let line = $('save-folder-div');
    if (!line) {
      line = document.createElement('div');
      line.id = 'save-folder-div';
      line.className = 'toast';
      line.style.display = 'none';
      const text = document.createElement('span');
      const open = ReviewCounts.button('폴더 열기', '작업폴더를 엽니다', () => openWorkPath());
      open.id = 'btn-open-save-folder';
      open.style.marginLeft = '8px';
      line.append(text, open);
      const notice = $('save-file-div');
      notice.parentNode.insertBefore(line, notice.nextSibling);
    }
    line.firstChild.textContent =
      filename + ' 파일은 작업폴더' + (workFolder ? ' (' + workFolder + ')' : '') + '에 저장되었습니다.';
    line.style.display = 'block';
  }

  function hideSavedTo() {
    const line = $('save-folder-div');
    if (line) line.style.display = 'none';
    hideRestore();
  }

  return { scheduleAutosave, flushAutosave, offerRestore, savedTo, hideSavedTo };
})();
