// Start-up of the application object: the port and its fallback, and the data
// and work folders as they are found, created, or cannot be created. NewApp
// ends the process when a folder cannot be made, so it runs in a child.
#include "app/app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "host/file_util.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives "", so a result file the child never wrote turns into empty
// fields in StartInChild.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Uses lstat, so a link is described itself and not followed. A path that is not there gives -1,
// which equals no mode and so fails every comparison. The mask 07777 keeps the set-id and sticky
// bits: expecting 0700 also rules those out.
int Mode(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/zarvo-app-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form is used so that a removal that fails does not throw out of the
    // destructor.
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What a child that ran NewApp left behind.
struct StartResult {
  // Stays apart from every real exit status: -1 stands for a child that did not exit by itself,
  // such as one ended by a signal.
  int exit_status = -1;
  std::string out, err;
  // Written by the child when NewApp returned.
  std::string appDataPath, workPath, publishedWorkPath, nativeURL;
};

// Runs NewApp in a child with the given environment (a missing value unsets
// the variable) and umask, capturing its standard output and error.
StartResult StartInChild(const std::string& dir,
                         const std::map<std::string, std::optional<std::string>>& env,
                         const PortFinder& finder, mode_t mask = 022) {
  // The three files lie in the test's own folder and go away with it. The first two are created
  // after the umask is set: under 0277 the mode 0600 becomes 0400, which the already open
  // descriptors can still write to and the parent can still read.
  const std::string out = dir + "/.stdout", err = dir + "/.stderr", res = dir + "/.result";
  // The environment, the umask and descriptors 1 and 2 are process-wide, so they are changed only
  // in the child; the test process keeps its own for the next run.
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      // A value of "" sets the variable to an empty text, which is a different case from unsetting
      // it; DataFolderBase tries both.
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::umask(mask);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    // When NewApp ends the process, nothing below runs and this child writes no result file.
    auto app = NewApp("0.0.0.2", finder);
    {
      // The inner block closes the stream, and so writes it out, before _exit, which runs no
      // destructors.
      std::ofstream r(res);
      r << app->appDataPath << "\n"
        << app->workPath << "\n"
        << fileUtil::WorkPath() << "\n"
        << app->NativeURL() << "\n";
    }
    // _exit does not flush the C++ streams, so buffered output would be lost without this. It also
    // keeps the child from running the exit handlers it inherited from the test program.
    std::cout.flush();
    ::_exit(0);
  }
  StartResult r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  // The lines are read in the order in which the child wrote them. On an empty text every getline
  // fails and leaves its field "".
  std::istringstream lines(Slurp(res));
  std::getline(lines, r.appDataPath);
  std::getline(lines, r.workPath);
  std::getline(lines, r.publishedWorkPath);
  std::getline(lines, r.nativeURL);
  return r;
}

// Port 0 lets the system choose a free port, so test runs do not collide over a fixed number.
Result<http::Listener> FixedPort() { return http::Listener::Bind("127.0.0.1", 0); }
// A finder that fails, to drive NewApp into its fallback port.
Result<http::Listener> NoPort() { return Fail("no free port"); }

// Sends one request to 127.0.0.1:port and returns the raw reply ("" when nothing listens).
std::string RawGet(int64_t port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // "Connection: close" asks the server to end the connection after its reply. The loop below
    // reads until recv returns 0 or an error, and would keep waiting on a connection held open.
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, size_t(n));
  }
  ::close(fd);
  return reply;
}

TEST(AppStartTest, CreatesMissingFoldersWithMode0700) {
  TempDir tmp;
  const std::string cfg = tmp.path() + "/cfg/deeper";
  // A umask that would strip the owner's write bit proves the mode is set
  // explicitly rather than left to the umask.
  StartResult r =
      StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", cfg}, {"HOME", tmp.path()}}, FixedPort, 0277);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.appDataPath, cfg + "/Zarvo2");
  EXPECT_EQ(r.workPath, cfg + "/Zarvo2/work");
  EXPECT_EQ(r.publishedWorkPath, r.workPath);
  // The parents that were missing are checked as well as the last folder. Under the mask 0277 a
  // plain mkdir with 0700 would leave 0500.
  for (const std::string& p : {tmp.path() + "/cfg", cfg, cfg + "/Zarvo2", cfg + "/Zarvo2/work"}) {
    EXPECT_EQ(Mode(p), 0700) << p;
  }
}

TEST(AppStartTest, ExistingFoldersAreLeftAsTheyAre) {
  TempDir tmp;
  const std::string work = tmp.path() + "/Zarvo2/work";
  // The folders get modes other than 0700 before start-up, so a start-up that reset them would
  // show. They are set with chmod because the mode given at creation depends on the umask.
  fs::create_directories(work);
  ::chmod((tmp.path() + "/Zarvo2").c_str(), 0755);
  ::chmod(work.c_str(), 0750);
  StartResult r = StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", tmp.path()}}, FixedPort);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(r.publishedWorkPath, work);
  EXPECT_EQ(Mode(tmp.path() + "/Zarvo2"), 0755);
  EXPECT_EQ(Mode(work), 0750);
}

TEST(AppStartTest, DataFolderBase) {
  TempDir tmp;
  const std::string home = tmp.path() + "/home";
  fs::create_directories(home);
  struct Case {
    std::string name;
    // std::nullopt unsets the variable in the child; a variable not listed is inherited from the
    // test process.
    std::map<std::string, std::optional<std::string>> env;
    std::string want;
  } cases[] = {
      {"XDG_CONFIG_HOME wins",
       {{"XDG_CONFIG_HOME", tmp.path() + "/xdg"}, {"HOME", home}},
       tmp.path() + "/xdg/Zarvo2"},
      {"unset: ~/.config",
       {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home}},
       home + "/.config/Zarvo2"},
      {"relative: ignored",
       {{"XDG_CONFIG_HOME", "rel/cfg"}, {"HOME", home}},
       home + "/.config/Zarvo2"},
      {"empty: ignored", {{"XDG_CONFIG_HOME", ""}, {"HOME", home}}, home + "/.config/Zarvo2"},
  };
  for (const auto& c : cases) {
    StartResult r = StartInChild(tmp.path(), c.env, FixedPort);
    EXPECT_EQ(r.exit_status, 0) << c.name << ": " << r.out << r.err;
    EXPECT_EQ(r.appDataPath, c.want) << c.name;
    // The last three cases share one folder under home: the first of them creates it and the other
    // two find it there, still with 0700.
    EXPECT_EQ(Mode(c.want + "/work"), 0700) << c.name;
  }
}

// A dangling link in place of a folder: its status reads as "missing", yet
// nothing can be created there (also as root, which ignores permissions).
TEST(AppStartTest, DataFolderThatCannotBeCreatedEndsWithFailure) {
  TempDir tmp;
  const std::string data = tmp.path() + "/Zarvo2";
  fs::create_symlink(tmp.path() + "/nowhere/at/all", data);
  StartResult r = StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", tmp.path()}}, FixedPort);
  EXPECT_EQ(r.exit_status, 1);
  // rfind with position 0 can match only at the start, so this reads "begins with"; any other text
  // gives npos.
  EXPECT_EQ(r.out.rfind(data + " create fail ", 0), 0u) << r.out;
  // The 1 is for the line feed: at least one character of a reason must stand between the prefix
  // and the end of the line.
  EXPECT_GT(r.out.size(), (data + " create fail ").size() + 1);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.appDataPath, "") << "NewApp must not return";
}

TEST(AppStartTest, WorkFolderThatCannotBeCreatedEndsWithFailure) {
  TempDir tmp;
  fs::create_directories(tmp.path() + "/Zarvo2");
  fs::create_symlink(tmp.path() + "/nowhere/at/all", tmp.path() + "/Zarvo2/work");
  StartResult r = StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", tmp.path()}}, FixedPort);
  EXPECT_EQ(r.exit_status, 1);
  // Unlike the data folder's failure above, this one is expected on standard error, with nothing
  // on standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.appDataPath, "") << "NewApp must not return";
}

// A work folder that is there but unusable: start-up must not carry on as if
// all were well (every upload would answer "no captions").
TEST(AppStartTest, UnusableWorkFolderEndsWithFailure) {
  struct Case {
    const char* what;
    // Runs in the test process, before the child starts, and is given the case's own temporary
    // folder.
    std::function<void(const std::string& base)> prepare;
    std::string work;  // below the base
  } cases[] = {
      {"the configuration folder is a plain file",
       [](const std::string& base) { std::ofstream(base + "/config") << "x"; },
       "/config/Zarvo2/work"},
      {"the work folder is a plain file",
       [](const std::string& base) {
         fs::create_directories(base + "/config/Zarvo2");
         std::ofstream(base + "/config/Zarvo2/work") << "x";
       },
       "/config/Zarvo2/work"},
      {"the work folder cannot be written to",
       [](const std::string& base) {
         // Mode 0500 lets the owner enter and list the folder but create nothing in it.
         fs::create_directories(base + "/config/Zarvo2/work");
         ::chmod((base + "/config/Zarvo2/work").c_str(), 0500);
       },
       "/config/Zarvo2/work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case is recognised by the word "written" in its description, so rewording that text
    // changes which case is skipped for root.
    if (std::string(c.what).find("written") != std::string::npos && ::geteuid() == 0) {
      continue;  // root writes anywhere
    }
    TempDir tmp;
    c.prepare(tmp.path());
    StartResult r =
        StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", tmp.path() + "/config"}}, FixedPort);
    ::chmod((tmp.path() + "/config/Zarvo2/work").c_str(), 0700);
    EXPECT_EQ(r.exit_status, 1);
    // The line names the full work path even when the obstacle is a folder above it, as in the
    // first case.
    const std::string line = tmp.path() + c.work + " create fail ";
    EXPECT_EQ(r.out.rfind(line, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), line.size() + 1);
    EXPECT_EQ(r.appDataPath, "") << "NewApp must not return";
  }
}

TEST(AppStartTest, PortFallsBackTo49494) {
  TempDir tmp;
  StartResult fixed = StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", tmp.path()}}, FixedPort);
  EXPECT_EQ(fixed.exit_status, 0);
  EXPECT_EQ(fixed.nativeURL.rfind("http://127.0.0.1:", 0), 0u) << fixed.nativeURL;
  EXPECT_NE(fixed.nativeURL, "http://127.0.0.1:49494");
  // Having no port does not stop start-up: NewApp still returns, and the URL names the fallback.
  StartResult none = StartInChild(tmp.path(), {{"XDG_CONFIG_HOME", tmp.path()}}, NoPort);
  EXPECT_EQ(none.exit_status, 0);
  EXPECT_EQ(none.out + none.err, "") << "the fallback is silent";
  EXPECT_EQ(none.nativeURL, "http://127.0.0.1:49494");
}

TEST(AppTest, NativeURL) {
  struct Case {
    int64_t port;
    std::string want;
  } cases[] = {
      {49494, "http://127.0.0.1:49494"},
      {80, "http://127.0.0.1:80"},
      {1024, "http://127.0.0.1:1024"},
      {65535, "http://127.0.0.1:65535"},
  };
  // The URL is made from freePortNum alone, so no start-up or listener is needed. Port 80 is
  // written out too, although it is the default for http.
  for (const auto& c : cases) {
    App app;
    app.freePortNum = c.port;
    EXPECT_EQ(app.NativeURL(), c.want);
  }
}

// The port is bound once and held: nobody can take it between start-up and
// the service, which serves on the very listener start-up bound.
TEST(AppTest, FoundPortIsHeldUntilTheServiceServesOnIt) {
  Result<http::Listener> found = FindFreePort();
  ASSERT_TRUE(found.ok()) << found.error();
  // Read now, because the listener is moved out of the result further down.
  const int port = found->port();
  ASSERT_GT(port, 0);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A second bind to the same address and port must fail while the listener is held. errno is
  // checked before close, which could change it.
  EXPECT_NE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  ::close(fd);

  App app;
  app.appVer = "0.0.0.2";
  app.freePortNum = port;
  app.listener = std::make_shared<http::Listener>(std::move(*found));
  // Taken after the fields are set, since the state is built from the values the application holds
  // at this call.
  service::AppState st = app.ServiceState();
  service::NativeServer server(st);
  server.startNativeHttpServer();
  // The request below must not be sent before the server is listening, or the connection could be
  // refused and the reply empty.
  ASSERT_TRUE(server.WaitListening());
  EXPECT_EQ(server.port(), port);
  const std::string reply = RawGet(port, "/getVer");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"ver":"0.0.0.2"})"), std::string::npos) << reply;
  server.shutdownNativeServer();
}

TEST(AppTest, ServiceStateCarriesTheApplicationsValues) {
  App app;
  app.appVer = "0.0.0.2";
  app.workPath = "/w";
  app.freePortNum = 1234;
  service::AppState st = app.ServiceState();
  EXPECT_EQ(st.appVer, "0.0.0.2");
  EXPECT_EQ(st.workPath, "/w");
  EXPECT_EQ(st.freePortNum, 1234);
  // The test sets no origin: this value comes from ServiceState itself.
  EXPECT_EQ(st.allowedOrigins, std::vector<std::string>{"zarvo://app"});
  // These two stop the test if a callback is empty, because both are called below.
  ASSERT_TRUE(st.quit);
  ASSERT_TRUE(st.progress);
  // Without a window (no context yet) both are harmless.
  st.quit();
  st.progress(0, 3, "START");
}

}  // namespace
