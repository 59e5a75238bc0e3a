// Small helpers shared by the benchmarks: the thread's CPU time, work timed
// against a plain scan, the process's memory figures, and SubRip time stamps.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace benchutil {

// CPU time of this thread: the machine may be busy with other work, and a
// ratio to a scan measured the same way should not depend on that.
inline double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The pace no reader can beat: a plain memchr scan for line ends.
inline size_t ScanLineEnds(std::string_view s) {
  size_t lines = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    ++lines;
    p = static_cast<const char*>(lf) + 1;
  }
  return lines;
}

// Rounds of work timed against scans of their input: one scan of the same
// bytes is timed after each round, and the ratio is that of the sums. A
// machine that slows down for a while (a busy neighbour on a shared host)
// then slows both alike, where a scan timed once would skew every ratio
// measured after it. The work's own time is the round's time (register with
// UseManualTime), so rates leave the scans out.
class VersusScan {
 public:
  VersusScan(benchmark::State& state, std::string_view bytes) : state_(state), bytes_(bytes) {}
  void Add(double workSeconds) {
    state_.SetIterationTime(workSeconds);
    work_ += workSeconds;
    const double t0 = CpuSeconds();
    benchmark::DoNotOptimize(ScanLineEnds(bytes_));
    scan_ += CpuSeconds() - t0;
  }
  double Ratio() const { return scan_ > 0 ? work_ / scan_ : 0; }

 private:
  benchmark::State& state_;
  std::string_view bytes_;
  double work_ = 0, scan_ = 0;
};

// The kB of a "Vm…:" line of /proc/self/status; -1 when there is none.
inline long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  }
  return -1;
}

// "HH:MM:SS,mmm" of a SubRip cue.
inline std::string SrtTime(int ms) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

}  // namespace benchutil
