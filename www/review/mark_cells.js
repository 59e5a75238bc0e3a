// The marks in a caption block's corrected cell: the elements, the units they
// form (review/marks.js), their drawn state (taken into the edit field,
// offered but not taken, or turned back to the original wording), turning one
// of them, the corrected texts as the bulk copy takes them, and taking marks
// out of the rows (a word ignored or added to the user's dictionary).
const ReviewMarkCells = (() => {
  const { model, $, field, origText, checkedText, value, isBuilt } = ReviewModel;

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
          pieces.push({ sugg: child.textContent, el: child, cls: child.getAttribute('class') || '' });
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
    // The offline speller's corrections start as offers: the field keeps the
    // original wording until the user takes one.
    // A mark that changes nothing (a name offered to the dictionary) has no
    // state to show.
    const changes = (unit) => unit.sugg !== unit.orig;
    const offered = (unit) => changes(unit) && !!unit.rejected && (model.speller === 'offline' || unit.offerOnly);
    for (const unit of info.units) {
      for (const el of unit.els) {
        el.classList.toggle('zr-offered', offered(unit));
        el.classList.toggle('zr-rejected', changes(unit) && !!unit.rejected && !offered(unit));
      }
    }
  }

  // The units of a corrected text that is not (or not yet) drawn.
  function unitsOfHtml(html, orig) {
    const holder = document.createElement('div');
    holder.appendChild(safeMarkup(html));
    return { holder, info: ZarvoMarks.unitsOf(piecesOf(holder), orig) };
  }

  // Caption i's corrected text as the bulk copy takes it.
  function bulkText(i) {
    const html = field(model.rows[i], 'html');
    if (html.indexOf('offer_only') < 0) return checkedText(i);
    return ZarvoMarks.bulkText(isBuilt(i) ? unitsOf(i) : unitsOfHtml(html, origText(i)).info);
  }

  // A unit's marks give way to its original wording.
  function unmark(unit) {
    unit.els[0].replaceWith(document.createTextNode(unit.orig));
    for (const el of unit.els.slice(1)) el.remove();
  }

  // A corrected text without the marks whose unit passes `test` (their
  // original wording in their place), or null when no mark passes.
  function stripMarks(html, orig, test) {
    if (html.indexOf('_text') < 0) return null;
    const { holder, info } = unitsOfHtml(html, orig);
    let hit = false;
    for (const unit of info.units) {
      if (!test(unit)) continue;
      hit = true;
      unmark(unit);
    }
    return hit ? holder.innerHTML : null;
  }

  // What taking every mark whose unit passes `test` out of the rows changes:
  // each such row's corrected text without those marks (their original
  // wording in their place), and each edit field that showed one of their
  // corrections with the original wording back. {rows: [{i, before, after}],
  // fields: Map(i -> text)}.
  function withoutMarks(test) {
    const rows = [];
    const fields = new Map();
    for (let i = 0; i < model.n; i++) {
      const html = field(model.rows[i], 'html');
      if (html.indexOf('_text') < 0) continue;
      const { holder, info } = unitsOfHtml(html, origText(i));
      const hits = info.units.map((unit, u) => (test(unit) ? u : -1)).filter((u) => u >= 0);
      if (hits.length === 0) continue;
      let text = value(i);
      for (const u of hits) {
        const unit = info.units[u];
        ZarvoMarks.refresh(text, info);
        const found = ZarvoMarks.locate(text, info)[u];
        if (found && !found.rejected && unit.sugg !== unit.orig) {
          const turned = ZarvoMarks.toggle(text, info, u);
          if (turned.text !== undefined) text = turned.text;
        }
        unmark(unit);
      }
      rows.push({ i, before: html, after: holder.innerHTML });
      if (text !== value(i)) fields.set(i, text);
    }
    return { rows, fields };
  }

  // Puts the `key` ("before" or "after") side of row changes into the rows,
  // redraws the cells built, and counts the marks again.
  function setRows(changes, key) {
    const rows = model.rows;
    for (const change of changes) {
      const i = change.i;
      rows[i] = Object.assign({}, rows[i], { html: change[key] });
      model.units[i] = undefined;
      model.checkedPlain[i] = undefined;
      if (isBuilt(i)) {
        const cell = $('sub-checked-' + i);
        if (cell) cell.replaceChildren(safeMarkup(change[key]));
      }
    }
    ReviewCounts.recount();
    for (const change of changes) refreshMarks(change.i);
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

  return { markElements, unitsOf, unitOfMark, refreshMarks, toggleUnit, bulkText, stripMarks, withoutMarks, setRows };
})();
