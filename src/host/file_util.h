// fileUtil: the process-wide work folder and the small file operations every
// module uses. Every file a work request writes (results, copies, autosaves)
// lies directly in the work folder; the program's own files (settings.json,
// instance.lock, user_words.txt) lie in the data folder above it.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace fileUtil {

// Stores the work folder path. Called once at start, before any other thread
// exists; read-only afterwards.
void SetWorkPath(std::string path);
const std::string& WorkPath();
// The work folder joined with `name` (a plain file name).
std::string WorkFilepath(std::string_view name);

// True unless asking for the path's status fails because it does not exist.
bool IsExistFile(const std::string& path);

// Fails unless `path` is a folder in which a file can be created (the check
// creates and removes one).
Result<void> CheckWritableFolder(const std::string& path);

// A name from a request may only name a file directly in the work folder:
// not empty, not "." or "..", no "/" (nor "\\" or NUL).
bool IsPlainFileName(std::string_view name);

// True when the work folder's file system takes `name` as a file name (its
// length is within the folder's limit, usually 255 bytes).
bool NameFits(std::string_view name);

// Finds the last "."; stem before it, extension after it. A name without "."
// gives the error "bad file name" and two empty texts.
struct SplitName {
  std::string stem;
  std::string ext;
};
Result<SplitName> SplitFilename(std::string_view name);

// Reads a whole file.
Result<std::string> ReadFile(const std::string& path);

// Writes `data` to a temporary file in the same folder, then renames it over
// `path` (mode 0644), so no reader ever sees a half-written file. The
// temporary name is short and fixed in length, so every name the file system
// takes for `path` can be written.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data);

// Removes a file; a failure (it did not exist) is ignored.
void RemoveFile(const std::string& path);

// Opens a folder in the file manager; for anything else, its folder. Started
// without waiting; the child is reaped.
Result<void> OpenPath(const std::string& path);

}  // namespace fileUtil
