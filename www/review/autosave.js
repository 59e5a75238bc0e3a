// The edit fields are autosaved into the work folder about a second after
// the last change and when the page goes away, and offered back when the
// same captions are shown again; after the corrected copy is saved, a line
// names the work folder it lies in.
const ReviewAutosave = (() => {
  const { model, $, active, value } = ReviewModel;

  const AUTOSAVE_MS = 1000;

  let workFolder = ''; // the work folder's path, as the service names it

  function scheduleAutosave() {
    model.dirty = true;
    clearTimeout(model.autosaveTimer);
    model.autosaveTimer = setTimeout(() => autosave(), AUTOSAVE_MS);
  }

  function editsForm() {
    ReviewCounts.ensureCounted();
    const form = new FormData();
    form.append('resFile', currFilename);
    form.append('key', model.key);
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

  async function offerRestore(gen) {
    let saved;
    try {
      const form = new FormData();
      form.append('resFile', currFilename);
      const res = await nativeFetch('/loadEdits', { method: 'POST', body: form });
      if (!res.ok) return;
      saved = JSON.parse(await res.text());
    } catch (e) {
      return;
    }
    if (saved && typeof saved.folder === 'string') workFolder = saved.folder;
    if (gen !== ReviewModel.generation || model.restoreAsked || !saved || typeof saved !== 'object') return;
    const edits = saved.edits;
    if (saved.key !== model.key || !Array.isArray(edits) || edits.length !== model.n) return;
    if (!edits.every((text) => typeof text === 'string')) return;
    let differs = false;
    for (let i = 0; i < model.n && !differs; i++) differs = edits[i] !== value(i);
    if (!differs) return;
    model.restoreAsked = true;
    ConfirmBox.Open(ALERT_TITLE, '이 파일을 검토하던 수정 내용이 작업폴더에 남아 있습니다. 이어서 하시겠습니까?', () => {
      if (gen !== ReviewModel.generation) return;
      ReviewEdits.setFields(edits, 'restore');
    });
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
  }

  return { scheduleAutosave, flushAutosave, offerRestore, savedTo, hideSavedTo };
})();
