// The speller's marks, without a browser: counting them in a corrected text,
// learning the original wording each one replaced, finding each one in the
// edit field's current text (and whether it shows the correction or the
// original there), and turning one back or forth.
//
// A corrected text is seen as pieces: plain text (a string) and marks
// ({sugg: the mark's text, el: whatever the caller ties to it, cls: its
// classes}). Marks with no text between them form one unit {sugg, orig, els,
// rejected, offerOnly}; `orig` is the original wording (null when it cannot
// be told), `rejected` whether the edit field shows the original wording
// instead of the correction, `offerOnly` whether the correction is only
// offered (the offline speller's class `offer_only`): the bulk copy of the
// corrected texts keeps the original wording there.
const ZarvoMarks = (() => {
  const KINDS = [
    ['red_text', '맞춤법'],
    ['violet_text', '표준어의심'],
    ['green_text', '띄어쓰기'],
    ['blue_text', '통계적교정'],
  ];
  const MARK_SELECTOR = KINDS.map(([cls]) => '.' + cls).join(',');
  const MARK_CLASS_RE = /class\s*=\s*["']?[^"'>]*?\b(red_text|violet_text|green_text|blue_text)\b/g;

  // The number of marks in one corrected text (markup); each is also
  // counted into `kindCounts` (one number per entry of KINDS).
  function countMarks(html, kindCounts) {
    if (html.indexOf('_text') < 0) return 0;
    MARK_CLASS_RE.lastIndex = 0;
    let m;
    let count = 0;
    while ((m = MARK_CLASS_RE.exec(html)) !== null) {
      kindCounts[KINDS.findIndex(([cls]) => cls === m[1])]++;
      count++;
    }
    return count;
  }

  // The corrected text's pieces as parts ({text} or {unit}) and units. Each
  // unit learns the original wording it replaced by finding the plain pieces
  // around it in the original text `orig`; the speller changes nothing
  // outside its marks.
  function unitsOf(pieces, orig) {
    const parts = [];
    const units = [];
    let open = null;
    for (const piece of pieces) {
      if (typeof piece === 'string') {
        if (piece === '') continue;
        open = null;
        parts.push({ text: piece });
        continue;
      }
      if (!open) {
        open = { sugg: '', orig: null, els: [], offerOnly: false };
        units.push(open);
        parts.push({ unit: open });
      }
      open.sugg += piece.sugg;
      open.els.push(piece.el);
      if (/(^|\s)offer_only(\s|$)/.test(piece.cls || '')) open.offerOnly = true;
    }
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
    return { parts, units };
  }

  // Where each unit stands in `text`, and whether it shows the suggestion or
  // the original: matched from the front while the text follows the pieces,
  // then from the back, then each unit left between the two (the user
  // rewrote text around it) as its suggestion or its original wording,
  // wherever it stands nearest to its place. Units not in the text at all
  // stay unknown (null); the others are {pos, rejected, len}.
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
    let back = parts.length - 1;
    for (; back > front; back--) {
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
    let expected = pos; // where the next part would stand, had the text kept its length
    for (let p = front; p <= back && p < parts.length; p++) {
      const part = parts[p];
      if (part.text !== undefined) {
        expected += part.text.length;
        continue;
      }
      const u = part.unit;
      let best = null;
      for (const [s, rejected] of [[u.sugg, false], [u.orig, true]]) {
        if (s === null || s === '') continue;
        for (let at = text.indexOf(s, pos); at >= 0 && at + s.length <= end; at = text.indexOf(s, at + 1)) {
          const off = Math.abs(at - expected);
          if (!best || off < best.off || (off === best.off && s.length > best.len)) best = { pos: at, rejected, len: s.length, off };
        }
      }
      if (best) {
        found[index(u)] = { pos: best.pos, rejected: best.rejected, len: best.len };
        pos = best.pos + best.len;
        expected = pos;
      } else {
        expected += u.rejected ? (u.orig || '').length : u.sugg.length;
      }
    }
    return found;
  }

  // Each unit found in `text` takes the state it shows there; the others
  // keep the one they had.
  function refresh(text, info) {
    const found = locate(text, info);
    info.units.forEach((unit, u) => {
      if (found[u]) unit.rejected = found[u].rejected;
    });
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

  // `text` with unit u turned back to the original wording, or the original
  // wording into the correction; the rest of the text stays. Returns
  // {text}, or {error: 'unaligned'} (the unit's original wording is not
  // known) or {error: 'missing'} (the unit is not in the text).
  function toggle(text, info, u) {
    const unit = info.units[u];
    if (!unit) return { error: 'missing' };
    if (unit.orig === null) return { error: 'unaligned' };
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
    if (at < 0 || (from === '' && !found)) return { error: 'missing' };
    const to = rejected ? unit.sugg : unit.orig;
    return { text: text.slice(0, at) + to + text.slice(at + from.length) };
  }

  // The corrected text as the bulk copy takes it: each unit's correction,
  // except where it is only offered (or its original wording is not known).
  function bulkText(info) {
    let out = '';
    for (const part of info.parts) {
      if (part.text !== undefined) out += part.text;
      else out += part.unit.offerOnly && part.unit.orig !== null ? part.unit.orig : part.unit.sugg;
    }
    return out;
  }

  // Whether a mark's original wording is `word`, or `word` with a Korean
  // particle or ending after it (the user's dictionary keeps 리디아 for
  // 리디아는). Leading and trailing white space does not count.
  function matchesWord(orig, word) {
    if (orig === null || !word) return false;
    const w = orig.trim();
    if (w === word) return true;
    return w.startsWith(word) && /^[\uAC00-\uD7A3]+$/.test(w.slice(word.length));
  }

  // The word a unit stands for, for ignoring or the dictionary: its original
  // wording when that is one word, else null.
  function wordOf(unit) {
    if (!unit || unit.orig === null) return null;
    const w = unit.orig.trim();
    return w !== '' && !/\s/.test(w) ? w : null;
  }

  return { KINDS, MARK_SELECTOR, countMarks, unitsOf, locate, refresh, toggle, bulkText, matchesWord, wordOf };
})();
if (typeof module !== 'undefined') module.exports = ZarvoMarks;
