/*
 * Checks the script texts that spellCheckProgressCallback hands to its evaluator for a job's state
 * and counts. No window is needed, as the evaluator is a lambda that collects the strings in
 * order. One test takes single calls case by case; the other follows a whole job from START to
 * DONE.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bridge {
namespace {

std::vector<std::string> Scripts(int64_t current, int64_t total, const std::string& state) {
  std::vector<std::string> got;
  // The lambda fills got by reference and got is returned right after, so the callback has to
  // evaluate its scripts before it returns.
  spellCheckProgressCallback([&](std::string s) { got.push_back(std::move(s)); }, current, total,
                             state);
  return got;
}

TEST(BridgeTest, ScriptTextsPerState) {
  struct Case {
    int64_t current, total;
    std::string state;
    std::vector<std::string> want;
  } cases[] = {
      // The open text ignores `current`: the dialog always starts at 0.
      {3, 12, "START", {"window.Progress.Progress(0,12,\"자막 처리중...\");"}},
      {0, 0, "START", {"window.Progress.Progress(0,0,\"자막 처리중...\");"}},
      {4, 7, "WORKING", {"window.Progress.SetValue(4);"}},
      // States compare exactly: anything but START and DONE only sets the value.
      {7, 7, "done", {"window.Progress.SetValue(7);"}},
      {2, 9, "start", {"window.Progress.SetValue(2);"}},
      {5, 9, "", {"window.Progress.SetValue(5);"}},
      // The dialog closes before the page fetches its result.
      {7, 7, "DONE", {"window.Progress.Close();", "window.ResultProc();"}},
      {0, 0, "DONE", {"window.Progress.Close();", "window.ResultProc();"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scripts(c.current, c.total, c.state), c.want)
        << c.state << " " << c.current << "/" << c.total;
  }
}

TEST(BridgeTest, AJobOfSevenBatchesDrivesTheDialogInOrder) {
  std::vector<std::string> got;
  auto eval = [&](std::string s) { got.push_back(std::move(s)); };
  spellCheckProgressCallback(eval, 0, 7, "START");
  for (int i = 1; i <= 7; ++i) spellCheckProgressCallback(eval, i, 7, "WORKING");
  spellCheckProgressCallback(eval, 7, 7, "DONE");

  // Ten texts for nine calls: one to open, seven values and two from the single DONE call.
  std::vector<std::string> want = {"window.Progress.Progress(0,7,\"자막 처리중...\");"};
  for (int i = 1; i <= 7; ++i)
    want.push_back("window.Progress.SetValue(" + std::to_string(i) + ");");
  want.push_back("window.Progress.Close();");
  want.push_back("window.ResultProc();");
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace bridge
