// The real shell in a private Xvfb: page scheme requests, the bound method,
// scripts from many threads evaluated in hand-over order, and both ways out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

// Last: Xlib's macros (Bool, Status, None …) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Bool
#undef Status

namespace shell {
namespace {

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/zarvo-shell-home-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls for a file with the wanted content (a download is written while the
// page goes on).
bool WaitForFile(const std::string& path, const std::string& want) {
  for (int i = 0; i < 200; ++i) {
    if (std::filesystem::exists(path) && ReadAll(path) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that was killed
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x1000x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

constexpr const char* kPage = R"(<!doctype html><html><body><script>
window.log = [];
window.boundDone = window.zarvo.App.NativeURL().then(function(v) {
  return fetch('/bound?v=' + encodeURIComponent(v));
}).then(function() {
  return window.zarvo.App.Join('a b', 2, '한글', null);
}).then(function(v) {
  return fetch('/bound?args=' + encodeURIComponent(v));
});
window.echoDone = fetch('/echo?x=1%202', {method: 'POST', body: 'hello body',
                                          headers: {'X-Test': 'yes'}});
window.download = function(name, text) {
  var a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
};
window.flush = function() {
  Promise.all([window.boundDone, window.echoDone]).then(function() {
    fetch('/report?d=' + window.log.join(','));
  });
};
</script></body></html>)";

// What the page sent back through the page scheme.
struct Seen {
  std::mutex mu;
  std::string bound, bound_args, report, echo_method, echo_body, echo_header, echo_form,
      echo_target;
  int next_calls = 0;
};

Options TestOptions(Seen& seen, Context& ctx, int& shutdowns) {
  Options o;
  o.title = "shell test";
  o.width = 640;
  o.height = 480;
  o.bindings["NativeURL"] = [](const BoundArgs&) { return std::string("http://127.0.0.1:4321"); };
  // The page's arguments arrive as texts, in order.
  o.bindings["Join"] = [](const BoundArgs& args) {
    std::string joined;
    for (const auto& a : args) joined += "[" + a + "]";
    return joined;
  };
  o.on_startup = [&ctx](Context c) { ctx = c; };
  o.on_shutdown = [&shutdowns](Context) { ++shutdowns; };
  o.asset_middleware = [&seen, &ctx](http::Handler next) -> http::Handler {
    return [&seen, &ctx, next](http::ResponseWriter& w, const http::Request& r) {
      std::lock_guard<std::mutex> lock(seen.mu);
      if (r.path == "/") {
        w.header().Set("Content-Type", "text/html; charset=utf-8");
        w.Write(kPage);
      } else if (r.path == "/bound") {
        if (r.query.rfind("v=", 0) == 0) seen.bound = r.FormValue("v");
        if (r.query.rfind("args=", 0) == 0) seen.bound_args = r.FormValue("args");
      } else if (r.path == "/echo") {
        seen.echo_method = r.method;
        seen.echo_body = r.body;
        seen.echo_header = r.headers.Get("x-test");
        seen.echo_form = r.FormValue("x");
        seen.echo_target = r.target;
      } else if (r.path == "/report") {
        seen.report = r.FormValue("d");
        Quit(ctx);
      } else {
        ++seen.next_calls;
        next(w, r);
      }
    };
  };
  return o;
}

// Ends the run after a deadline so a broken page cannot hang the test.
class Watchdog {
 public:
  explicit Watchdog(Context& ctx) : ctx_(ctx), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
      fired_ = true;
      Quit(ctx_);
    }
  }
  Context& ctx_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Runs first: once GTK has a display, it keeps it for the process.
TEST(ShellNoDisplayTest, RunFailsWithoutADisplay) {
  setenv("DISPLAY", ":4242", 1);
  unsetenv("WAYLAND_DISPLAY");
  int startups = 0;
  Options o;
  o.title = "no display";
  o.on_startup = [&](Context) { ++startups; };
  Result<void> result = shell::Run(o);
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(startups, 0);
}

class ShellWindowTest : public ::testing::Test {
 protected:
  // GTK keeps its display (and GLib the home folder) for the whole process:
  // one server and one home for all cases.
  void SetUp() override {
    static Xvfb server;
    static TempHome home;
    Xvfb* xvfb = &server;
    home_ = home.path();
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOWNLOAD_DIR");
    if (xvfb->display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus in a test
    unsetenv("WAYLAND_DISPLAY");
  }
  std::string home_;
};

TEST_F(ShellWindowTest, ServesThePageBindsMethodsAndEvaluatesScriptsInOrder) {
  Seen seen;
  Context ctx = nullptr;
  int shutdowns = 0;
  Options o = TestOptions(seen, ctx, shutdowns);

  // Pushers start with the window, before the page has loaded, and go on while
  // it loads; every push takes the next number under one lock.
  constexpr int kThreads = 4, kPerThread = 60;
  std::thread coordinator;
  o.on_startup = [&](Context c) {
    ctx = c;
    coordinator = std::thread([&ctx] {
      std::mutex order_mu;
      int next = 0;
      std::vector<std::thread> pushers;
      for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&] {
          for (int i = 0; i < kPerThread; ++i) {
            {
              std::lock_guard<std::mutex> lock(order_mu);
              Eval(ctx, "window.log.push(" + std::to_string(next++) + ");");
            }
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        });
      }
      for (auto& p : pushers) p.join();
      Eval(ctx, "window.flush();");
    });
  };

  Result<void> result;
  {
    Watchdog watchdog(ctx);
    result = shell::Run(o);
    EXPECT_FALSE(watchdog.fired()) << "the page never reported back";
  }
  if (coordinator.joinable()) coordinator.join();

  ASSERT_TRUE(result.ok()) << result.error();
  std::string want;
  for (int i = 0; i < kThreads * kPerThread; ++i) want += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(seen.report, want);
  EXPECT_EQ(seen.bound, "http://127.0.0.1:4321");
  EXPECT_EQ(seen.bound_args, "[a b][2][한글][null]");
  EXPECT_EQ(seen.echo_method, "POST");
  EXPECT_EQ(seen.echo_body, "hello body");
  EXPECT_EQ(seen.echo_header, "yes");
  EXPECT_EQ(seen.echo_form, "1 2");
  EXPECT_EQ(seen.echo_target, "/echo?x=1%202");
  EXPECT_EQ(shutdowns, 1);
  // Late calls after the end are harmless no-ops.
  Eval(ctx, "window.log.push(1);");
  Quit(ctx);
}

TEST_F(ShellWindowTest, ClosingThePageEndsTheApplicationWithTheStopHook) {
  Seen seen;
  Context ctx = nullptr;
  int shutdowns = 0;
  Options o = TestOptions(seen, ctx, shutdowns);
  o.on_startup = [&](Context c) {
    ctx = c;
    Eval(c, "window.close();");
  };
  Result<void> result;
  {
    Watchdog watchdog(ctx);
    result = shell::Run(o);
    EXPECT_FALSE(watchdog.fired()) << "the window did not close";
  }
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(shutdowns, 1);
}

// A link with a download name saves into ~/Downloads (made when missing)
// under that name reduced to a plain file name; a taken name gets a number.
TEST_F(ShellWindowTest, DownloadsLandInTheDownloadFolderUnderAFreeName) {
  Seen seen;
  Context ctx = nullptr;
  int shutdowns = 0;
  Options o = TestOptions(seen, ctx, shutdowns);
  const std::string folder = home_ + "/Downloads";
  std::filesystem::remove_all(folder);
  bool first = false, second = false;
  std::thread driver;
  o.on_startup = [&](Context c) {
    ctx = c;
    Eval(c, "window.download('../up/movie_checked.srt', 'first');");
    driver = std::thread([&] {
      first = WaitForFile(folder + "/movie_checked.srt", "first");
      if (first) {
        Eval(ctx, "window.download('movie_checked.srt', 'second');");
        second = WaitForFile(folder + "/movie_checked (1).srt", "second");
      }
      Quit(ctx);
    });
  };
  Result<void> result;
  {
    Watchdog watchdog(ctx);
    result = shell::Run(o);
  }
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(ReadAll(folder + "/movie_checked.srt"), "first") << "never overwritten";
  EXPECT_FALSE(std::filesystem::exists(home_ + "/up"));
}

// The window manager's and the user's part, from another X client: find a
// top-level window by its name, ask it to close, click at a point.
class XUser {
 public:
  XUser() : dpy_(XOpenDisplay(nullptr)) {}
  ~XUser() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  Window Find(const std::string& name) {
    std::vector<Window> todo{DefaultRootWindow(dpy_)};
    while (!todo.empty()) {
      Window w = todo.front();
      todo.erase(todo.begin());
      char* got = nullptr;
      if (XFetchName(dpy_, w, &got) && got) {
        const bool found = name == got;
        XFree(got);
        if (found) return w;
      }
      Window root, parent, *kids = nullptr;
      unsigned n = 0;
      if (XQueryTree(dpy_, w, &root, &parent, &kids, &n)) {
        todo.insert(todo.end(), kids, kids + n);
        if (kids) XFree(kids);
      }
    }
    return 0;
  }

  Window WaitFor(const std::string& name, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (Window w = Find(name)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }

  // What a window manager's close button sends.
  void Delete(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    XSendEvent(dpy_, w, False, 0, &ev);
    XFlush(dpy_);
  }

  // A left click at a point of the window, given from its top left corner.
  void Click(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, 0);
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XFlush(dpy_);
  }

  std::pair<int, int> Size(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return {a.width, a.height};
  }

 private:
  Display* dpy_;
};

// A page that asks before it is left, and takes its time over it (a long
// task ahead of the question, a slow handler); it reports its load.
constexpr const char* kSlowQuestionPage =
    R"(<!doctype html><html><body style="height:100vh"><script>
addEventListener('beforeunload', function (e) {
  var until = Date.now() + 400;
  while (Date.now() < until) {}
  e.preventDefault();
  e.returnValue = 'leave?';
  return 'leave?';
});
addEventListener('load', function () { fetch('/loaded'); });
</script></body></html>)";

// A page the user never touched has nothing to lose: closing needs no question.
TEST_F(ShellWindowTest, AnUntouchedPageClosesWithoutTheQuestion) {
  Seen seen;
  Context ctx = nullptr;
  int shutdowns = 0;
  Options o = TestOptions(seen, ctx, shutdowns);
  o.title = "untouched page";
  std::atomic<bool> loaded{false};
  auto inner = o.asset_middleware;
  o.asset_middleware = [&, inner](http::Handler next) -> http::Handler {
    http::Handler base = inner(next);
    return [&, base](http::ResponseWriter& w, const http::Request& r) {
      if (r.path == "/") {
        w.header().Set("Content-Type", "text/html; charset=utf-8");
        w.Write(kSlowQuestionPage);
      } else if (r.path == "/loaded") {
        loaded = true;
      } else {
        base(w, r);
      }
    };
  };
  bool asked = false, closed = false;
  std::atomic<bool> ran{false};  // Run has returned
  std::thread user;
  o.on_startup = [&](Context c) {
    ctx = c;
    user = std::thread([&] {
      XUser x;
      Window window = x.ok() ? x.WaitFor("untouched page", 30) : 0;
      for (int i = 0; i < 300 && !loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (window && loaded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x.Delete(window);
        asked = x.WaitFor("Zarvo", 3) != 0;
        // The window closes by itself: the Quit below comes only after.
        for (int i = 0; i < 100 && !ran; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        closed = ran;
      }
      Quit(ctx);
    });
  };
  Result<void> result;
  {
    Watchdog watchdog(ctx);
    result = shell::Run(o);
    ran = true;
    EXPECT_FALSE(watchdog.fired());
  }
  if (user.joinable()) user.join();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(closed) << "the close request closes the window";
  EXPECT_EQ(shutdowns, 1);
}

// The page takes its time over the question (a long task ahead of it, a slow
// handler): the question must still come, and "머무르기" must keep the window.
// Two sources: the question's own buttons sit in its bottom row, "머무르기" on
// the left.
TEST_F(ShellWindowTest, StayingInTheLeaveQuestionKeepsTheWindowOfABusyPage) {
  Seen seen;
  Context ctx = nullptr;
  int shutdowns = 0;
  Options o = TestOptions(seen, ctx, shutdowns);
  o.title = "busy page";
  std::atomic<bool> loaded{false}, alive{false};
  auto inner = o.asset_middleware;
  o.asset_middleware = [&, inner](http::Handler next) -> http::Handler {
    http::Handler base = inner(next);
    return [&, base](http::ResponseWriter& w, const http::Request& r) {
      if (r.path == "/") {
        w.header().Set("Content-Type", "text/html; charset=utf-8");
        w.Write(kSlowQuestionPage);
      } else if (r.path == "/loaded") {
        loaded = true;
      } else if (r.path == "/alive") {
        alive = true;
      } else {
        base(w, r);
      }
    };
  };
  bool asked = false, kept = false;
  std::thread user;
  o.on_startup = [&](Context c) {
    ctx = c;
    user = std::thread([&] {
      XUser x;
      Window window = x.ok() ? x.WaitFor("busy page", 30) : 0;
      for (int i = 0; i < 300 && !loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (window && loaded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x.Click(window, 320, 240);  // the user has used the page
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int attempt = 0; attempt < 3; ++attempt) {
          x.Delete(window);
          Window question = x.WaitFor("Zarvo", 10);
          asked = asked || question != 0;
          if (!question) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          auto [qw, qh] = x.Size(question);
          x.Click(question, qw / 4, qh - 18);  // "머무르기"
          for (int i = 0; i < 30 && x.Find("Zarvo"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        alive = false;
        Eval(ctx, "fetch('/alive');");
        for (int i = 0; i < 50 && !alive; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kept = alive;
      }
      Quit(ctx);
    });
  };
  Result<void> result;
  {
    Watchdog watchdog(ctx);
    result = shell::Run(o);
  }
  if (user.joinable()) user.join();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(asked) << "closing asks the question";
  EXPECT_TRUE(kept) << "\"머무르기\" keeps the window";
}

}  // namespace
}  // namespace shell
