// embed: the page tree (www/ and the Spectre CSS style sheets), compiled into
// the program at build time, so nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace embed {

struct File {
  std::string_view path;  // below the tree's folder www: "index.html", "util/MsgBox.js"
  std::string_view data;  // static bytes, valid for the whole run
};

// The tree below its folder www, sorted by path; fixed for the whole run.
std::span<const File> FileSystemWWW();

namespace generated {
extern const File kFiles[];
extern const std::size_t kFileCount;
}  // namespace generated

}  // namespace embed
