// The SAMI reader's shortcuts against its general path, over any bytes: the
// usual block found in one pass, the caption taken as it stands or stripped
// in one pass, must read exactly as every block parsed, split and stripped
// the general way (the same batches, the same count, the same error). The
// document parser, which takes some of the shortcuts, must count and read
// the same captions too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/smi.h"
#include "formats/work_formats.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  const auto usual = SmiParser::ReadBatches(*text);
  const auto general = SmiParser::internal::ReadBatchesGeneral(*text);
  if (static_cast<bool>(usual) != static_cast<bool>(general)) {
    fuzzsupport::Fail("one path reads, the other refuses", *text);
  }
  if (!usual) {
    if (usual.error() != general.error()) fuzzsupport::Fail("the paths' errors differ", *text);
    return 0;
  }
  if (usual->count != general->count) fuzzsupport::Fail("the paths count otherwise", *text);
  if (!(usual->batches == general->batches)) fuzzsupport::Fail("the paths read otherwise", *text);
  auto doc = SmiParser::NewSMIParser(*text);
  if (!doc) fuzzsupport::Fail("the document parser refuses what the reader reads", *text);
  formats::Batcher batcher(text->size());
  for (const auto& sync : doc->subs) {
    if (!sync.passedOver) batcher.Add(sync.Text);
  }
  const formats::CaptionBatches parsed = std::move(batcher).Finish();
  if (parsed.count != general->count || !(parsed.batches == general->batches)) {
    fuzzsupport::Fail("the document parser reads otherwise", *text);
  }
  return 0;
}
