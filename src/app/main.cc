// The program's entry: the application object, the local service, then the
// window, in which the program stays until the application ends.
#include <malloc.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "app/preferences.h"
#include "host/file_util.h"
#include "host/openweb.h"
#include "service/readers.h"
#include "service/service.h"
#include "settings.h"
#include "shell/shell.h"
#include "spellcheck/spell_check.h"

int main() {
  // Uploads and copies are held whole in memory, hundreds of MiB at times.
  // With the allocator's sliding threshold such blocks end up in its heaps,
  // where they stay after they are freed; above 1 MiB, map each one apart so
  // that freeing it gives it back to the system.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Declared before the application object so it outlives the server, whose
  // handlers read it until the server is gone.
  service::AppState state;
  std::unique_ptr<App> app = NewApp(settings::kAppVersion);

  // The service starts the spell-check jobs of the uploads it reads through this.
  service::SetJobStarter(SpellCheck::StartSpellCheckJob);

  state = app->ServiceState();
  app->httpServer = std::make_unique<service::NativeServer>(state);
  app->httpServer->startNativeHttpServer();

  // Read and written on the shell's main loop only (bound methods, window size).
  const std::string prefs_path = app->appDataPath + "/" + preferences::kFileName;
  preferences::Preferences prefs = preferences::Load(prefs_path);

  shell::Options options;
  options.title = settings::kWindowTitle;
  options.width = prefs.windowWidth > 0 ? prefs.windowWidth : settings::kWindowWidth;
  options.height = prefs.windowHeight > 0 ? prefs.windowHeight : settings::kWindowHeight;
  options.resizable = true;
  options.asset_middleware = service::assetCacheOffMiddleware(state);
  options.on_startup = [a = app.get()](shell::Context c) { a->startup(c); };
  options.on_shutdown = [a = app.get()](shell::Context c) { a->shutdown(c); };
  options.bindings["NativeURL"] = [a = app.get()](const shell::BoundArgs&) {
    return a->NativeURL();
  };
  options.bindings["Preferences"] = [&prefs](const shell::BoundArgs&) {
    return preferences::PageJSON(prefs);
  };
  options.bindings["SetPreference"] = [&prefs, &prefs_path](const shell::BoundArgs& args) {
    if (args.size() == 2 && preferences::SetFromPage(prefs, args[0], args[1])) {
      (void)preferences::Save(prefs_path, prefs);  // a preference lost is no failure
    }
    return std::string();
  };
  options.on_window_size = [&prefs, &prefs_path](int width, int height) {
    if (!preferences::UsableWindowSize(width, height)) return;
    prefs.windowWidth = width;
    prefs.windowHeight = height;
    (void)preferences::Save(prefs_path, prefs);
  };
  // Corrected copies are saved from the work folder to where the user says.
  options.copy_folder = app->workPath;
  options.open_folder = [](const std::string& folder) { (void)fileUtil::OpenPath(folder); };
  options.instance_lock = app->appDataPath + "/instance.lock";
  options.data_path = app->appDataPath;
  options.open_in_browser = [](const std::string& url) { openweb::Open(url); };
  const char* gpu = std::getenv(settings::kHardwareAccelerationEnv);
  options.hardware_acceleration = gpu && std::string_view(gpu) == "1";

  Result<void> ran = shell::Run(options);
  if (!ran) {
    std::cerr << "Error: " << ran.error() << std::endl;
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
