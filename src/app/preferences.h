// The few choices the program keeps between runs: the last work type, the
// speller and the window's size, in the data folder's settings.json. They are
// only preferences: a file that is missing, unreadable or holds anything
// unexpected gives the defaults, member by member.
//
// Threads: the page reaches them through bound methods and the window reports
// its size, both on the shell's main loop; nothing else touches them.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace preferences {

struct Preferences {
  std::string workType;  // "app" | "fcp" | "smi" | "srt" | "" (none yet)
  std::string speller;   // "naver" | "offline" | ""
  int windowWidth = 0;   // 0 = the built-in size
  int windowHeight = 0;
};

// The file's name in the data folder.
inline constexpr const char* kFileName = "settings.json";

Preferences Parse(std::string_view json);
std::string Serialize(const Preferences& p);

// Sets one of the page's preferences ("workType", "speller"); false, and
// nothing changed, for another name or a value that is not one of the codes.
bool SetFromPage(Preferences& p, std::string_view name, std::string_view value);
// What the page reads: {"speller":…,"workType":…} (empty texts when unset).
std::string PageJSON(const Preferences& p);

// A size worth restoring: within what a desktop shows, not smaller than the
// page can be used at.
bool UsableWindowSize(int width, int height);

Preferences Load(const std::string& path);
Result<void> Save(const std::string& path, const Preferences& p);

}  // namespace preferences
