// The marks in a caption block's corrected cell: the elements, the units they
// form (review/marks.js), their drawn state (shown or turned back to the
// original wording in the edit field), and turning one of them.
const ReviewMarkCells = (() => {
  const { model, $, origText, value, isBuilt } = ReviewModel;

  function markElements(i) {
    const cell = $('sub-checked-' + i);
    return cell ? Array.from(cell.querySelectorAll(ZarvoMarks.MARK_SELECTOR)).filter((el) => !el.parentElement.closest(ZarvoMarks.MARK_SELECTOR)) : [];
  }

  // The corrected cell as plain pieces and marks, in document order: marks
  // nested in other elements count, text inside a mark belongs to the mark.
  function piecesOf(cell) {
    const pieces = [];
    const walk = (node) => {
      for (let child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.ELEMENT_NODE && child.matches(ZarvoMarks.MARK_SELECTOR)) {
          pieces.push({ sugg: child.textContent, el: child });
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          walk(child);
        } else if (child.nodeType === Node.TEXT_NODE) {
          pieces.push(child.data);
        }
      }
    };
    if (cell) walk(cell);
    return pieces;
  }

  // Caption i's mark units, made on first use.
  function unitsOf(i) {
    if (!model.units[i]) model.units[i] = ZarvoMarks.unitsOf(piecesOf($('sub-checked-' + i)), origText(i));
    return model.units[i];
  }

  function refreshMarks(i) {
    if (!isBuilt(i)) return;
    if (i >= model.counted) ReviewCounts.ensureCounted();
    if (!model.marks[i]) return;
    const info = unitsOf(i);
    ZarvoMarks.refresh(value(i), info);
    for (const unit of info.units) {
      for (const el of unit.els) el.classList.toggle('zr-rejected', !!unit.rejected);
    }
  }

  function unitOfMark(i, el) {
    const info = unitsOf(i);
    return info.units.findIndex((unit) => unit.els.includes(el));
  }

  // Turns one correction in the edit field back to the original wording, or
  // the original wording into the correction; the rest of the field stays.
  function toggleUnit(i, u) {
    const info = unitsOf(i);
    if (!info.units[u]) return;
    const result = ZarvoMarks.toggle(value(i), info, u);
    if (result.error === 'unaligned') {
      alertMsg('이 교정은 원문의 어느 부분인지 알 수 없어 바꿀 수 없습니다. 수정란에서 직접 고쳐 주세요.');
    } else if (result.error) {
      alertMsg('수정란에서 이 교정을 찾을 수 없습니다. 수정란에서 직접 고쳐 주세요.');
    } else {
      ReviewEdits.apply(new Map([[i, result.text]]), 'mark');
    }
  }

  return { markElements, unitOfMark, refreshMarks, toggleUnit };
})();
