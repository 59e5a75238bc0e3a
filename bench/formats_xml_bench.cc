// Reading and writing Premiere and Final Cut XML documents against a plain
// memchr scan for line ends over the same bytes. Each benchmark reports MB/s
// and, as the counter "x_scan", how many times slower than the scan it is
// (CPU time of the thread against a scan timed after each round, see
// VersusScan).
//
// Reading = decode + caption walk + batching (the job starter only takes the
// batches).
// Writing = what a save does between reading the stored upload and writing the
// copy: decode, caption walk, one edit per changed caption, splice. The
// payload's JSON decoding and the file system are left out.
// SavePeak = the whole save request's writer (SaveData: payload, stored
// upload read from the work folder, copy, atomic write) in a child process;
// "peak_MB" is how far its resident memory rose above where it started, and
// "x_file" that as a multiple of the upload's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_util.h"
#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/finalcut.h"
#include "formats/premiere.h"
#include "formats/work_formats.h"
#include "formats/xml_save.h"
#include "host/file_util.h"
#include "xml_inputs.h"

namespace {

using benchutil::CpuSeconds;
using benchutil::ScanLineEnds;
using benchutil::StatusKb;
using benchutil::VersusScan;

using benchinputs::kLines;
using benchinputs::MakeFinalcut;
using benchinputs::MakePremiere;

struct Input {
  std::string bytes;
  std::vector<std::string> values;
};

// Generated on demand; only the input in use is kept (the large ones run to
// over a hundred MB).
const Input& GetInput(bool fcp, int n) {
  static std::pair<bool, int> key{false, -1};
  static Input in;
  if (key == std::make_pair(fcp, n)) return in;
  in = Input{};
  in.bytes = fcp ? MakeFinalcut(n) : MakePremiere(n);
  for (int i = 0; i < n; ++i)
    in.values.push_back(std::string(kLines[(i + 2) % 4]) + " \xE2\x86\xB5 ok's");
  key = std::make_pair(fcp, n);
  return in;
}

void Report(benchmark::State& state, const Input& in, const VersusScan& timed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.bytes.size()));
  state.counters["x_scan"] = timed.Ratio();
  state.counters["MB"] = static_cast<double>(in.bytes.size()) / 1e6;
}

void BM_Scan(benchmark::State& state, bool fcp) {
  const Input& in = GetInput(fcp, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ScanLineEnds(in.bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.bytes.size()));
}

void BM_Read(benchmark::State& state, bool fcp) {
  const Input& in = GetInput(fcp, static_cast<int>(state.range(0)));
  size_t batches = 0;
  VersusScan timed(state, in.bytes);
  for (auto _ : state) {
    double t0 = CpuSeconds();
    // As the upload request does: UTF-8 is read where it lies.
    std::string decoded;
    const std::string* text = ConveCharset::DecodedText(in.bytes, decoded);
    auto read = fcp ? finalcutParser::ReadBatches(*text) : premiereParser::ReadBatches(*text);
    benchmark::DoNotOptimize(read);
    timed.Add(CpuSeconds() - t0);
    // The job owns the batches and frees them when it ends: outside the read.
    if (read) batches = read->batches.size();
    if (!read || read->count != state.range(0)) state.SkipWithError("wrong caption count");
  }
  if (batches == 0) state.SkipWithError("no batches");
  Report(state, in, timed);
}

void BM_Write(benchmark::State& state, bool fcp) {
  const Input& in = GetInput(fcp, static_cast<int>(state.range(0)));
  VersusScan timed(state, in.bytes);
  for (auto _ : state) {
    // What the save has in hand once it has read the stored upload.
    std::string stored = in.bytes;
    std::vector<std::string> values = in.values;
    double t0 = CpuSeconds();
    Result<std::string> copy =
        formats::MakeXmlCopy(fcp ? finalcutParser::kDialect : premiereParser::kDialect,
                             std::move(stored), std::move(values));
    benchmark::DoNotOptimize(copy);
    timed.Add(CpuSeconds() - t0);
    if (!copy) state.SkipWithError("copy failed");
  }
  Report(state, in, timed);
}

void BM_SavePeak(benchmark::State& state, bool fcp) {
  const Input& in = GetInput(fcp, static_cast<int>(state.range(0)));
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zarvo_xml_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fileUtil::SetWorkPath(dir.string());
  const std::string upload = fcp ? "bench.fcpxml" : "bench.xml";
  std::ofstream(dir / upload, std::ios::binary) << in.bytes;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& v : in.values) list.push_back({{"idx", 0}, {"value", v}});
  const std::string payload = list.dump();
  double peakMB = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
      // The heap the child inherits holds free memory of earlier runs, which
      // the save would reuse unseen: hand it back first.
      ::malloc_trim(0);
      // Peak from here on: reset the high-water mark to the current size.
      int fd = ::open("/proc/self/clear_refs", O_WRONLY);
      if (fd >= 0) {
        (void)!::write(fd, "5", 1);
        ::close(fd);
      }
      long start = StatusKb("VmRSS:");
      auto reply = fcp ? finalcutParser::SaveData(payload, upload, "out.fcpxml")
                       : premiereParser::SaveData(payload, upload, "out.xml");
      long rose = reply["result"] == "OK" ? StatusKb("VmHWM:") - start : -1;
      (void)!::write(fds[1], &rose, sizeof rose);
      _exit(0);
    }
    ::close(fds[1]);
    long rose = -1;
    (void)!::read(fds[0], &rose, sizeof rose);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (rose < 0) {
      state.SkipWithError("save failed");
      break;
    }
    peakMB = static_cast<double>(rose) * 1024 / 1e6;
  }
  fs::remove_all(dir);
  state.counters["peak_MB"] = peakMB;
  state.counters["MB"] = static_cast<double>(in.bytes.size()) / 1e6;
  state.counters["x_file"] = peakMB * 1e6 / static_cast<double>(in.bytes.size());
}

// One input at a time: every benchmark of one size and format runs before the
// next input is made.
#define ZARVO_XML_BENCH(fmt, isFcp, n)                                                             \
  BENCHMARK_CAPTURE(BM_Scan, fmt, isFcp)->Arg(n)->Unit(benchmark::kMillisecond);                   \
  BENCHMARK_CAPTURE(BM_Read, fmt, isFcp)->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime();  \
  BENCHMARK_CAPTURE(BM_Write, fmt, isFcp)->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime(); \
  BENCHMARK_CAPTURE(BM_SavePeak, fmt, isFcp)->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond);

ZARVO_XML_BENCH(premiere, false, 10000)
ZARVO_XML_BENCH(premiere, false, 100000)
ZARVO_XML_BENCH(finalcut, true, 10000)
ZARVO_XML_BENCH(finalcut, true, 100000)

}  // namespace

BENCHMARK_MAIN();
