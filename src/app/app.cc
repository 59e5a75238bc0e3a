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

Result<int64_t> FindFreePort() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = ::getaddrinfo("localhost", "0", &hints, &list); rc != 0) {
    return Fail(std::string("lookup localhost: ") + ::gai_strerror(rc));
  }
  // The service listens on 127.0.0.1: prefer the IPv4 address.
  std::string last_error = "no address for localhost";
  int64_t port = -1;
  for (int pass = 0; pass < 2 && port < 0; ++pass) {
    for (addrinfo* ai = list; ai && port < 0; ai = ai->ai_next) {
      if ((ai->ai_family == AF_INET) != (pass == 0)) continue;
      int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) {
        last_error = std::string("socket: ") + std::strerror(errno);
        continue;
      }
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 1) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = addr.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                                         : ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
      } else {
        last_error = std::string("listen: ") + std::strerror(errno);
      }
      ::close(fd);
    }
  }
  ::freeaddrinfo(list);
  if (port <= 0) return Fail(last_error);
  return port;
}

App::~App() {
  // The server's threads read this object: stop it before anything else goes.
  httpServer.reset();
}

std::string App::NativeURL() const { return "http://127.0.0.1:" + std::to_string(freePortNum); }

void App::startup(shell::Context c) { ctx = c; }

void App::shutdown(shell::Context) {
  if (httpServer) {
    httpServer->shutdownNativeServer();
    httpServer.reset();
  }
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
  return st;
}

void App::initFreePort(const PortFinder& find_port) {
  Result<int64_t> port = find_port ? find_port() : Fail("no port finder");
  freePortNum = port.ok() ? *port : settings::kFallbackPort;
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
  fileUtil::SetWorkPath(workPath);
}

std::unique_ptr<App> NewApp(const std::string& version, const PortFinder& find_port) {
  auto app = std::make_unique<App>();
  app->appVer = version;
  app->wwwHandler = service::NewWWWHandler();
  app->initFreePort(find_port);
  app->initAppDataPath();
  app->initWorkPath();
  return app;
}
