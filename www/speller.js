// The speller choice: the online Naver speller (the better one, when the
// internet can be reached) or the offline Korean dictionary in the program.
// The user picks one before choosing a file; the page says which one checks
// the file; the unreachable panel's "check offline" button checks the same
// file offline in one click. script.js calls the hooks below when this file
// is present and works as before without it.
(function () {
  'use strict';

  const SPELLERS = {
    naver: { label: '네이버 (온라인)', used: '네이버 맞춤법 검사기로 검사합니다.' },
    offline: {
      label: '오프라인 사전',
      used: '오프라인 사전으로 검사합니다. 네이버 맞춤법 검사기가 더 정확합니다.',
    },
  };
  const OFFLINE_HINT = '인터넷 없이 프로그램 안의 한국어 사전(Hunspell)으로 검사합니다. ' +
    '인터넷에 연결되면 네이버 맞춤법 검사기로 다시 검사해 보세요.';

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

  // The choice sits at the right end of the title line, taken out of the
  // flow, so that nothing else on the page moves. While a file is worked on
  // it gives way to the line saying which speller checks the file.
  function build() {
    if (document.getElementById('speller-choice')) return;
    const box = document.createElement('div');
    box.id = 'speller-choice';
    Object.assign(box.style, {
      position: 'absolute', top: '20px', right: '20px', height: '27px', lineHeight: '27px',
      fontSize: '13px', whiteSpace: 'nowrap',
    });
    const choice = document.createElement('span');
    choice.id = 'speller-radios';
    const title = document.createElement('span');
    title.textContent = '맞춤법 검사기';
    title.style.fontWeight = 'bold';
    title.style.marginRight = '8px';
    choice.appendChild(title);
    for (const [value, speller] of Object.entries(SPELLERS)) {
      const label = document.createElement('label');
      label.style.marginLeft = '8px';
      label.style.cursor = 'pointer';
      if (value === 'offline') label.title = OFFLINE_HINT;
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'speller';
      input.value = value;
      input.checked = value === 'naver';
      input.style.verticalAlign = 'middle';
      input.style.marginRight = '3px';
      label.append(input, speller.label);
      choice.appendChild(label);
    }
    const line = document.createElement('span');
    line.id = 'speller-used';
    line.style.display = 'none';
    line.style.padding = '2px 6px';
    line.style.borderLeft = '4px solid';
    box.append(choice, line);

    const inner = document.getElementById('inner-div');
    inner.style.position = 'relative';
    inner.appendChild(box);
  }

  // The upload form gets the choice; it holds for this file until new work.
  function beforeUpload(form) {
    const name = current();
    form.append('speller', name);
    ZarvoState.speller = name;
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
    line.title = name === 'offline' ? OFFLINE_HINT : '';
    line.style.borderColor = name === 'offline' ? '#ffb700' : '#00c73c';
    line.style.display = 'inline';
    document.getElementById('speller-radios').style.display = 'none';
  }

  // New work: the choice is free again; it stays as the user left it.
  function reset() {
    setLocked(false);
    const line = usedLine();
    line.style.display = 'none';
    delete line.dataset.speller;
    document.getElementById('speller-radios').style.display = '';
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
