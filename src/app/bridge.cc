/*
 * Turns each progress report into one or two script calls, built as plain text and passed at once
 * to the caller's eval, with the state string alone choosing which.
 */
#include "app/bridge.h"

namespace bridge {

void jsEvalOpenProgress(const EvalFunc& eval, int64_t value, int64_t maximum,
                        std::string_view title) {
  eval("window.Progress.Progress(" + std::to_string(value) + "," + std::to_string(maximum) + ",\"" +
       std::string(title) + "\");");
}

void jsEvalSetProgressValue(const EvalFunc& eval, int64_t value) {
  eval("window.Progress.SetValue(" + std::to_string(value) + ");");
}

void jsEvalCloseProgress(const EvalFunc& eval) { eval("window.Progress.Close();"); }

void jsEvalResultProc(const EvalFunc& eval) { eval("window.ResultProc();"); }

void spellCheckProgressCallback(const EvalFunc& eval, int64_t current, int64_t total,
                                const std::string& state) {
  if (state == "DONE") {
    jsEvalCloseProgress(eval);
    jsEvalResultProc(eval);
  } else if (state == "START") {
    jsEvalOpenProgress(eval, 0, total, kProgressTitle);
  } else {
    // The total is dropped here because START already gave the dialog its maximum: a report of 3
    // of 10 sends only window.Progress.SetValue(3).
    jsEvalSetProgressValue(eval, current);
  }
}

}  // namespace bridge
