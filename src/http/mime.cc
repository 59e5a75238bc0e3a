/*
 * Finds a content type in two independent ways: by file extension, in a locked table that can be
 * extended at run time, and by matching the leading bytes of the content against fixed signatures.
 * The table's keys are lower case with their dot, and both lookup and registration fold the
 * extension to match. Sniffing tries signatures in a fixed order, the first match winning, and
 * judges text or binary only when none fits. It touches no shared mutable state, so it needs no
 * lock.
 */
#include "http/mime.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace http {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale; other bytes pass
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct TypeTable {
  // Guards `types`: lookups share it, registration takes it alone.
  std::shared_mutex mu;
  std::map<std::string, std::string> types{
      {".avif", "image/avif"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
      // Subtitle files, as the system's mime.types names them.
      {".srt", "application/x-subrip"},
      {".smi", "application/smil+xml"},
  };
};

TypeTable& Table() {
  static TypeTable* table =
      new TypeTable();  // never destroyed: usable from static initialisers and exit
  return *table;
}

bool IsWS(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}
bool IsTagEnd(unsigned char b) { return b == ' ' || b == '>'; }

// An HTML signature: case-insensitive for letters, followed by a blank or ">".
bool MatchHTML(std::string_view data, std::string_view sig) {
  // The extra byte is the terminator read at the end; a signature that ends exactly with the data
  // does not match.
  if (data.size() < sig.size() + 1) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    unsigned char b = sig[i];
    unsigned char d = data[i];
    // Clearing bit 0x20 turns "a" (0x61) into "A" (0x41). It is done only where the signature has
    // a letter, so "<" and "!" must match exactly.
    if (b >= 'A' && b <= 'Z') d &= 0xDF;
    if (b != d) return false;
  }
  return IsTagEnd(data[sig.size()]);
}

// A zero mask byte, paired with a zero in `pat`, accepts any byte there but still counts towards
// the length needed. `mask` must be at least as long as `pat`, since both are indexed together.
bool MatchMasked(std::string_view data, std::string_view mask, std::string_view pat) {
  if (data.size() < pat.size()) return false;
  for (std::size_t i = 0; i < pat.size(); ++i)
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pat[i]))
      return false;
  return true;
}

bool MatchMP4(std::string_view data) {
  if (data.size() < 12) return false;
  // The box size is big-endian; going through uint8_t keeps bytes above 0x7F from being
  // sign-extended.
  uint32_t box = (uint32_t(uint8_t(data[0])) << 24) | (uint32_t(uint8_t(data[1])) << 16) |
                 (uint32_t(uint8_t(data[2])) << 8) | uint32_t(uint8_t(data[3]));
  // The caller passes at most 512 bytes, so a larger first box is not recognised. This bound also
  // keeps the reads in the loop inside the data.
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // Brands are four bytes each, the major one at 8 and the compatible ones from 16. With a box of
  // 24, "isom" at 8 and "mp42" at 20, the match comes at 20.
  for (uint32_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the minor version
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

bool LooksBinary(std::string_view data) {
  // Tab, line feed, form feed, carriage return and escape count as text, as does every byte from
  // 0x20 up, so UTF-8 passes. Empty data is not binary.
  for (unsigned char b : data)
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return true;
  return false;
}

using namespace std::string_view_literals;

// Signatures are written as sv literals because many hold zero bytes, at which a plain C string
// would end.
struct Exact {
  std::string_view prefix;
  const char* type;
};

struct Masked {
  std::string_view mask;
  std::string_view pat;
  const char* type;
};

}  // namespace

std::string TypeByExtension(std::string_view ext) {
  if (ext.empty()) return "";
  TypeTable& t = Table();
  std::shared_lock lock(t.mu);
  auto it = t.types.find(Lower(ext));
  // Returns a copy made under the lock; a reference into the table could change under a later
  // registration.
  return it == t.types.end() ? "" : it->second;
}

void AddExtensionType(std::string_view ext, std::string type) {
  TypeTable& t = Table();
  std::unique_lock lock(t.mu);
  // No dot is added: a type registered as "js" is not found by a lookup of ".js".
  t.types[Lower(ext)] = std::move(type);
}

std::string_view Ext(std::string_view name) {
  // Searching from the end, the first dot or slash decides: "a.tar.gz" gives ".gz", "v1.2/readme"
  // gives nothing, ".profile" gives itself.
  for (std::size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] == '/') break;
    if (name[i - 1] == '.') return name.substr(i - 1);
  }
  return {};
}

std::string DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  std::size_t first = 0;
  while (first < data.size() && IsWS(data[first])) ++first;
  // Markup may follow leading blanks, so it is matched on `rest`; the binary signatures below must
  // start at the first byte of `data`.
  const std::string_view rest = data.substr(first);

  static constexpr std::string_view kHTML[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  // The terminator keeps the short signatures apart: "<br>" fails "<B" because "r" follows, then
  // matches "<BR".
  for (std::string_view sig : kHTML)
    if (MatchHTML(rest, sig)) return "text/html; charset=utf-8";
  if (MatchMasked(rest, "\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv)) return "text/xml; charset=utf-8";

  static const Exact kDocs[] = {{"%PDF-"sv, "application/pdf"},
                                {"%!PS-Adobe-"sv, "application/postscript"}};
  for (const Exact& e : kDocs)
    if (data.starts_with(e.prefix)) return e.type;

  static const Masked kMasked[] = {
      {"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
      {"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"},
      {"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"},
  };
  for (const Masked& m : kMasked)
    if (MatchMasked(data, m.mask, m.pat)) return m.type;

  static const Exact kBinary[] = {
      {"\x00\x00\x01\x00"sv, "image/x-icon"},
      {"\x00\x00\x02\x00"sv, "image/x-icon"},
      {"BM"sv, "image/bmp"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
  };
  for (const Exact& e : kBinary)
    if (data.starts_with(e.prefix)) return e.type;
  // The masked bytes 4 to 7 hold the RIFF chunk size, which differs from file to file; the form
  // name after it tells WebP from the AVI and WAVE entries below.
  if (MatchMasked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                  "RIFF\x00\x00\x00\x00WEBPVP"sv))
    return "image/webp";
  if (data.starts_with("\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (data.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";

  // Some patterns are split into two literals because a hex escape takes every hex digit after it:
  // "\x00A" would be one byte, 0x0A.
  static const Masked kMedia[] = {
      {"\xFF\xFF\xFF\xFF"sv, ".snd"sv, "audio/basic"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "FORM\x00\x00\x00\x00"
       "AIFF"sv,
       "audio/aiff"},
      {"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"},
      {"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "RIFF\x00\x00\x00\x00"
       "AVI "sv,
       "video/avi"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "RIFF\x00\x00\x00\x00"
       "WAVE"sv,
       "audio/wave"},
  };
  for (const Masked& m : kMedia)
    if (MatchMasked(data, m.mask, m.pat)) return m.type;
  if (MatchMP4(data)) return "video/mp4";
  if (data.starts_with("\x1A\x45\xDF\xA3"sv)) return "video/webm";

  // Any 34 bytes, then "LP": an embedded OpenType font.
  if (data.size() >= 36 && data.substr(34, 2) == "LP") return "application/vnd.ms-fontobject";
  static const Exact kTail[] = {
      {"\x00\x01\x00\x00"sv, "font/ttf"},
      {"OTTO"sv, "font/otf"},
      {"ttcf"sv, "font/collection"},
      {"wOFF"sv, "font/woff"},
      {"wOF2"sv, "font/woff2"},
      {"\x1F\x8B\x08"sv, "application/x-gzip"},
      {"PK\x03\x04"sv, "application/zip"},
      {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
      {"\x00\x61\x73\x6D"sv, "application/wasm"},
  };
  for (const Exact& e : kTail)
    if (data.starts_with(e.prefix)) return e.type;

  // Must come last: a signature made of printable characters, such as "%PDF-", would pass as text.
  // Empty or all-blank content ends here as text/plain.
  if (!LooksBinary(rest)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace http
