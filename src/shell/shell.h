// The desktop shell: one window hosting a web view that shows the page.
// The application core talks only to this interface; only shell/*.cc includes
// GTK or WebKit headers.
//
// Threads: Run() must be called on the main thread and blocks until the
// application ends; every GTK/WebKit object lives on that thread. Eval() and
// Quit() may be called from any thread: they hop to the main loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/types.h"
#include "result.h"

namespace shell {

class Shell;
// The shell's context handle, handed to the start-up and stop hooks. It stays
// valid for the rest of the process: Eval and Quit on it after the application
// has ended do nothing.
using Context = Shell*;

// A method bound into page script as an asynchronous function (returns a
// promise resolving to the string). The call's arguments arrive as texts (the
// page's values through String()). Called on the main thread.
using BoundArgs = std::vector<std::string>;
using BoundMethod = std::function<std::string(const BoundArgs&)>;

struct Options {
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  // Every request of the page scheme goes through middleware(default_handler);
  // the shell passes its own default handler as `next`.
  http::Middleware asset_middleware;
  std::function<void(Context)> on_startup;
  std::function<void(Context)> on_shutdown;
  // Bound methods, exposed to page script as window.zarvo.App.<name>() — see
  // kBindingObjectPath.
  std::map<std::string, BoundMethod> bindings;
  // Base folder of the web view's own data (cache, local storage).
  std::string data_path;
  // Opens an http(s) address in the user's default browser. Pages never open
  // windows of their own in the shell: a link or script asking for a new
  // window hands its address here instead. Called on the main thread.
  std::function<void(const std::string&)> open_in_browser;
  // Whether the web view composites with the GPU. Off by default: the page is
  // text and tables, and with software GL (virtual machines, remote desktops,
  // X servers without a GPU) composited mode delays every frame by hundreds of
  // milliseconds while giving this page nothing.
  bool hardware_acceleration = false;

  // Saving through the desktop's save dialog. When `copy_folder` is set the
  // shell binds three methods of its own (see file_dialogs.h): SaveCopyAs
  // copies a file of that folder (by plain name) to where the user chooses,
  // SaveTextAs writes a text the page made, OpenSavedFolder opens the folder
  // of a file saved so in this run. The page names no path of its own: the
  // dialog opens in the folder of the file the user last chose under that
  // name in the page's file chooser, which only the shell sees.
  std::string copy_folder;
  // Opens a folder in the file manager. Called on the main thread.
  std::function<void(const std::string&)> open_folder;

  // One program per user: a second start hands over to the running one, whose
  // window comes to the front, and ends. The desktop's single-instance way is
  // the application id's name on the session bus. Without a session bus the
  // lock file `instance_lock` (in the data folder) keeps a second start out:
  // it says so in a small box and ends. Empty = every start opens a window.
  std::string instance_lock;

  // The window's size when the application ends (not while maximized or
  // full-screen), to be restored at the next start. Called on the main thread
  // before the stop hook.
  std::function<void(int width, int height)> on_window_size;
};

// Where bound methods appear in page script: window.zarvo.App.NativeURL().
inline constexpr const char* kBindingObjectPath = "zarvo.App";

// Runs the window until the application ends. The stop hook runs on every
// orderly end (window closed or Quit). Returns an error when the shell cannot
// start (no display, for example). When another instance runs (see
// Options::instance_lock) it hands over and returns success at once; the hooks
// are not called.
Result<void> Run(const Options& options);
// Evaluates script text in the page. Safe from any thread; texts handed over
// are evaluated in the order handed over, and held back until the page has
// finished loading. Nothing is reported back.
void Eval(Context ctx, std::string script);

// Ends the application from any thread; the stop hook runs before Run returns.
void Quit(Context ctx);

}  // namespace shell
