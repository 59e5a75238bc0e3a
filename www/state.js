// The page's state, in one place: the work at hand, the captions' rows and
// edit values, and a small event emitter that tells the page's modules of
// changes. Every module reads and writes the state here; none keeps a copy
// of another's or probes another file's globals.
//
// The workflow script's three globals (`currFilename`, `subCnt`, `txtIdArray`)
// stay as accessors on `window` over this object, so that code written
// against them keeps working.
const ZarvoState = (() => {
  const listeners = new Map(); // event name -> Set of functions

  function on(name, fn) {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(fn);
    return () => off(name, fn);
  }

  function off(name, fn) {
    const set = listeners.get(name);
    if (set) set.delete(fn);
  }

  // A listener that throws is reported and does not stop the others.
  function emit(name, detail) {
    const set = listeners.get(name);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(detail);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function emptyJob() {
    return { state: '', checked: 0, total: 0 };
  }

  const state = {
    // The work: the chosen file's name, its work type, the speller that
    // checks it, and the result file the service keeps for it.
    file: '',
    workType: null,
    speller: 'naver',
    resFile: '',
    // Captions the page offers for saving and replacing (0 while none, or
    // while a result list is still arriving).
    captions: 0,
    // The element ids of every caption's three cells, in caption order.
    ids: [],
    // The spell-check job: {state, checked, total}, as the service reports it.
    job: emptyJob(),
    // The rows shown (per caption {origin_html, html}), how many leading
    // rows were checked, and the edit fields' texts (undefined until needed).
    rows: [],
    checked: 0,
    values: [],

    on,
    off,
    emit,

    setJob(job) {
      state.job = Object.assign(emptyJob(), job);
      emit('job', state.job);
    },

    // The rows that the review shows from now on, and how many of the
    // leading ones were checked; the edit values stay unless given.
    setRows(rows, checked, values) {
      state.rows = rows;
      state.checked = checked;
      if (values !== undefined) state.values = values;
      emit('rows', { rows, checked });
    },
  };
  return state;
})();
window.ZarvoState = ZarvoState;

for (const [name, key] of [['currFilename', 'resFile'], ['subCnt', 'captions'], ['txtIdArray', 'ids']]) {
  Object.defineProperty(window, name, {
    configurable: true,
    enumerable: true,
    get: () => ZarvoState[key],
    set: (v) => {
      ZarvoState[key] = v;
      ZarvoState.emit(key, v);
    },
  });
}
