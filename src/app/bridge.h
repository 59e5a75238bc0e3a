// The page script bridge: turns a spell-check job's progress reports into
// script texts evaluated in the page (its progress dialog and its result
// function). The bridge keeps no state.
//
// Threads: called on the job's own thread. `eval` must be safe from any thread
// and must evaluate texts handed over from one thread in that order (the
// shell's Eval is), so the dialog is closed before the result call runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bridge {

// Hands one script text to the page.
using EvalFunc = std::function<void(std::string script)>;

// The title of the progress dialog.
inline constexpr const char* kProgressTitle = "자막 처리중...";

// The texts are formatted with bare decimal numbers; the title is put between
// double quotes as it is (only the fixed title above is ever used).
void jsEvalOpenProgress(const EvalFunc& eval, int64_t value, int64_t maximum,
                        std::string_view title);
void jsEvalSetProgressValue(const EvalFunc& eval, int64_t value);
void jsEvalCloseProgress(const EvalFunc& eval);
void jsEvalResultProc(const EvalFunc& eval);

// "START" opens the dialog at 0 of `total`; "DONE" closes it and then calls
// the page's result function; any other state (compared exactly) sets the
// dialog's value to `current`.
void spellCheckProgressCallback(const EvalFunc& eval, int64_t current, int64_t total,
                                const std::string& state);

}  // namespace bridge
