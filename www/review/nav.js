// Moving through the review: jumping from correction to correction (F8,
// Alt+arrows, the bar's buttons), the keys of undo and redo, a mark pressed
// or activated by key, typing in the edit fields, the wheel; and the wiring of
// these events to the scroll area and the document.
const ReviewNav = (() => {
  const { model, $, active, rowOf } = ReviewModel;

  let wired = false;

  function clearCurrent() {
    if (!model.current) return;
    const old = ReviewMarkCells.markElements(model.current.i)[model.current.k];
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
    ReviewBuild.ensureShown(i);
    const el = ReviewMarkCells.markElements(i)[k];
    if (!el) return;
    el.classList.add('zr-current');
    el.setAttribute('tabindex', '-1');
    scrollToRow(i);
    el.focus({ preventScroll: true });
  }

  function scrollToRow(i) {
    const area = $('subs-div');
    ReviewBuild.ensureShown(i);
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
    ReviewCounts.ensureCounted();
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
        ReviewCounts.setStatus(direction > 0 ? '마지막 교정입니다' : '첫 교정입니다');
        return;
      }
      const count = model.marks[i];
      if (count > 0 && ReviewCounts.rowVisible(i)) {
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

  function markFromEvent(target) {
    if (!target || !target.closest) return null;
    const el = target.closest(ZarvoMarks.MARK_SELECTOR);
    if (!el) return null;
    const cell = el.closest('[id^="sub-checked-"]');
    if (!cell) return null;
    const i = rowOf(cell);
    if (i < 0) return null;
    const outer = ReviewMarkCells.markElements(i).find((m) => m === el || m.contains(el));
    return outer ? { i, el: outer } : null;
  }

  function onAreaClick(e) {
    const mark = markFromEvent(e.target);
    if (!mark) return;
    const u = ReviewMarkCells.unitOfMark(mark.i, mark.el);
    if (u < 0) return;
    // The jumps go on from here; the mark itself is left as it is drawn.
    clearCurrent();
    model.current = { i: mark.i, k: ReviewMarkCells.markElements(mark.i).indexOf(mark.el) };
    ReviewMarkCells.toggleUnit(mark.i, u);
  }

  function onAreaInput(e) {
    if (e.target.classList && e.target.classList.contains('sub_input')) {
      const i = rowOf(e.target);
      if (i >= 0) ReviewEdits.syncField(i);
    }
  }

  function onAreaKeyUp(e) {
    const target = e.target;
    if (!target.classList || !target.classList.contains('sub_input')) return;
    onEditKeyUp(e);
    const i = rowOf(target);
    if (i >= 0) ReviewEdits.syncField(i);
  }

  function onAreaFocusIn(e) {
    const typing = model.history.typing;
    if (typing && e.target !== model.inputs[typing.i]) model.history.endTyping();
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
      if (e.shiftKey) ReviewEdits.redoStep();
      else ReviewEdits.undoStep();
    } else if (ctrl && !e.altKey && !e.shiftKey && (key === 'y' || key === 'Y') && !inReplaceBar(e.target)) ReviewEdits.redoStep();
    else if ((key === 'Enter' || key === ' ') && !ctrl && !e.altKey) {
      const mark = markFromEvent(e.target);
      if (!mark) return;
      const u = ReviewMarkCells.unitOfMark(mark.i, mark.el);
      if (u >= 0) ReviewMarkCells.toggleUnit(mark.i, u);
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
      if (active()) ReviewBuild.reveal();
    }, { passive: true });
    document.addEventListener('keydown', onKeyDown);
    window.addEventListener('pagehide', ReviewAutosave.flushAutosave);
    window.addEventListener('beforeunload', ReviewAutosave.flushAutosave);
  }

  return { jump, scrollToRow, wire };
})();
