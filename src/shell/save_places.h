// Where the save dialog opens and what it may copy, kept apart from GTK so the
// rules can be tested on their own.
//
// The page only ever knows a chosen file's bare name. The shell sees the full
// path when the user picks a file in its file chooser, and remembers the
// folder under the bare name, so that saving the corrected copy of "ep03.srt"
// opens the dialog in the folder that "ep03.srt" came from.
//
// Threads: main loop only (no locking).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace shell {

class SavePlaces {
 public:
  // A file the user chose in the page's file chooser (absolute path).
  void RememberChosen(const std::string& path);

  // The folder to open the save dialog in for work on the file named
  // `original` (a bare name): where a file of that name was last chosen, else
  // the folder of the last chosen file, else `fallback`.
  std::string FolderFor(std::string_view original, const std::string& fallback) const;

  // A file written through the save dialog in this run; only the folders of
  // such files may be opened on the page's request.
  void RememberSaved(const std::string& path);
  bool WasSaved(const std::string& path) const { return saved_.count(path) > 0; }

 private:
  std::map<std::string, std::string, std::less<>> folder_by_name_;
  std::string last_folder_;
  std::set<std::string> saved_;
};

// The last path component of `path` and the folder before it ("/a/b.srt" →
// "/a", "b.srt"; "/b.srt" → "/", "b.srt").
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

// A name the page may ask to copy out of the copy folder: not empty, not "."
// or "..", no "/", "\\" or NUL.
bool IsPlainName(std::string_view name);

// The name the save dialog proposes: the page's suggestion reduced to a plain
// name without control characters, `fallback` when nothing is left.
std::string ProposedName(std::string_view suggested, std::string_view fallback);

// The reply of a save method, as JSON text: {"saved":true,"path":"…"} once
// written, {"saved":false} when the user cancelled, and {"saved":false,
// "error":"…"} when the file could not be written.
std::string SaveReply(bool saved, const std::string& path, const std::string& error);

}  // namespace shell
