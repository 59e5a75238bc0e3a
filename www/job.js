// Long checks: a progress line a person can read (captions checked, time left),
// a cancel button, the panel after a failure that keeps what was checked, and
// the offer to continue an unfinished check of the same file.
//
// script.js calls ZarvoJob's hooks when this file is loaded; without it the
// page works as before.
const ZarvoJob = (() => {
  let started = 0; // time of the first progress report of this check
  let startValue = 0; // batches already done at that time (a resumed check)
  let maxBatches = 0;
  let panel = null;

  function resFile() {
    return ZarvoState.resFile;
  }

  async function post(path, fields) {
    const form = new FormData();
    for (const [k, v] of Object.entries(fields)) form.append(k, v);
    const res = await nativeFetch(path, { method: 'POST', body: form });
    if (!res.ok) throw new Error(path + ': ' + res.status);
    return res.text();
  }

  async function jobInfo() {
    try {
      const info = JSON.parse(await post('/getJobInfo', { resFile: resFile() }));
      if (info === null || typeof info !== 'object') return null;
      ZarvoState.setJob({ state: info.state, checked: info.checkedCaptions, total: info.totalCaptions });
      return info;
    } catch (e) {
      return null;
    }
  }

  // "약 3분 20초", "약 40초"
  function timeText(seconds) {
    const s = Math.max(0, Math.round(seconds));
    const m = Math.floor(s / 60);
    return '약 ' + (m > 0 ? m + '분 ' : '') + (s % 60) + '초';
  }

  // ---- checking: the line under the progress bar and the cancel button ----

  function line() {
    let el = document.getElementById('job-progress-line');
    if (el) return el;
    const dialog = document.getElementById('progress-dialog');
    if (!dialog) return null;
    el = document.createElement('div');
    el.id = 'job-progress-line';
    el.style.cssText = 'margin-top:8px;font-size:13px;color:#333;text-align:center';
    const text = document.createElement('span');
    text.id = 'job-progress-text';
    const button = document.createElement('button');
    button.id = 'btn-job-cancel';
    button.className = 'btn btn-sm';
    button.style.cssText = 'display:block;margin:10px auto 0';
    button.textContent = '검사 중지';
    button.addEventListener('click', cancel);
    el.append(text, button);
    dialog.appendChild(el);
    return el;
  }

  async function cancel() {
    const button = document.getElementById('btn-job-cancel');
    if (button) {
      button.disabled = true;
      button.textContent = '중지하는 중...';
    }
    let stopped = false;
    try {
      stopped = JSON.parse(await post('/cancelCheck', { resFile: resFile() })).result === 'OK';
    } catch (e) {
      console.error(e);
    }
    if (!stopped && button) {
      // The check goes on: say so in the dialog (a box would sit beneath it)
      // and let the user ask again.
      button.disabled = false;
      button.textContent = '검사 중지';
      document.getElementById('job-progress-text').textContent = '검사를 중지하지 못했습니다. 다시 시도해 주십시오.';
    }
  }

  async function showProgress(value, now) {
    const info = await jobInfo();
    const text = document.getElementById('job-progress-text');
    if (!info || !text) return;
    let s = info.checkedCaptions + ' / ' + info.totalCaptions + ' 자막 검사됨';
    const done = value - startValue;
    if (done > 0 && maxBatches > value) {
      s += ' · 남은 시간 ' + timeText((((now - started) / done) * (maxBatches - value)) / 1000);
    }
    text.textContent = s;
  }

  // A fast speller (the offline one) reports hundreds of batches a second:
  // one question to the service at a time, then one more for the latest
  // report, so the result is never queued behind a pile of them.
  let asking = false;
  let latest = null;
  async function onProgress(value) {
    if (!line()) return;
    const now = Date.now();
    if (!started) {
      started = now;
      startValue = value;
    }
    if (asking) {
      latest = { value, now };
      return;
    }
    asking = true;
    try {
      await showProgress(value, now);
      while (latest) {
        const next = latest;
        latest = null;
        await showProgress(next.value, next.now);
      }
    } finally {
      asking = false;
    }
  }

  // Watches the dialog the application core drives, so the core's script
  // texts stay as they are.
  function watchProgress() {
    const p = window.Progress;
    if (!p || p.__zarvoJob) return;
    p.__zarvoJob = true;
    const open = p.Progress.bind(p);
    const set = p.SetValue.bind(p);
    p.Progress = (curr, max, title) => {
      started = 0;
      maxBatches = max;
      open(curr, max, title);
      const el = line();
      if (el) {
        document.getElementById('job-progress-text').textContent = '';
        const button = document.getElementById('btn-job-cancel');
        button.disabled = false;
        button.textContent = '검사 중지';
      }
    };
    p.SetValue = (value) => {
      set(value);
      onProgress(value).catch(() => {});
    };
  }

  // ---- the panels: one at a time, never stacked, never a dead end ----

  function closePanel() {
    if (panel) panel.close();
  }

  // `buttons`: [label, class ("yes" | "no"), action]; Escape takes the last.
  function showPanel(id, message, buttons) {
    closePanel();
    const shown = ZarvoDialog.open({
      kind: 'confirmbox',
      id,
      className: 'job-panel',
      title: '알림',
      message,
      buttons: buttons.map(([label, className, onPress]) => ({ label, className, onPress })),
      closeFirst: true,
      onClose: () => {
        if (panel === shown) panel = null;
      },
    });
    shown.content.style.whiteSpace = 'pre-line';
    panel = shown;
  }

  // Back to no work, without the question: the panel already said what happens.
  function resetPage() {
    const chooser = document.getElementById('upload-xml-file');
    chooser.disabled = false;
    chooser.value = '';
    document.getElementById('subs-div').replaceChildren();
    for (const id of ['on-progress-msg', 'save-file-div', 'upluad-pre-process', 'savedata-pre-process']) {
      hideEl(id);
    }
    setRadiosDisabled(false);
    subCnt = 0;
    txtIdArray = [];
    if (window.ZarvoSpeller) ZarvoSpeller.reset();
    if (window.ZarvoReview) ZarvoReview.reset();
  }

  // Builds the blocks of every caption: the checked ones with their marks,
  // the rest with their own text in all three cells.
  async function reviewChecked() {
    let reply;
    try {
      reply = JSON.parse(await post('/getCheckedRows', { resFile: resFile() }));
    } catch (e) {
      reply = null;
    }
    if (!reply || !Array.isArray(reply.rows)) {
      alertMsg('검사된 자막을 불러오지 못했습니다.');
      return;
    }
    hideEl('on-progress-msg');
    const speller = window.ZarvoSpeller ? ZarvoSpeller.current() : 'naver';
    if (window.ZarvoReview) {
      ZarvoReview.render(reply.rows, { checked: reply.checked, captions: null, speller });
      return;
    }
    renderRows(reply.rows);
  }

  async function retryRest() {
    const form = { resFile: resFile() };
    const workType = getWorkType();
    if (workType !== null) form.workType = workType;
    if (window.ZarvoSpeller) form.speller = ZarvoSpeller.current();
    let text;
    try {
      text = await post('/resumeCheck', form);
    } catch (e) {
      text = null;
    }
    if (text === '' || text === null) {
      showUnreachable(null);
      return;
    }
    let count = 0;
    try {
      count = parseInt(String(JSON.parse(text).TXTCNT), 10);
    } catch (e) {
      count = 0;
    }
    if (!(count > 0)) {
      // The stored upload is gone or unreadable: nothing will come.
      alertMsg('맞춤법 검사를할 데이터가 존재하지 않습니다. 올바른 파일인지 확인바랍니다.');
      resetPage();
      return;
    }
    showEl('on-progress-msg');
  }

  // The page's own block building, for when the reviewing module is absent.
  function renderRows(rows) {
    txtIdArray = [];
    subCnt = 0;
    const fragment = document.createDocumentFragment();
    const built = [];
    rows.forEach((row, i) => {
      const block = buildCaptionBlock(i, String(row.origin_html || ''), String(row.html || ''));
      fragment.appendChild(block.holder);
      txtIdArray.push(block.ids);
      subCnt++;
      built.push(block);
    });
    document.getElementById('subs-div').replaceChildren(fragment);
    for (const block of built) {
      block.input.value = block.plain;
      block.input.addEventListener('keyup', onEditKeyUp);
    }
  }

  // A marker arrived; with rows checked before it, offer to keep them.
  async function onResultMarker(marker) {
    const info = await jobInfo();
    if (!info || info.state !== 'failed' || !(info.checkedCaptions > 0)) return false;
    const what = RESULT_MARKERS.get(marker) || '맞춤법 검사 오류';
    showPanel(
      'job-failed-panel',
      what + '\n전체 ' + info.totalCaptions + '개 자막 중 ' + info.checkedCaptions +
        '개는 검사되었습니다. 나머지를 다시 검사하거나, 검사된 자막만 검토할 수 있습니다.',
      [
        ['나머지 다시 검사', 'yes', retryRest],
        ['검사된 자막 검토', 'yes', reviewChecked],
        ['새 작업', 'no', resetPage],
      ],
    );
    return true;
  }

  // ---- the speller cannot be reached ----

  function showUnreachable(file) {
    const retry = () => {
      if (file) {
        onLoadFileChange();
      } else {
        retryRest();
      }
    };
    const buttons = [['다시 시도', 'yes', retry]];
    if (file && window.ZarvoSpeller && ZarvoSpeller.checkOffline) {
      buttons.push(['오프라인으로 검사', 'yes', () => ZarvoSpeller.checkOffline()]);
    }
    buttons.push(['새 작업', 'no', resetPage]);
    showPanel(
      'job-unreachable-panel',
      '인터넷에 연결되어 있지 않거나 맞춤법 검사 서비스에 연결할 수 없습니다. 잠시 후 다시 시도해 주십시오.' +
        (file && window.ZarvoSpeller ? '\n(오프라인 검사도 할 수 있지만, 온라인 검사가 더 정확합니다.)' : ''),
      buttons,
    );
  }

  // No reply the page can read (an empty body: no access key could be had).
  // One panel says so and offers the same file again; an offline upload that
  // failed is the dictionary's case, which the page reports as before.
  function onUploadReply(text, file) {
    if (window.ZarvoSpeller && ZarvoSpeller.current() === 'offline') return false;
    // The chooser keeps the file, so "retry" sends the same file again.
    showUnreachable(file);
    return true;
  }

  // ---- before uploading: continue an unfinished check? ----

  async function beforeUpload(file, workType) {
    const form = new FormData();
    form.append('uploadFile', file, file.name);
    if (workType !== null) form.append('workType', workType);
    let probe = null;
    try {
      const res = await nativeFetch('/probeUpload', { method: 'POST', body: form });
      if (res.ok) probe = JSON.parse(await res.text());
    } catch (e) {
      probe = null;
    }
    if (!probe || probe.resumable !== true) return { resume: false };
    return new Promise((resolve) => {
      ConfirmBox.Open(
        '알림',
        '이전 검사를 이어서 하시겠습니까?\n(전체 ' + probe.totalCaptions + '개 자막 중 ' +
          probe.checkedCaptions + '개 검사됨)',
        () => resolve({ resume: true }),
        () => resolve({ resume: false }),
      );
    });
  }

  watchProgress();
  return { beforeUpload, onUploadReply, onResultMarker, cancel, reviewChecked, retryRest, timeText };
})();
window.ZarvoJob = ZarvoJob;
