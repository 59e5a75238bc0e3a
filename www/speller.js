// The speller choice: the online Naver speller (the better one, when the
// internet can be reached) or the offline Korean dictionary in the program.
// The user picks one before choosing a file; the page says which one checks
// the file; the unreachable panel's "check offline" button checks the same
// file offline in one click. script.js calls the hooks below when this file
// is present and works as before without it.
(function () {
  'use strict';

  const SPELLERS = {
    naver: { label: '네이버 맞춤법 검사기 (온라인)', used: '네이버 맞춤법 검사기로 검사합니다.' },
    offline: {
      label: '오프라인 사전 (인터넷 없이)',
      used:
        '오프라인 사전으로 검사합니다. 네이버 맞춤법 검사기가 더 정확하니, ' +
        '인터넷에 연결되면 온라인으로 다시 검사해 보세요.',
    },
  };

  function radios() {
    return document.querySelectorAll('input[name="speller"]');
  }

  function current() {
    const checked = document.querySelector('input[name="speller"]:checked');
    return checked && SPELLERS[checked.value] ? checked.value : 'naver';
  }

  function choose(name) {
    if (!SPELLERS[name]) return;
    radios().forEach((radio) => {
      radio.checked = radio.value === name;
    });
  }

  function setLocked(locked) {
    radios().forEach((radio) => {
      radio.disabled = locked;
    });
  }

  function usedLine() {
    return document.getElementById('speller-used');
  }

  // The choice sits right under the work types, the line saying which speller
  // checks the file under the progress notice.
  function build() {
    if (document.getElementById('speller-choice')) return;
    const choice = document.createElement('div');
    choice.id = 'speller-choice';
    choice.className = 'container work_type_div';
    const columns = document.createElement('div');
    columns.className = 'columns';
    const title = document.createElement('div');
    title.className = 'column col-3';
    title.textContent = '맞춤법 검사기';
    title.style.padding = '0.1rem 0.4rem';
    title.style.margin = '0.2rem 0';
    title.style.lineHeight = '1.2rem';
    columns.appendChild(title);
    for (const [value, speller] of Object.entries(SPELLERS)) {
      const column = document.createElement('div');
      column.className = 'column col-4';
      const label = document.createElement('label');
      label.className = 'form-radio';
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'speller';
      input.value = value;
      input.checked = value === 'naver';
      const icon = document.createElement('i');
      icon.className = 'form-icon';
      label.append(input, icon, speller.label);
      column.appendChild(label);
      columns.appendChild(column);
    }
    choice.appendChild(columns);
    const workTypes = document.querySelector('.work_type_div');
    workTypes.after(choice);

    const line = document.createElement('div');
    line.id = 'speller-used';
    line.style.display = 'none';
    line.style.margin = '5px 0';
    line.style.padding = '0.2rem 0.5rem';
    line.style.borderLeft = '4px solid';
    const progress = document.getElementById('on-progress-msg');
    progress.before(line);
  }

  // The upload form gets the choice; it holds for this file until new work.
  function beforeUpload(form) {
    const name = current();
    form.append('speller', name);
    setLocked(true);
    const line = usedLine();
    line.dataset.speller = name;
    line.style.display = 'none';
    return name;
  }

  // The upload was taken: the file is being checked by the speller it named.
  function onChecking() {
    const line = usedLine();
    const name = line.dataset.speller || current();
    line.textContent = SPELLERS[name].used;
    line.style.borderColor = name === 'offline' ? '#ffb700' : '#00c73c';
    line.style.display = 'block';
  }

  // New work: the choice is free again; it stays as the user left it.
  function reset() {
    setLocked(false);
    const line = usedLine();
    line.style.display = 'none';
    delete line.dataset.speller;
  }

  // The "check offline" button: the same file again, with the offline
  // dictionary (no access key is fetched for it).
  function checkOffline() {
    choose('offline');
    return window.onLoadFileChange();
  }

  // The online speller could not be had for this upload. Where no unreachable
  // panel took the case, the offline check of the same file is offered as a
  // question: Yes checks it offline, No leads to new work. Returns false when
  // the upload was offline already (then the dictionary is missing).
  function offerOffline() {
    const line = usedLine();
    if ((line.dataset.speller || current()) === 'offline') return false;
    ConfirmBox.Open(
      '알림',
      '네이버 맞춤법 검사기에 연결할 수 없습니다. 이 파일을 오프라인 사전으로 검사할까요? ' +
        '(인터넷에 연결되면 네이버 맞춤법 검사기가 더 정확합니다)',
      () => checkOffline(),
      () => window.newWork(),
    );
    return true;
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', build);
  } else {
    build();
  }

  window.ZarvoSpeller = { current, choose, beforeUpload, onChecking, reset, checkOffline, offerOffline };
})();
