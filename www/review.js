// Reviewing the speller's corrections: the one object the rest of the page
// talks to. The work is done by the files of review/, one concern each:
//   marks.js      (pure) the marks: counting, their original wording, where
//                 each stands in the edit field's text, turning one
//   undo.js       (pure) the undo history
//   model.js      what the review knows of the captions shown
//   places.js     each caption's number and time
//   counts.js     the bar above the blocks: counts, filter, buttons, status
//   mark_cells.js the marks in the blocks: their drawn state, turning one
//   edits.js      every change of the edit fields, undo and redo
//   nav.js        jumping from correction to correction, the keys and events
//   autosave.js   autosaving the edit fields, offering them back, the saved notice
//   build.js      the blocks: the first screenful at once, the rest in slices
const ZarvoReview = (() => {
  const model = ReviewModel.model;

  function reset() {
    ReviewModel.generation++;
    ReviewAutosave.flushAutosave();
    clearTimeout(model.autosaveTimer);
    ReviewModel.renew();
    ReviewModel.$('subs-div').inert = false;
    ReviewCounts.showBar(false);
    ReviewAutosave.hideSavedTo();
    // New work starts unfiltered and without the last file's status.
    ReviewCounts.setFilter('all');
    ReviewCounts.setStatus('');
  }

  ReviewBuild.warmUpWhenLoaded();

  return {
    // render(rows, info): the one way blocks are built from rows.
    render: ReviewBuild.render,
    // addRows(from, rows): the rows a running check gave since; the one way
    // they reach the blocks shown. The blocks in sight take them a few a
    // frame; settles with the number of captions checked once all are in.
    addRows: ReviewBuild.addRowsPaced,
    // setJobState(state): the check of the rows shown went on ("running") or
    // ended ("done", "cancelled", "failed").
    setJobState: ReviewBuild.setJobState,
    // How many rows the first screenful takes (a whole number of chunks).
    firstRows: ReviewBuild.CHUNK,
    setFields: ReviewEdits.setFields,
    savedTo: ReviewAutosave.savedTo,
    texts: ReviewEdits.texts,
    finish: ReviewBuild.finish,
    reset,
    undo: ReviewEdits.undoStep,
    redo: ReviewEdits.redoStep,
    next: () => ReviewNav.jump(1),
    previous: () => ReviewNav.jump(-1),
    setFilter: ReviewCounts.setFilter,
    // Whether caption i passes the filter (find and replace-all ask).
    visible: (i) => ReviewCounts.rowVisible(i),
    get ready() {
      return model.done;
    },
    // The captions shown, how many of them are checked, and how their check stands.
    get count() {
      return model.n;
    },
    get checked() {
      return model.checked;
    },
    get jobState() {
      return model.jobState;
    },
    get canUndo() {
      return model.history.undo.length;
    },
  };
})();
window.ZarvoReview = ZarvoReview;
