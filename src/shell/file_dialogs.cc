/*
 * Runs native GTK dialogs without blocking the main loop: a call shows the dialog and returns, and
 * a response handler finishes the work later. For a save, Call() gathers the bytes, AskWhere()
 * parks them with the reply callback in a Pending, and OnSaveResponse() writes the file and
 * answers. For an open, RunFileChooser() keeps the WebKit request alive until OnOpenResponse()
 * selects files or cancels it. Both paths share places_, so a folder learned while opening becomes
 * the starting folder of a later save. busy_ allows one save dialog at a time and does not affect
 * the open dialog.
 */
#include "shell/file_dialogs.h"

#include <utility>

namespace shell {

namespace {

constexpr const char* kSaveCopy = "SaveCopyAs";
constexpr const char* kSaveText = "SaveTextAs";
constexpr const char* kOpenSaved = "OpenSavedFolder";

// A missing argument reads as "", so callers need no count check. The result refers into `args` or
// to the static empty string, so it must not outlive `args`.
const std::string& Arg(const BoundArgs& args, size_t i) {
  static const std::string kNone;
  return i < args.size() ? args[i] : kNone;
}

std::string HomeFolder() { return g_get_home_dir(); }

}  // namespace

// One save dialog's state, from the question until the answer.
struct FileDialogs::Pending {
  // Not owned: the FileDialogs must still exist when the dialog is answered.
  FileDialogs* owner;
  std::string data;
  std::function<void(std::string)> reply;
};

FileDialogs::FileDialogs(std::string copy_folder,
                         std::function<void(const std::string&)> open_folder)
    : copy_folder_(std::move(copy_folder)), open_folder_(std::move(open_folder)) {}

std::vector<std::string> FileDialogs::MethodNames() { return {kSaveCopy, kSaveText, kOpenSaved}; }

bool FileDialogs::Handles(const std::string& name) {
  return name == kSaveCopy || name == kSaveText || name == kOpenSaved;
}

void FileDialogs::Call(GtkWindow* parent, const std::string& name, const BoundArgs& args,
                       std::function<void(std::string)> reply) {
  if (name == kOpenSaved) {
    const std::string& path = Arg(args, 0);
    // The path must match the text of a saved path exactly. Any other path is ignored, and the
    // page gets the same empty reply either way.
    if (places_.WasSaved(path) && open_folder_) open_folder_(FolderOf(path));
    reply("");
    return;
  }
  // Tested after OpenSavedFolder, which therefore still works while a save dialog is open.
  if (busy_) {
    reply(SaveReply(false, "", "a save dialog is open"));
    return;
  }
  if (name == kSaveCopy) {
    // The copy is read before the question, so the dialog is never shown for
    // a file that is not there.
    const std::string& copy = Arg(args, 0);
    // The name is joined to the copy folder below, so a separator or ".." here would lead out of
    // that folder.
    if (!IsPlainName(copy)) {
      reply(SaveReply(false, "", "bad file name"));
      return;
    }
    const std::string source = copy_folder_ + "/" + copy;
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(source.c_str(), &bytes, &length, nullptr)) {
      reply(SaveReply(false, "", "the copy cannot be read"));
      return;
    }
    // The explicit length keeps NUL bytes inside the file; building from the pointer alone would
    // stop at the first one.
    std::string data(bytes, length);
    g_free(bytes);
    AskWhere(parent, "교정본 저장", places_.FolderFor(Arg(args, 1), HomeFolder()), copy,
             std::move(data), std::move(reply));
    return;
  }
  // SaveTextAs
  AskWhere(parent, "작업 저장", places_.FolderFor(Arg(args, 2), HomeFolder()),
           ProposedName(Arg(args, 1), "Zarvo_작업저장.json"), Arg(args, 0), std::move(reply));
}

// Returns as soon as the dialog is shown. From then on `reply` belongs to OnSaveResponse(), which
// calls it once.
void FileDialogs::AskWhere(GtkWindow* parent, const char* title, const std::string& folder,
                           const std::string& name, std::string data,
                           std::function<void(std::string)> reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "저장(_S)", "취소(_C)");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  busy_ = true;
  // On the heap because this function returns before the user answers; OnSaveResponse() deletes
  // it.
  auto* pending = new Pending{this, std::move(data), std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(&FileDialogs::OnSaveResponse), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FileDialogs::OnSaveResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  FileDialogs* self = pending->owner;
  std::string reply;
  char* chosen = response == GTK_RESPONSE_ACCEPT
                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                     : nullptr;
  if (!chosen) {
    // A cancel carries no error text, which is how the page tells it from a failed write.
    reply = SaveReply(false, "", "");
  } else {
    const std::string path = chosen;
    g_free(chosen);
    // Written beside the target under a temporary name and renamed over it:
    // an existing file (the user agreed to replace it) is never left half
    // written.
    GError* err = nullptr;
    if (g_file_set_contents_full(path.c_str(), pending->data.data(),
                                 static_cast<gssize>(pending->data.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0644, &err)) {
      // Recorded only after a successful write, since this entry is what later lets
      // OpenSavedFolder open the folder.
      self->places_.RememberSaved(path);
      reply = SaveReply(true, path, "");
    } else {
      reply = SaveReply(false, "", err ? err->message : "write failed");
      g_clear_error(&err);
    }
  }
  // All state is settled before the callback runs, so a callback that starts another save finds
  // busy_ cleared. The reply is moved out first because deleting `pending` would destroy it.
  self->busy_ = false;
  auto answer = std::move(pending->reply);
  delete pending;
  g_object_unref(dialog);
  answer(std::move(reply));
}

gboolean FileDialogs::RunFileChooser(GtkWindow* parent, WebKitFileChooserRequest* request) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "파일 선택", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "열기(_O)", "취소(_C)");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_set_filter(chooser, filter);
  }
  // RememberChosen() stores no empty name, so "" skips the lookup by name and yields the last
  // chosen folder. Before any choice the result is empty, and the chooser keeps its own starting
  // folder.
  const std::string folder = places_.FolderFor("", "");
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Balanced by the unref in OnOpenResponse(); the request has to outlive this signal handler.
  g_object_ref(request);
  // The signal's user data already carries the request, so the owner travels on the dialog object.
  g_object_set_data(G_OBJECT(dialog), "zarvo-owner", this);
  g_signal_connect(dialog, "response", G_CALLBACK(&FileDialogs::OnOpenResponse), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void FileDialogs::OnOpenResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  auto* self = static_cast<FileDialogs*>(g_object_get_data(G_OBJECT(dialog), "zarvo-owner"));
  GSList* files = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
  if (!files) {
    webkit_file_chooser_request_cancel(request);
  } else {
    std::vector<const gchar*> paths;
    for (GSList* f = files; f; f = f->next) {
      const auto* path = static_cast<const gchar*>(f->data);
      // With several files, the last one in the list sets the general last folder.
      self->places_.RememberChosen(path);
      paths.push_back(path);
    }
    // WebKit expects a NULL-terminated array. The strings still belong to `files`, so the list is
    // freed only after the call.
    paths.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, paths.data());
    g_slist_free_full(files, g_free);
  }
  g_object_unref(request);
  g_object_unref(dialog);
}

}  // namespace shell
