/*
 * Keeps one constant table that ties each work type's id to its functions, so a lookup by id
 * replaces branching on the format.
 */
#include "formats/work_formats.h"

#include <array>

namespace formats {
namespace {

// The 4 must match the rows: a fifth would not compile, and a larger count would leave an empty id
// with null functions.
constexpr std::array<WorkFormat, 4> kWorkFormats{{
    {"app", "프리미어 XML", "_checked.xml", premiereParser::ReadBatches, premiereParser::SaveData,
     premiereParser::CaptionPlaces},
    {"fcp", "파이널컷 XML", "_checked.fcpxml", finalcutParser::ReadBatches,
     finalcutParser::SaveData, finalcutParser::CaptionPlaces},
    {"smi", "SMI 자막", "_checked.smi", SmiParser::ReadBatches, SmiParser::SaveData,
     SmiParser::CaptionPlaces},
    {"srt", "SRT 자막", "_checked.srt", SrtParser::ReadBatches, SrtParser::SaveData,
     SrtParser::CaptionPlaces},
}};

}  // namespace

std::span<const WorkFormat> WorkFormats() { return kWorkFormats; }

// The match is exact, so "SRT" finds nothing; a returned pointer stays valid for the program's
// life.
const WorkFormat* FindWorkFormat(std::string_view id) {
  for (const WorkFormat& format : kWorkFormats) {
    if (format.id == id) return &format;
  }
  return nullptr;
}

std::vector<CaptionPlace> CaptionPlaces(std::string_view workType, std::string_view text) {
  const WorkFormat* format = FindWorkFormat(workType);
  // An empty list can also mean that the SRT text failed to parse.
  return format ? format->places(text) : std::vector<CaptionPlace>{};
}

}  // namespace formats
