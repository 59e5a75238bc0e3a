#include "formats/smi.h"

#include <algorithm>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/html_strip.h"
#include "host/file_util.h"

namespace SmiParser {
namespace {

constexpr size_t npos = std::string_view::npos;

// Finds the earliest occurrence of either spelling of a marker at or after a
// position. Positions only move forward, so each spelling's last hit is kept
// and the text is never searched twice (a file that only uses one spelling
// would otherwise be scanned to its end for the other at every block).
class Marker {
 public:
  Marker(std::string_view text, std::string_view upper, std::string_view lower)
      : text_(text), upper_(upper), lower_(lower) {}

  size_t Find(size_t from) {
    size_t a = Next(upper_, upperAt_, from);
    size_t b = Next(lower_, lowerAt_, from);
    return std::min(a, b);
  }

 private:
  size_t Next(std::string_view needle, size_t& cached, size_t from) {
    if (cached == npos || (cached != kUnknown && cached >= from)) return cached;
    cached = text_.find(needle, from);
    return cached;
  }

  static constexpr size_t kUnknown = npos - 1;
  std::string_view text_;
  std::string_view upper_, lower_;
  size_t upperAt_ = kUnknown, lowerAt_ = kUnknown;
};

std::string CleanCaption(std::string_view raw) {
  std::string text;
  if (raw.find('<') != npos) {
    text = formats::StripTags(formats::ReplaceAll(raw, "<br>", formats::kLineBreakSign));
  } else {
    text.assign(raw);
  }
  if (text.find_first_of("\r\n") != std::string::npos) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  }
  return text;
}

std::vector<std::string> CountedCaptions(const SmiParser& doc) {
  std::vector<std::string> captions;
  captions.reserve(doc.subs.size());
  for (const auto& block : doc.subs) {
    if (!IsPassedOver(block)) captions.push_back(block.Text);
  }
  return captions;
}

}  // namespace

bool IsPassedOver(const SmiSync& block) {
  return block.Text.find("&nbsp") != std::string::npos || formats::IsBlankCaption(block.Text);
}

Result<SmiParser> NewSMIParser(std::string_view text) {
  Marker open(text, "<BODY>", "<body>");
  size_t openAt = open.Find(0);
  if (openAt == npos) return Fail("<body> not found");
  size_t bodyStart = openAt + 6;
  Marker close(text, "</BODY>", "</body>");
  size_t closeAt = close.Find(bodyStart);
  if (closeAt == npos) return Fail("</body> not found");
  SmiParser doc;
  doc.header.assign(text.substr(0, bodyStart));
  doc.body.assign(text.substr(bodyStart, closeAt - bodyStart));
  doc.footer.assign(text.substr(closeAt));
  if (auto r = doc.ParsingBody(); !r) return Fail(r.error());
  return doc;
}

Result<void> SmiParser::ParsingBody() {
  subs.clear();
  std::string_view b = body;
  Marker sync(b, "<SYNC", "<sync");
  Marker para(b, "<P", "<p");
  size_t at = sync.Find(0);
  while (at != npos) {
    size_t syncEnd = b.find('>', at);
    if (syncEnd == npos) return Fail("Bad Syntex sync closer error");
    ++syncEnd;
    SmiSync block;
    block.Sync.assign(b.substr(at, syncEnd - at));
    size_t next = sync.Find(syncEnd);
    size_t textStart = syncEnd;
    // A block without its own paragraph tag keeps its text; taking the next
    // block's tag would swallow that block.
    size_t p = para.Find(syncEnd);
    if (p != npos && p < next) {
      size_t pEnd = b.find('>', p);
      if (pEnd == npos) return Fail("Bad Syntex p tag close error");
      ++pEnd;
      block.PTag.assign(b.substr(p, pEnd - p));
      textStart = pEnd;
      if (next != npos && next < textStart) next = sync.Find(textStart);
    }
    size_t textEnd = next == npos ? b.size() : next;
    block.Text = CleanCaption(b.substr(textStart, textEnd - textStart));
    subs.push_back(std::move(block));
    at = next;
  }
  return {};
}

std::string SmiParser::getResult() const {
  size_t total = header.size() + footer.size();
  for (const auto& s : subs) total += s.Sync.size() + s.PTag.size() + s.Text.size() + 2;
  std::string out;
  out.reserve(total + total / 16);
  out.append(header);
  for (const auto& s : subs) {
    out.append(s.Sync).append(s.PTag);
    std::string_view t = s.Text;
    size_t i = 0, pos;
    while ((pos = t.find(formats::kLineBreakSign, i)) != npos) {
      out.append(t.substr(i, pos - i)).append("<br>");
      i = pos + formats::kLineBreakSign.size();
    }
    out.append(t.substr(i)).append("\r\n");
  }
  out.append(footer);
  return out;
}

int64_t SmiSUBProc(const std::string& text, const std::string& uploadName, const std::string& passportKey,
                   ProgressCallback progress) {
  auto doc = NewSMIParser(text);
  if (!doc) return 0;
  return formats::BatchAndStart(CountedCaptions(*doc), uploadName, passportKey, std::move(progress));
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  formats::SaveReply reply{{"result", "ERR"}};
  auto values = formats::ParseSaveValues(payload);
  if (!values) return reply;
  auto stored = fileUtil::ReadFile(fileUtil::WorkFilepath(uploadName));
  if (!stored) return reply;
  // The same decoding as the reader, so the writer finds the same blocks.
  auto text = ConveCharset::GetUTF8buffer(*stored);
  if (!text) return reply;
  auto doc = NewSMIParser(*text);
  if (!doc) return reply;
  size_t next = 0;
  for (auto& block : doc->subs) {
    if (next >= values->size()) break;
    if (IsPassedOver(block)) continue;
    block.Text = std::move((*values)[next++]);
  }
  std::string copy = ConveCharset::EncodeForCopy(doc->getResult(), ConveCharset::DetectEncoding(*stored));
  if (!fileUtil::WriteFileAtomic(fileUtil::WorkFilepath(outputName), copy)) return reply;
  reply["result"] = "OK";
  reply["filename"] = outputName;
  return reply;
}

}  // namespace SmiParser
