// The review's undo history, without a browser: one step per change of the
// edit fields (a bulk change, a mark toggled, a stretch of typing in one
// field), each step the list of {i, before, after} it made. The caller writes
// the texts; this only keeps the steps.
const ZarvoUndo = (() => {
  class History {
    // `limit`: steps kept for undo; `typingPauseMs`: typing after such a
    // pause in the same field is a new step.
    constructor({ limit = 200, typingPauseMs = 1200 } = {}) {
      this.limit = limit;
      this.typingPauseMs = typingPauseMs;
      this.undo = [];
      this.redo = [];
      this.typing = null; // {i, step, at}: the step that typing in field i extends
    }

    // The step that sets each caption of `changes` (a Map or [i, text] pairs)
    // to its text, given the texts now (`valueOf(i)`); captions whose text
    // stays are left out. Null when nothing changes.
    static step(changes, valueOf, source) {
      const step = { source, changes: [] };
      for (const [i, text] of changes) {
        const before = valueOf(i);
        if (before !== text) step.changes.push({ i, before, after: text });
      }
      return step.changes.length > 0 ? step : null;
    }

    // A new step: the steps undone before it cannot be redone any more.
    push(step) {
      this.undo.push(step);
      if (this.undo.length > this.limit) this.undo.shift();
      this.redo = [];
    }

    // Typing changed field i from `before` to `after` at time `now` (ms):
    // extends the step of the typing going on in that field, or begins one.
    typed(i, before, after, now) {
      const typing = this.typing;
      if (typing && typing.i === i && now - typing.at < this.typingPauseMs && this.undo[this.undo.length - 1] === typing.step) {
        typing.step.changes[0].after = after;
        typing.at = now;
        return typing.step;
      }
      const step = { source: 'typing', changes: [{ i, before, after }] };
      this.push(step);
      this.typing = { i, step, at: now };
      return step;
    }

    // Whatever comes next does not extend the typing step.
    endTyping() {
      this.typing = null;
    }

    // The step to undo (its changes are to be written back to `before`), or null.
    takeUndo() {
      const step = this.undo.pop();
      if (!step) return null;
      this.redo.push(step);
      this.typing = null;
      return step;
    }

    // The step to redo (to be written to `after`), or null.
    takeRedo() {
      const step = this.redo.pop();
      if (!step) return null;
      this.undo.push(step);
      this.typing = null;
      return step;
    }
  }

  return { History };
})();
if (typeof module !== 'undefined') module.exports = ZarvoUndo;
