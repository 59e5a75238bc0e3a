// GTK 3 + WebKitGTK 4.1 implementation of the desktop shell.
//
// Every GTK/WebKit object is created, used and dropped on the thread that runs
// Run() (the main loop). Other threads only reach a Shell through its script
// queue and g_idle_add, both safe from any thread.
#include "shell/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "settings.h"
#include "shell/binding_script.h"
#include "shell/download_name.h"
#include "shell/file_dialogs.h"
#include "shell/script_queue.h"

namespace shell {

class Shell {
 public:
  explicit Shell(const Options& options)
      : options(options), queue([this] { g_idle_add(&Shell::DrainIdle, this); }) {}

  Options options;
  http::Handler assets;
  ScriptQueue queue;

  // Main-loop state.
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool activated = false;
  bool web_process_gone = false;
  // The save dialogs and the page's file chooser (set when copy_folder is).
  std::unique_ptr<FileDialogs> dialogs;
  // The window's last size while it was neither maximized nor full-screen.
  int last_width = 0;
  int last_height = 0;
  // A close the window manager asked for that the page has not answered yet
  // (when it was asked, monotonic microseconds; 0 when none), and whether the
  // page's question before leaving is on screen.
  gint64 close_asked_at = 0;
  bool leave_question_open = false;
  // Set once the application has begun to end; idle callbacks that arrive late
  // (from another thread's Quit or Eval) then do nothing.
  std::atomic<bool> ended{false};

  static gboolean DrainIdle(gpointer data);
  static gboolean QuitIdle(gpointer data);
};

namespace {

// A Context stays valid for the whole process: a spell-check job may still hand
// over a script after the window has gone, and must not reach freed memory.
// Shells are therefore never freed; the list keeps them reachable.
std::mutex g_shells_mu;
std::vector<Shell*>* g_shells = new std::vector<Shell*>();

Shell* NewShell(const Options& options) {
  auto* s = new Shell(options);
  std::lock_guard<std::mutex> lock(g_shells_mu);
  g_shells->push_back(s);
  return s;
}

const char* kPageURL = "zarvo://app/";

std::string StatusReason(int status) {
  const char* reason = soup_status_get_phrase(static_cast<guint>(status));
  return reason ? reason : "";
}

// ---- page scheme ---------------------------------------------------------

http::Request ToHttpRequest(WebKitURISchemeRequest* req) {
  http::Request r;
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  r.method = method && *method ? method : "GET";

  const char* uri = webkit_uri_scheme_request_get_uri(req);
  GUri* parsed =
      g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (parsed) {
    std::string raw_path = g_uri_get_path(parsed);
    if (raw_path.empty()) raw_path.assign(1, '/');
    const char* query = g_uri_get_query(parsed);
    r.query = query ? query : "";
    r.target = raw_path + (query ? std::string("?") + query : "");
    char* decoded = g_uri_unescape_string(raw_path.c_str(), nullptr);
    r.path = decoded ? decoded : raw_path;
    g_free(decoded);
    if (query) {
      GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
      if (params) {
        GHashTableIter it;
        gpointer k, v;
        g_hash_table_iter_init(&it, params);
        while (g_hash_table_iter_next(&it, &k, &v)) {
          r.form.emplace(static_cast<const char*>(k), static_cast<const char*>(v));
        }
        g_hash_table_unref(params);
      }
    }
    g_uri_unref(parsed);
  } else {
    r.path.assign(1, '/');
    r.target = r.path;
  }

  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req)) {
    SoupMessageHeadersIter it;
    const char* name;
    const char* value;
    soup_message_headers_iter_init(&it, headers);
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.Add(name, value);
  }

  // The body of a page-scheme request is held in memory by WebKit; reading it
  // here does not wait on the network.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(req)) {
    char buf[16384];
    for (;;) {
      gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      r.body.append(buf, static_cast<size_t>(n));
    }
    g_object_unref(body);
  }
  return r;
}

void OnSchemeRequest(WebKitURISchemeRequest* req, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  http::ResponseWriter w;
  http::Request r = ToHttpRequest(req);
  try {
    s->assets(w, r);
  } catch (const std::exception& e) {
    w = http::ResponseWriter();
    w.WriteHeader(500);
    w.Write(e.what());
  } catch (...) {
    w = http::ResponseWriter();
    w.WriteHeader(500);
  }

  std::string body = r.method == "HEAD" ? std::string() : std::move(w.mutable_body());
  const gint64 length = static_cast<gint64>(body.size());
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(w.status()),
                                        StatusReason(w.status()).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : w.header().entries()) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  std::string content_type = w.header().Get("Content-Type");
  if (!content_type.empty())
    webkit_uri_scheme_response_set_content_type(resp, content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

// The shell's own handler for the page scheme: it serves nothing. The program's
// middleware receives it as `next` and answers every request itself.
void DefaultAssetHandler(http::ResponseWriter& w, const http::Request& r) { http::NotFound(w, r); }

// ---- bound methods -------------------------------------------------------

std::string ValueText(JSCValue* value) {
  char* str = jsc_value_to_string(value);
  std::string text = str ? str : "";
  g_free(str);
  return text;
}

// A call arrives as [name, argument texts…] (see binding_script.h).
gboolean OnBoundCall(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer data) {
  auto* s = static_cast<Shell*>(data);
  std::string name;
  BoundArgs args;
  if (jsc_value_is_string(value)) {
    name = ValueText(value);
  } else if (jsc_value_is_array(value)) {
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const int n = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
      if (i == 0) {
        name = ValueText(item);
      } else {
        args.push_back(ValueText(item));
      }
      g_object_unref(item);
    }
  }
  if (s->dialogs && FileDialogs::Handles(name)) {
    // Answered once the user has answered the dialog.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    s->dialogs->Call(GTK_WINDOW(s->window), name, args, [reply, context](std::string result) {
      JSCValue* out = jsc_value_new_string(context, result.c_str());
      webkit_script_message_reply_return_value(reply, out);
      g_object_unref(out);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
    return TRUE;
  }
  auto it = s->options.bindings.find(name);
  if (it == s->options.bindings.end() || !it->second) {
    webkit_script_message_reply_return_error_message(reply, ("unknown method " + name).c_str());
    return TRUE;
  }
  std::string result;
  try {
    result = it->second(args);
  } catch (const std::exception& e) {
    webkit_script_message_reply_return_error_message(reply, e.what());
    return TRUE;
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "method failed");
    return TRUE;
  }
  JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), result.c_str());
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
  return TRUE;
}

// ---- downloads -----------------------------------------------------------

std::string DownloadFolder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = special && *special ? special : std::string(g_get_home_dir()) + "/Downloads";
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);
  }
  return folder;
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string name = SafeDownloadName(suggested ? suggested : "");
  const std::string path = UniqueDownloadPath(DownloadFolder(), name, [](const std::string& p) {
    return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) ||
           g_file_test(p.c_str(), G_FILE_TEST_IS_SYMLINK);
  });
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

// ---- new windows and the web view's own questions ------------------------

const char* const kLeaveQuestion = "이 창을 닫으시겠습니까?";
const char* const kLeaveDetail =
    "자막 수정 중에 창을 닫거나 화면을 갱신하면 작업 중이던 내용이 사라질 수 있습니다.";
const char* const kLeaveStay = "머무르기(_S)";
const char* const kLeaveGo = "닫기(_L)";

// Addresses that may leave the program for the default browser.
bool IsWebAddress(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

void OpenOutside(Shell* s, WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (IsWebAddress(uri) && s->options.open_in_browser) s->options.open_in_browser(uri);
}

// A link with a target of its own (target="_blank").
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  OpenOutside(static_cast<Shell*>(data),
              webkit_navigation_policy_decision_get_navigation_action(navigation));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open(): the address goes to the browser, no view is made.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  OpenOutside(static_cast<Shell*>(data), action);
  return nullptr;
}

// The question before leaving the page, in the page's language. WebKit's own
// wording has no Korean translation.
void OnLeaveAnswered(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (auto* s = static_cast<Shell*>(g_object_get_data(G_OBJECT(box), "zarvo-shell"))) {
    s->leave_question_open = false;
  }
  webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_ACCEPT);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      !s->window) {
    return FALSE;
  }
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(s->window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kLeaveQuestion);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", kLeaveDetail);
  gtk_window_set_title(GTK_WINDOW(box), "Zarvo");
  gtk_dialog_add_buttons(GTK_DIALOG(box), kLeaveStay, GTK_RESPONSE_CANCEL, kLeaveGo,
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  webkit_script_dialog_ref(dialog);
  s->leave_question_open = true;
  g_object_set_data(G_OBJECT(box), "zarvo-shell", s);
  g_signal_connect(box, "response", G_CALLBACK(OnLeaveAnswered), dialog);
  gtk_widget_show_all(box);
  return TRUE;
}

// ---- view and window -----------------------------------------------------

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  // Scripts wait for a page that has finished loading; while a new load runs
  // they would land in the old page or in none.
  if (event == WEBKIT_LOAD_STARTED) s->queue.SetReady(false);
  if (event == WEBKIT_LOAD_FINISHED) s->queue.SetReady(true);
}

gboolean OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Shell*>(data)->web_process_gone = true;
  return FALSE;
}

// Closing the window first asks the page (its before-unload question); the
// view's "close" signal then ends it.
//
// The page is asked through its own window.close(), not through
// webkit_web_view_try_close(): WebKit gives a try-close 50 ms for the page to
// start its question and again 50 ms to report the answer, and closes the
// page when either runs out. A page busy for a moment (a long task, a slow
// machine) was then closed with no question, or right after the user chose
// to stay. window.close() runs the same question with no deadline and closes
// only when the user leaves.
//
// A script the shell evaluates counts for WebKit as the user's own action, so
// the page would then always ask. A page the user never used has nothing to
// lose and is closed without a question, as WebKit itself does: the user
// script kNoteUserInput marks the page once a key or a button is pressed.
const char* const kNoteUserInput = R"((function () {
  function noted(e) { if (e.isTrusted) window.__zarvoUsed = true; }
  ['keydown', 'mousedown', 'pointerdown', 'touchstart'].forEach(function (type) {
    addEventListener(type, noted, true);
  });
})();)";

const char* const kAskPageToClose = R"((function () {
  if (!window.__zarvoUsed) return false;
  var asked = false;
  function seen() { asked = true; }
  addEventListener('beforeunload', seen);
  try { window.close(); } finally { removeEventListener('beforeunload', seen); }
  return asked || 'refused';
})();)";

// How long a page may take to answer before a second close closes it anyway
// (it hangs; WebKit's try-close then ends it).
constexpr gint64 kUnansweredCloseMicros = 3 * G_USEC_PER_SEC;

// The script's answer: true when the page was asked (it closes itself if the
// user leaves), false when the user never used it, "refused" when
// window.close() did nothing (a page with a history of its own may not close
// itself).
void OnPageAskedToClose(GObject* view, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool answered = value && jsc_value_is_boolean(value);
  const bool asked = answered && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  s->close_asked_at = 0;
  // The window went meanwhile (the user left), or the page answered.
  if (!s->view || WEBKIT_WEB_VIEW(view) != s->view || asked) return;
  if (answered) {
    gtk_widget_destroy(s->window);
    return;
  }
  webkit_web_view_try_close(s->view);
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  // Without a web process there is no one to ask: the window closes at once.
  if (!s->view || s->web_process_gone) return FALSE;
  if (s->leave_question_open) return TRUE;
  const gint64 now = g_get_monotonic_time();
  if (s->close_asked_at != 0) {
    if (now - s->close_asked_at > kUnansweredCloseMicros) webkit_web_view_try_close(s->view);
    return TRUE;
  }
  s->close_asked_at = now;
  webkit_web_view_evaluate_javascript(s->view, kAskPageToClose, -1, nullptr, nullptr, nullptr,
                                      OnPageAskedToClose, s);
  return TRUE;
}

void OnViewClose(WebKitWebView*, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  if (s->window) gtk_widget_destroy(s->window);
}

void OnWindowDestroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  s->window = nullptr;
  s->view = nullptr;
  s->queue.Close();
}

WebKitWebContext* NewWebContext(Shell* s) {
  WebKitWebsiteDataManager* data;
  if (s->options.data_path.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string base = s->options.data_path + "/WebView";
    const std::string data_dir = base + "/data";
    const std::string cache_dir = base + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                           "base-cache-directory", cache_dir.c_str(), nullptr);
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const gchar* const languages[] = {"ko-KR", "ko", nullptr};
  webkit_web_context_set_preferred_languages(ctx, languages);

  webkit_web_context_register_uri_scheme(ctx, settings::kPageScheme, OnSchemeRequest, s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, settings::kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings::kPageScheme);
  g_signal_connect(ctx, "download-started", G_CALLBACK(OnDownloadStarted), s);
  return ctx;
}

WebKitUserContentManager* NewContentManager(Shell* s) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBindingHandlerName,
                                                                         nullptr);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBindingHandlerName;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(OnBoundCall), s);

  std::vector<std::string> names;
  for (const auto& [name, method] : s->options.bindings) names.push_back(name);
  if (s->dialogs) {
    for (const auto& name : FileDialogs::MethodNames()) names.push_back(name);
  }
  const std::string source = BindingScript(kBindingObjectPath, names);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  WebKitUserScript* input =
      webkit_user_script_new(kNoteUserInput, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, input);
  webkit_user_script_unref(input);
  return ucm;
}

gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  if (!s->dialogs || !s->window) return FALSE;
  return s->dialogs->RunFileChooser(GTK_WINDOW(s->window), request);
}

gboolean OnConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (!(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
    gtk_window_get_size(GTK_WINDOW(widget), &s->last_width, &s->last_height);
  }
  return FALSE;
}

void OnActivate(GtkApplication* app, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  // A later activation is a second start of the program handing over to this
  // one: its window comes to the front.
  if (s->activated) {
    if (s->window) gtk_window_present(GTK_WINDOW(s->window));
    return;
  }
  s->activated = true;
  if (!s->options.copy_folder.empty()) {
    s->dialogs = std::make_unique<FileDialogs>(s->options.copy_folder, s->options.open_folder);
  }

  WebKitWebContext* ctx = NewWebContext(s);
  WebKitUserContentManager* ucm = NewContentManager(s);
  s->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  g_object_unref(ctx);

  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(s->view),
                                                   s->options.hardware_acceleration
                                                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(s->view, "load-changed", G_CALLBACK(OnLoadChanged), s);
  g_signal_connect(s->view, "close", G_CALLBACK(OnViewClose), s);
  g_signal_connect(s->view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), s);
  g_signal_connect(s->view, "decide-policy", G_CALLBACK(OnDecidePolicy), s);
  g_signal_connect(s->view, "create", G_CALLBACK(OnCreate), s);
  g_signal_connect(s->view, "script-dialog", G_CALLBACK(OnScriptDialog), s);
  g_signal_connect(s->view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), s);

  s->window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(s->window), s->options.title.c_str());
  // Looked up in the icon theme: installed under share/icons, or laid out in
  // the build folder for a program run from there.
  gtk_window_set_icon_name(GTK_WINDOW(s->window), settings::kApplicationId);
  gtk_window_set_default_size(GTK_WINDOW(s->window), s->options.width > 0 ? s->options.width : -1,
                              s->options.height > 0 ? s->options.height : -1);
  gtk_window_set_resizable(GTK_WINDOW(s->window), s->options.resizable ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(s->window), GTK_WIDGET(s->view));
  g_signal_connect(s->window, "delete-event", G_CALLBACK(OnDeleteEvent), s);
  g_signal_connect(s->window, "destroy", G_CALLBACK(OnWindowDestroy), s);
  g_signal_connect(s->window, "configure-event", G_CALLBACK(OnConfigure), s);
  gtk_widget_show_all(s->window);

  // The hook gets its context before the page can call anything that uses it.
  if (s->options.on_startup) s->options.on_startup(s);
  webkit_web_view_load_uri(s->view, kPageURL);
}

void OnShutdown(GApplication*, gpointer data) {
  auto* s = static_cast<Shell*>(data);
  s->ended = true;
  s->queue.Close();
  if (s->options.on_window_size && s->last_width > 0 && s->last_height > 0) {
    s->options.on_window_size(s->last_width, s->last_height);
  }
  if (s->options.on_shutdown) s->options.on_shutdown(s);
}

}  // namespace

gboolean Shell::DrainIdle(gpointer data) {
  auto* s = static_cast<Shell*>(data);
  for (std::string& script : s->queue.Take()) {
    if (s->ended || !s->view) break;
    webkit_web_view_evaluate_javascript(s->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

gboolean Shell::QuitIdle(gpointer data) {
  auto* s = static_cast<Shell*>(data);
  if (!s->ended && s->app) g_application_quit(G_APPLICATION(s->app));
  return G_SOURCE_REMOVE;
}

namespace {

// The web view's own controls (the file chooser's button, its file dialog)
// take their wording from the message catalogues of this process and of the
// web processes it starts: Korean first, like the page. The catalogues are
// not read at all under the plain "C" locale, so messages then use C.UTF-8.
void PreferKoreanWording() {
  const char* language = g_getenv("LANGUAGE");
  const std::string wanted =
      std::string("ko") + (language && *language ? std::string(":") + language : "");
  g_setenv("LANGUAGE", wanted.c_str(), TRUE);
  const auto plain = [](const char* v) {
    return v && (std::strcmp(v, "C") == 0 || std::strcmp(v, "POSIX") == 0);
  };
  const char* all = g_getenv("LC_ALL");
  if (all && *all) {
    if (plain(all)) g_setenv("LC_ALL", "C.UTF-8", TRUE);
    return;
  }
  const char* messages = g_getenv("LC_MESSAGES");
  const char* lang = g_getenv("LANG");
  const char* effective = messages && *messages ? messages : lang;
  if (!effective || !*effective || plain(effective)) g_setenv("LC_MESSAGES", "C.UTF-8", TRUE);
}

// The lock that keeps a second program out when there is no session bus to
// find the first one by. Held (open) for the rest of the process.
enum class Lock { kTaken, kHeldElsewhere, kUnavailable };
Lock TakeInstanceLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Lock::kUnavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kTaken;  // fd stays open
  const int err = errno;
  ::close(fd);
  return err == EWOULDBLOCK ? Lock::kHeldElsewhere : Lock::kUnavailable;
}

void SayAlreadyRunning() {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_NONE, "%s", "Zarvo2가 이미 실행 중입니다.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                           "열려 있는 Zarvo2 창을 사용하십시오.");
  gtk_window_set_title(GTK_WINDOW(box), "Zarvo2");
  gtk_dialog_add_button(GTK_DIALOG(box), "확인", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

GtkApplication* NewApplication(Shell* s, GApplicationFlags flags) {
  GtkApplication* app = gtk_application_new(settings::kApplicationId, flags);
  g_signal_connect(app, "activate", G_CALLBACK(OnActivate), s);
  g_signal_connect(app, "shutdown", G_CALLBACK(OnShutdown), s);
  return app;
}

// Claims the one instance: true when this process goes on to open the
// window, false when it handed over to (or was kept out by) a running one.
bool ClaimInstance(Shell* s) {
  const std::string& lock = s->options.instance_lock;
  GError* err = nullptr;
  if (g_application_register(G_APPLICATION(s->app), nullptr, &err)) {
    if (g_application_get_is_remote(G_APPLICATION(s->app))) {
      // Running it here activates the running program (which presents its
      // window) over the bus, flushes the message and returns.
      g_application_run(G_APPLICATION(s->app), 0, nullptr);
      return false;
    }
  } else {
    // No session bus: the same program without a bus name; the lock below is
    // then the only guard, and a second start cannot raise the first window.
    g_clear_error(&err);
    g_object_unref(s->app);
    s->app = NewApplication(s, G_APPLICATION_NON_UNIQUE);
  }
  // Also with a bus: two sessions (two buses) of one user share the folder.
  if (TakeInstanceLock(lock) == Lock::kHeldElsewhere) {
    SayAlreadyRunning();
    return false;
  }
  return true;
}

}  // namespace

Result<void> Run(const Options& options) {
  // Fixed here rather than taken from argv[0], so the window class stays the
  // one the desktop entry names however the program was started.
  g_set_prgname(settings::kProgramName);
  PreferKoreanWording();
  if (!gtk_init_check(nullptr, nullptr)) return Fail("cannot open display");

  Shell* s = NewShell(options);
  http::Handler fallback = DefaultAssetHandler;
  s->assets = options.asset_middleware ? options.asset_middleware(fallback) : fallback;
  if (!s->assets) s->assets = fallback;

  // The id lets a Wayland desktop match the window to its desktop entry, and
  // names the one instance on the session bus. Without an instance lock every
  // start opens a window of its own and needs no bus.
  const bool unique = !options.instance_lock.empty();
  s->app = NewApplication(s, unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  if (unique && !ClaimInstance(s)) {
    s->ended = true;
    s->queue.Close();
    g_object_unref(std::exchange(s->app, nullptr));
    return {};
  }
  const int status = g_application_run(G_APPLICATION(s->app), 0, nullptr);

  s->ended = true;
  s->queue.Close();
  if (s->window) gtk_widget_destroy(s->window);
  GtkApplication* app = std::exchange(s->app, nullptr);
  g_object_unref(app);
  if (status != 0) return Fail("application ended with status " + std::to_string(status));
  if (!s->activated) return Fail("window was never shown");
  return {};
}

void Eval(Context ctx, std::string script) {
  if (!ctx || ctx->ended) return;
  ctx->queue.Push(std::move(script));
}

void Quit(Context ctx) {
  if (!ctx || ctx->ended) return;
  g_idle_add(&Shell::QuitIdle, ctx);
}

}  // namespace shell
