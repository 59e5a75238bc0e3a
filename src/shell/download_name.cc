/*
 * Strips a suggested name down to a bare file name, then tries numbered variants until one is
 * free.
 */
#include "shell/download_name.h"

namespace shell {

std::string SafeDownloadName(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    // Where char is signed, UTF-8 bytes are negative and would be dropped as control characters.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string UniqueDownloadPath(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& exists) {
  std::string path = folder + "/" + name;
  if (!exists(path)) return path;
  auto dot = name.rfind('.');
  // Without a dot, or with only a leading one, the number goes last: ".env" gives ".env (1)", but
  // "a.tar.gz" gives "a.tar (1).gz".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot);
  const std::string ext = name.substr(dot);
  for (int n = 1;; ++n) {
    path = folder + "/" + stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(path)) return path;
  }
}

}  // namespace shell
