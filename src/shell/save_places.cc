/*
 * Keeps the folder memory behind the file dialogs and does their name and reply handling as pure
 * string work, without touching the file system.
 */
#include "shell/save_places.h"

#include <nlohmann/json.hpp>

namespace shell {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SavePlaces::RememberChosen(const std::string& path) {
  const std::string name = BaseName(path);
  // A relative path, or one ending in a slash such as "/a/", is ignored and leaves the earlier
  // memory unchanged.
  if (name.empty() || path.empty() || path[0] != '/') return;
  last_folder_ = FolderOf(path);
  // A later choice of the same name wins: after "/a/x.srt" and then "/b/x.srt", "x.srt" maps to
  // "/b".
  folder_by_name_[name] = last_folder_;
}

std::string SavePlaces::FolderFor(std::string_view original, const std::string& fallback) const {
  if (auto it = folder_by_name_.find(original); it != folder_by_name_.end()) return it->second;
  return last_folder_.empty() ? fallback : last_folder_;
}

void SavePlaces::RememberSaved(const std::string& path) { saved_.insert(path); }

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length of 3 is needed: without it the view would end at the NUL and not search for it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string ProposedName(std::string_view suggested, std::string_view fallback) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  // Checked after the cleaning, which can itself leave a bad name: "a/.." becomes "..", and "a/"
  // becomes empty.
  if (!IsPlainName(name)) return std::string(fallback);
  return name;
}

std::string SaveReply(bool saved, const std::string& path, const std::string& error) {
  nlohmann::json j = nlohmann::json::object();
  j["saved"] = saved;
  if (saved) j["path"] = path;
  if (!error.empty()) j["error"] = error;
  // A path that is not UTF-8 is written with replacement characters rather
  // than failing the reply.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace shell
