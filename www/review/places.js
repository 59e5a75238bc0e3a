// Where each caption plays: its number and its time, asked of the service
// once the blocks are being built, shown under the three labels of its block.
const ReviewPlaces = (() => {
  const { model, isBuilt } = ReviewModel;

  // Where the caption plays, shown under the three labels of its block: the
  // number under "원문", the start under "교정문", the end under "수정".
  function placeTexts(i) {
    const c = model.captions ? model.captions[i] : null;
    const num = c && c.num !== undefined && c.num !== null && c.num !== '' ? c.num : i + 1;
    return [
      '#' + num + (i >= model.checked ? (model.jobState === 'running' ? ' 검사 중' : ' 검사 안 됨') : ''),
      c && c.start ? String(c.start) : '',
      c && c.end ? '\u2192 ' + c.end : '',
    ];
  }

  // SAMI gives milliseconds: shown as a clock time.
  function samiTimes(place) {
    if (!place || typeof place !== 'object') return place;
    const clock = (ms) => {
      if (!/^\d+$/.test(String(ms))) return ms;
      const t = Number(ms);
      const two = (x) => String(x).padStart(2, '0');
      return two(Math.floor(t / 3600000)) + ':' + two(Math.floor(t / 60000) % 60) + ':' + two(Math.floor(t / 1000) % 60) +
        '.' + String(t % 1000).padStart(3, '0');
    };
    return { num: place.num, start: clock(place.start), end: clock(place.end) };
  }

  function setPlace(holder, i) {
    const labels = holder.getElementsByClassName('sub_td1');
    const texts = placeTexts(i);
    for (let r = 0; r < 3 && r < labels.length; r++) {
      if (texts[r] !== '') labels[r].setAttribute('data-place', texts[r]);
      else labels[r].removeAttribute('data-place');
    }
  }

  async function fetchCaptionInfo(gen) {
    try {
      const form = new FormData();
      form.append('resFile', currFilename);
      const workType = getWorkType();
      if (workType !== null) form.append('workType', workType);
      const res = await nativeFetch('/getCaptionInfo', { method: 'POST', body: form });
      if (!res.ok) return;
      const list = JSON.parse(await res.text());
      if (gen !== ReviewModel.generation || !Array.isArray(list) || list.length !== model.n) return;
      model.captions = workType === 'smi' ? list.map(samiTimes) : list;
      for (let i = 0; i < model.n; i++) if (isBuilt(i)) setPlace(model.holders[i], i);
    } catch (e) {
      console.error(e);
    }
  }

  return { setPlace, fetchCaptionInfo };
})();
