// Reading and writing SubRip and SAMI files against a plain memchr scan for
// line ends over the same bytes. Each benchmark reports MB/s and, as the
// counter "x_scan", how many times slower than the scan it is (a scan timed
// after each round, see VersusScan).
//
// Reading = decode + parse + batching (the job starter only takes the batches),
// over the bytes as the upload request holds them. For UTF-8, decoding is the
// check that the bytes are UTF-8 (they are then read where they lie); the
// "parse" rows time the reader alone over text already known to be UTF-8, so
// the two costs can be told apart.
// Writing = what a save does between reading the stored upload and writing the
// copy: decode, find the captions, hand back one value per caption, splice the
// changed ones into the upload in its own encoding (and, for SAMI, check that
// the copy reads back). The
// payload's JSON decoding and the file system are left out.
#include <benchmark/benchmark.h>

#include <string>
#include <tuple>
#include <vector>

#include "bench_util.h"
#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/smi.h"
#include "formats/srt.h"
#include "formats/work_formats.h"

namespace {

using benchutil::CpuSeconds;
using benchutil::ScanLineEnds;
using benchutil::VersusScan;

const char* const kLines[] = {
    "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94, "
    "\xEC\x98\xA4\xEB\x9E\x9C\xEB\xA7\x8C\xEC\x9D\xB4\xEC\x97\x90\xEC\x9A\x94.",
    "<i>\xEA\xB7\xB8\xEA\xB1\xB4 \xEC\x95\x84\xEB\x8B\x88\xEC\x95\xBC</i>",
    "\xEB\x82\xB4\xEC\x9D\xBC \xEB\x8B\xA4\xEC\x8B\x9C \xEB\xA7\x8C\xEB\x82\x98\xEC\x9E\x90",
    "- \xEC\x9E\xA0\xEA\xB9\x90\xEB\xA7\x8C\xEC\x9A\x94! \xEA\xB8\xB0\xEB\x8B\xA4\xEB\xA0\xA4 "
    "\xEC\xA3\xBC\xEC\x84\xB8\xEC\x9A\x94",
};

std::string MakeSrt(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += std::to_string(i + 1) + "\n" + benchutil::SrtTime(i * 2000) + " --> " +
         benchutil::SrtTime(i * 2000 + 1500) + "\n";
    s += kLines[i % 4];
    s += "\n";
    if (i % 3 == 0) s += std::string(kLines[(i + 1) % 4]) + "\n";
    s += "\n";
  }
  return s;
}

std::string MakeSmi(int n) {
  std::string s =
      "<SAMI>\n<HEAD>\n<TITLE>bench</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\nP { margin-left:8pt; "
      "}\n"
      ".KRCC { Name:Korean; lang:ko-KR; SAMIType:CC; }\n-->\n</STYLE>\n</HEAD>\n<BODY>\n";
  for (int i = 0; i < n; ++i) {
    s += "<SYNC Start=" + std::to_string(i * 2000) + "><P Class=KRCC>\n";
    s += kLines[i % 4];
    if (i % 3 == 0) s += std::string("<br>") + kLines[(i + 1) % 4];
    s += "\n";
    if (i % 5 == 4)
      s += "<SYNC Start=" + std::to_string(i * 2000 + 1500) + "><P Class=KRCC>&nbsp;\n";
  }
  s += "</BODY>\n</SAMI>\n";
  return s;
}

struct Input {
  std::string bytes;
  std::vector<std::string> values;
};

// Generated on demand; only the input in use is kept, so that earlier inputs
// do not leave the heap fragmented for the large buffers of later runs.
const Input& GetInput(bool smi, bool euckr, int n) {
  static std::tuple<bool, bool, int> key{false, false, -1};
  static Input in;
  if (key == std::make_tuple(smi, euckr, n)) return in;
  in = Input{};
  std::string utf8 = smi ? MakeSmi(n) : MakeSrt(n);
  in.bytes = euckr ? ConveCharset::EncodeAs(utf8, ConveCharset::Encoding::kEucKr).bytes : utf8;
  for (int i = 0; i < n; ++i)
    in.values.push_back(std::string(kLines[(i + 2) % 4]) + " \xE2\x86\xB5 ok");
  key = std::make_tuple(smi, euckr, n);
  return in;
}

void Report(benchmark::State& state, const Input& in, const VersusScan& timed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.bytes.size()));
  state.counters["x_scan"] = timed.Ratio();
}

void BM_Scan(benchmark::State& state, bool smi, bool euckr) {
  const Input& in = GetInput(smi, euckr, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ScanLineEnds(in.bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.bytes.size()));
}

void Read(benchmark::State& state, bool smi, bool euckr, bool decode) {
  const Input& in = GetInput(smi, euckr, static_cast<int>(state.range(0)));
  size_t batches = 0;
  VersusScan timed(state, in.bytes);
  for (auto _ : state) {
    double t0 = CpuSeconds();
    // As the upload request does: UTF-8 is read where it lies, other
    // encodings are decoded.
    std::string decoded;
    const std::string* text = decode ? ConveCharset::DecodedText(in.bytes, decoded) : &in.bytes;
    auto read = smi ? SmiParser::ReadBatches(*text) : SrtParser::ReadBatches(*text);
    benchmark::DoNotOptimize(read);
    timed.Add(CpuSeconds() - t0);
    // The job owns the batches and frees them when it ends: outside the read.
    if (read) batches = read->batches.size();
  }
  if (batches == 0) state.SkipWithError("no batches");
  Report(state, in, timed);
}

void BM_Read(benchmark::State& state, bool smi, bool euckr) { Read(state, smi, euckr, true); }

void BM_Parse(benchmark::State& state, bool smi, bool euckr) { Read(state, smi, euckr, false); }

void BM_Write(benchmark::State& state, bool smi, bool euckr) {
  const Input& in = GetInput(smi, euckr, static_cast<int>(state.range(0)));
  VersusScan timed(state, in.bytes);
  for (auto _ : state) {
    // A save consumes its values and the stored bytes it read.
    std::vector<std::string> values = in.values;
    std::string stored = in.bytes;
    double t0 = CpuSeconds();
    auto copy = smi ? SmiParser::CorrectedCopy(std::move(stored), std::move(values))
                    : SrtParser::CorrectedCopy(std::move(stored), std::move(values));
    benchmark::DoNotOptimize(copy);
    timed.Add(CpuSeconds() - t0);
    if (!copy) state.SkipWithError("copy failed");
  }
  Report(state, in, timed);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

#define ZARVO_TEXT_BENCH(fmt, isSmi, enc, isEuc)                                        \
  BENCHMARK_CAPTURE(BM_Scan, fmt##_##enc, isSmi, isEuc)->Apply(Sizes);                  \
  BENCHMARK_CAPTURE(BM_Read, fmt##_##enc, isSmi, isEuc)->Apply(Sizes)->UseManualTime(); \
  BENCHMARK_CAPTURE(BM_Write, fmt##_##enc, isSmi, isEuc)->Apply(Sizes)->UseManualTime();
#define ZARVO_PARSE_BENCH(fmt, isSmi) \
  BENCHMARK_CAPTURE(BM_Parse, fmt##_utf8, isSmi, false)->Apply(Sizes)->UseManualTime();

ZARVO_TEXT_BENCH(srt, false, utf8, false)
ZARVO_PARSE_BENCH(srt, false)
ZARVO_TEXT_BENCH(srt, false, euckr, true)
ZARVO_TEXT_BENCH(smi, true, utf8, false)
ZARVO_PARSE_BENCH(smi, true)
ZARVO_TEXT_BENCH(smi, true, euckr, true)

}  // namespace

BENCHMARK_MAIN();
