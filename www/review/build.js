// The caption blocks: drawn from rows, the first screenful at once and the
// rest in short slices between frames so the page never stalls, grouped in
// chunks that are displayed only near the visible part of the scroll area.
// While a check runs every caption has its block from the start: the ones
// not checked yet show their own text, and take the speller's as their rows
// arrive (addRows).
const ReviewBuild = (() => {
  const { model, $, field, origText, value } = ReviewModel;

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

  // `info.rest`, when given, is a promise of the whole list whose first rows
  // are `rows`: the first screenful is drawn from them while the rest of the
  // result still arrives, and everything else waits for the whole list.
  function render(rows, info) {
    ReviewModel.generation++;
    clearTimeout(model.autosaveTimer);
    rows = Array.isArray(rows) ? rows : [];
    info = info || {};
    const n = rows.length;
    ReviewModel.renew();
    model.n = n;
    ZarvoState.setRows(rows, Number.isInteger(info.checked) ? Math.max(0, Math.min(info.checked, n)) : n);
    model.captions = Array.isArray(info.captions) && info.captions.length === n ? info.captions : null;
    model.speller = info.speller === 'offline' ? 'offline' : 'naver';
    // How the check of these rows stands: "running" while rows still come,
    // "cancelled" or "failed" when it stopped short, "done".
    model.jobState = typeof info.state === 'string' && info.state !== '' ? info.state : model.checked < n ? 'cancelled' : 'done';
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
    ReviewAutosave.hideSavedTo();
    ReviewNav.wire();
    ReviewCounts.showBar(n > 0);
    makeChunks();
    // The first screenful, with no layout forced before it is drawn; the
    // chunks are sized at the measured pitch in the first slice.
    for (let c = 0; c < 2 && c < model.chunks.length; c++) {
      buildChunk(c);
      model.chunks[c].classList.add('zr-near');
      model.near.push(c);
    }
    ReviewCounts.updateBar();

    const gen = ReviewModel.generation;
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
        if (gen !== ReviewModel.generation) return resolve();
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
        // Rows of a running check came since the last frame: that frame is theirs.
        if (now - model.rowsAt < FRAME_MS) {
          afterFrame();
          return;
        }
        const until = now + Math.max(MIN_SLICE_MS, Math.min(SLICE_MS, frameAt + FRAME_MS - now));
        while (model.counted < model.n && performance.now() < until) ReviewCounts.countRows(Math.min(model.n, model.counted + 200));
        if (model.counted === model.n && !model.countsShown) {
          model.countsShown = true;
          ReviewCounts.updateBar();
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
        if (!model.captions && model.n > 0) ReviewPlaces.fetchCaptionInfo(gen);
      };
      if (!rest) {
        start();
        return;
      }
      rest.then(
        (all) => {
          if (gen !== ReviewModel.generation) return resolve();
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
    // The offer to restore saved edits comes before the reviewing does: at
    // once while the check runs, else once the blocks are in.
    if (model.jobState === 'running' && n > 0 && !rest) ReviewAutosave.offerRestore(gen);
    model.done.then(() => {
      if (gen === ReviewModel.generation && model.n > 0 && !model.partial && !model.restoreAsked) ReviewAutosave.offerRestore(gen);
    });
    return model.done;
  }

  // Rows the check has given since the list was drawn: rows[j] is caption
  // from + j. Their cells take the speller's text and marks; an edit field
  // the user has not changed takes the corrected text, one the user changed
  // keeps what the user wrote. Returns the number of captions checked now.
  function addRows(from, rows) {
    if (!Array.isArray(rows) || !Number.isInteger(from) || from < 0 || from > model.checked) return model.checked;
    // Only the rows not shown yet; the page's listeners may change them
    // before they are (the words the user keeps unmarked).
    const at = model.checked;
    rows = rows.slice(at - from, Math.max(at - from, model.n - from));
    ZarvoState.emit('rowsAdded', { from: at, rows });
    const changed = [];
    const before = [];
    for (let j = 0; j < rows.length; j++) {
      const i = at + j;
      const wasEdited = value(i) !== origText(i);
      const touched = !takesRow(i);
      before.push(model.rows[i]);
      model.rows[i] = rows[j];
      model.checkedPlain[i] = undefined;
      model.origPlain[i] = undefined;
      model.units[i] = undefined;
      if (!touched) model.values[i] = undefined;
      if (i < model.counted) {
        model.marks[i] = ZarvoMarks.countMarks(field(rows[j], 'html'), model.kindCounts);
        if (model.marks[i] > 0) model.markedRows++;
      }
      if (model.edited >= 0) model.edited += (value(i) !== origText(i)) - wasEdited;
      changed.push(i);
    }
    if (changed.length === 0) return model.checked;
    ZarvoState.checked = changed[changed.length - 1] + 1;
    changed.forEach((i, j) => {
      if (ReviewModel.isBuilt(i)) refill(i, before[j]);
    });
    ReviewCounts.updateBar();
    // The next frame draws these rows; building waits for the one after.
    model.rowsAt = performance.now();
    return model.checked;
  }

  // A block on the screen that takes its row is painted anew in the next
  // frame: about 5 ms each in WebKit without a GPU (much more on a busy
  // machine), so the nine of one batch in sight made a frame of 40-90 ms.
  // Rows whose blocks are in sight go in two a frame; the others at once.
  const SHOWN_PER_FRAME = 2;

  const inSight = (i) => ReviewModel.isBuilt(i) && model.chunks[Math.floor(i / CHUNK)].classList.contains('zr-near');

  function nextFrame() {
    return new Promise((resolve) => {
      requestAnimationFrame(resolve);
      setTimeout(resolve, 100); // no frames come while the window is hidden
    });
  }

  // addRows in steps that each leave the review whole: settles with the
  // number of captions checked once every row is in.
  async function addRowsPaced(from, rows) {
    if (!Array.isArray(rows)) return model.checked;
    const gen = ReviewModel.generation;
    let j = 0;
    while (j < rows.length && gen === ReviewModel.generation) {
      let k = j;
      let shown = 0;
      while (k < rows.length) {
        if (inSight(from + k)) {
          if (shown === SHOWN_PER_FRAME) break;
          shown++;
        }
        k++;
      }
      addRows(from + j, rows.slice(j, k));
      j = k;
      if (j < rows.length) await nextFrame();
    }
    return model.checked;
  }

  // Whether caption i's edit field takes the text of the row that comes for
  // it: the user has not changed what the field held as its own.
  function takesRow(i) {
    return model.values[i] === undefined || model.values[i] === ReviewModel.checkedText(i);
  }

  // A built block takes its row anew; its edit field takes the model's text
  // when the user has not changed it.
  function refill(i, before) {
    const holder = model.holders[i];
    const row = model.rows[i];
    const origCell = $('sub-orig-' + i);
    const checkedCell = $('sub-checked-' + i);
    // Parsing the markup is most of a row's cost: the original cell is
    // redrawn only when the speller's row writes it otherwise.
    if (field(row, 'origin_html') !== field(before, 'origin_html')) origCell.replaceChildren(safeMarkup(field(row, 'origin_html')));
    checkedCell.replaceChildren(safeMarkup(field(row, 'html')));
    model.origPlain[i] = origCell.textContent;
    model.checkedPlain[i] = checkedCell.textContent;
    const input = model.inputs[i];
    if (input.value !== value(i)) input.value = value(i);
    holder.classList.toggle('zr-unchecked', i >= model.checked);
    ReviewPlaces.setPlace(holder, i);
    holder.classList.toggle('zr-hidden', !ReviewCounts.rowVisible(i));
    if (model.values[i] !== model.checkedPlain[i]) ReviewMarkCells.refreshMarks(i);
  }

  // The check went on or came to its end: every block not checked says so.
  function setJobState(state) {
    model.jobState = state;
    for (let i = model.checked; i < model.n; i++) {
      if (ReviewModel.isBuilt(i)) ReviewPlaces.setPlace(model.holders[i], i);
    }
    if (model.filter === 'unchecked') ReviewCounts.setFilter('unchecked');
    ReviewCounts.updateBar();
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
    ZarvoState.setRows(all, n);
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
    ReviewCounts.updateBar();
    return true;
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
      for (let i = c * CHUNK; i < Math.min(model.n, (c + 1) * CHUNK); i++) if (ReviewCounts.rowVisible(i)) count++;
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
    const gen = ReviewModel.generation;
    const filter = model.filter;
    // The browser forgets the old heights in the next frame.
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (gen === ReviewModel.generation && model.filter === filter) sizeChunks(true);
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
      ReviewPlaces.setPlace(block.holder, i);
      model.checkedPlain[i] = block.plain;
      if (block.origPlain !== undefined) model.origPlain[i] = block.origPlain;
      block.input.value = value(i);
      if (i >= model.checked) block.holder.classList.add('zr-unchecked');
      model.holders[i] = block.holder;
      model.inputs[i] = block.input;
      if (!ReviewCounts.rowVisible(i)) block.holder.classList.add('zr-hidden');
      fragment.appendChild(block.holder);
    }
    model.chunks[c].appendChild(fragment);
    model.built += end - start;
    for (let i = start; i < end; i++) {
      if (model.values[i] !== model.checkedPlain[i]) ReviewMarkCells.refreshMarks(i);
    }
  }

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
    ReviewCounts.updateBar();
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

  return { CHUNK, render, addRows, addRowsPaced, takesRow, setJobState, finish, ensureShown, reveal, resizeChunks, warmUpWhenLoaded };
})();
