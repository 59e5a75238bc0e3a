// Every change of the edit fields, in one place: bulk changes, a mark
// toggled, typing, undo and redo. Each goes into the model's values, the
// built field, the marks' drawn state and the undo history (review/undo.js).
const ReviewEdits = (() => {
  const { model, active, origText, initialText, value, isBuilt } = ReviewModel;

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

  function write(i, text) {
    const before = model.values[i] === undefined ? initialText(i) : model.values[i];
    model.values[i] = text;
    if (isBuilt(i) && model.inputs[i].value !== text) model.inputs[i].value = text;
    if (model.edited >= 0) model.edited += (text !== origText(i)) - (before !== origText(i));
    ReviewMarkCells.refreshMarks(i);
  }

  // One undo step: `changes` maps caption index to its new text. `extra`
  // (optional) joins the same step: `rows`, changes of the rows' corrected
  // texts ({i, before, after}, review/mark_cells.js), and `undone` / `redone`,
  // called when the step is undone or redone (a word put back into the
  // user's dictionary or taken out again), and `made`, handed the step once
  // it is in the history (a word ignored records there the rows that come
  // later, so that undoing it gives them their marks back too).
  function apply(changes, source, extra) {
    syncAll();
    let step = ZarvoUndo.History.step(changes, value, source);
    const { made, ...joined } = extra || {};
    if ((joined.rows || []).length > 0) {
      step = step || { source, changes: [] };
      Object.assign(step, joined);
      ReviewMarkCells.setRows(step.rows, 'after');
    }
    if (step) for (const change of step.changes) write(change.i, change.after);
    model.history.endTyping();
    if (!step) return 0;
    model.history.push(step);
    if (typeof made === 'function') made(step);
    afterChange(step);
    return step.changes.length;
  }

  function afterChange(step) {
    if (model.filter === 'edited' && step.changes.length > 1) ReviewCounts.setFilter('edited');
    ReviewCounts.updateBar();
    ReviewAutosave.scheduleAutosave();
  }

  // Typing in field i: one step per stretch of typing in one field.
  function syncField(i) {
    const input = model.inputs[i];
    if (!input) return;
    const text = input.value;
    const before = value(i);
    if (text === before) return;
    model.history.typed(i, before, text, performance.now());
    write(i, text);
    ReviewCounts.updateBar();
    ReviewAutosave.scheduleAutosave();
  }

  function replay(step, key) {
    if (step.rows) ReviewMarkCells.setRows(step.rows, key);
    for (const change of step.changes) write(change.i, change[key]);
    const hook = key === 'before' ? step.undone : step.redone;
    if (typeof hook === 'function') hook();
    if (step.changes.length === 1) {
      const i = step.changes[0].i;
      ReviewBuild.ensureShown(i);
      ReviewNav.scrollToRow(i);
    }
    if (model.filter === 'edited') ReviewCounts.setFilter('edited');
    ReviewCounts.updateBar();
    ReviewAutosave.scheduleAutosave();
  }

  function undoStep() {
    if (!active()) return;
    const step = model.history.takeUndo();
    if (!step) return;
    replay(step, 'before');
  }

  function redoStep() {
    if (!active()) return;
    const step = model.history.takeRedo();
    if (!step) return;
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
    // The corrected texts as the bulk copy takes them: offers stay offers.
    for (let i = 0; i < model.n; i++) out[i] = kind === 'orig' ? origText(i) : kind === 'checked' ? ReviewMarkCells.bulkText(i) : value(i);
    return out;
  }

  return { apply, setFields, syncField, allValues, texts, undoStep, redoStep };
})();
