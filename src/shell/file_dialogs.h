// The shell's own file dialogs: the page's file chooser (so the shell learns
// which folder a chosen file came from) and the save dialog behind the bound
// methods SaveCopyAs, SaveTextAs and OpenSavedFolder.
//
// What the page can do with them: copy a file of the copy folder (named by a
// plain name) or write a text it made, in both cases only to the path the user
// picks in the dialog; and open the folder of a file saved so in this run. It
// never names a path to write to, and never learns where a chosen file lies.
//
// Page script sees (each returns a promise of a text):
//   SaveCopyAs(copyName, originalName)        → SaveReply JSON (save_places.h)
//   SaveTextAs(text, proposedName, originalName) → SaveReply JSON
//   OpenSavedFolder(path)                     → ""
//
// Internal to the shell (includes GTK and WebKit). Threads: main loop only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/save_places.h"
#include "shell/shell.h"

namespace shell {

class FileDialogs {
 public:
  FileDialogs(std::string copy_folder, std::function<void(const std::string&)> open_folder);

  // The bound method names above.
  static std::vector<std::string> MethodNames();
  static bool Handles(const std::string& name);

  // Runs one of the methods; `reply` is called exactly once, after the user
  // has answered the dialog.
  void Call(GtkWindow* parent, const std::string& name, const BoundArgs& args,
            std::function<void(std::string)> reply);

  // The web view's run-file-chooser signal: shows the open dialog, hands the
  // chosen files to the page and remembers their folders.
  gboolean RunFileChooser(GtkWindow* parent, WebKitFileChooserRequest* request);

 private:
  struct Pending;
  void AskWhere(GtkWindow* parent, const char* title, const std::string& folder,
                const std::string& name, std::string data, std::function<void(std::string)> reply);
  static void OnSaveResponse(GtkNativeDialog* dialog, gint response, gpointer data);
  static void OnOpenResponse(GtkNativeDialog* dialog, gint response, gpointer data);

  std::string copy_folder_;
  std::function<void(const std::string&)> open_folder_;
  SavePlaces places_;
  bool busy_ = false;
};

}  // namespace shell
