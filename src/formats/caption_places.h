// Where each counted caption plays, for reviewing: one entry per counted
// caption, in the order of the batches (and so of the result rows), read from
// the decoded UTF-8 text the reader was given.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct CaptionPlace {
  // SubRip: the cue's index line read as a number (its place among the cues,
  // from 1, when the line is no number); the other formats: the caption's place
  // among the counted captions, from 1.
  int64_t number = 0;
  // As the file gives them, empty where it gives nothing:
  // SubRip: the time line's two times as written ("00:00:01,000");
  // SAMI: the sync's Start in milliseconds, and the next sync's Start;
  // Premiere: the generator item's start and end frames;
  // Final Cut: the title's offset, and no end.
  std::string start;
  std::string end;

  bool operator==(const CaptionPlace&) const = default;
};

// The places of the counted captions of a document of the work type ("srt",
// "smi", "app", "fcp"); empty for an unknown work type or a text the reader
// refuses.
std::vector<CaptionPlace> CaptionPlaces(std::string_view workType, std::string_view text);

}  // namespace formats

namespace SrtParser {
std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text);
}
namespace SmiParser {
std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text);
}
namespace premiereParser {
std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text);
}
namespace finalcutParser {
std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text);
}
