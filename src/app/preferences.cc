/*
 * Converts the program's settings between JSON text, a Preferences struct and the page's requests.
 * Load reads and parses, falling back to defaults when the read fails; Save serializes and hands
 * the text to an atomic write. SetFromPage changes only the struct in memory, so a change lasts
 * only once Save is called.
 */
#include "app/preferences.h"

#include <nlohmann/json.hpp>

#include "formats/work_formats.h"
#include "host/file_util.h"

namespace preferences {

namespace {

bool IsWorkType(std::string_view v) { return formats::FindWorkFormat(v) != nullptr; }
bool IsSpeller(std::string_view v) { return v == "naver" || v == "offline"; }

std::string Text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Zero stands for no usable value: 800.5, "800", -5 and 100000 all give 0. The range is checked as
// long long, before the narrowing to int.
int Number(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return 0;
  const auto v = it->get<long long>();
  return v > 0 && v < 100000 ? static_cast<int>(v) : 0;
}

}  // namespace

bool UsableWindowSize(int width, int height) {
  return width >= 640 && height >= 480 && width <= 16384 && height <= 16384;
}

Preferences Parse(std::string_view json) {
  Preferences p;
  // With exceptions off, malformed text yields a discarded value, which the is_object test turns
  // into defaults.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return p;
  if (std::string v = Text(j, "workType"); IsWorkType(v)) p.workType = v;
  if (std::string v = Text(j, "speller"); IsSpeller(v)) p.speller = v;
  const int w = Number(j, "windowWidth"), h = Number(j, "windowHeight");
  // Width and height are taken together or not at all: 1280 with no height gives 1280 by 0, and
  // both stay 0.
  if (UsableWindowSize(w, h)) {
    p.windowWidth = w;
    p.windowHeight = h;
  }
  return p;
}

std::string Serialize(const Preferences& p) {
  nlohmann::json j = nlohmann::json::object();
  if (!p.workType.empty()) j["workType"] = p.workType;
  if (!p.speller.empty()) j["speller"] = p.speller;
  if (UsableWindowSize(p.windowWidth, p.windowHeight)) {
    j["windowWidth"] = p.windowWidth;
    j["windowHeight"] = p.windowHeight;
  }
  return j.dump(2) + "\n";
}

bool SetFromPage(Preferences& p, std::string_view name, std::string_view value) {
  if (name == "workType" && IsWorkType(value)) {
    p.workType = value;
    return true;
  }
  if (name == "speller" && IsSpeller(value)) {
    p.speller = value;
    return true;
  }
  return false;
}

std::string PageJSON(const Preferences& p) {
  nlohmann::json j = {{"speller", p.speller}, {"workType", p.workType}};
  return j.dump();
}

Preferences Load(const std::string& path) {
  Result<std::string> text = fileUtil::ReadFile(path);
  return text ? Parse(*text) : Preferences();
}

Result<void> Save(const std::string& path, const Preferences& p) {
  return fileUtil::WriteFileAtomic(path, Serialize(p));
}

}  // namespace preferences
