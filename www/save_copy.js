// Saving where the file lives: the corrected copy and the saved-work file go
// through the desktop's save dialog, which the shell opens in the folder of
// the file the user chose, with the name filled in. The notice then names
// the full path and offers "폴더 열기". Cancelling the dialog writes nothing.
// Without the shell (the page in a browser) script.js downloads as before.
//
// Keys: Ctrl+O chooses a file, Ctrl+S saves the corrected copy, Ctrl+Shift+S
// saves the work.
(function () {
  'use strict';

  const $id = (id) => document.getElementById(id);

  function bound(name) {
    const app = window.zarvo && window.zarvo.App;
    return app && typeof app[name] === 'function' ? app[name].bind(app) : null;
  }

  function available() {
    return bound('SaveCopyAs') !== null && bound('SaveTextAs') !== null;
  }

  function parse(text) {
    try {
      const reply = JSON.parse(text);
      return reply && typeof reply === 'object' ? reply : { saved: false, error: 'bad reply' };
    } catch (e) {
      return { saved: false, error: String(e) };
    }
  }

  // The saved notice: what was saved where, and a button that opens the folder.
  function showSaved(text, path) {
    const notice = $id('save-file-div');
    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'btn btn-sm save-open-folder';
    open.textContent = '폴더 열기';
    open.addEventListener('click', () => {
      const openFolder = bound('OpenSavedFolder');
      if (openFolder) openFolder(path).catch((e) => console.error(e));
    });
    const line = document.createElement('span');
    line.className = 'save-path';
    line.textContent = text;
    line.title = path;
    notice.replaceChildren(line, open);
    notice.style.display = 'flex';
  }

  // Asks where the copy `filename` (in the work folder) goes; `original` is
  // the chosen file's bare name. Resolves to the reply {saved, path, error}.
  async function saveCopy(filename, original) {
    const reply = parse(await bound('SaveCopyAs')(filename, original));
    if (reply.saved) showSaved(reply.path + ' 파일로 저장되었습니다.', reply.path);
    return reply;
  }

  async function saveText(text, name, original) {
    const reply = parse(await bound('SaveTextAs')(text, name, original));
    if (reply.saved) showSaved('작업을 ' + reply.path + ' 파일로 저장했습니다.', reply.path);
    return reply;
  }

  function onKeyDown(e) {
    if (!e.ctrlKey || e.altKey || e.metaKey || e.repeat) return;
    const key = e.key.toLowerCase();
    if (key === 's') {
      e.preventDefault();
      $id(e.shiftKey ? 'btn-save-work' : 'btn-save-res').click();
    } else if (key === 'o' && !e.shiftKey) {
      e.preventDefault();
      const chooser = $id('upload-xml-file');
      if (!chooser.disabled) chooser.click();
    }
  }
  document.addEventListener('keydown', onKeyDown);

  window.ZarvoSaveCopy = { available, saveCopy, saveText };
})();
