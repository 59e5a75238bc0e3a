// zarvo_pageserver: serves the page the way the desktop shell does, but to a
// browser over loopback, next to the real local service, so browser tests can
// drive the whole page against the real back end.
//
//   zarvo_pageserver [--asset-port A] [--service-port B] [--work DIR]
//                    [--speller http://HOST:PORT]
//
// Ports default to 0 (a free port). Without --work a fresh temporary folder is
// the work folder. --speller points the speller client at a substitute service
// (tools/fakespeller) for both of its requests. The first line on standard output is
//   {"asset":"http://127.0.0.1:A","service":"http://127.0.0.1:B"}
// then one JSON line per progress report of a spell-check job:
//   {"current":1,"state":"WORKING","total":3}
// A quit request prints "QUIT", stops both servers and ends the program.
// The service only accepts the asset origin (and requests without Origin).
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "host/file_util.h"
#include "http/server.h"
#include "service/readers.h"
#include "service/service.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/spell_check.h"
#include "spellcheck/user_dictionary.h"

namespace {

std::mutex out_mu;

void PrintLine(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: zarvo_pageserver [--asset-port N] [--service-port N] [--work DIR] "
               "[--speller http://HOST:PORT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int asset_port = 0;
  int service_port = 0;
  std::string work;
  std::string speller;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--asset-port")
      asset_port = std::atoi(value);
    else if (arg == "--service-port")
      service_port = std::atoi(value);
    else if (arg == "--work")
      work = value;
    else if (arg == "--speller")
      speller = value;
    else
      return Usage();
  }
  if (!speller.empty()) {
    const std::string::size_type sep = speller.find("://");
    if (sep == std::string::npos) return Usage();
    SpellCheck::Endpoints ep;
    ep.scheme = speller.substr(0, sep);
    std::string host = speller.substr(sep + 3);
    while (!host.empty() && host.back() == '/') host.pop_back();
    ep.searchHost = ep.mobileSearchHost = ep.portalHomeHost = host;
    SpellCheck::SetEndpointsForTesting(ep);
  }
  if (work.empty()) {
    std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                       "/zarvo_pageserver_XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    work = tmpl;
  }
  fileUtil::SetWorkPath(work);
  // The program keeps the user's words beside the work folder; here the
  // work folder, which a test makes and removes, holds them too.
  SpellCheck::SetUserDictionaryPath(work + "/user_words.txt");

  std::mutex mu;
  std::condition_variable cv;
  bool quit = false;

  service::AppState app;
  app.appVer = "0.0.0.2";
  app.workPath = work;
  app.freePortNum = service_port;
  app.wwwHandler = service::NewWWWHandler();
  app.progress = [](int64_t current, int64_t total, const std::string& state) {
    PrintLine(nlohmann::json{{"current", current}, {"total", total}, {"state", state}}.dump());
  };
  app.quit = [&] {
    PrintLine("QUIT");
    std::lock_guard lock(mu);
    quit = true;
    cv.notify_all();
  };

  http::LoopbackServer assets(service::assetCacheOffMiddleware(app)(http::NotFoundHandler()));
  assets.Start("127.0.0.1", asset_port, [](const std::string& err) {
    std::fprintf(stderr, "asset server: %s\n", err.c_str());
  });
  const int a = assets.WaitListening();
  if (a == 0) return 1;
  const std::string asset_origin = "http://127.0.0.1:" + std::to_string(a);
  app.allowedOrigins = {asset_origin};

  // As the program does: uploads start real jobs against the configured speller.
  service::SetJobStarter(SpellCheck::StartSpellCheckJob);
  service::NativeServer native(app);
  native.startNativeHttpServer();
  if (!native.WaitListening()) return 1;
  PrintLine(nlohmann::json{{"asset", asset_origin},
                           {"service", "http://127.0.0.1:" + std::to_string(native.port())}}
                .dump());

  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return quit; });
  lock.unlock();
  // As the desktop shell does: the stop runs apart from the quit request, and
  // waits for its reply to go out.
  native.shutdownNativeServer();
  (void)assets.Shutdown(std::chrono::seconds(5));
  return 0;
}
