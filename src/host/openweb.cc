/*
 * Spawns a command found through PATH and leaves a detached thread to wait for it, so the caller
 * learns only whether it started.
 */
#include "host/openweb.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace openweb {

Result<void> StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("no command");
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return Fail("exec: \"" + argv[0] + "\": " + std::strerror(rc));
  // Reap the child without making the caller wait for it.
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

void Open(const std::string& url) {
  auto r = StartDetached({"xdg-open", url});
  if (!r) std::printf("%s\n", r.error().c_str());
  std::fflush(stdout);
}

}  // namespace openweb
