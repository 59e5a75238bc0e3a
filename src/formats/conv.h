// ConveCharset: turns the bytes of an uploaded caption file into UTF-8 text, and
// writes UTF-8 text back in the file's own encoding.
//
// The encoding is chosen from the bytes alone: a byte-order mark (UTF-8,
// UTF-16BE, UTF-16LE, UTF-32BE, UTF-32LE) decides; without one, bytes are taken as UTF-8 when they
// are valid UTF-8 and hold a character of three or more bytes (as every Korean
// UTF-8 text does), and as EUC-KR (CP949) otherwise. Validity alone would not
// do: 1,027 CP949 pairs (lead C2..DF, trail 80..BF; 치, 킨, 화 …) are also
// valid two-byte UTF-8. Valid UTF-8 without such a character that has a pair
// EUC-KR cannot decode is no EUC-KR file and stays UTF-8. Decoding never
// fails: malformed bytes become U+FFFD.
//
// Every function is a pure function of its arguments and may be called from any
// thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace ConveCharset {

// How a file's bytes were (or are to be) encoded.
enum class Encoding {
  kUtf8,     // UTF-8 without a byte-order mark
  kUtf8Bom,  // UTF-8 with EF BB BF
  kUtf16LE,  // UTF-16 little-endian with FF FE
  kUtf16BE,  // UTF-16 big-endian with FE FF
  kEucKr,    // EUC-KR / CP949, no mark
  kUtf32LE,  // UTF-32 little-endian with FF FE 00 00 (not UTF-16LE, though it starts alike)
  kUtf32BE,  // UTF-32 big-endian with 00 00 FE FF
};

// Reads the whole file and decodes it with GetUTF8buffer. A read failure
// returns the read error as it is; a file of fewer than 2 bytes gives
// "empty file".
Result<std::string> GetUTF8bufferFile(const std::string& path);

// The decoded text, or nothing when the input is shorter than 2 bytes. A
// byte-order mark stays in the text as U+FEFF (EF BB BF).
std::optional<std::string> GetUTF8buffer(std::string_view bytes);

// GetUTF8buffer for bytes the caller keeps: UTF-8 is used where it lies and
// nothing is copied (the result is `bytes` itself); other encodings are decoded
// into `decoded`, and the result points there. nullptr for fewer than 2 bytes.
// The encoding found is stored in `*encoding` when given.
const std::string* DecodedText(const std::string& bytes, std::string& decoded,
                               Encoding* encoding = nullptr);

// Decodes the whole input with the decoder named by `label`: "utf-16be",
// "utf-16le" or "euc-kr" (the WHATWG decoders; a UTF-16 mark becomes U+FEFF).
// Any other label returns the input unchanged.
std::string ConvToUTF8(std::string_view bytes, std::string_view label);

// The encoding GetUTF8buffer decodes these bytes with. Inputs shorter than
// 2 bytes, which GetUTF8buffer refuses, are reported as kUtf8.
Encoding DetectEncoding(std::string_view bytes);

// True for UTF-8 text without a mark that would no longer be taken for UTF-8
// (its three-byte characters were all in captions that took other values)
// and is not plain ASCII, which reads the same either way: a copy of a UTF-8
// file then needs the mark.
bool NeedsMarkToStayUtf8(std::string_view text);

// Decodes the bytes as `encoding` says (UTF-8 of either kind is copied as it
// is). GetUTF8buffer(b) is DecodeAs(b, DetectEncoding(b)) for b of 2 bytes or
// more; a writer that needs both the text and the encoding uses this pair.
std::string DecodeAs(std::string_view bytes, Encoding encoding);

// DecodeAs for bytes the caller gives up, which is left empty: EUC-KR is
// decoded slice by slice and the memory of the bytes already decoded is given
// back to the system as the work goes on, so a large upload is not held in
// both forms at once. Not for UTF-8, which needs no decoding.
std::string DecodeReleasing(std::string& bytes, Encoding encoding);

// Turns bytes the caller owns into the text GetUTF8buffer gives: UTF-8 stays
// where it lies, other encodings are decoded with DecodeReleasing. False (the
// bytes untouched) for fewer than 2 bytes.
bool DecodeInPlace(std::string& bytes);

// Turns ascending offsets into the text DecodeAs(bytes, encoding) gives into
// the offsets of the bytes that decode to it: each offset must stand at the
// start of a decoded character (or at the text's end) and is replaced, in
// place, by the byte offset where that character's bytes begin (or the bytes'
// end). False when an offset falls inside a decoded character, lies past the
// text's end, or the offsets are not ascending; the offsets are then
// unspecified. One pass over the bytes up to the last offset.
bool SourceOffsets(std::string_view bytes, Encoding encoding, std::span<size_t> offsets);

// SourceOffsets one offset at a time, each walking on from the last: a
// writer maps the bounds of its edits as it goes, in one pass over the bytes
// up to the last bound. A caller that holds the decoded text may give it
// (it must be DecodeAs(bytes, encoding)): where it holds no U+FFFD, which may
// stand for malformed bytes of any length, the offsets are then counted in
// the text rather than the bytes decoded again. Both views must outlive the
// mapper.
class SourceMapper {
 public:
  SourceMapper(std::string_view bytes, Encoding encoding, std::string_view decoded = {});
  // Replaces `offset` by the byte offset it stands for. False when it falls
  // inside a decoded character, lies past the text's end or before the last
  // offset mapped; the mapper is of no more use then.
  bool Map(size_t& offset);

 private:
  std::string_view bytes_, decoded_;
  Encoding encoding_;
  bool counted_;
  size_t src_ = 0, dec_ = 0;
};

// Appends the text encoded as EncodeAs does, without a buffer of its own;
// false when some character had no form in the encoding (written as "?").
bool AppendEncoded(std::string& out, std::string_view utf8text, Encoding encoding);

struct Encoded {
  std::string bytes;
  // False when some character could not be represented (only possible for
  // kEucKr); such characters were written as "?".
  bool complete = true;
};

// EncodeAs where a character the encoding cannot hold (only possible for
// kEucKr) is written as a decimal numeric character reference, "&#128512;",
// as markup languages read it.
std::string EncodeWithReferences(std::string_view utf8text, Encoding encoding);

// Encodes UTF-8 text as it is: a U+FEFF at its start is written like any other
// character, so text decoded from a file with a mark gets its mark back.
// kUtf8 and kUtf8Bom copy the bytes unchanged. Malformed UTF-8 in the input
// becomes U+FFFD for the UTF-16, UTF-32 and CP949 targets.
Encoded EncodeAs(std::string_view utf8text, Encoding encoding);

// The bytes of a corrected copy of a file that was read as `encoding`: UTF-8
// (with its mark if the file had one, or if without one it would no longer be
// taken for UTF-8 when read back), UTF-16 or UTF-32 in the same byte order
// with its mark, or CP949 — unless the text holds a character CP949 cannot represent,
// or its CP949 bytes would be taken for UTF-8 when read back; then the whole
// copy is UTF-8 with a mark, never a file in two encodings.
// A mark is added where the encoding has one and the text does not start with
// U+FEFF.
std::string EncodeForCopy(std::string_view utf8text, Encoding encoding);
// The same for a text the caller gives up: a UTF-8 copy is not copied again.
std::string MoveForCopy(std::string&& utf8text, Encoding encoding);

}  // namespace ConveCharset
