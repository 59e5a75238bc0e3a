// The memory an upload takes in the local service: a child process runs the
// service as the program does (offline speller, so no access key is fetched;
// the job starter keeps the batches as a running job would), the benchmark
// posts one large multipart upload to it over loopback, and the child reports
// how far its resident memory rose above where it stood before the request
// ("peak_MB", from the kernel's high-water mark) and that as a multiple of the
// upload's size ("x_upload").
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "formats/conv.h"
#include "host/file_util.h"
#include "service/readers.h"
#include "service/service.h"
#include "xml_inputs.h"

namespace {

namespace fs = std::filesystem;
using benchutil::StatusKb;

// A SubRip file of at least `bytes` bytes.
std::string MakeSrt(size_t bytes) {
  std::string s;
  s.reserve(bytes + 256);
  for (int i = 0; s.size() < bytes; ++i) {
    s += std::to_string(i + 1) + "\n" + benchutil::SrtTime(i * 2000) + " --> " +
         benchutil::SrtTime(i * 2000 + 1500) + "\n";
    s += benchinputs::kLines[i % 4];
    s += "\n\n";
  }
  return s;
}

// Premiere XML of at least `bytes` bytes (about 1,080 bytes a title).
std::string MakePremiere(size_t bytes) {
  return benchinputs::MakePremiere(static_cast<int>(bytes / 1078) + 1);
}

bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Posts the file as the page does; returns the reply's body ("" on failure).
std::string PostUpload(int port, const std::string& workType, const std::string& name,
                       const std::string& content) {
  const std::string boundary = "----zarvoBenchBoundary7MA4YWxkTrZu0gW";
  std::string head =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"workType\"\r\n\r\n" + workType +
      "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"speller\"\r\n\r\noffline\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"uploadFile\"; filename=\"" + name +
      "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  std::string tail = "\r\n--" + boundary + "--\r\n";
  std::string request =
      "POST /uploadXML HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + boundary +
      "\r\nContent-Length: " + std::to_string(head.size() + content.size() + tail.size()) +
      "\r\n\r\n";
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      SendAll(fd, request.data(), request.size()) && SendAll(fd, head.data(), head.size()) &&
      SendAll(fd, content.data(), content.size()) && SendAll(fd, tail.data(), tail.size())) {
    char buf[4096];
    ssize_t k;
    while ((k = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(k));
  }
  ::close(fd);
  size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? "" : reply.substr(body + 4);
}

// The service in a child process; writes {port, rise in kB} to `report`: the
// port once listening, the rise once `go` closes (after the reply).
[[noreturn]] void RunService(int report, int go, const fs::path& dir) {
  if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
  fileUtil::SetWorkPath(dir.string());
  static SpellCheck::BatchMap held;  // what the running job would hold
  service::SetJobStarter([](SpellCheck::BatchMap b, std::string, SpellCheck::JobSetup,
                            ProgressCallback) { held = std::move(b); });
  service::AppState app;
  app.appVer = "0.0.0.2";
  app.workPath = dir.string();
  app.quit = [] {};
  app.progress = [](int64_t, int64_t, const std::string&) {};
  service::NativeServer server(app);
  server.startNativeHttpServer();
  long port = server.WaitListening() ? static_cast<long>(server.port()) : -1;
  ::malloc_trim(0);
  // Peak from here on: reset the high-water mark to the current size.
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    (void)!::write(fd, "5", 1);
    ::close(fd);
  }
  const long start = StatusKb("VmRSS:");
  (void)!::write(report, &port, sizeof port);
  char c;
  (void)!::read(go, &c, 1);
  long rise = held.empty() ? -1 : StatusKb("VmHWM:") - start;
  (void)!::write(report, &rise, sizeof rise);
  _exit(0);
}

void BM_UploadPeak(benchmark::State& state, const char* workType, bool euckr) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;  // MiB
  const bool srt = std::string(workType) == "srt";
  const std::string name = srt ? "bench.srt" : "bench.xml";
  fs::path dir = fs::temp_directory_path() / ("zarvo_upload_bench_" + std::to_string(::getpid()));
  double peakMB = 0, uploadMB = 0;
  for (auto _ : state) {
    fs::create_directories(dir);
    int report[2], go[2];
    if (::pipe(report) != 0 || ::pipe(go) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    // The child starts before the upload is made, so that none of the
    // benchmark's own memory is counted in it.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      ::close(go[1]);
      RunService(report[1], go[0], dir);
    }
    ::close(report[1]);
    ::close(go[0]);
    long port = -1, rise = -1;
    (void)!::read(report[0], &port, sizeof port);
    std::string content = srt ? MakeSrt(bytes) : MakePremiere(bytes);
    if (euckr) content = ConveCharset::EncodeAs(content, ConveCharset::Encoding::kEucKr).bytes;
    uploadMB = static_cast<double>(content.size()) / 1e6;
    std::string reply = port > 0 ? PostUpload(static_cast<int>(port), workType, name, content) : "";
    ::close(go[1]);
    (void)!::read(report[0], &rise, sizeof rise);
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(dir);
    if (rise < 0 || reply.find("\"TXTCNT\":\"0\"") != std::string::npos) {
      state.SkipWithError(("upload failed: " + reply).c_str());
      break;
    }
    peakMB = static_cast<double>(rise) * 1024 / 1e6;
  }
  state.counters["upload_MB"] = uploadMB;
  state.counters["peak_MB"] = peakMB;
  state.counters["x_upload"] = uploadMB > 0 ? peakMB / uploadMB : 0;
}

BENCHMARK_CAPTURE(BM_UploadPeak, srt_utf8, "srt", false)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UploadPeak, srt_euckr, "srt", true)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UploadPeak, premiere, "app", false)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
