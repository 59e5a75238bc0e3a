// Long checks: reviewing while the check runs (every caption shown at once,
// the checked ones filled in as their batches come back), a progress bar at
// the top of the caption area a person can read (captions checked, time
// left) with a cancel button, honest ends (the review says how many captions
// a stopped check reached, and "나머지 검사" continues it in place), the panel
// after a failure that keeps what was checked, and the offers for a file
// chosen again: open its result at once, or continue an unfinished check.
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
      ZarvoState.setJob({
        state: info.state, checked: info.checkedCaptions, total: info.totalCaptions, check: info.check, speller: info.speller,
      });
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

  // ---- checking: the bar at the top of the caption area ----

  function line() {
    let el = document.getElementById('job-live-bar');
    if (el) return el;
    const area = document.getElementById('subs-div');
    if (!area) return null;
    el = document.createElement('div');
    el.id = 'job-live-bar';
    el.className = 'zj-live';
    el.hidden = true;
    const meter = document.createElement('div');
    meter.className = 'zj-meter';
    const fill = document.createElement('div');
    fill.id = 'job-progress-meter';
    meter.appendChild(fill);
    const text = document.createElement('span');
    text.id = 'job-progress-text';
    const button = document.createElement('button');
    button.id = 'btn-job-cancel';
    button.className = 'btn btn-sm';
    button.type = 'button';
    button.textContent = '검사 중지';
    button.addEventListener('click', cancel);
    el.append(meter, text, button);
    area.parentNode.insertBefore(el, area);
    return el;
  }

  function showLine(on) {
    const el = line();
    if (el) el.hidden = !on;
  }

  // The bar takes the place of the notice the upload reply shows ("총 N개의
  // 자막을 처리 중입니다…"): both would say the same, and the notice asks to
  // wait while the captions can be read already. The core's first report
  // may come before the upload reply is read, so every report hides it.
  function hideNotice() {
    const notice = document.getElementById('on-progress-msg');
    if (notice && notice.style.display !== 'none') hideEl('on-progress-msg');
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
    const fill = document.getElementById('job-progress-meter');
    // A transform, not the width: the meter moves without laying the page out again.
    if (fill && maxBatches > 0) fill.style.transform = 'scaleX(' + Math.min(1, value / maxBatches) + ')';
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
    hideNotice();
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
      await fetchRows();
      while (latest) {
        const next = latest;
        latest = null;
        await showProgress(next.value, next.now);
        await fetchRows();
      }
    } finally {
      asking = false;
    }
  }

  // ---- reviewing while checking ----

  // The review that follows the running check of `resFile`; `ready` settles
  // once its blocks are drawn (false when none could be).
  let live = null;
  // Set by "나머지 검사": the check that starts next continues the review shown.
  let resuming = false;

  async function checkedRows(from) {
    try {
      const fields = { resFile: resFile() };
      if (from !== null) fields.from = String(from);
      const reply = JSON.parse(await post('/getCheckedRows', fields));
      return reply && typeof reply === 'object' && Array.isArray(reply.rows) ? reply : null;
    } catch (e) {
      return null;
    }
  }

  // The check has started: every caption gets its block at once.
  function startLive() {
    const name = resFile();
    const review = window.ZarvoReview;
    if (!review || !review.addRows) return;
    if (resuming && live && live.resFile === name && review.count > 0) {
      resuming = false;
      live.done = false;
      review.setJobState('running');
      return;
    }
    resuming = false;
    const entry = { resFile: name, done: false, ready: null };
    live = entry;
    entry.ready = (async () => {
      const [info, reply] = await Promise.all([jobInfo(), checkedRows(null)]);
      if (live !== entry) return false;
      if (!reply || reply.rows.length === 0) {
        live = null; // the result comes as before, at the end
        return false;
      }
      const speller = info && info.speller ? info.speller : window.ZarvoSpeller ? ZarvoSpeller.current() : 'naver';
      review.render(reply.rows, { checked: reply.checked, captions: null, speller, state: 'running' });
      return true;
    })();
    entry.ready.then((shown) => {
      if (shown) fetchRows();
    });
  }

  // The rows checked since the last ones shown; one question at a time, in
  // order. Settles once the rows asked for now are shown.
  let chain = Promise.resolve();
  function fetchRows() {
    const entry = live;
    chain = chain
      .then(async () => {
        if (!entry || live !== entry || !(await entry.ready) || live !== entry) return;
        const from = ZarvoReview.checked;
        const reply = await checkedRows(from);
        if (live !== entry || !reply) return;
        if (reply.rows.length > 0) await ZarvoReview.addRows(Number.isInteger(reply.from) ? reply.from : from, reply.rows);
      })
      .catch((e) => console.error(e));
    return chain;
  }

  // The check came to its end (DONE): the review shown takes its last rows
  // and says how the check ended; nothing is drawn anew. False when no
  // review follows this check (the result is then read as before).
  async function finishLive() {
    const entry = live;
    if (!entry || entry.resFile !== resFile() || !window.ZarvoReview) return false;
    if (!(await entry.ready) || live !== entry) return false;
    const info = await jobInfo();
    const state = info && info.state !== 'running' ? info.state : 'done';
    showLine(false);
    if (state === 'failed' && !(info.checkedCaptions > 0)) {
      // Nothing was checked: no review to keep; the failure is told as before.
      live = null;
      ZarvoReview.reset();
      document.getElementById('subs-div').replaceChildren();
      subCnt = 0;
      txtIdArray = [];
      return false;
    }
    const want = info ? info.checkedCaptions : ZarvoReview.count;
    for (let tries = 0; tries < 3 && ZarvoReview.checked < want; tries++) await fetchRows();
    entry.done = true;
    hideEl('on-progress-msg');
    ZarvoReview.setJobState(state);
    if (state === 'failed' && info) {
      const what = RESULT_MARKERS.get(info.marker) || '맞춤법 검사 오류';
      showPanel(
        'job-failed-panel',
        what + '\n전체 ' + info.totalCaptions + '개 자막 중 ' + info.checkedCaptions +
          '개는 검사되었습니다. 나머지를 다시 검사하거나, 검사된 자막만 검토할 수 있습니다.',
        [
          ['나머지 다시 검사', 'yes', retryRest],
          ['검사된 자막 검토', 'yes', () => {}],
          ['새 작업', 'no', resetPage],
        ],
      );
    }
    return true;
  }

  // Watches the dialog the application core drives, so the core's script
  // texts stay as they are.
  function watchProgress() {
    const p = window.Progress;
    if (!p || p.__zarvoJob) return;
    p.__zarvoJob = true;
    const open = p.Progress.bind(p);
    const close = p.Close.bind(p);
    const set = p.SetValue.bind(p);
    // The dialog keeps its counts but is never shown: it would cover the
    // page, which stays usable while the check runs.
    p.Progress = (curr, max, title) => {
      started = 0;
      maxBatches = max;
      open(curr, max, title);
      close();
      const el = line();
      if (el) {
        document.getElementById('job-progress-text').textContent = '';
        document.getElementById('job-progress-meter').style.transform = 'scaleX(0)';
        const button = document.getElementById('btn-job-cancel');
        button.disabled = false;
        button.textContent = '검사 중지';
        el.hidden = false;
        hideNotice();
      }
      startLive();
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

  // `buttons`: [label, class ("yes" | "no"), action]; Escape takes the last
  // unless `cancel` names another.
  function showPanel(id, message, buttons, cancel) {
    closePanel();
    const shown = ZarvoDialog.open({
      kind: 'confirmbox',
      id,
      className: 'job-panel',
      title: '알림',
      message,
      buttons: buttons.map(([label, className, onPress]) => ({ label, className, onPress })),
      closeFirst: true,
      cancel,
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
    live = null;
    showLine(false);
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
    // A review of this check is shown: the rest is checked into it.
    resuming = !!(live && live.resFile === resFile() && window.ZarvoReview && ZarvoReview.count > 0);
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
      resuming = false;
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
      resuming = false;
      // The stored upload is gone or unreadable: nothing will come.
      alertMsg('맞춤법 검사를할 데이터가 존재하지 않습니다. 올바른 파일인지 확인바랍니다.');
      resetPage();
      return;
    }
    if (!resuming) showEl('on-progress-msg');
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

  // ---- before uploading: the same file checked before? ----

  const SPELLERS = { naver: '네이버 맞춤법 검사기', offline: '오프라인 사전' };
  const ENDS = { cancelled: ' · 중지됨', failed: ' · 검사 실패', running: ' · 중단됨' };

  // Resolves {reopen}, {resume} or {resume: false} (check from the start).
  async function beforeUpload(file, workType) {
    const form = new FormData();
    form.append('uploadFile', file, file.name);
    if (workType !== null) form.append('workType', workType);
    if (window.ZarvoSpeller) form.append('speller', ZarvoSpeller.current());
    let probe = null;
    try {
      const res = await nativeFetch('/probeUpload', { method: 'POST', body: form });
      if (res.ok) probe = JSON.parse(await res.text());
    } catch (e) {
      probe = null;
    }
    if (probe && probe.reopen === true) {
      return new Promise((resolve) => {
        const buttons = [['검사 결과 열기', 'yes', () => resolve({ reopen: true })]];
        if (probe.resumable === true) buttons.push(['이어서 검사', 'yes', () => resolve({ resume: true })]);
        buttons.push(['다시 검사', 'no', () => resolve({ resume: false })]);
        const checked = probe.state === 'done' ? '전체 ' + probe.totalCaptions + '개 자막 검사됨'
          : '전체 ' + probe.totalCaptions + '개 자막 중 ' + probe.checkedCaptions + '개 검사됨' + (ENDS[probe.state] || '');
        showPanel(
          'job-reopen-panel',
          '이 파일을 ' + (SPELLERS[probe.speller] || '같은 검사기') + '로 검사한 결과가 작업폴더에 있습니다.\n(' + checked +
            ')\n다시 검사하지 않고 그 결과를 열 수 있습니다.',
          buttons,
          0,
        );
      });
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

  // "검사 결과 열기": the rows the work folder holds for the chosen file are
  // shown at once, as the check left them; nothing is uploaded or checked.
  async function reopen() {
    const [info, reply] = await Promise.all([jobInfo(), checkedRows(null)]);
    hideEl('upluad-pre-process');
    if (!reply || reply.rows.length === 0) {
      alertMsg('검사 결과를 불러오지 못했습니다.');
      resetPage();
      return;
    }
    if (window.ZarvoSpeller) ZarvoSpeller.onChecking();
    const speller = info && info.speller ? info.speller : window.ZarvoSpeller ? ZarvoSpeller.current() : 'naver';
    const state = info && info.state !== 'running' ? info.state : reply.checked < reply.rows.length ? 'cancelled' : 'done';
    const entry = { resFile: resFile(), done: true, ready: Promise.resolve(true) };
    live = entry;
    await ZarvoReview.render(reply.rows, { checked: reply.checked, captions: null, speller, state });
  }

  watchProgress();
  return {
    beforeUpload, onUploadReply, onResultMarker, finishLive, reopen, cancel, reviewChecked, retryRest, timeText,
  };
})();
window.ZarvoJob = ZarvoJob;
