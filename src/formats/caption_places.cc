/*
 * Picks the format's own CaptionPlaces by exact, case-sensitive comparison of the code, so "SRT"
 * falls through to the empty list.
 */
#include "formats/caption_places.h"

namespace formats {

std::vector<CaptionPlace> CaptionPlaces(std::string_view workType, std::string_view text) {
  if (workType == "srt") return SrtParser::CaptionPlaces(text);
  if (workType == "smi") return SmiParser::CaptionPlaces(text);
  if (workType == "app") return premiereParser::CaptionPlaces(text);
  if (workType == "fcp") return finalcutParser::CaptionPlaces(text);
  return {};
}

}  // namespace formats
