// Test helper: runs tools/fakespeller/fakespeller.py as a child process on a
// free loopback port and points the speller client at it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "spellcheck/endpoints.h"
#include "spellcheck/speller_http.h"

#ifndef ZARVO_SOURCE_DIR
#error "ZARVO_SOURCE_DIR must name the source tree"
#endif

namespace zarvo_test {

class FakeSpeller {
 public:
  // The key the substitute hands out unless told otherwise.
  static constexpr const char* kKey = "ZARVOKEY0123456789abcdefghijklmnopqrstuv";

  FakeSpeller() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::dup2(fds[1], 1);
      const char* script = ZARVO_SOURCE_DIR "/tools/fakespeller/fakespeller.py";
      ::execl("/usr/bin/python3", "python3", script, "--port", "0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
      if (::poll(&p, 1, 15000) <= 0) break;
      char buf[64];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("fakespeller did not start");
    }
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    SpellCheck::SetEndpointsForTesting(SpellCheck::Endpoints{"http", host, host, host});
  }
  ~FakeSpeller() { Stop(); }
  FakeSpeller(const FakeSpeller&) = delete;
  FakeSpeller& operator=(const FakeSpeller&) = delete;

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sets knobs, e.g. Control("reset=1&page_encoding=gzip").
  void Control(const std::string& query) {
    auto r = SpellCheck::HttpGet("http://" + host() + "/__control?" + query, "");
    if (!r || r->status != 200) throw std::runtime_error("control failed: " + query);
  }

  // Every request since the last reset, oldest first.
  nlohmann::json Log() {
    auto r = SpellCheck::HttpGet("http://" + host() + "/__log", "");
    if (!r || r->status != 200) throw std::runtime_error("log failed");
    return nlohmann::json::parse(r->body);
  }

  // Only the speller requests of the log.
  nlohmann::json SpellerRequests() {
    nlohmann::json out = nlohmann::json::array();
    for (auto& e : Log()) {
      // A request sent again on a fresh connection is the same request.
      if (e["path"] == "/p/csearch/ocontent/util/SpellerProxy" && !e.contains("resent")) {
        out.push_back(e);
      }
    }
    return out;
  }

 private:
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zarvo_test
