// The EUC-KR (CP949, Unified Hangul Code) two-byte table, generated once from
// glibc iconv by tools/gen_euckr_table.py. Its layout is that of the WHATWG
// EUC-KR index: pointer = (lead - 0x81) * 190 + (trail - 0x41) for lead
// 0x81..0xFE and trail 0x41..0xFE; 0 marks a pointer without a character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ConveCharset {

inline constexpr std::size_t kEucKrIndexSize = 126 * 190;
extern const uint16_t kEucKrIndex[kEucKrIndexSize];

}  // namespace ConveCharset
