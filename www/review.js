// Reviewing the speller's corrections: builds the caption blocks (the first
// screenful at once, the rest in short slices so the page never stalls),
// counts the corrections, jumps from one to the next, turns a single mark
// back to the original wording and forth again, keeps every change of the
// edit fields undoable, autosaves them into the work folder and offers them
// back when the same file is checked again, and shows each caption's number
// and time.
//
// The edit fields' texts live in `model.values`; a block that is not built
// yet takes its text from there when it is. Every change of edit fields goes
// through apply(), which records it as one undo step.
const ZarvoReview = (() => {
  const KINDS = [
    ['red_text', '맞춤법'],
    ['violet_text', '표준어의심'],
    ['green_text', '띄어쓰기'],
    ['blue_text', '통계적교정'],
  ];
  const MARK_SELECTOR = KINDS.map(([cls]) => '.' + cls).join(',');
  const MARK_CLASS_RE = /class\s*=\s*["']?[^"'>]*?\b(red_text|violet_text|green_text|blue_text)\b/g;
  // Blocks are grouped in chunks that are displayed only near the visible
  // part of the scroll area: a few hundred such groups cost little in every
  // frame, thousands of single blocks do; a small chunk is quick to draw when
  // a scroll brings it into sight.
  const CHUNK = 12;
  // Chunks are held in groups: a chunk displayed or hidden makes WebKit lay
  // out its siblings again, a few hundred of them took ~10 ms a frame.
  const GROUP = 16;
  // One slice of building between two frames. Blocks added out of sight
  // cost WebKit little in the next frame (they are not displayed), so the
  // slice's own time is the frame's cost. A frame that took long to draw (a
  // scroll that displayed blocks, a busy machine) leaves a shorter slice.
  const SLICE_MS = 8;
  const MIN_SLICE_MS = 3;
  const FRAME_MS = 16;
  const UNDO_LIMIT = 200;
  const TYPING_PAUSE_MS = 1200; // typing after such a pause is a new undo step
  const AUTOSAVE_MS = 1000;
  const BLOCK_PITCH_GUESS = 140;
  const CHUNK_HEIGHT_GUESS = 1500; // as in review.css

  let model = emptyModel();
  let generation = 0;
  let bar = null;
  let wired = false;
  let workFolder = ''; // the work folder's path, as the service names it

  function emptyModel() {
    return {
      n: 0,
      rows: [],
      checked: 0,
      captions: null,
      speller: 'naver',
      key: '',
      values: [], // edit-field texts; undefined until first needed
      origPlain: [],
      checkedPlain: [],
      marks: null, // Uint16Array: number of marks per caption
      kindCounts: [0, 0, 0, 0],
      markedRows: 0,
      built: 0, // number of blocks built
      counted: 0, // rows whose marks are counted
      countsShown: false,
      print: [0x811c9dc5, 0x01000193], // fingerprint so far
      holders: [],
      chunks: [],
      groups: [],
      chunkBuilt: new Uint8Array(0),
      nextChunk: 0,
      near: [], // chunks drawn because they are near the visible part
      pitch: BLOCK_PITCH_GUESS,
      chunkHeight: CHUNK_HEIGHT_GUESS, // the full chunks' height out of sight
      inputs: [],
      units: [], // per caption: the mark units (see unitsOf), made on first use
      undo: [],
      redo: [],
      typing: null, // {i, step, at}: the undo step that typing in field i extends
      filter: 'all',
      current: null, // {i, k}: the mark the jumps stand on
      done: Promise.resolve(),
      restoreAsked: false,
      autosaveTimer: 0,
      dirty: false,
      edited: -1, // captions whose field differs from the original; -1 while unknown
      partial: false, // only the first rows are in; the rest of the list is on its way
    };
  }

  const $ = (id) => document.getElementById(id);
  const active = () => ZarvoState.captions > 0 && model.n > 0;

  // ---- texts -------------------------------------------------------------

  function field(row, name) {
    if (row === null || typeof row !== 'object') return '';
    const value = row[name];
    return value === undefined || value === null ? '' : String(value);
  }

  function plainOf(markup) {
    return safeMarkup(markup).textContent;
  }

  function origText(i) {
    if (model.origPlain[i] === undefined) model.origPlain[i] = plainOf(field(model.rows[i], 'origin_html'));
    return model.origPlain[i];
  }

  function checkedText(i) {
    if (model.checkedPlain[i] === undefined) model.checkedPlain[i] = plainOf(field(model.rows[i], 'html'));
    return model.checkedPlain[i];
  }

  function value(i) {
    if (model.values[i] === undefined) model.values[i] = checkedText(i);
    return model.values[i];
  }

  // Fields written by other scripts without an input event count as typing.
  function syncAll() {
    for (let i = 0; i < model.n; i++) {
      if (model.values[i] !== undefined && isBuilt(i) && model.inputs[i].value !== model.values[i]) syncField(i);
    }
  }

  function allValues() {
    syncAll();
    const out = new Array(model.n);
    for (let i = 0; i < model.n; i++) out[i] = value(i);
    return out;
  }

  // ---- building the blocks -------------------------------------------------

  // `info.rest`, when given, is a promise of the whole list whose first rows
  // are `rows`: the first screenful is drawn from them while the rest of the
  // result still arrives, and everything else waits for the whole list.
  function render(rows, info) {
    generation++;
    clearTimeout(model.autosaveTimer);
    rows = Array.isArray(rows) ? rows : [];
    info = info || {};
    const n = rows.length;
    model = emptyModel();
    model.n = n;
    model.rows = rows;
    model.checked = Number.isInteger(info.checked) ? Math.max(0, Math.min(info.checked, n)) : n;
    model.captions = Array.isArray(info.captions) && info.captions.length === n ? info.captions : null;
    model.speller = info.speller === 'offline' ? 'offline' : 'naver';
    model.marks = new Uint16Array(n);
    model.chunkBuilt = new Uint8Array(Math.ceil(n / CHUNK));
    const rest = info.rest instanceof Promise ? info.rest : null;
    model.partial = rest !== null;

    // Until the rest is in, the page has no captions to save or replace in,
    // and the blocks drawn take no input.
    subCnt = rest ? 0 : n;
    txtIdArray = new Array(n);
    addIds(0, n);

    const area = $('subs-div');
    area.inert = rest !== null;
    area.replaceChildren();
    area.style.removeProperty('--zr-chunk');
    area.scrollTop = 0;
    hideSavedTo();
    wire();
    showBar(n > 0);
    makeChunks();
    // The first screenful, with no layout forced before it is drawn; the
    // chunks are sized at the measured pitch in the first slice.
    for (let c = 0; c < 2 && c < model.chunks.length; c++) {
      buildChunk(c);
      model.chunks[c].classList.add('zr-near');
      model.near.push(c);
    }
    updateBar();

    const gen = generation;
    model.done = new Promise((resolve) => {
      // One slice of building follows each drawn frame. A chain of
      // zero-delay timers can keep WebKit from drawing for long stretches,
      // and a frame that brings blocks into sight (a scroll) must not also
      // wait for several slices.
      let sized = false;
      let frameAt = 0;
      const afterFrame = () => {
        let waiting = true;
        const go = () => {
          if (!waiting) return;
          waiting = false;
          frameAt = performance.now();
          setTimeout(slice, 0);
        };
        requestAnimationFrame(go);
        setTimeout(go, 100); // no frames come while the window is hidden
      };
      const slice = () => {
        if (gen !== generation) return resolve();
        if (!sized) {
          // A slice of its own, after the first screenful is drawn: the frame
          // after it may lay out every chunk.
          sized = true;
          measurePitch();
          sizeChunks(true);
          reveal();
          afterFrame();
          return;
        }
        const now = performance.now();
        const until = now + Math.max(MIN_SLICE_MS, Math.min(SLICE_MS, frameAt + FRAME_MS - now));
        while (model.counted < model.n && performance.now() < until) countRows(Math.min(model.n, model.counted + 200));
        if (model.counted === model.n && !model.countsShown) {
          model.countsShown = true;
          updateBar();
        }
        while (model.counted === model.n && model.built < model.n && performance.now() < until) buildChunk(nextUnbuilt());
        if (model.counted === model.n && model.built === model.n) {
          finishBuilding();
          resolve();
        } else {
          afterFrame();
        }
      };
      const start = () => {
        afterFrame();
        if (!model.captions && model.n > 0) fetchCaptionInfo(gen);
      };
      if (!rest) {
        start();
        return;
      }
      rest.then(
        (all) => {
          if (gen !== generation) return resolve();
          if (grow(all)) {
            start();
          } else if (Array.isArray(all)) {
            // Not the list the first rows came from: draw the whole one afresh.
            resolve(render(all, { checked: info.checked, captions: info.captions, speller: info.speller }));
          } else {
            resolve(); // the caller reports the failure and starts over
          }
        },
        () => resolve(),
      );
    });
    model.done.then(() => {
      if (gen === generation && model.n > 0 && !model.partial) offerRestore(gen);
    });
    return model.done;
  }

  function addIds(from, to) {
    for (let i = from; i < to; i++) {
      txtIdArray[i] = { origTxtID: 'sub-orig-' + i, checkedTxtID: 'sub-checked-' + i, editTxtID: 'sub-edit-' + i };
    }
  }

  // The whole list arrived: the blocks drawn from its first rows stay (with
  // whatever was typed into them) and the model takes in the rest.
  function grow(all) {
    if (!Array.isArray(all) || all.length < model.n || model.n % CHUNK !== 0) return false;
    for (let i = 0; i < model.n; i++) {
      if (field(all[i], 'origin_html') !== field(model.rows[i], 'origin_html')) return false;
      if (field(all[i], 'html') !== field(model.rows[i], 'html')) return false;
    }
    const from = model.n;
    const n = all.length;
    model.n = n;
    model.rows = all;
    model.checked = n;
    model.partial = false;
    const marks = new Uint16Array(n);
    marks.set(model.marks);
    model.marks = marks;
    const chunkBuilt = new Uint8Array(Math.ceil(n / CHUNK));
    chunkBuilt.set(model.chunkBuilt);
    model.chunkBuilt = chunkBuilt;
    subCnt = n;
    addIds(from, n);
    makeChunks();
    $('subs-div').inert = false;
    updateBar();
    return true;
  }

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

      const html = field(model.rows[i], 'html');
      if (html.indexOf('_text') < 0) continue;
      MARK_CLASS_RE.lastIndex = 0;
      let m;
      let count = 0;
      while ((m = MARK_CLASS_RE.exec(html)) !== null) {
        model.kindCounts[KINDS.findIndex(([cls]) => cls === m[1])]++;
        count++;
      }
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

  // Where the caption plays, shown under the three labels of its block: the
  // number under "원문", the start under "교정문", the end under "수정".
  function placeTexts(i) {
    const c = model.captions ? model.captions[i] : null;
    const num = c && c.num !== undefined && c.num !== null && c.num !== '' ? c.num : i + 1;
    return [
      '#' + num + (i >= model.checked ? ' 검사 안 됨' : ''),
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

  // Every chunk is in the scroll area from the start, sized for the blocks it
  // will hold, so that building the rest never moves what is on the screen
  // nor the scroll bar. Adds the chunks beyond those already there.
  function makeChunks() {
    const fragment = document.createDocumentFragment();
    for (let c = model.chunks.length; c * CHUNK < model.n; c++) {
      const chunk = document.createElement('div');
      chunk.className = 'zr-chunk';
      model.chunks.push(chunk);
      let group = model.groups[Math.floor(c / GROUP)];
      if (!group) {
        group = document.createElement('div');
        group.className = 'zr-group';
        model.groups.push(group);
        fragment.appendChild(group);
      }
      group.appendChild(chunk);
    }
    $('subs-div').appendChild(fragment);
  }

  // A chunk out of sight takes the height of its shown blocks at the pitch of
  // the blocks on the screen; once drawn, the browser remembers its real one.
  function measurePitch() {
    const shown = model.holders.filter((holder) => holder && !holder.classList.contains('zr-hidden'));
    if (shown.length < 2) return;
    const top = shown[0].getBoundingClientRect().top;
    const bottom = shown[shown.length - 1].getBoundingClientRect().bottom;
    if (bottom > top) model.pitch = (bottom - top) / shown.length;
  }

  // `remembered`: false drops the heights the browser remembers, which a
  // change of the filter makes wrong.
  // With every caption shown, one property on the scroll area sizes all
  // full chunks.
  function sizeChunks(remembered) {
    const full = Math.ceil(CHUNK * model.pitch);
    // A height near the sheet's guess is kept: restyling every chunk makes
    // one long frame, and a chunk drawn once keeps its real height anyway.
    if (Math.abs(full - model.chunkHeight) > model.chunkHeight * 0.1) {
      $('subs-div').style.setProperty('--zr-chunk', full + 'px');
      model.chunkHeight = full;
    }
    model.chunks.forEach((chunk, c) => {
      let count = 0;
      for (let i = c * CHUNK; i < Math.min(model.n, (c + 1) * CHUNK); i++) if (rowVisible(i)) count++;
      const size = (remembered ? 'auto ' : '') + Math.ceil(count * model.pitch) + 'px';
      if (count === CHUNK && remembered) {
        if (chunk.style.containIntrinsicSize !== '') chunk.style.removeProperty('contain-intrinsic-size');
      } else if (chunk.style.containIntrinsicSize !== size) {
        chunk.style.containIntrinsicSize = size;
      }
    });
  }

  function resizeChunks() {
    sizeChunks(false);
    reveal();
    const gen = generation;
    const filter = model.filter;
    // The browser forgets the old heights in the next frame.
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (gen === generation && model.filter === filter) sizeChunks(true);
      }, 0),
    );
  }

  // Chunks within a quarter screen of the visible part are displayed in the
  // same frame as the scroll that brings them near (the browser's own
  // look-ahead comes a frame late after a long jump, which shows a blank
  // area), and built first if they are not yet. Every block displayed costs
  // WebKit about a millisecond in that frame: the margin is kept small.
  function reveal() {
    const chunks = model.chunks;
    if (chunks.length === 0) return;
    const area = $('subs-div');
    const from = area.scrollTop - area.clientHeight / 4;
    const to = area.scrollTop + (5 * area.clientHeight) / 4;
    let lo = 0;
    let hi = chunks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (chunks[mid].offsetTop + chunks[mid].offsetHeight <= from) lo = mid + 1;
      else hi = mid;
    }
    let last = lo;
    while (last + 1 < chunks.length && chunks[last + 1].offsetTop < to) last++;
    const near = [];
    for (let c = lo; c <= last; c++) near.push(c);
    // The field being typed in and the mark the jumps stand on stay
    // displayed wherever the area is scrolled to, or they would lose the focus.
    const focused = document.activeElement && document.activeElement.closest
      ? document.activeElement.closest('.zr-chunk') : null;
    for (const c of model.near) {
      if (c >= lo && c <= last) continue;
      if (chunks[c] === focused || (model.current && Math.floor(model.current.i / CHUNK) === c)) near.push(c);
      else chunks[c].classList.remove('zr-near');
    }
    for (const c of near) {
      buildChunk(c);
      chunks[c].classList.add('zr-near');
    }
    model.near = near;
  }

  // Displays the chunk of row i (built first if needed), to be measured,
  // scrolled to or focused in.
  function ensureShown(i) {
    if (i < 0 || i >= model.n) return;
    const c = Math.floor(i / CHUNK);
    buildChunk(c);
    if (!model.near.includes(c)) {
      model.chunks[c].classList.add('zr-near');
      model.near.push(c);
    }
  }

  function nextUnbuilt() {
    while (model.chunkBuilt[model.nextChunk]) model.nextChunk++;
    return model.nextChunk;
  }

  function buildChunk(c) {
    if (c >= model.chunks.length || model.chunkBuilt[c]) return;
    model.chunkBuilt[c] = 1;
    const start = c * CHUNK;
    const end = Math.min(model.n, start + CHUNK);
    const fragment = document.createDocumentFragment();
    for (let i = start; i < end; i++) {
      const row = model.rows[i];
      const block = buildCaptionBlock(i, field(row, 'origin_html'), field(row, 'html'));
      // The chunk, not each block, skips layout while out of sight.
      block.holder.removeAttribute('style');
      setPlace(block.holder, i);
      model.checkedPlain[i] = block.plain;
      if (block.origPlain !== undefined) model.origPlain[i] = block.origPlain;
      block.input.value = value(i);
      model.holders[i] = block.holder;
      model.inputs[i] = block.input;
      if (!rowVisible(i)) block.holder.classList.add('zr-hidden');
      fragment.appendChild(block.holder);
    }
    model.chunks[c].appendChild(fragment);
    model.built += end - start;
    for (let i = start; i < end; i++) {
      if (model.values[i] !== model.checkedPlain[i]) refreshMarks(i);
    }
  }

  const isBuilt = (i) => model.holders[i] !== undefined;

  // Builds everything left at once: for callers that read the fields from the
  // document (saving).
  function finish() {
    for (let c = 0; c < model.chunks.length; c++) buildChunk(c);
    if (model.edited < 0 && model.n > 0) finishBuilding();
  }

  function finishBuilding() {
    let edited = 0;
    for (let i = 0; i < model.n; i++) if (value(i) !== origText(i)) edited++;
    model.edited = edited;
    updateBar();
  }

  // The first list after start-up paid for compiling the block builder and
  // for the first styling and layout of caption blocks (the edit fields'
  // inner parts, the fonts of Hangul text and marks): about 100 ms more
  // before the first screenful of a big check in WebKit. A chunk of sample
  // blocks is built and laid out once while the page waits, and taken out
  // again in the same task, so it is never drawn.
  function warmUp() {
    const area = $('subs-div');
    if (model.n > 0 || !area) return;
    const box = document.createElement('div');
    box.style.cssText = 'position: absolute; left: 0; top: 0; width: 100%; height: 0; overflow: hidden; visibility: hidden';
    const chunk = document.createElement('div');
    chunk.className = 'zr-chunk zr-near';
    box.appendChild(chunk);
    const orig = '예시 자막 하나입니다 맞춤법이 틀렷어요\u21B5두번째 줄 &amp; 기호 123';
    const html = "예시 <em class='green_text'>자막 하나</em>입니다 맞춤법이 <em class='red_text'>틀렸어요</em>" +
      "\u21B5<em class='violet_text'>두 번째</em> 줄 &amp; <em class='blue_text'>기호</em> 123";
    for (let i = 0; i < CHUNK; i++) {
      const block = buildCaptionBlock(i, orig, html);
      block.holder.removeAttribute('style');
      for (const el of block.holder.querySelectorAll('[id]')) el.removeAttribute('id');
      block.input.value = block.plain;
      const labels = block.holder.getElementsByClassName('sub_td1');
      labels[0].setAttribute('data-place', '#' + (i + 1));
      labels[1].setAttribute('data-place', '00:00:01,000');
      chunk.appendChild(block.holder);
    }
    area.appendChild(box);
    void box.firstChild.offsetHeight;
    box.remove();
  }

  function warmUpWhenLoaded() {
    const later = () => setTimeout(warmUp, 0);
    if (document.readyState === 'complete') later();
    else window.addEventListener('load', later, { once: true });
  }

  // ---- caption number and time ---------------------------------------------

  async function fetchCaptionInfo(gen) {
    try {
      const form = new FormData();
      form.append('resFile', currFilename);
      const workType = getWorkType();
      if (workType !== null) form.append('workType', workType);
      const res = await nativeFetch('/getCaptionInfo', { method: 'POST', body: form });
      if (!res.ok) return;
      const list = JSON.parse(await res.text());
      if (gen !== generation || !Array.isArray(list) || list.length !== model.n) return;
      model.captions = workType === 'smi' ? list.map(samiTimes) : list;
      for (let i = 0; i < model.n; i++) if (isBuilt(i)) setPlace(model.holders[i], i);
    } catch (e) {
      console.error(e);
    }
  }

  // ---- the bar above the blocks ----------------------------------------------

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
    const prev = button('\u25B2 이전', '이전 교정으로 (Shift+F8, Alt+\u2191)', () => jump(-1));
    prev.id = 'review-prev';
    const next = button('\u25BC 다음 교정', '다음 교정으로 (F8, Alt+\u2193)', () => jump(1));
    next.id = 'review-next';
    const filter = document.createElement('select');
    filter.id = 'review-filter';
    filter.title = '보여 줄 자막';
    for (const [val, text] of [
      ['all', '모든 자막'],
      ['marked', '교정 있는 자막만'],
      ['edited', '원문과 다른 수정만'],
    ]) {
      const option = document.createElement('option');
      option.value = val;
      option.textContent = text;
      filter.appendChild(option);
    }
    filter.addEventListener('change', () => setFilter(filter.value));
    const undo = button('\u21B6', '되돌리기 (Ctrl+Z)', () => undoStep());
    undo.id = 'review-undo';
    const redo = button('\u21B7', '다시하기 (Ctrl+Y, Ctrl+Shift+Z)', () => redoStep());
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
    bar.append(prev, next, counts, filter, undo, redo, status);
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
    KINDS.forEach(([cls, name], k) => {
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
    if (model.checked < model.n) counts.append(' \u00B7 검사됨 ' + model.checked + '/' + model.n);
    $('review-undo').disabled = model.undo.length === 0;
    $('review-redo').disabled = model.redo.length === 0;
  }

  function setStatus(text) {
    const status = $('review-status');
    if (status) status.textContent = text;
  }

  // ---- filter ----------------------------------------------------------------

  function rowVisible(i) {
    if (model.filter === 'marked') return model.marks[i] > 0;
    if (model.filter === 'edited') return value(i) !== origText(i);
    return true;
  }

  function setFilter(kind) {
    model.filter = kind === 'marked' || kind === 'edited' ? kind : 'all';
    const select = $('review-filter');
    if (select && select.value !== model.filter) select.value = model.filter;
    ensureCounted();
    for (let i = 0; i < model.n; i++) if (isBuilt(i)) model.holders[i].classList.toggle('zr-hidden', !rowVisible(i));
    resizeChunks();
  }

  // ---- marks -----------------------------------------------------------------

  function markElements(i) {
    const cell = $('sub-checked-' + i);
    return cell ? Array.from(cell.querySelectorAll(MARK_SELECTOR)).filter((el) => !el.parentElement.closest(MARK_SELECTOR)) : [];
  }

  // The corrected text as plain pieces and mark units. Marks with no text
  // between them form one unit. Each unit learns the original wording it
  // replaced by finding the plain pieces around it in the original text; the
  // speller changes nothing outside its marks.
  function unitsOf(i) {
    if (model.units[i]) return model.units[i];
    const cell = $('sub-checked-' + i);
    const parts = []; // {text} or {unit}
    const units = [];
    let open = null;
    const walk = (node) => {
      for (let child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.ELEMENT_NODE && child.matches(MARK_SELECTOR)) {
          if (!open) {
            open = { sugg: '', orig: null, els: [] };
            units.push(open);
            parts.push({ unit: open });
          }
          open.sugg += child.textContent;
          open.els.push(child);
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          walk(child);
        } else if (child.nodeType === Node.TEXT_NODE && child.data !== '') {
          open = null;
          parts.push({ text: child.data });
        }
      }
    };
    if (cell) walk(cell);
    // Align with the original.
    const orig = origText(i);
    let pos = 0;
    let pending = null;
    let aligned = true;
    for (const part of parts) {
      if (part.unit) {
        pending = part.unit;
        continue;
      }
      const at = pending ? orig.indexOf(part.text, pos) : orig.startsWith(part.text, pos) ? pos : -1;
      if (at < 0) {
        aligned = false;
        break;
      }
      if (pending) pending.orig = orig.slice(pos, at);
      pending = null;
      pos = at + part.text.length;
    }
    if (aligned && pending) pending.orig = orig.slice(pos);
    if (!aligned) for (const unit of units) unit.orig = null;
    model.units[i] = { parts, units };
    return model.units[i];
  }

  // Where each unit stands in `text`, and whether it shows the suggestion or
  // the original: matched from the front while the text follows the pieces,
  // then from the back. Units in a stretch the user rewrote stay unknown.
  function locate(text, info) {
    const found = info.units.map(() => null);
    const parts = info.parts;
    const index = (unit) => info.units.indexOf(unit);
    let pos = 0;
    let front = 0;
    for (; front < parts.length; front++) {
      const part = parts[front];
      if (part.text !== undefined) {
        if (!text.startsWith(part.text, pos)) break;
        pos += part.text.length;
        continue;
      }
      const u = part.unit;
      const next = parts[front + 1];
      const fits = (s) => text.startsWith(s, pos) && (!next || text.startsWith(next.text, pos + s.length));
      if (u.sugg !== '' && fits(u.sugg)) found[index(u)] = { pos, rejected: false, len: u.sugg.length };
      else if (u.orig !== null && fits(u.orig)) found[index(u)] = { pos, rejected: true, len: u.orig.length };
      else break;
      pos += found[index(u)].len;
    }
    let end = text.length;
    for (let back = parts.length - 1; back > front; back--) {
      const part = parts[back];
      if (part.text !== undefined) {
        if (!text.endsWith(part.text, end) || end - part.text.length < pos) break;
        end -= part.text.length;
        continue;
      }
      const u = part.unit;
      const before = parts[back - 1];
      const fits = (s) =>
        end - s.length >= pos && text.endsWith(s, end) && (!before || before.unit || text.endsWith(before.text, end - s.length));
      if (u.sugg !== '' && fits(u.sugg)) found[index(u)] = { pos: end - u.sugg.length, rejected: false, len: u.sugg.length };
      else if (u.orig !== null && fits(u.orig)) found[index(u)] = { pos: end - u.orig.length, rejected: true, len: u.orig.length };
      else break;
      end -= found[index(u)].len;
    }
    return found;
  }

  function refreshMarks(i) {
    if (!isBuilt(i)) return;
    if (i >= model.counted) ensureCounted();
    if (!model.marks[i]) return;
    const info = unitsOf(i);
    const found = locate(value(i), info);
    info.units.forEach((unit, u) => {
      if (found[u]) unit.rejected = found[u].rejected;
      for (const el of unit.els) el.classList.toggle('zr-rejected', !!unit.rejected);
    });
  }

  function unitOfMark(i, el) {
    const info = unitsOf(i);
    return info.units.findIndex((unit) => unit.els.includes(el));
  }

  // Turns one correction in the edit field back to the original wording, or
  // the original wording into the correction; the rest of the field stays.
  function toggleUnit(i, u) {
    const info = unitsOf(i);
    const unit = info.units[u];
    if (!unit) return;
    if (unit.orig === null) {
      alertMsg('이 교정은 원문의 어느 부분인지 알 수 없어 바꿀 수 없습니다. 수정란에서 직접 고쳐 주세요.');
      return;
    }
    const text = value(i);
    const found = locate(text, info)[u];
    let rejected = !!unit.rejected;
    let at = -1;
    let from;
    if (found) {
      rejected = found.rejected;
      from = rejected ? unit.orig : unit.sugg;
      at = found.pos;
    } else {
      from = rejected ? unit.orig : unit.sugg;
      at = nearest(text, from, expectedOffset(info, u));
      if (at < 0) {
        from = rejected ? unit.sugg : unit.orig;
        at = nearest(text, from, expectedOffset(info, u));
        if (at >= 0) rejected = !rejected;
      }
    }
    if (at < 0 || (from === '' && !found)) {
      alertMsg('수정란에서 이 교정을 찾을 수 없습니다. 수정란에서 직접 고쳐 주세요.');
      return;
    }
    const to = rejected ? unit.sugg : unit.orig;
    apply(new Map([[i, text.slice(0, at) + to + text.slice(at + from.length)]]), 'mark');
  }

  function expectedOffset(info, u) {
    let offset = 0;
    for (const part of info.parts) {
      if (part.unit === info.units[u]) return offset;
      offset += part.text !== undefined ? part.text.length : part.unit.rejected ? (part.unit.orig || '').length : part.unit.sugg.length;
    }
    return offset;
  }

  function nearest(text, search, around) {
    if (search === '') return -1;
    let best = -1;
    for (let at = text.indexOf(search); at >= 0; at = text.indexOf(search, at + 1)) {
      if (best < 0 || Math.abs(at - around) < Math.abs(best - around)) best = at;
    }
    return best;
  }

  // ---- jumping from correction to correction ----------------------------------

  function clearCurrent() {
    if (!model.current) return;
    const old = markElements(model.current.i)[model.current.k];
    if (old) {
      old.classList.remove('zr-current');
      if (old.classList.length === 1) old.setAttribute('class', old.classList[0]);
      old.removeAttribute('tabindex');
    }
    model.current = null;
  }

  function setCurrent(i, k) {
    clearCurrent();
    model.current = { i, k };
    ensureShown(i);
    const el = markElements(i)[k];
    if (!el) return;
    el.classList.add('zr-current');
    el.setAttribute('tabindex', '-1');
    scrollToRow(i);
    el.focus({ preventScroll: true });
  }

  function scrollToRow(i) {
    const area = $('subs-div');
    ensureShown(i);
    const holder = model.holders[i];
    if (!holder) return;
    const top = holder.getBoundingClientRect().top - area.getBoundingClientRect().top - area.clientTop + area.scrollTop;
    if (top < area.scrollTop || top + holder.offsetHeight > area.scrollTop + area.clientHeight) {
      area.scrollTop = Math.max(0, top - Math.round(area.clientHeight / 4));
    }
  }

  // Moves to the next (+1) or previous (-1) mark among the shown captions.
  function jump(direction) {
    if (!active()) return;
    ensureCounted();
    let i;
    let k;
    const typingIn = findFocusedRow();
    if (typingIn >= 0) {
      // From an edit field: its block's marks lie above it.
      i = direction > 0 ? typingIn + 1 : typingIn;
      k = direction > 0 ? 0 : Number.MAX_SAFE_INTEGER;
    } else if (model.current) {
      ({ i, k } = model.current);
      k += direction;
    } else {
      i = direction > 0 ? 0 : model.n - 1;
      k = direction > 0 ? 0 : Number.MAX_SAFE_INTEGER;
    }
    for (let steps = 0; steps <= model.n; steps++) {
      if (i < 0 || i >= model.n) {
        setStatus(direction > 0 ? '마지막 교정입니다' : '첫 교정입니다');
        return;
      }
      const count = model.marks[i];
      if (count > 0 && rowVisible(i)) {
        if (k >= count) k = direction > 0 ? count : count - 1;
        if (k >= 0 && k < count) {
          setCurrent(i, k);
          return;
        }
      }
      i += direction;
      k = direction > 0 ? 0 : Number.MAX_SAFE_INTEGER;
    }
  }

  function findFocusedRow() {
    const el = document.activeElement;
    return el && el.classList && el.classList.contains('sub_input') ? rowOf(el) : -1;
  }

  function rowOf(el) {
    const id = el.id || '';
    const dash = id.lastIndexOf('-');
    const i = dash >= 0 ? Number(id.slice(dash + 1)) : NaN;
    return Number.isInteger(i) && i >= 0 && i < model.n ? i : -1;
  }

  // ---- changes, undo and redo --------------------------------------------------

  function write(i, text) {
    const before = model.values[i] === undefined ? checkedText(i) : model.values[i];
    model.values[i] = text;
    if (isBuilt(i) && model.inputs[i].value !== text) model.inputs[i].value = text;
    if (model.edited >= 0) model.edited += (text !== origText(i)) - (before !== origText(i));
    refreshMarks(i);
  }

  // One undo step: `changes` maps caption index to its new text.
  function apply(changes, source) {
    syncAll();
    const step = { source, changes: [] };
    for (const [i, text] of changes) {
      const before = value(i);
      if (before === text) continue;
      step.changes.push({ i, before, after: text });
      write(i, text);
    }
    model.typing = null;
    if (step.changes.length === 0) return 0;
    pushStep(step);
    afterChange(step);
    return step.changes.length;
  }

  function pushStep(step) {
    model.undo.push(step);
    if (model.undo.length > UNDO_LIMIT) model.undo.shift();
    model.redo = [];
  }

  function afterChange(step) {
    if (model.filter === 'edited' && step.changes.length > 1) setFilter('edited');
    updateBar();
    scheduleAutosave();
  }

  // Typing in field i: one step per stretch of typing in one field.
  function syncField(i) {
    const input = model.inputs[i];
    if (!input) return;
    const text = input.value;
    const before = value(i);
    if (text === before) return;
    const now = performance.now();
    const typing = model.typing;
    if (typing && typing.i === i && now - typing.at < TYPING_PAUSE_MS && model.undo[model.undo.length - 1] === typing.step) {
      typing.step.changes[0].after = text;
      typing.at = now;
    } else {
      const step = { source: 'typing', changes: [{ i, before, after: text }] };
      pushStep(step);
      model.typing = { i, step, at: now };
    }
    write(i, text);
    updateBar();
    scheduleAutosave();
  }

  function replay(step, key) {
    model.typing = null;
    for (const change of step.changes) write(change.i, change[key]);
    if (step.changes.length === 1) {
      const i = step.changes[0].i;
      ensureShown(i);
      scrollToRow(i);
    }
    if (model.filter === 'edited') setFilter('edited');
    updateBar();
    scheduleAutosave();
  }

  function undoStep() {
    if (!active()) return;
    const step = model.undo.pop();
    if (!step) return;
    model.redo.push(step);
    replay(step, 'before');
  }

  function redoStep() {
    if (!active()) return;
    const step = model.redo.pop();
    if (!step) return;
    model.undo.push(step);
    replay(step, 'after');
  }

  // values: a list with one text per caption (undefined: unchanged), or a map
  // or object from caption index to text.
  function setFields(values, source) {
    if (!active()) return 0;
    const changes = new Map();
    const put = (i, text) => {
      i = Number(i);
      if (Number.isInteger(i) && i >= 0 && i < model.n && text !== undefined && text !== null) changes.set(i, String(text));
    };
    if (Array.isArray(values)) values.forEach((text, i) => put(i, text));
    else if (values instanceof Map) values.forEach((text, i) => put(i, text));
    else if (values && typeof values === 'object') Object.keys(values).forEach((i) => put(i, values[i]));
    return apply(changes, source || 'bulk');
  }

  // The plain texts of one kind of cell for every caption.
  function texts(kind) {
    if (kind === 'edit') syncAll();
    const out = new Array(model.n);
    for (let i = 0; i < model.n; i++) out[i] = kind === 'orig' ? origText(i) : kind === 'checked' ? checkedText(i) : value(i);
    return out;
  }

  // ---- autosave and restore -----------------------------------------------------

  function scheduleAutosave() {
    model.dirty = true;
    clearTimeout(model.autosaveTimer);
    model.autosaveTimer = setTimeout(() => autosave(), AUTOSAVE_MS);
  }

  function editsForm() {
    ensureCounted();
    const form = new FormData();
    form.append('resFile', currFilename);
    form.append('key', model.key);
    form.append('edits', JSON.stringify(allValues()));
    return form;
  }

  async function autosave() {
    if (!active() || !model.dirty) return;
    const gen = generation;
    model.dirty = false;
    try {
      const res = await nativeFetch('/saveEdits', { method: 'POST', body: editsForm() });
      const reply = JSON.parse(await res.text());
      if (gen !== generation) return;
      if (!reply || reply.result !== 'OK') throw new Error('autosave refused');
      const now = new Date();
      const two = (x) => String(x).padStart(2, '0');
      setStatus('자동 저장됨 ' + two(now.getHours()) + ':' + two(now.getMinutes()) + ':' + two(now.getSeconds()));
    } catch (e) {
      console.error(e);
      if (gen === generation) {
        model.dirty = true;
        setStatus('자동 저장 실패');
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
    if (gen !== generation || model.restoreAsked || !saved || typeof saved !== 'object') return;
    const edits = saved.edits;
    if (saved.key !== model.key || !Array.isArray(edits) || edits.length !== model.n) return;
    if (!edits.every((text) => typeof text === 'string')) return;
    let differs = false;
    for (let i = 0; i < model.n && !differs; i++) differs = edits[i] !== value(i);
    if (!differs) return;
    model.restoreAsked = true;
    ConfirmBox.Open(ALERT_TITLE, '이 파일을 검토하던 수정 내용이 작업폴더에 남아 있습니다. 이어서 하시겠습니까?', () => {
      if (gen !== generation) return;
      setFields(edits, 'restore');
    });
  }

  // ---- events --------------------------------------------------------------------

  function markFromEvent(target) {
    if (!target || !target.closest) return null;
    const el = target.closest(MARK_SELECTOR);
    if (!el) return null;
    const cell = el.closest('[id^="sub-checked-"]');
    if (!cell) return null;
    const i = rowOf(cell);
    if (i < 0) return null;
    const outer = markElements(i).find((m) => m === el || m.contains(el));
    return outer ? { i, el: outer } : null;
  }

  function onAreaClick(e) {
    const mark = markFromEvent(e.target);
    if (!mark) return;
    const u = unitOfMark(mark.i, mark.el);
    if (u < 0) return;
    // The jumps go on from here; the mark itself is left as it is drawn.
    clearCurrent();
    model.current = { i: mark.i, k: markElements(mark.i).indexOf(mark.el) };
    toggleUnit(mark.i, u);
  }

  function onAreaInput(e) {
    if (e.target.classList && e.target.classList.contains('sub_input')) {
      const i = rowOf(e.target);
      if (i >= 0) syncField(i);
    }
  }

  function onAreaKeyUp(e) {
    const target = e.target;
    if (!target.classList || !target.classList.contains('sub_input')) return;
    onEditKeyUp(e);
    const i = rowOf(target);
    if (i >= 0) syncField(i);
  }

  function onAreaFocusIn(e) {
    const typing = model.typing;
    if (typing && e.target !== model.inputs[typing.i]) model.typing = null;
  }

  function inReplaceBar(el) {
    return el && (el.id === 'replace-match' || el.id === 'replace-msg');
  }

  function onKeyDown(e) {
    if (!active() || e.defaultPrevented) return;
    const key = e.key;
    const ctrl = e.ctrlKey || e.metaKey;
    let handled = true;
    if (key === 'F8' && !ctrl && !e.altKey) jump(e.shiftKey ? -1 : 1);
    else if (e.altKey && !ctrl && (key === 'ArrowDown' || key === 'ArrowUp')) jump(key === 'ArrowDown' ? 1 : -1);
    else if (ctrl && !e.altKey && (key === 'z' || key === 'Z') && !inReplaceBar(e.target)) {
      if (e.shiftKey) redoStep();
      else undoStep();
    } else if (ctrl && !e.altKey && !e.shiftKey && (key === 'y' || key === 'Y') && !inReplaceBar(e.target)) redoStep();
    else if ((key === 'Enter' || key === ' ') && !ctrl && !e.altKey) {
      const mark = markFromEvent(e.target);
      if (!mark) return;
      const u = unitOfMark(mark.i, mark.el);
      if (u >= 0) toggleUnit(mark.i, u);
    } else handled = false;
    if (handled) e.preventDefault();
  }

  // A wheel notch moves about one caption block, not a third of one.
  function onWheel(e) {
    if (e.ctrlKey || e.deltaX !== 0 || e.deltaY === 0) return;
    const lines = e.deltaMode === 1;
    if (!lines && (e.deltaMode !== 0 || Math.abs(e.deltaY) < 40)) return;
    const area = $('subs-div');
    const pitch = model.pitch;
    const notches = Math.max(1, Math.round(Math.abs(e.deltaY) / (lines ? 3 : e.deltaY % 100 === 0 ? 100 : 40)));
    area.scrollTop += Math.sign(e.deltaY) * notches * pitch;
    e.preventDefault();
  }

  function wire() {
    if (wired) return;
    wired = true;
    const area = $('subs-div');
    area.addEventListener('click', onAreaClick);
    area.addEventListener('input', onAreaInput);
    area.addEventListener('keyup', onAreaKeyUp);
    area.addEventListener('focusin', onAreaFocusIn);
    area.addEventListener('wheel', onWheel, { passive: false });
    area.addEventListener('scroll', () => {
      if (active()) reveal();
    }, { passive: true });
    document.addEventListener('keydown', onKeyDown);
    window.addEventListener('pagehide', flushAutosave);
    window.addEventListener('beforeunload', flushAutosave);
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
      const open = button('폴더 열기', '작업폴더를 엽니다', () => openWorkPath());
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

  function reset() {
    generation++;
    flushAutosave();
    clearTimeout(model.autosaveTimer);
    model = emptyModel();
    $('subs-div').inert = false;
    showBar(false);
    hideSavedTo();
  }

  warmUpWhenLoaded();

  return {
    render,
    // How many rows the first screenful takes (a whole number of chunks).
    firstRows: CHUNK,
    setFields,
    savedTo,
    texts,
    finish,
    reset,
    undo: undoStep,
    redo: redoStep,
    next: () => jump(1),
    previous: () => jump(-1),
    setFilter,
    get ready() {
      return model.done;
    },
    get canUndo() {
      return model.undo.length;
    },
  };
})();
window.ZarvoReview = ZarvoReview;
