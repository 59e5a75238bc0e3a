// Small helpers shared by the benchmarks: the thread's CPU time, the
// process's memory figures, and SubRip time stamps.
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace benchutil {

// CPU time of this thread: the machine may be busy with other work, and a
// ratio to a scan measured the same way should not depend on that.
inline double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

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
