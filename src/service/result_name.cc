/*
 * Converts between upload and result names by adding or stripping the suffix.
 */
#include "service/result_name.h"

#include "host/file_util.h"

namespace service {

std::string ResultNameOf(std::string_view upload) {
  std::string name(upload);
  name += kResultSuffix;
  return name;
}

std::optional<std::string> UploadNameOf(std::string_view resFile) {
  // "a.srt.tmp" gives "a.srt" (9 - 4 = 5 characters); a bare ".tmp" is refused, as its upload name
  // would be empty.
  if (resFile.size() <= kResultSuffix.size() || !resFile.ends_with(kResultSuffix))
    return std::nullopt;
  std::string upload(resFile.substr(0, resFile.size() - kResultSuffix.size()));
  if (!fileUtil::IsPlainFileName(upload)) return std::nullopt;
  return upload;
}

}  // namespace service
