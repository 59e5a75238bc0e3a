#include "formats/batching.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "settings.h"

namespace formats {
namespace {

// White space as the speller sees it: ASCII blanks and the no-break and
// ideographic spaces common in Korean captions.
bool IsSpaceAt(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
    ++i;
    return true;
  }
  if (s.substr(i, 2) == "\xC2\xA0") {  // U+00A0
    i += 2;
    return true;
  }
  if (s.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
    i += 3;
    return true;
  }
  return false;
}

// A caption holds no line end; a line end pasted into an edit field is a line
// break like the sign the Enter key types, and must not split a cue on save.
std::string LineEndsToSign(const std::string& value) {
  if (value.find_first_of("\r\n") == std::string::npos) return value;
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\r' || c == '\n') {
      out.append(kLineBreakSign);
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The exact size of the batch text of `captions`.
size_t TextBytes(const std::vector<std::string>& captions) {
  size_t n = 0;
  for (const std::string& caption : captions) n += caption.size() + 2;
  return n;
}

}  // namespace

Batcher::Batcher(size_t expectedTextBytes) {
  // At least room for a few dozen batches.
  batches_.Reserve(std::max(expectedTextBytes, 32 * settings::kBatchLimitBytes), 32);
  batches_.Append({});  // batch 0, open
}

CaptionBatches Batcher::Finish() && { return {std::move(batches_), count_}; }

SpellCheck::BatchMap MakeBatches(const std::vector<std::string>& captions) {
  Batcher batcher(TextBytes(captions));
  for (const std::string& caption : captions) batcher.Add(caption);
  return std::move(batcher).Finish().batches;
}

bool IsAllWhiteSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsSpaceAt(text, i)) return false;
  }
  return true;
}

Result<std::vector<std::string>> ParseSaveValues(const std::string& payload) {
  nlohmann::json doc = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Fail("save payload is not JSON");
  if (!doc.is_array()) return Fail("save payload is not a list");
  std::vector<std::string> values;
  values.reserve(doc.size());
  for (const auto& item : doc) {
    if (!item.is_object()) return Fail("save record is not an object");
    // idx is ignored (values go by position) but must be a number when present.
    auto idx = item.find("idx");
    if (idx != item.end() && !idx->is_number()) return Fail("idx is not a number");
    auto value = item.find("value");
    if (value == item.end() || !value->is_string()) return Fail("value is not a text");
    values.push_back(LineEndsToSign(value->get_ref<const std::string&>()));
  }
  return values;
}

}  // namespace formats
