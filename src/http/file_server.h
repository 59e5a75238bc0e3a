// A static-file handler over a read-only tree of files, as a file server
// answers: "/" and every folder with an index.html serve that page, a request
// naming index.html itself is redirected (301) to its folder "./", a folder
// without index.html gets a plain HTML listing, anything else 404.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/types.h"

namespace http {

struct FileInfo {
  std::string name;  // last path element ("" for the root)
  bool is_dir = false;
  int64_t modtime = 0;  // Unix seconds; 0 = unknown
};

// A read-only file tree. Paths are cleaned and begin with "/" ("/" is the root).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::optional<FileInfo> Stat(std::string_view path) const = 0;
  // The content of a file (valid as long as the tree), or nullopt.
  virtual std::optional<std::string_view> Content(std::string_view path) const = 0;
  // The entries of a folder, sorted by name.
  virtual std::vector<FileInfo> ReadDir(std::string_view path) const = 0;
};

// A tree held in memory: files by path below the root ("index.html",
// "util/MsgBox.js"); folders are implied by the paths. The bytes are not
// copied: they must outlive the tree (static data).
class MemFS : public FileSystem {
 public:
  explicit MemFS(std::vector<std::pair<std::string, std::string_view>> files);
  std::optional<FileInfo> Stat(std::string_view path) const override;
  std::optional<std::string_view> Content(std::string_view path) const override;
  std::vector<FileInfo> ReadDir(std::string_view path) const override;

 private:
  std::vector<std::pair<std::string, std::string_view>> files_;  // "/index.html", sorted
};

// Lexical clean-up of a slash path: "." and ".." resolved, repeated "/" merged,
// no trailing "/" (except for the root). The result begins with "/".
std::string CleanPath(std::string_view path);

// The handler; `fs` must outlive it.
Handler FileServer(const FileSystem& fs);

}  // namespace http
