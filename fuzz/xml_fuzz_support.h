// Shared by the XML harnesses: the places the caption walk reports must lie
// inside the text, in order, and outside one another, so that the save can
// splice them.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "formats/xml_captions.h"
#include "fuzz_support.h"

namespace fuzzsupport {

inline void CheckPlaces(const std::vector<formats::XmlCaption>& captions, std::string_view text) {
  std::vector<xmlReader::Range> all;
  for (const auto& c : captions) {
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      const auto& p = c.pieces[k];
      if (p.begin > p.end || p.end > text.size()) Fail("a caption place outside the text", text);
      if (k > 0 && c.pieces[k - 1].end > p.begin) Fail("a caption's places out of order", text);
    }
    if (c.pieces.empty()) Fail("a counted caption without a place", text);
    all.insert(all.end(), c.pieces.begin(), c.pieces.end());
  }
  std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.begin < b.begin; });
  for (size_t k = 1; k < all.size(); ++k) {
    if (all[k - 1].end > all[k].begin) Fail("two caption places overlap", text);
  }
}

}  // namespace fuzzsupport
