// The application object: the local service's port, the data and work
// folders, the hooks the desktop shell calls at start and stop, and the one
// method page script may call (NativeURL).
//
// Threads: NewApp runs on the main thread before any other thread exists, and
// every field except `ctx` and `httpServer` is fixed from then on, so request
// and job threads read them without locks. `ctx` is set by `startup` before the
// page can reach anything that reads it. `httpServer` is set before the shell
// starts and cleared by `shutdown` only after the server has stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/server.h"
#include "http/types.h"
#include "result.h"
#include "service/service.h"
#include "shell/shell.h"

// Asks the system for a free TCP port: binds a listener to port 0 on
// 127.0.0.1 and keeps it, so no other process can take the port before the
// local service serves on it.
Result<http::Listener> FindFreePort();
using PortFinder = std::function<Result<http::Listener>()>;

class App {
 public:
  shell::Context ctx = nullptr;
  std::string appDataPath;
  http::Handler wwwHandler;
  std::string workPath;
  std::string appVer;
  int64_t freePortNum = 0;
  std::unique_ptr<service::NativeServer> httpServer;
  // The listener that holds freePortNum until the local service takes it over
  // (empty when binding failed and the fallback port is used).
  std::shared_ptr<http::Listener> listener;

  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // The local service's base URL, "http://127.0.0.1:<port>".
  std::string NativeURL() const;

  // Start-up hook: keeps the shell's context for script calls and quitting.
  void startup(shell::Context c);
  // Stop hook: stops the local service (at most 5 s), then opens the maker's
  // home page in the default browser.
  void shutdown(shell::Context c);

  // The progress callback handed to every format reader (see app/bridge.h).
  void spellCheckProgressCallback(int64_t current, int64_t total, const std::string& state);

  // What the local service needs of the application object, filled from the
  // fields above. Built once, after NewApp, before the server starts.
  service::AppState ServiceState();

 private:
  friend std::unique_ptr<App> NewApp(const std::string& version, const PortFinder& find_port);
  void initFreePort(const PortFinder& find_port);
  void initAppDataPath();
  void initWorkPath();
};

// Builds the application object: version, page handler, then the start steps
// in order — port (falls back to 49494), data folder, work folder (both created
// with mode 0700 when missing; the work folder path is published through
// fileUtil::SetWorkPath). A folder that cannot be created ends the process with
// status 1: the data folder after printing "<path> create fail <error>" on
// standard output, the work folder after printing the error on standard error.
// A work folder that is there but is no folder or cannot be written to (a
// plain file in the way, no permission, a read-only file system) ends it the
// same way, with "<work folder> create fail <error>" on standard output.
std::unique_ptr<App> NewApp(const std::string& version, const PortFinder& find_port = FindFreePort);
