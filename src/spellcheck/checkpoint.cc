/*
 * Saves the state of a spell-check job as one JSON document per upload name, reads it back, and
 * computes digests of the job's inputs. The document holds the rows so far, the counters and the
 * text of each batch, so the result can be filled out with unchecked captions without going back
 * to the upload. Reading turns down a document whose batch counts disagree, and the code that
 * completes the rows indexes the texts by those counts. The digests are built on one running hash,
 * with lengths or separators added where several pieces go in.
 */
#include "spellcheck/checkpoint.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/file_util.h"
#include "host/json_text.h"

namespace SpellCheck {
namespace {

// Written into each checkpoint and required on reading, so raising it makes existing checkpoints
// unreadable.
constexpr int kVersion = 1;

// Successive add() calls run on as one stream: "ab" then "c" hashes the same as "a" then "bc".
// Callers must mark the borders between pieces themselves.
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void add(std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
  std::string hex() const {
    // Sixteen digits and the closing NUL; zero padding keeps the width fixed.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
  }
};

}  // namespace

std::string CheckpointPath(const std::string& uploadName) {
  return fileUtil::WorkFilepath(uploadName + ".ckpt");
}

Result<void> WriteCheckpoint(const std::string& uploadName, const Checkpoint& c) {
  nlohmann::json rows = nlohmann::json::array();
  for (const SpellResult& r : c.rows) {
    rows.push_back(nlohmann::json{{"origin_html", r.OriginHTML}, {"html", r.HTML}});
  }
  nlohmann::json doc{{"version", kVersion},
                     {"upload", c.uploadDigest},
                     {"batches", c.batchesDigest},
                     {"speller", c.speller},
                     {"state", c.state},
                     {"marker", c.marker},
                     {"totalBatches", c.totalBatches},
                     {"totalCaptions", c.totalCaptions},
                     {"checkedBatches", c.checkedBatches},
                     {"rows", std::move(rows)},
                     {"texts", c.texts}};
  auto text = jsontext::Encode(doc);
  // A failed encoding returns before the write, leaving an earlier checkpoint as it was.
  if (!text) return Fail(text.error());
  return fileUtil::WriteFileAtomic(CheckpointPath(uploadName), *text);
}

Result<Checkpoint> ReadCheckpoint(const std::string& uploadName) {
  auto text = fileUtil::ReadFile(CheckpointPath(uploadName));
  if (!text) return Fail(text.error());
  // With exceptions off, broken JSON gives a discarded value, which the is_object() test below
  // rejects. A missing version counts as 0 and fails too.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || doc.value("version", 0) != kVersion) return Fail("bad checkpoint");
  // at() and get() throw on a missing key or a wrong type; the catch turns both into the same
  // error.
  try {
    Checkpoint c;
    c.uploadDigest = doc.at("upload").get<std::string>();
    c.batchesDigest = doc.at("batches").get<std::string>();
    c.speller = doc.at("speller").get<std::string>();
    c.state = doc.at("state").get<std::string>();
    c.marker = doc.at("marker").get<std::string>();
    c.totalBatches = doc.at("totalBatches").get<int64_t>();
    c.totalCaptions = doc.at("totalCaptions").get<int64_t>();
    c.checkedBatches = doc.at("checkedBatches").get<int64_t>();
    for (const auto& r : doc.at("rows")) {
      c.rows.push_back({r.at("origin_html").get<std::string>(), r.at("html").get<std::string>()});
    }
    c.texts = doc.at("texts").get<std::vector<std::string>>();
    // Keeps checkedBatches usable as an index into texts: with 5 batches, 0 to 5 is accepted and
    // texts must hold 5 entries.
    if (c.checkedBatches < 0 || c.checkedBatches > c.totalBatches ||
        static_cast<int64_t>(c.texts.size()) != c.totalBatches) {
      return Fail("bad checkpoint");
    }
    return c;
  } catch (const std::exception&) {
    return Fail("bad checkpoint");
  }
}

void RemoveCheckpoint(const std::string& uploadName) {
  fileUtil::RemoveFile(CheckpointPath(uploadName));
}

// Splits at each CR LF and keeps empty captions. Text after the last CR LF is dropped: "a\r\nb"
// yields only "a".
std::vector<std::string> BatchCaptions(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0, crlf;
  while ((crlf = text.find("\r\n", i)) != std::string_view::npos) {
    out.emplace_back(text.substr(i, crlf - i));
    i = crlf + 2;
  }
  return out;
}

// Works in a single pass over the input, so the ampersand of an inserted entity is not escaped
// again. Quotes pass unchanged.
void AppendEscapedCaption(std::string& out, std::string_view caption) {
  for (char ch : caption) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += ch;
    }
  }
}

std::string EscapeCaption(std::string_view caption) {
  std::string out;
  out.reserve(caption.size());
  AppendEscapedCaption(out, caption);
  return out;
}

// Starts from the saved rows and appends the captions of the batches not yet checked, with the
// same escaped text on both sides. With 2 of 5 batches checked, batches 2, 3 and 4 are added in
// order.
std::vector<SpellResult> RowsWithOriginals(const Checkpoint& c) {
  std::vector<SpellResult> rows = c.rows;
  for (size_t b = static_cast<size_t>(c.checkedBatches); b < c.texts.size(); ++b) {
    for (const std::string& caption : BatchCaptions(c.texts[b])) {
      std::string shown = EscapeCaption(caption);
      rows.push_back({shown, shown});
    }
  }
  return rows;
}

// The type and byte count stand in clear before the hash, so equal bytes under another work type
// give a different digest.
std::string UploadDigest(std::string_view bytes, std::string_view workType) {
  Fnv f;
  f.add(bytes);
  return std::string(workType) + ":" + std::to_string(bytes.size()) + ":" + f.hex();
}

std::string BatchesDigest(const BatchMap& batches) {
  Fnv f;
  // The map iterates in ascending key order, so equal maps give equal digests. Number and length
  // go before each text to fix its borders: batch 0 holding "a\r\n" feeds in "0:3:a\r\n".
  for (const auto& [k, text] : batches) {
    f.add(std::to_string(k));
    f.add(":");
    f.add(std::to_string(text.size()));
    f.add(":");
    f.add(text);
  }
  return std::to_string(batches.size()) + ":" + f.hex();
}

std::string CheckId(std::string_view uploadDigest, std::string_view speller) {
  // No upload digest means no id, rather than a hash of the speller alone.
  if (uploadDigest.empty()) return "";
  Fnv f;
  f.add(uploadDigest);
  f.add("\n");
  f.add(speller);
  return f.hex();
}

}  // namespace SpellCheck
