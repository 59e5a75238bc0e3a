// The UTF-8 check over any bytes: its wide form (where the processor has one)
// and its portable form say the same, and neither reads outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/conv.h"
#include "formats/find_byte.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  formats::SetWideSearchForTesting(true);
  const bool wide = ConveCharset::IsValidUTF8(bytes);
  formats::SetWideSearchForTesting(false);
  const bool narrow = ConveCharset::IsValidUTF8(bytes);
  if (wide != narrow) fuzzsupport::Fail("wide and portable UTF-8 checks differ", bytes);
  return 0;
}
