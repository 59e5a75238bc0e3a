#include "app/app.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "app/bridge.h"
#include "host/file_util.h"
#include "host/openweb.h"
#include "settings.h"
#include "spellcheck/job_registry.h"
#include "spellcheck/user_dictionary.h"

namespace {

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

// Creates `path` and its missing parents. Each folder made here gets mode 0700
// exactly: the chmod undoes whatever the umask took away.
Result<void> MakeFolders(const std::string& path) {
  std::string prefix;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    pos = slash + 1;
    if (prefix.empty() || prefix == "." || prefix == "..") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      if (::chmod(prefix.c_str(), 0700) != 0) {
        return Fail("chmod " + prefix + ": " + std::strerror(errno));
      }
      continue;
    }
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return Fail("mkdir " + prefix + ": " + std::strerror(ENOTDIR));
    }
    return Fail("mkdir " + prefix + ": " + std::strerror(err));
  }
  return {};
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return pw->pw_dir;
  }
  return "";
}

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path (a relative one is ignored, as the XDG rules say), else ~/.config.
std::string ConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  std::string home = HomeFolder();
  return home.empty() ? "" : JoinPath(home, ".config");
}

}  // namespace

Result<http::Listener> FindFreePort() { return http::Listener::Bind(settings::kListenHost, 0); }

App::~App() {
  // The server's threads and the jobs' progress callbacks read this object:
  // stop them before anything else goes.
  httpServer.reset();
  SpellCheck::Jobs().StopAll();
}

std::string App::NativeURL() const { return "http://127.0.0.1:" + std::to_string(freePortNum); }

void App::startup(shell::Context c) { ctx = c; }

void App::shutdown(shell::Context) {
  if (httpServer) {
    httpServer->shutdownNativeServer();
    httpServer.reset();
  }
  // No upload can start a job any more; the running ones stop (a checkpoint
  // keeps what they checked) and are joined while this object still stands.
  SpellCheck::Jobs().StopAll();
  openweb::Open(std::string("https://") + settings::kHomepageHost);
}

void App::spellCheckProgressCallback(int64_t current, int64_t total, const std::string& state) {
  bridge::spellCheckProgressCallback(
      [this](std::string script) { shell::Eval(ctx, std::move(script)); }, current, total, state);
}

service::AppState App::ServiceState() {
  service::AppState st;
  st.appVer = appVer;
  st.workPath = workPath;
  st.freePortNum = freePortNum;
  st.quit = [this] { shell::Quit(ctx); };
  st.progress = [this](int64_t current, int64_t total, const std::string& state) {
    spellCheckProgressCallback(current, total, state);
  };
  st.allowedOrigins = {settings::kPageOrigin};
  st.wwwHandler = wwwHandler;
  st.listener = listener;
  return st;
}

void App::initFreePort(const PortFinder& find_port) {
  Result<http::Listener> bound = find_port ? find_port() : Fail("no port finder");
  if (!bound.ok() || !bound->valid()) {
    freePortNum = settings::kFallbackPort;
    return;
  }
  freePortNum = bound->port();
  listener = std::make_shared<http::Listener>(std::move(*bound));
}

void App::initAppDataPath() {
  std::string base = ConfigFolder();
  if (base.empty()) base = HomeFolder();
  if (base.empty()) base.assign(1, '.');  // the current folder
  appDataPath = JoinPath(base, settings::kDataFolderName);
  if (fileUtil::IsExistFile(appDataPath)) return;
  if (Result<void> made = MakeFolders(appDataPath); !made) {
    std::cout << appDataPath << " create fail " << made.error() << std::endl;
    std::exit(EXIT_FAILURE);
  }
}

void App::initWorkPath() {
  workPath = JoinPath(appDataPath, settings::kWorkFolderName);
  if (!fileUtil::IsExistFile(workPath)) {
    if (Result<void> made = MakeFolders(workPath); !made) {
      std::cerr << made.error() << std::endl;
      std::exit(EXIT_FAILURE);
    }
  }
  // A path that merely "exists" may still be a file, or a folder nobody can
  // write to: then every upload would quietly come to nothing.
  if (Result<void> usable = fileUtil::CheckWritableFolder(workPath); !usable) {
    std::cout << workPath << " create fail " << usable.error() << std::endl;
    std::exit(EXIT_FAILURE);
  }
  fileUtil::SetWorkPath(workPath);
}

std::unique_ptr<App> NewApp(const std::string& version, const PortFinder& find_port) {
  auto app = std::make_unique<App>();
  app->appVer = version;
  app->wwwHandler = service::NewWWWHandler();
  app->initFreePort(find_port);
  app->initAppDataPath();
  app->initWorkPath();
  SpellCheck::SetUserDictionaryPath(JoinPath(app->appDataPath, settings::kUserWordsFileName));
  return app;
}
