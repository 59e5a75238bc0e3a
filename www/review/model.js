// The review's model: what the caption blocks show and what the review knows
// of them, shared by the files of review/. The rows, the number of checked
// rows and the edit fields' texts are the page's state and live in
// ZarvoState; the rest (plain texts, mark counts, blocks built, the undo
// history, the filter …) is the review's own and starts afresh with every
// list shown.
//
// The edit fields' texts live in `model.values`; a block that is not built
// yet takes its text from there when it is. Every change of edit fields goes
// through ReviewEdits.apply(), which records it as one undo step.
const ReviewModel = (() => {
  const UNDO_LIMIT = 200;
  const TYPING_PAUSE_MS = 1200; // typing after such a pause is a new undo step
  const BLOCK_PITCH_GUESS = 140;
  const CHUNK_HEIGHT_GUESS = 1500; // as in review.css

  function emptyModel() {
    return {
      n: 0,
      rows: [], // kept in ZarvoState (see below)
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
      history: new ZarvoUndo.History({ limit: UNDO_LIMIT, typingPauseMs: TYPING_PAUSE_MS }),
      filter: 'all',
      current: null, // {i, k}: the mark the jumps stand on
      done: Promise.resolve(),
      restoreAsked: false,
      autosaveTimer: 0,
      dirty: false,
      edited: -1, // captions whose field differs from the original; -1 while unknown
      partial: false, // only the first rows are in; the rest of the list is on its way
      jobState: 'done', // the check of the rows shown: "running", "cancelled", "failed" or "done"
      rowsAt: -Infinity, // when rows of the running check last came (performance.now())
    };
  }

  const $ = (id) => document.getElementById(id);

  const active = () => ZarvoState.captions > 0 && model.n > 0;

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

  // What an edit field holds before anyone changed it: the online speller's
  // corrected text, or, for the offline speller, whose corrections are
  // offered rather than applied, the original.
  function initialText(i) {
    return model.speller === 'offline' ? origText(i) : checkedText(i);
  }

  function value(i) {
    if (model.values[i] === undefined) model.values[i] = initialText(i);
    return model.values[i];
  }

  const isBuilt = (i) => model.holders[i] !== undefined;

  function rowOf(el) {
    const id = el.id || '';
    const dash = id.lastIndexOf('-');
    const i = dash >= 0 ? Number(id.slice(dash + 1)) : NaN;
    return Number.isInteger(i) && i >= 0 && i < model.n ? i : -1;
  }

  // One object for the review's whole life, so every file may hold it; a new
  // list or new work sets all its members afresh (`renew`).
  const model = {};
  for (const key of ['rows', 'checked', 'values']) {
    Object.defineProperty(model, key, {
      enumerable: true,
      get: () => ZarvoState[key],
      set: (v) => {
        ZarvoState[key] = v;
      },
    });
  }
  Object.assign(model, emptyModel());

  function renew() {
    Object.assign(model, emptyModel());
  }

  return {
    model,
    renew,
    // Bumped by every new list and by new work: work begun for an older one
    // (timers, replies) checks it and stops.
    generation: 0,
    $,
    active,
    field,
    plainOf,
    origText,
    checkedText,
    initialText,
    value,
    isBuilt,
    rowOf,
  };
})();
