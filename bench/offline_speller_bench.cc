// The offline speller over real Korean captions: those of the SAMI and SubRip
// files in the shared samples (every encoding; found beside the checkout, see
// ZARVO_SAMPLES_DIR), each file checked as an upload runs it (decoding,
// reading and batching the captions, the spell-check job with the offline
// speller, the result file written and read back).
//
// BM_FalseMarks: the samples are professionally made subtitles, correct but
// for a handful of slips, so a caption the speller marks is almost always a
// false mark. Counters: `captions` (distinct Korean captions), `marked`
// (those with any mark in their file's check), `corrected` (those with a mark
// that changes a word), `marked_pct`. One run per rule set: "none" is the
// speller without its rules, each next run adds one rule (in the order of
// OfflineRules), "all" is the speller as the program runs it (names offered
// once per file). Target: at most 10% marked. The speller before its rules
// marked 413 of 2,136 (19.3%), all with a change: its first suggestion for
// every word the dictionary does not know (ZARVO_BENCH_SHOW_MARKS=1 prints
// the rows still marked).
//
// BM_OfflineCheck5000RealCaptions: one SubRip file of 5,000 captions made of
// the real ones (the sample files' Korean captions in file order, over again
// until there are 5,000; ~3,100 distinct words). Process CPU time of all
// threads. /0: the first offline check of the program (the dictionary is
// loaded in it); /1: the dictionary loaded, no word known yet (the first check
// of a new file); /2: the same file again (every word known); /3 as /1 without
// the rule that takes recurring unknown words for names: the file repeats its
// captions, so its words recur two or three times more often than in a real
// file, and /3 shows the time does not rest on that rule. Target: 2 s of CPU.
// Before the shared dictionary and the rules, the same file took 4.2 s of CPU
// on the project's 2-core machine, the dictionary loaded in every job.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/work_formats.h"
#include "host/file_util.h"
#include "spellcheck/checkpoint.h"
#include "spellcheck/hunspell_speller.h"
#include "spellcheck/offline_markup.h"
#include "spellcheck/spell_check.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool holdsHangul(std::string_view s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Lead bytes of U+AC00 … U+D7A3.
    if (c >= 0xEA && c <= 0xED) return true;
  }
  return false;
}

bool isSmi(const fs::path& p) { return p.extension() == ".smi"; }

// A scratch work folder for the checks' files.
struct WorkFolder {
  std::string path;
  WorkFolder() {
    char name[] = "/tmp/zarvo-bench-XXXXXX";
    if (::mkdtemp(name)) path = name;
    fileUtil::SetWorkPath(path);
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Runs the check of one file as an upload does, the job on this thread, and
// returns its result rows (empty when the result is a marker).
std::vector<nlohmann::json> check(const std::string& bytes, bool smi,
                                  const SpellCheck::JobSetup& setup) {
  auto text = ConveCharset::GetUTF8buffer(bytes);
  const auto quiet = [](int64_t, int64_t, const std::string&) {};
  std::vector<nlohmann::json> rows;
  if (!text) return rows;
  auto read = smi ? SmiParser::ReadBatches(*text) : SrtParser::ReadBatches(*text);
  if (read && read->count > 0) {
    const std::string name = smi ? "bench.smi" : "bench.srt";
    SpellCheck::SpellCheckProc(std::move(read->batches), name, setup, quiet);
    auto result =
        nlohmann::json::parse(readAll(fileUtil::WorkFilepath(name + ".tmp")), nullptr, false);
    if (result.is_array()) rows.assign(result.begin(), result.end());
  }
  return rows;
}

// The counted captions of a file, as its reader batches them.
std::vector<std::string> captionsOf(const std::string& bytes, bool smi) {
  std::vector<std::string> captions;
  if (auto text = ConveCharset::GetUTF8buffer(bytes)) {
    auto read = smi ? SmiParser::ReadBatches(*text) : SrtParser::ReadBatches(*text);
    if (!read) return captions;
    for (const auto& [k, batch] : read->batches) {
      for (std::string& c : SpellCheck::BatchCaptions(batch)) captions.push_back(std::move(c));
    }
  }
  return captions;
}

struct SampleFile {
  std::string bytes;
  bool smi = false;
  std::vector<std::string> captions;  // the counted captions
};

// The sample files holding Korean captions, each episode once: the same
// captions in another encoding are the same file to the speller.
const std::vector<SampleFile>& samples() {
  static const std::vector<SampleFile> files = [] {
    std::vector<SampleFile> out;
    std::set<std::vector<std::string>> seen;
    const fs::path root = ZARVO_SAMPLES_DIR;
    if (!fs::exists(root)) return out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".smi" || ext == ".srt")) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      SampleFile f{readAll(p), isSmi(p), {}};
      f.captions = captionsOf(f.bytes, f.smi);
      bool korean = false;
      for (const std::string& c : f.captions) korean = korean || holdsHangul(c);
      if (korean && seen.insert(f.captions).second) out.push_back(std::move(f));
    }
    return out;
  }();
  return files;
}

std::string time(int ms) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

// 5,000 real captions as one SubRip file; a caption's lines on lines of their own.
std::string realSrt(size_t n, size_t& distinctWords) {
  std::vector<const std::string*> pool;
  for (const SampleFile& f : samples()) {
    for (const std::string& c : f.captions) {
      if (holdsHangul(c)) pool.push_back(&c);
    }
  }
  std::string s;
  std::set<std::string> words;
  for (size_t i = 0; i < n && !pool.empty(); ++i) {
    const std::string& c = *pool[i % pool.size()];
    SpellCheck::ForEachWord(c, [&](std::string_view w, bool) {
      words.emplace(w);
      return true;
    });
    s += std::to_string(i + 1) + "\r\n" + time(static_cast<int>(i) * 2000) + " --> " +
         time(static_cast<int>(i) * 2000 + 1500) + "\r\n";
    std::string_view text = c;
    while (text.starts_with("↵")) text.remove_prefix(std::string_view("↵").size());
    for (size_t from = 0;;) {
      const size_t at = text.find("↵", from);
      s += std::string(text.substr(
               from, at == std::string_view::npos ? std::string_view::npos : at - from)) +
           "\r\n";
      if (at == std::string_view::npos) break;
      from = at + std::string_view("↵").size();
    }
    s += "\r\n";
  }
  distinctWords = words.size();
  return s;
}

void BM_OfflineCheck5000RealCaptions(benchmark::State& state) {
  WorkFolder work;
  size_t distinctWords = 0;
  const std::string srt = realSrt(5000, distinctWords);
  if (srt.empty()) {
    state.SkipWithError("no Korean samples at " ZARVO_SAMPLES_DIR);
    return;
  }
  // The file repeats its captions, so every word recurs two or three times
  // more than in the samples; /3 turns the rule that takes recurring unknown
  // words for names off, to show the time does not rest on it.
  const int64_t stage = state.range(0);
  SpellCheck::OfflineRules rules;
  if (stage == 3) rules.nameRepeats = 0;
  std::shared_ptr<SpellCheck::SharedDictionary> dictionary;
  if (stage >= 1) {
    auto files = SpellCheck::FindKoreanDictionary();
    auto got = files ? SpellCheck::SharedDictionary::Get(*files) : Fail(files.error());
    if (!got) {
      state.SkipWithError(got.error().c_str());
      return;
    }
    dictionary = *got;
    dictionary->ForgetWords();
    // The check before the timed one, as the program would have run it.
    if (stage == 2) (void)check(srt, false, SpellCheck::OfflineJobSetup(rules));
  }
  const size_t suggestedBefore = dictionary ? dictionary->SuggestionsMade() : 0;
  std::vector<nlohmann::json> rows;
  for (auto _ : state) rows = check(srt, false, SpellCheck::OfflineJobSetup(rules));
  size_t marked = 0;
  for (const auto& row : rows) {
    marked += row.value("html", "").find("<em class=") != std::string::npos;
  }
  if (rows.size() != 5000) state.SkipWithError("the check gave no row per caption");
  if (!dictionary) {
    auto files = SpellCheck::FindKoreanDictionary();
    if (auto got = files ? SpellCheck::SharedDictionary::Get(*files) : Fail(files.error())) {
      dictionary = *got;
    }
  }
  state.counters["captions"] = static_cast<double>(rows.size());
  state.counters["distinct_words"] = static_cast<double>(distinctWords);
  state.counters["marked"] = static_cast<double>(marked);
  state.counters["suggested"] =
      dictionary ? static_cast<double>(dictionary->SuggestionsMade() - suggestedBefore) : 0.0;
}
// The first check of the program runs first, before any other check here.
BENCHMARK(BM_OfflineCheck5000RealCaptions)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kSecond);

void BM_FalseMarks(benchmark::State& state, SpellCheck::OfflineRules rules) {
  WorkFolder work;
  if (samples().empty()) {
    state.SkipWithError("no Korean samples at " ZARVO_SAMPLES_DIR);
    return;
  }
  std::set<std::string> captions, marked, corrected;
  // ZARVO_BENCH_SHOW_MARKS=1 prints every marked row (caption, then its marks).
  const bool show = std::getenv("ZARVO_BENCH_SHOW_MARKS") != nullptr;
  for (auto _ : state) {
    for (const SampleFile& f : samples()) {
      const auto rows = check(f.bytes, f.smi, SpellCheck::OfflineJobSetup(rules));
      if (rows.size() != f.captions.size()) {
        state.SkipWithError("a check gave no row per caption");
        return;
      }
      for (size_t i = 0; i < rows.size(); ++i) {
        if (!holdsHangul(f.captions[i])) continue;
        captions.insert(f.captions[i]);
        const std::string html = rows[i].value("html", "");
        if (html.find("<em class=") == std::string::npos) continue;
        if (show && marked.count(f.captions[i]) == 0) {
          std::printf("%s\t%s\n", f.captions[i].c_str(), html.c_str());
        }
        marked.insert(f.captions[i]);
        if (html.find("red_text") != std::string::npos) corrected.insert(f.captions[i]);
      }
    }
  }
  state.counters["captions"] = static_cast<double>(captions.size());
  state.counters["marked"] = static_cast<double>(marked.size());
  state.counters["corrected"] = static_cast<double>(corrected.size());
  state.counters["marked_pct"] = 100.0 * static_cast<double>(marked.size()) /
                                 static_cast<double>(std::max<size_t>(captions.size(), 1));
}

SpellCheck::OfflineRules rulesUpTo(int n) {
  SpellCheck::OfflineRules r;
  r.attachedPieces = n >= 1;
  r.writtenSolid = n >= 2;
  r.nameRepeats = n >= 3 ? 3 : 0;
  r.noSuggestionIsName = n >= 4;
  r.namesOnce = n >= 5;
  return r;
}

BENCHMARK_CAPTURE(BM_FalseMarks, none, rulesUpTo(0))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FalseMarks, attached_pieces, rulesUpTo(1))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FalseMarks, written_solid, rulesUpTo(2))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FalseMarks, recurring_names, rulesUpTo(3))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FalseMarks, no_suggestion_names, rulesUpTo(4))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_FalseMarks, all, SpellCheck::OfflineRules{})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
