// The spell-check job's own cost per request against the substitute speller
// over TLS on loopback: a job of 200 batches, once with one connection per
// request (how the client worked before) and once with the kept connection of
// NaverSpeller. Reports the mean time between two requests arriving at the
// speller minus the pause the job drew between them, and how many connections
// the speller saw. The drawn pauses are recorded, not slept, so the figure is
// the job's overhead alone.
//
//   build-bench/bench/speller_connection_bench [batches]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/file_util.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/naver_client.h"
#include "spellcheck/naver_speller.h"
#include "spellcheck/spell_check.h"
#include "spellcheck/speller_http.h"

#ifndef ZARVO_SOURCE_DIR
#define ZARVO_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

// The client as it was: every request on a connection of its own.
class OneConnectionPerRequest : public SpellCheck::Speller {
 public:
  explicit OneConnectionPerRequest(std::string key) : key_(std::move(key)) {}
  Result<SpellCheck::SpellCheckMsg> Check(const std::string& text) override {
    auto body = SpellCheck::GetSpellCheck(text, key_);
    if (!body) return Fail(body.error());
    return SpellCheck::ReadSpellCheckMsg(
        SpellCheck::TakeOffCallback(std::move(*body), SpellCheck::JQNumber().GetJQCallback()));
  }
  bool Paced() const override { return true; }

 private:
  std::string key_;
};

struct Fake {
  pid_t pid = -1;
  int port = 0;
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

Fake startFake(const fs::path& cert, const fs::path& key) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(2);
  Fake f;
  f.pid = ::fork();
  if (f.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(fds[1], 1);
    ::execl("/usr/bin/python3", "python3", ZARVO_SOURCE_DIR "/tools/fakespeller/fakespeller.py",
            "--port", "0", "--tls-cert", cert.c_str(), "--tls-key", key.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  f.port = std::atoi(line.c_str());
  if (f.port <= 0) {
    std::fprintf(stderr, "fakespeller did not start\n");
    std::exit(2);
  }
  return f;
}

nlohmann::json fakeGet(const Fake& f, const std::string& path) {
  auto r = SpellCheck::HttpGet("https://" + f.host() + path, "");
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().c_str());
    std::exit(2);
  }
  return path.rfind("/__log", 0) == 0 ? nlohmann::json::parse(r->body) : nlohmann::json();
}

// Runs one job; returns the mean gap between requests minus the drawn pause, in ms.
double runJob(const Fake& fake, int batches, SpellCheck::SpellerFactory make, const char* label) {
  fakeGet(fake, "/__control?reset=1");
  int64_t pauses = 0;
  SpellCheck::SetSleepForTesting([&](std::chrono::milliseconds) { ++pauses; });
  SpellCheck::BatchMap m;
  for (int i = 0; i < batches; ++i) {
    m.Append("자막 " + std::to_string(i) + " 됬다\r\n안되요 할께요\r\n");
  }
  SpellCheck::SpellCheckProc(std::move(m), "bench.srt", SpellCheck::JobSetup("naver", make),
                             nullptr);
  SpellCheck::SetSleepForTesting(nullptr);
  std::vector<double> times;
  std::set<int> connections;
  for (const auto& e : fakeGet(fake, "/__log")) {
    if (e["path"] != "/p/csearch/ocontent/util/SpellerProxy") continue;
    times.push_back(e["time_ms"]);
    connections.insert(e["conn"].get<int>());
  }
  if (times.size() != static_cast<size_t>(batches) || pauses != batches) {
    std::fprintf(stderr, "%s: %zu requests, expected %d\n", label, times.size(), batches);
    std::exit(1);
  }
  double sum = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    // The pause was drawn but not slept, so the gap is already gap − pause.
    sum += times[i] - times[i - 1];
  }
  const double mean = sum / static_cast<double>(times.size() - 1);
  std::printf("%-34s %4d requests on %3zu connection(s)  overhead %7.2f ms/request\n", label,
              batches, connections.size(), mean);
  return mean;
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 && std::atoi(argv[1]) > 1 ? std::atoi(argv[1]) : 200;
  fs::path dir = fs::temp_directory_path() / ("zarvo_speller_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path cert = dir / "cert.pem", key = dir / "key.pem";
  const std::string gen =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  if (std::system(gen.c_str()) != 0) {
    std::fprintf(stderr, "openssl failed\n");
    return 2;
  }
  fileUtil::SetWorkPath(dir.string());
  SpellCheck::SetCAFileForTesting(cert.string());
  Fake fake = startFake(cert, key);
  SpellCheck::SetEndpointsForTesting({"https", fake.host(), fake.host(), fake.host()});
  const std::string k = "ZARVOKEY0123456789abcdefghijklmnopqrstuv";

  runJob(
      fake, batches,
      [k]() -> Result<std::unique_ptr<SpellCheck::Speller>> {
        return std::unique_ptr<SpellCheck::Speller>(std::make_unique<OneConnectionPerRequest>(k));
      },
      "one connection per request");
  runJob(
      fake, batches,
      [k]() -> Result<std::unique_ptr<SpellCheck::Speller>> {
        return std::unique_ptr<SpellCheck::Speller>(std::make_unique<SpellCheck::NaverSpeller>(k));
      },
      "kept connection (NaverSpeller)");

  ::kill(fake.pid, SIGTERM);
  ::waitpid(fake.pid, nullptr, 0);
  fs::remove_all(dir);
  return 0;
}
