// The work requests (upload, result, save, download) over loopback, against the
// substitute speller: every failure reply, and that no request field ever
// reaches a file outside the work folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/file_util.h"
#include "service/readers.h"
#include "service/service.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/spell_check.h"

namespace fs = std::filesystem;

namespace {

// ---- a raw HTTP/1.1 client: targets go out exactly as written ---------------

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Gives the first match in any letter case. An absent header and an empty one both give "", so
  // use HasHeader where the difference matters.
  std::string Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (http::EqualsIgnoreCase(k, name)) return v;
    return "";
  }
  bool HasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (http::EqualsIgnoreCase(k, name)) return true;
    return false;
  }
};

// Joins the data of a chunked body: a hex length line, that many bytes, CRLF, and so on up to a
// zero length. In "3\r\nabc\r\n0\r\n\r\n" the first line ends at 1, the data starts at 3, and pos
// moves to 1 + 2 + 3 + 2 = 8, where the "0" ends the loop. A length line that is not hex makes
// stoul throw.
std::string dechunk(const std::string& s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t eol = s.find("\r\n", pos);
    if (eol == std::string::npos) break;
    size_t len = std::stoul(s.substr(pos, eol - pos), nullptr, 16);
    if (len == 0) break;
    out += s.substr(eol + 2, len);
    pos = eol + 2 + len + 2;
  }
  return out;
}

// Makes one connection per request and returns the parsed reply. The status stays 0 when the
// connection fails or no complete header block comes back, which the quit test reads as "not
// listening".
Reply Send(int port, const std::string& method, const std::string& target,
           const std::vector<std::pair<std::string, std::string>>& headers = {},
           const std::string& body = "") {
  Reply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  // The reply is read until the peer closes, so the request asks for that. On a kept-alive
  // connection the recv loop would sit waiting after the last byte.
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // A POST states its length even when the body is empty, so the server can tell that no body
  // follows.
  if (!body.empty() || method == "POST")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  for (size_t sent = 0; sent < req.size();) {
    // A send may take only part of the buffer, so the loop goes on from what was sent.
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; SIGPIPE would end
    // the test program.
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    raw.append(buf, static_cast<size_t>(n));
  ::close(fd);

  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 304 Not Modified" the text after the first space is "304 Not Modified", and atoi
  // stops at the blank.
  reply.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
  while (std::getline(head, line)) {
    // getline splits at the line feed, so the carriage return of each CRLF is still on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splitting at the first colon keeps later ones in the value, such as those in the time of a
    // Last-Modified date.
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace_back(line.substr(0, colon), value);
  }
  reply.body = raw.substr(head_end + 4);
  // This comes after the header loop because the headers say whether the body is chunked. A test
  // then compares plain content either way.
  if (reply.Header("Transfer-Encoding") == "chunked") reply.body = dechunk(reply.body);
  return reply;
}

struct Part {
  // A plain field: `file` stays false, so no filename is written for it.
  Part(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  // A file part: `value` is its content.
  Part(std::string n, std::string v, std::string f, bool)
      : name(std::move(n)), value(std::move(v)), filename(std::move(f)), file(true) {}
  std::string name, value, filename;
  // Kept apart from `filename` so that a file part with an empty name still goes out as
  // filename="". The bool of the file constructor is ignored and only selects that overload.
  bool file = false;
};

// Builds the form body by hand. Names and filenames go between the quotes unescaped, so a test's
// "..\\" or "../" reaches the server as written; a quote in one would break the part header. The
// boundary must not occur in a value.
Reply PostMultipart(int port, const std::string& target, const std::vector<Part>& parts) {
  const std::string boundary = "----zarvoWorkTestBoundary7MA4YWxk";
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.file) {
      body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
    }
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  // The two dashes after the boundary mark the end of the form; without them the body reads as cut
  // off.
  body += "--" + boundary + "--\r\n";
  return Send(port, "POST", target, {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
              body);
}

// Sends no "speller" field. Tests that choose a speller build their parts with PostMultipart.
Reply Upload(int port, const std::string& workType, const std::string& filename,
             const std::string& content) {
  return PostMultipart(port, "/uploadXML",
                       {{"workType", workType}, {"uploadFile", content, filename, true}});
}

Reply Save(int port, const std::string& fname, const std::string& payload,
           const std::string& workType) {
  return PostMultipart(port, "/saveData",
                       {{"fname", fname}, {"saveData", payload}, {"workType", workType}});
}

Reply GetResult(int port, const std::string& resFile) {
  return PostMultipart(port, "/getResult", {{"resFile", resFile}});
}

// ---- files ------------------------------------------------------------------

std::string ReadAll(const fs::path& p) {
  // A file that cannot be opened reads as "", the same as an empty one, so tests that care about
  // the difference also ask fs::exists.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Names and contents of the regular files directly in `dir`.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory is walked
  // in. Subfolders are left out.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadAll(e.path());
  return files;
}

// Two captions with CRLF line ends, the second with markup and two text lines. The upload tests
// expect the count 2 from it, and the save test expects its numbers, times and line ends back
// unchanged.
const std::string kSrt =
    "1\r\n00:00:01,000 --> 00:00:02,000\r\n안녕하세요\r\n\r\n"
    "2\r\n00:00:03,000 --> 00:00:04,000\r\n<i>반갑습니다</i>\r\n두 번째 줄\r\n\r\n";

// ---- the substitute speller ---------------------------------------------------

class FakeSpeller {
 public:
  // Runs the speller as a child process and learns its port through a pipe on the child's standard
  // output. The script path is relative, so the tests must run from the folder that holds tools/.
  // If the program cannot be run, the child exits, the pipe closes with no line read, and the port
  // check fails.
  void Start() {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The fixture calls this before it starts the service. The child does nothing but rearrange
    // its descriptors and exec.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", "tools/fakespeller/fakespeller.py", "--port", "0",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line is the port it listens on.
    std::string line;
    // Reading byte by byte stops exactly at the newline. The parent has closed its own write end,
    // so a child that dies early gives end of file here and not an endless wait.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    ASSERT_GT(port_, 0) << "fakespeller said: " << line;
  }
  // Waits for the child after the signal, so no zombie is left. Setting the id back to -1 makes a
  // second call do nothing.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  int port() const { return port_; }
  // Sets how it answers, e.g. "reset=1" or "key_mode=none".
  void Control(const std::string& query) {
    // The query goes out as written, so a value with special characters must come already
    // percent-encoded.
    Reply r = Send(port_, "GET", "/__control?" + query);
    ASSERT_EQ(r.status, 200) << r.body;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// ---- one service for the whole program -----------------------------------------

struct Started {
  // The name the job starter was given. Its result file is this name plus ".tmp".
  std::string uploadName;
  int64_t batches = 0;
  std::string speller;
};

// One service and one speller, held in static members, serve a whole suite, and SetUp clears what
// the test before left. LongChecks inherits the suite setup, so googletest runs it again there and
// fills the same members with a new folder, speller and server.
class WorkRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zarvo-work-test-XXXXXX";
    // work_ lies inside root_, so tests can put files beside the work folder as targets that must
    // stay out of reach, and removing root_ clears both.
    root_ = ::mkdtemp(tmpl);
    work_ = root_ / "work";
    fs::create_directory(work_);
    fileUtil::SetWorkPath(work_.string());

    speller_.Start();
    SpellCheck::Endpoints ep;
    ep.scheme = "http";
    // All three hosts point at the substitute speller, and this is set before the service starts,
    // so the access key and the checks are both asked for on loopback.
    ep.searchHost = ep.mobileSearchHost = ep.portalHomeHost =
        "127.0.0.1:" + std::to_string(speller_.port());
    SpellCheck::SetEndpointsForTesting(ep);

    // Record every job start; run the real job only where a test asks for it.
    service::SetJobStarter([](SpellCheck::BatchMap batches, std::string name,
                              SpellCheck::JobSetup key, ProgressCallback progress) {
      {
        // The starter runs on the service's side while a test may be reading the list. The inner
        // block frees the lock before a real job is started.
        std::lock_guard<std::mutex> lock(mu_);
        // The batch count has to be taken here, since the batches are moved into the real job
        // below.
        started_.push_back({name, static_cast<int64_t>(batches.size()), key.spellerName});
      }
      if (runJobs_) SpellCheck::StartSpellCheckJob(std::move(batches), name, key, progress);
    });

    app_.appVer = "0.0.0.2";
    app_.workPath = work_.string();
    app_.freePortNum = 0;  // any free port
    app_.quit = [] {};
    app_.progress = [](int64_t, int64_t, const std::string&) {};
    app_.allowedOrigins = {"zarvo://app"};
    server_ = new service::NativeServer(app_);
    server_->startNativeHttpServer();
    // With port 0 the system picks the number, so port() is read once the server is listening.
    ASSERT_TRUE(server_->WaitListening());
    port_ = static_cast<int>(server_->port());
  }
  static void TearDownTestSuite() {
    // The service goes first because its requests use both the speller and the folder removed
    // after it.
    server_->shutdownNativeServer();
    delete server_;
    speller_.Stop();
    fs::remove_all(root_);
  }
  void SetUp() override {
    // Settings such as key_mode=none or fail_at=3 would otherwise carry over into the next test.
    speller_.Control("reset=1");
    // By default an upload only records its job. No result file then appears between two snapshots
    // of the work folder.
    runJobs_ = false;
    std::lock_guard<std::mutex> lock(mu_);
    started_.clear();
    for (const auto& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
  }
  static std::vector<Started> JobsStarted() {
    // Returns a copy made under the lock, so a test can index it while the service adds to the
    // original.
    std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }
  // Waits for the job's result file (at most `tries` × 50 ms).
  static std::string WaitForResult(const std::string& uploadName, int tries = 300) {
    fs::path p = work_ / (uploadName + ".tmp");
    // The default 300 tries come to about 15 seconds, and 2400 to two minutes. If the file never
    // appears the result is "", which fails the caller's comparison. An older result under the
    // same name would end the wait at once, so this relies on a new check having removed it.
    for (int i = 0; i < tries && !fs::exists(p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadAll(p);
  }

  static inline fs::path root_, work_;
  static inline FakeSpeller speller_;
  static inline service::AppState app_;
  static inline service::NativeServer* server_ = nullptr;
  static inline int port_ = 0;
  static inline std::mutex mu_;
  static inline std::vector<Started> started_;
  // Atomic because the test thread sets it while the job starter reads it on the service's side.
  static inline std::atomic<bool> runJobs_{false};
};

// ---- upload ---------------------------------------------------------------------

TEST_F(WorkRequests, UploadStoresTheFileAndStartsItsJob) {
  runJobs_ = true;
  WriteAll(work_ / "clip.srt.tmp", "ZARVO_RESULT_IS_EMPTY");  // an older run's result
  Reply r = Upload(port_, "srt", "clip.srt", kSrt);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"TXTCNT":"2"})");
  EXPECT_EQ(ReadAll(work_ / "clip.srt"), kSrt);
  // The mask drops the set-id and sticky bits, so only the read, write and execute bits are
  // compared.
  EXPECT_EQ(fs::status(work_ / "clip.srt").permissions() & fs::perms::all, fs::perms(0644));
  // An ASSERT and not an EXPECT, because the next line indexes the list.
  ASSERT_EQ(JobsStarted().size(), 1u);
  EXPECT_EQ(JobsStarted()[0].uploadName, "clip.srt");

  std::string result = WaitForResult("clip.srt");
  // A list of rows starts with "[{", while the markers are bare words. A failed job therefore
  // fails here and prints its marker.
  ASSERT_EQ(result.substr(0, 2), "[{") << result;
  EXPECT_EQ(GetResult(port_, "clip.srt.tmp").body, result);
}

TEST_F(WorkRequests, UploadCountIsAJsonString) {
  std::string srt;
  // i % 10 keeps the seconds at two digits, so caption 12 starts at 00:00:02,000. The starts go
  // back after caption 9, and all twelve are still counted.
  for (int i = 1; i <= 12; ++i)
    srt += std::to_string(i) + "\n00:00:0" + std::to_string(i % 10) +
           ",000 --> 00:00:09,000\n자막 " + std::to_string(i) + "\n\n";
  EXPECT_EQ(Upload(port_, "srt", "twelve.srt", srt).body, R"({"TXTCNT":"12"})");
}

TEST_F(WorkRequests, UploadWithoutAccessKeyTouchesNothing) {
  speller_.Control("key_mode=none");
  WriteAll(work_ / "clip.srt", "old upload");
  WriteAll(work_ / "clip.srt.tmp", "old result");
  auto before = Snapshot(work_);
  Reply r = Upload(port_, "srt", "clip.srt", kSrt);
  EXPECT_EQ(r.status, 200);
  // An empty body is the reply for a missing key. It differs from the count "0" that a refused or
  // unreadable upload gets.
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(Snapshot(work_), before);
  EXPECT_TRUE(JobsStarted().empty());
}

// The offline speller needs no access key: the upload neither asks the portal
// for one nor fails without it, and the job marks what the Korean dictionary
// does not know.
TEST_F(WorkRequests, UploadForTheOfflineSpellerNeedsNoAccessKey) {
  runJobs_ = true;
  // With no key to be had, the upload can succeed only on a path that does not need one.
  speller_.Control("key_mode=none");
  const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\n어제 잘 됬다 & 끝\r\n\r\n";
  Reply r = PostMultipart(
      port_, "/uploadXML",
      {{"workType", "srt"}, {"speller", "offline"}, {"uploadFile", srt, "offline.srt", true}});
  EXPECT_EQ(r.body, R"({"TXTCNT":"1"})");
  ASSERT_EQ(JobsStarted().size(), 1u);
  EXPECT_EQ(JobsStarted()[0].speller, "offline");
  // Loading the dictionary takes a second, far longer under the sanitizers on
  // a busy machine.
  EXPECT_EQ(
      WaitForResult("offline.srt", 2400),
      R"([{"origin_html":"어제 잘 됬다 \u0026amp; 끝",)"
      R"("html":"어제 잘 \u003cem class='red_text'\u003e됐다\u003c/em\u003e \u0026amp; 끝"}])");
  // The empty log shows that the offline check sent the speller nothing. It has to be read before
  // the online upload below, which goes looking for a key.
  EXPECT_EQ(Send(speller_.port(), "GET", "/__log").body, "[]");

  // Any other value is the online speller, which needs the key.
  Reply online = PostMultipart(
      port_, "/uploadXML",
      {{"workType", "srt"}, {"speller", "naver"}, {"uploadFile", srt, "online.srt", true}});
  EXPECT_EQ(online.body, "");
  // Still the one offline job: the upload without a key started none.
  EXPECT_EQ(JobsStarted().size(), 1u);
}

// Uploads that are stored (the older result removed) but count no captions.
TEST_F(WorkRequests, UploadsThatStoreButCountNothing) {
  // The content is compared byte for byte after the upload, so even the one-byte and the empty
  // file must be stored as sent.
  struct Case {
    const char* what;
    std::string workType, name, content;
  } cases[] = {
      {"work type in capitals", "SRT", "caps.srt", kSrt},
      {"empty work type", "", "none.srt", kSrt},
      {"empty file", "srt", "empty.srt", ""},
      {"one byte", "srt", "one.srt", "1"},
      {"no captions found", "srt", "bad.srt", "1\n"},
      {"smi without body", "smi", "bad.smi", "<SAMI></SAMI>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so its absence afterwards is the work of this upload.
    WriteAll(work_ / (c.name + ".tmp"), "old result");
    Reply r = Upload(port_, c.workType, c.name, c.content);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"TXTCNT":"0"})");
    EXPECT_TRUE(fs::exists(work_ / c.name));
    EXPECT_EQ(ReadAll(work_ / c.name), c.content);
    EXPECT_FALSE(fs::exists(work_ / (c.name + ".tmp")));
  }
  EXPECT_TRUE(JobsStarted().empty());
}

// Uploads refused before anything is stored.
TEST_F(WorkRequests, UploadsRefusedLeaveTheWorkFolderAlone) {
  WriteAll(work_ / "keep.srt", "keep");
  auto before = Snapshot(work_);
  struct Case {
    const char* what;
    // The parts are spelled out because Upload adds both fields, and the first two cases need a
    // form without "uploadFile".
    std::vector<Part> parts;
  } cases[] = {
      {"no file field", {{"workType", "srt"}}},
      {"file under another field", {{"workType", "srt"}, {"file", kSrt, "a.srt", true}}},
      {"empty name", {{"workType", "srt"}, {"uploadFile", kSrt, "", true}}},
      {"name ..", {{"workType", "srt"}, {"uploadFile", kSrt, "..", true}}},
      {"name .", {{"workType", "srt"}, {"uploadFile", kSrt, ".", true}}},
      {"path ending in ..", {{"workType", "srt"}, {"uploadFile", kSrt, "a/..", true}}},
      {"path ending in a slash", {{"workType", "srt"}, {"uploadFile", kSrt, "a/", true}}},
      {"backslash path ending in ..", {{"workType", "srt"}, {"uploadFile", kSrt, "a\\..", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = PostMultipart(port_, "/uploadXML", c.parts);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"TXTCNT":"0"})");
    // The reply is the same as for an upload that is stored but has no captions, so the snapshot
    // is what shows that nothing was written.
    EXPECT_EQ(Snapshot(work_), before);
  }
  EXPECT_TRUE(JobsStarted().empty());
}

// Both kinds of slash separate components, on any platform: "C:\\Users\\me\\escape.srt" and
// "../escape.srt" are both stored as escape.srt in the work folder.
TEST_F(WorkRequests, UploadNameIsReducedToItsLastComponent) {
  for (const std::string name :
       {"../escape.srt", "/etc/escape.srt", "..\\..\\escape.srt", "C:\\Users\\me\\escape.srt"}) {
    SCOPED_TRACE(name);
    // All four names end in the same file, so one left by the round before would satisfy the check
    // below.
    fs::remove(work_ / "escape.srt");
    Reply r = Upload(port_, "srt", name, kSrt);
    EXPECT_EQ(r.body, R"({"TXTCNT":"2"})");
    EXPECT_EQ(ReadAll(work_ / "escape.srt"), kSrt);
    // This is where "../escape.srt" would land if it were joined to the work folder as it stands.
    EXPECT_FALSE(fs::exists(root_ / "escape.srt"));
  }
}

// ---- result -------------------------------------------------------------------------

TEST_F(WorkRequests, ResultIsPassedThroughOrEmpty) {
  const std::string rows = R"([{"origin_html":"\u003cb\u003e","html":"x"}])";
  WriteAll(work_ / "clip.srt.tmp", rows);
  // The file really exists, so the empty replies for the paths to it come from refusing the name
  // and not from a missing file.
  WriteAll(root_ / "secret.tmp", "outside");
  // A folder with a fitting name must give the empty body too.
  fs::create_directory(work_ / "folder.tmp");
  struct Case {
    std::string resFile, body;
  } cases[] = {
      {"clip.srt.tmp", rows},
      {"missing.srt.tmp", ""},
      {"", ""},
      {"..", ""},
      {"../secret.tmp", ""},
      {"..\\secret.tmp", ""},
      {root_.string() + "/secret.tmp", ""},
      {"folder.tmp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resFile);
    Reply r = GetResult(port_, c.resFile);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
  }
  // Also as a url-encoded body, the way a plain form posts it.
  Reply r = Send(port_, "POST", "/getResult",
                 {{"Content-Type", "application/x-www-form-urlencoded"}}, "resFile=clip.srt.tmp");
  EXPECT_EQ(r.body, rows);
}

// ---- save -----------------------------------------------------------------------------

TEST_F(WorkRequests, SaveWritesTheCopyUnderTheStemOfTheName) {
  // Both rows carry idx 0, and the expected copy has the first in caption 1 and the second in
  // caption 2. The ↵ in a value stands for a line break and is written as CRLF in this CRLF file.
  const std::string payload = R"([{"idx":0,"value":"고침"},{"idx":0,"value":"둘째↵줄"}])";
  // The stem ends at the last dot: "a.b.srt" gives "a.b", "notes" has no dot and is taken whole,
  // and ".srt" leaves an empty stem. A plus sign in the form field stays a plus.
  struct Case {
    std::string fname, output;
  } cases[] = {
      {"clip.srt", "clip_checked.srt"}, {"a.b.srt", "a.b_checked.srt"},
      {"notes", "notes_checked.srt"},   {".srt", "_checked.srt"},
      {"a+b.srt", "a+b_checked.srt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fname);
    WriteAll(work_ / c.fname, kSrt);
    Reply r = Save(port_, c.fname, payload, "srt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"filename":")" + c.output + R"(","result":"OK"})");
    // Only the caption text changes. The second caption's markup and both its lines are replaced
    // by the row's value.
    EXPECT_EQ(ReadAll(work_ / c.output),
              "1\r\n00:00:01,000 --> 00:00:02,000\r\n고침\r\n\r\n"
              "2\r\n00:00:03,000 --> 00:00:04,000\r\n둘째\r\n줄\r\n\r\n");
  }
}

// The output name follows `fname` and the work type, not the upload's own
// extension.
TEST_F(WorkRequests, SaveNamesFollowTheWorkType) {
  struct Case {
    std::string fname, workType, fixture, output;
  } cases[] = {
      {"x.srt", "app", "clip.xml", "x_checked.xml"},
      {"a.b.xml", "app", "clip.xml", "a.b_checked.xml"},
      {"x.srt", "fcp", "clip.fcpxml", "x_checked.fcpxml"},
      {"notes", "smi", "clip.smi", "notes_checked.smi"},
      {"clip.srt", "srt", "clip.srt", "clip_checked.srt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fname + " as " + c.workType);
    // The fixture's content is stored under a name whose extension may not match it, so "x.srt"
    // can hold XML. The work type alone then has to pick the output extension. The fixture path is
    // relative, like the speller's.
    WriteAll(work_ / c.fname, ReadAll(fs::path("tests/e2e/data") / c.fixture));
    Reply r = Save(port_, c.fname, R"([{"idx":0,"value":"고침"}])", c.workType);
    EXPECT_EQ(r.body, R"({"filename":")" + c.output + R"(","result":"OK"})");
    EXPECT_TRUE(fs::exists(work_ / c.output));
  }
}

TEST_F(WorkRequests, SaveFailures) {
  const std::string payload = R"([{"idx":0,"value":"x"}])";
  WriteAll(work_ / "clip.srt", kSrt);
  // A traversal that got through would find a real file to correct here, so the ERR replies are
  // not owed to a missing source.
  WriteAll(root_ / "outside.srt", kSrt);
  // An unknown work type answers null and other failures answer ERR. The last case has both a bad
  // name and an unknown type and expects ERR, so the name is judged first.
  struct Case {
    const char* what;
    std::string fname, payload, workType, body;
  } cases[] = {
      {"unknown work type", "clip.srt", payload, "txt", "null"},
      {"work type in capitals", "clip.srt", payload, "SRT", "null"},
      {"payload not JSON", "clip.srt", "not json", "srt", R"({"result":"ERR"})"},
      {"upload missing", "gone.srt", payload, "srt", R"({"result":"ERR"})"},
      {"empty name", "", payload, "srt", R"({"result":"ERR"})"},
      {"name ..", "..", payload, "srt", R"({"result":"ERR"})"},
      {"traversal", "../outside.srt", payload, "srt", R"({"result":"ERR"})"},
      {"backslash traversal", "..\\outside.srt", payload, "srt", R"({"result":"ERR"})"},
      {"absolute path", (root_ / "outside.srt").string(), payload, "srt", R"({"result":"ERR"})"},
      {"bad name, unknown type", "../outside.srt", payload, "txt", R"({"result":"ERR"})"},
  };
  auto before = Snapshot(work_);
  // A snapshot does not go into subfolders, so the work folder and the folder above it are each
  // compared on their own.
  auto outside = Snapshot(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = Save(port_, c.fname, c.payload, c.workType);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(Snapshot(work_), before);
    EXPECT_EQ(Snapshot(root_), outside);
  }
}

// ---- download -----------------------------------------------------------------------

TEST_F(WorkRequests, DownloadServesTheCopyFromTheWorkFolder) {
  const std::string copy = "1\r\n00:00:01,000 --> 00:00:02,000\r\n고침\r\n\r\n";
  WriteAll(work_ / "a b_checked.srt", copy);
  // The stored name has a space. In this path a plus is read as a space, and %20 in the request
  // below leads to the same file.
  Reply r = Send(port_, "GET", "/getResFile/a+b_checked.srt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, copy);
  EXPECT_NE(r.Header("Content-Type"), "");
  ASSERT_TRUE(r.HasHeader("Last-Modified"));
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");

  EXPECT_EQ(Send(port_, "GET", "/getResFile/a%20b_checked.srt").body, copy);

  // Sending back the server's own date says the copy is unchanged since, so the answer is 304
  // without a body.
  Reply again = Send(port_, "GET", "/getResFile/a+b_checked.srt",
                     {{"If-Modified-Since", r.Header("Last-Modified")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");

  // Both ends of a byte range count, so 0-2 is three bytes: "1", CR and LF.
  Reply part = Send(port_, "GET", "/getResFile/a+b_checked.srt", {{"Range", "bytes=0-2"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "1\r\n");
  EXPECT_EQ(part.Header("Content-Range"), "bytes 0-2/" + std::to_string(copy.size()));

  Reply head = Send(port_, "HEAD", "/getResFile/a+b_checked.srt");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(WorkRequests, DownloadFailures) {
  WriteAll(root_ / "secret.srt", "outside");
  // Since x.srt exists, the "missing" reply for "x.srt?download=1" shows that the query is not cut
  // off before the lookup.
  WriteAll(work_ / "x.srt", "inside");
  // Both failures have status 404 and differ in the body: the first is for a target refused as a
  // name, the second for a usable name with no file behind it.
  const std::string bad = "bad request\n", missing = "404 page not found\n";
  struct Case {
    std::string target, body;
  } cases[] = {
      {"/getResFile/missing.srt", missing},
      {"/getResFile/x.srt?download=1", missing},  // the query stays in the name
      {"/getResFile/x%2Fy", bad},                 // one segment, but two once unescaped
      {"/getResFile/..%2Fsecret.srt", bad},
      {"/getResFile/%2E%2E%2Fsecret.srt", bad},
      {"/getResFile/%2e%2e", bad},
      {"/getResFile/..", bad},
      {"/getResFile/.", bad},
      {"/getResFile/x%5C..%5Csecret.srt", bad},  // a backslash is no name either
      {"/getResFile/x%zz.srt", bad},             // malformed escape: empty target
      {"/getResFile/x%2", bad},
      {"/getResFile/x.srt?a=%zz", bad},
      {"/getResFile/x.srt?a=b/c", bad},  // a slash in the query adds a part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = Send(port_, "GET", c.target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
  }
  // A file whose name holds the query is found by it.
  WriteAll(work_ / "x.srt?download=1", "odd");
  EXPECT_EQ(Send(port_, "GET", "/getResFile/x.srt?download=1").body, "odd");
}

// ---- hardening ----------------------------------------------------------------------

// Names up to the file system's own limit work for the upload, its result file
// and the corrected copy; the temporary name of a write must not eat into it.
TEST_F(WorkRequests, LongNamesWorkUpToTheFileSystemsLimit) {
  runJobs_ = true;
  // The syllable takes three bytes in UTF-8, so 80 of them make 240. The file system's limit is in
  // bytes and not characters.
  std::string stem;
  for (int i = 0; i < 80; ++i) stem += "가";  // 240 bytes
  const std::string upload = stem + ".srt";   // 244; its result 248, its copy 252
  Reply r = Upload(port_, "srt", upload, kSrt);
  EXPECT_EQ(r.body, R"({"TXTCNT":"2"})");
  EXPECT_EQ(ReadAll(work_ / upload), kSrt);
  std::string result = WaitForResult(upload);
  EXPECT_EQ(result.substr(0, 2), "[{") << result;

  Reply saved = Save(port_, upload, R"([{"idx":0,"value":"고침"}])", "srt");
  EXPECT_EQ(saved.body, R"({"filename":")" + stem + R"(_checked.srt","result":"OK"})");
  // The name goes into the target as raw UTF-8 without percent-encoding and must still be found.
  Reply copy = Send(port_, "GET", "/getResFile/" + stem + "_checked.srt");
  EXPECT_EQ(copy.status, 200);
  EXPECT_NE(copy.body.find("고침"), std::string::npos);

  // A name with no room left for its result file is refused before anything
  // runs, rather than checked in full and then never written.
  const std::string full = std::string(251, 'a') + ".srt";  // 255 bytes
  EXPECT_EQ(Upload(port_, "srt", full, kSrt).body, R"({"TXTCNT":"0"})");
  // The one job is that of the first upload; the refused name added none.
  EXPECT_EQ(JobsStarted().size(), 1u);
  EXPECT_FALSE(fs::exists(work_ / full));

  // Longer than any file name: not found, not a server failure.
  Reply longer = Send(port_, "GET", "/getResFile/" + std::string(1000, 'x') + ".srt");
  EXPECT_EQ(longer.status, 404);
  EXPECT_EQ(longer.body, "404 page not found\n");
}

// The key goes into the speller's query as it is: one that could change or cut
// that query counts as no key at all.
TEST_F(WorkRequests, AnUnsafeAccessKeyCountsAsNone) {
  WriteAll(work_ / "clip.srt", "old upload");
  auto before = Snapshot(work_);
  // 40 bytes each once the control query is unescaped.
  for (const char* key : {"ZARVOKEY0123456789abcdefghijklmn%26where%3DX",  // "&where=X"
                          "ZARVOKEY0123456789abcdefghijklmnopqrstu%23",    // "#"
                          "ZARVOKEY0123456789abcdefghijklmnopqrst%20u"}) {
    SCOPED_TRACE(key);
    // The control query is unescaped once, so %26 reaches the speller as an ampersand inside the
    // key and does not start another control parameter.
    speller_.Control(std::string("key=") + key);
    Reply r = Upload(port_, "srt", "clip.srt", kSrt);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(Snapshot(work_), before);
  }
  EXPECT_TRUE(JobsStarted().empty());
  // This key has the same 40 bytes but ends in "_-". It is accepted, so the refusals above come
  // from the characters and not from the length.
  speller_.Control("key=ZARVOKEY0123456789abcdefghijklmnopqrst_-");
  EXPECT_EQ(Upload(port_, "srt", "clip.srt", kSrt).body, R"({"TXTCNT":"2"})");
}

// The page's own uploads are whole files: far over the small-form limit, and
// still taken (the limit for uploads and saves is in the hundreds of MiB).
TEST_F(WorkRequests, LargeUploadsAndSavesAreStillTaken) {
  std::string srt;
  // Adds captions until the text reaches 3 MiB, that is 3 << 20 = 3145728 bytes.
  for (int i = 1; srt.size() < (3u << 20); ++i)
    srt += std::to_string(i) + "\r\n00:00:01,000 --> 00:00:02,000\r\n자막 줄 " + std::to_string(i) +
           "\r\n\r\n";
  // The only ">" in a caption is the one in its "-->" line, so counting them counts the captions.
  const size_t captions = std::count(srt.begin(), srt.end(), '>');
  Reply r = Upload(port_, "srt", "big.srt", srt);
  EXPECT_EQ(r.body, R"({"TXTCNT":")" + std::to_string(captions) + R"("})");
  std::string payload = "[";
  // One row per caption, with a comma before each row but the first.
  for (size_t i = 0; i < captions; ++i)
    payload += std::string(i ? "," : "") + R"({"idx":0,"value":"고침"})";
  payload += "]";
  Reply saved = Save(port_, "big.srt", payload, "srt");
  EXPECT_EQ(saved.body, R"({"filename":"big_checked.srt","result":"OK"})");
}

// ---- quit ---------------------------------------------------------------------------

// ---- long checks: stop, keep what was checked, continue ------------------------

// Forty captions: five batches at the substitute speller.
std::string FortyCaptions() {
  std::string srt;
  for (int i = 1; i <= 40; ++i) {
    // Seconds below 10 get a leading zero, so caption 9 runs from 00:00:09,000 to 00:00:09,500 and
    // caption n starts at second n. Each text has the misspelling 됬다 for the speller, and a tag
    // and an ampersand whose handling shows in the rows.
    srt += std::to_string(i) + "\n00:00:" + (i < 10 ? "0" : "") + std::to_string(i) +
           ",000 --> 00:00:" + (i < 10 ? "0" : "") + std::to_string(i) + ",500\n자막 " +
           std::to_string(i) + "번째 줄이 됬다 <b>&</b>\n\n";
  }
  return srt;
}

// Takes the result file's name, with ".tmp". An unknown name is answered with null, and a body
// that is not JSON throws and fails the test.
nlohmann::json JobInfo(int port, const std::string& resFile) {
  return nlohmann::json::parse(PostMultipart(port, "/getJobInfo", {{"resFile", resFile}}).body);
}

// Runs real jobs against the substitute speller, with the checker's own pauses taken out. The
// delays that matter here come from the speller's "slow" setting.
class LongChecks : public WorkRequests {
 protected:
  void SetUp() override {
    // The base comes first because it turns runJobs_ off.
    WorkRequests::SetUp();
    runJobs_ = true;
    SpellCheck::SetSleepForTesting([](std::chrono::milliseconds) {});
  }
  // The sleep hook is not part of the fixture and would stay in place for later tests.
  void TearDown() override { SpellCheck::SetSleepForTesting(nullptr); }
  // The "_" numbers of the speller requests so far, in order.
  std::vector<int64_t> RequestNumbers() {
    Reply r = Send(speller_.port(), "GET", "/__log");
    std::vector<int64_t> out;
    for (const auto& e : nlohmann::json::parse(r.body)) {
      // The log also holds other requests, so only the speller's path counts. Entries flagged as
      // resent are left out, so a repeat does not pass for another batch.
      if (e["path"] == "/p/csearch/ocontent/util/SpellerProxy" && !e.contains("resent")) {
        out.push_back(std::stoll(e["params"]["_"].get<std::string>()));
      }
    }
    return out;
  }
};

TEST_F(LongChecks, AFailureKeepsTheCheckedRowsAndARetryChecksOnlyTheRest) {
  const std::string srt = FortyCaptions();
  // What an unbroken check gives.
  ASSERT_EQ(Upload(port_, "srt", "whole.srt", srt).body, R"({"TXTCNT":"40"})");
  const std::string unbroken = WaitForResult("whole.srt");
  ASSERT_EQ(nlohmann::json::parse(unbroken).size(), 40u);
  // The reset comes after the unbroken run, so fail_at=3 falls on the third request of the next
  // upload, leaving two batches checked.
  speller_.Control("reset=1&fail_at=3");

  ASSERT_EQ(Upload(port_, "srt", "long.srt", srt).body, R"({"TXTCNT":"40"})");
  EXPECT_EQ(WaitForResult("long.srt"), "ZARVO_SPELL_CHECK_ERROR");  // what other callers read
  auto info = JobInfo(port_, "long.srt.tmp");
  EXPECT_EQ(info["state"], "failed");
  EXPECT_EQ(info["marker"], "ZARVO_SPELL_CHECK_ERROR");
  EXPECT_EQ(info["checkedBatches"], 2);
  EXPECT_EQ(info["totalCaptions"], 40);
  // How many captions went into two batches is not fixed here, so only the bounds are tested, and
  // the exact number is carried through the rest of the test.
  const int checked = info["checkedCaptions"].get<int>();
  EXPECT_GT(checked, 0);
  EXPECT_LT(checked, 40);

  // Reviewing what was checked: one row per caption; the rest show their own text.
  auto rows = nlohmann::json::parse(
      PostMultipart(port_, "/getCheckedRows", {{"resFile", "long.srt.tmp"}}).body);
  EXPECT_EQ(rows["checked"], checked);
  ASSERT_EQ(rows["rows"].size(), 40u);
  auto whole = nlohmann::json::parse(unbroken);
  // Rows checked before the failure must already be the ones an unbroken check gives.
  for (int i = 0; i < checked; ++i) EXPECT_EQ(rows["rows"][i], whole[i]) << i;
  // Caption 40 is in the last batch and was not checked. Its row shows the same text twice: tag
  // dropped, ampersand escaped, misspelling left unmarked.
  const std::string own = "자막 40번째 줄이 됬다 &amp;";
  EXPECT_EQ(rows["rows"][39]["origin_html"], own);
  EXPECT_EQ(rows["rows"][39]["html"], own);

  // The same bytes can be continued; other bytes or another work type cannot.
  auto probe = [&](const std::string& bytes, const std::string& type) {
    return nlohmann::json::parse(
        PostMultipart(port_, "/probeUpload",
                      {{"workType", type}, {"uploadFile", bytes, "long.srt", true}})
            .body);
  };
  auto p = probe(srt, "srt");
  EXPECT_EQ(p["resumable"], true);
  EXPECT_EQ(p["checkedCaptions"], checked);
  EXPECT_EQ(p["totalCaptions"], 40);
  // A single added newline makes it another file.
  EXPECT_EQ(probe(srt + "\n", "srt")["resumable"], false);
  EXPECT_EQ(probe(srt, "smi")["resumable"], false);

  // No access key: nothing starts, the same empty body as an upload's.
  speller_.Control("key_mode=none");
  Reply none =
      PostMultipart(port_, "/resumeCheck", {{"resFile", "long.srt.tmp"}, {"workType", "srt"}});
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "");

  // No reset here: the request log must go on, so that numbers from before and after the restart
  // can be compared.
  speller_.Control("key_mode=ok&fail_at=0");
  const auto before = RequestNumbers();
  Reply again =
      PostMultipart(port_, "/resumeCheck", {{"resFile", "long.srt.tmp"}, {"workType", "srt"}});
  EXPECT_EQ(again.body, R"({"TXTCNT":"40"})");
  // WaitForResult returns any file it finds, so getting the rows shows that the restart removed
  // the failed run's marker before answering.
  EXPECT_EQ(WaitForResult("long.srt"), unbroken);
  const auto after = RequestNumbers();
  // Five batches less the two already checked leaves three requests.
  EXPECT_EQ(after.size() - before.size(), 3u) << "batches 2, 3 and 4 only";
  // The numbers must keep rising across the restart too, since the list covers both the failed run
  // and its continuation.
  for (size_t i = 1; i < after.size(); ++i) EXPECT_GT(after[i], after[i - 1]) << "never reused";
  EXPECT_EQ(JobInfo(port_, "long.srt.tmp")["state"], "done");
  // A finished check cannot be continued, but the same bytes reopen its result.
  p = probe(srt, "srt");
  EXPECT_EQ(p["resumable"], false);
  EXPECT_EQ(p["reopen"], true);
  EXPECT_EQ(p["state"], "done");
  EXPECT_EQ(p["speller"], "naver");
}

// The page follows a running check by asking for the rows from the first one
// it has not got; put together they are the result list, and the caption
// times are there all along.
TEST_F(LongChecks, RowsArriveWhileTheCheckRunsAndEachIsFetchedOnce) {
  // Slows each answer, so that the polling below can see the check between batches.
  speller_.Control("slow=0.1");
  const std::string srt = FortyCaptions();
  ASSERT_EQ(Upload(port_, "srt", "live.srt", srt).body, R"({"TXTCNT":"40"})");
  auto all = nlohmann::json::parse(
      PostMultipart(port_, "/getCheckedRows", {{"resFile", "live.srt.tmp"}}).body);
  ASSERT_EQ(all["rows"].size(), 40u) << "every caption, from the start";
  // Without a "from" the reply has a row for every caption, checked or not, and does not name a
  // start. With one it holds just the checked rows from that index on.
  EXPECT_FALSE(all.contains("from"));
  auto places = nlohmann::json::parse(
      PostMultipart(port_, "/getCaptionInfo", {{"resFile", "live.srt.tmp"}, {"workType", "srt"}})
          .body);
  ASSERT_EQ(places.size(), 40u) << "while it runs";
  EXPECT_EQ(places[39]["start"], "00:00:40,000");

  // The number of rows in hand is also the index to ask for next, so nothing else has to be
  // remembered between requests.
  nlohmann::json got = nlohmann::json::array();
  std::set<int> seenChecked;
  // At 20 ms a round this allows at least eight seconds before giving up.
  for (int i = 0; i < 400; ++i) {
    auto reply = nlohmann::json::parse(
        PostMultipart(port_, "/getCheckedRows",
                      {{"resFile", "live.srt.tmp"}, {"from", std::to_string(got.size())}})
            .body);
    ASSERT_EQ(reply["from"], got.size());
    const int checked = reply["checked"].get<int>();
    // With 8 rows in hand and 16 checked, the reply must hold exactly 8.
    ASSERT_EQ(reply["rows"].size(), checked - got.size()) << "only the checked rows, once";
    for (auto& row : reply["rows"]) got.push_back(row);
    seenChecked.insert(checked);
    if (checked == 40) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // More than two different totals rule out a jump from nothing to everything.
  EXPECT_GT(seenChecked.size(), 2u) << "rows came batch by batch";
  // The collected rows must equal the final list, so a row may not change once it has been handed
  // out.
  EXPECT_EQ(got, nlohmann::json::parse(WaitForResult("live.srt")));
  auto info = JobInfo(port_, "live.srt.tmp");
  EXPECT_EQ(info["state"], "done");
  EXPECT_EQ(info["check"].get<std::string>().size(), 16u);
  // A "from" past the end, or not a number, is no row or every row.
  auto past = nlohmann::json::parse(
      PostMultipart(port_, "/getCheckedRows", {{"resFile", "live.srt.tmp"}, {"from", "99"}}).body);
  EXPECT_EQ(past["rows"].size(), 0u);
  EXPECT_EQ(past["checked"], 40);
}

// A failed check's review knows every caption's time, and another speller's
// checkpoint is neither continued nor reopened.
TEST_F(LongChecks, AFailedCheckHasCaptionTimesAndBelongsToItsSpeller) {
  speller_.Control("fail_at=3");
  const std::string srt = FortyCaptions();
  ASSERT_EQ(Upload(port_, "srt", "part.srt", srt).body, R"({"TXTCNT":"40"})");
  EXPECT_EQ(WaitForResult("part.srt"), "ZARVO_SPELL_CHECK_ERROR");
  auto places = nlohmann::json::parse(
      PostMultipart(port_, "/getCaptionInfo", {{"resFile", "part.srt.tmp"}, {"workType", "srt"}})
          .body);
  ASSERT_TRUE(places.is_array());
  ASSERT_EQ(places.size(), 40u);
  // Index 20 is caption 21, which starts at second 21.
  EXPECT_EQ(places[20]["start"], "00:00:21,000");
  EXPECT_EQ(places[20]["num"], 21);

  auto probe = [&](const std::string& speller) {
    return nlohmann::json::parse(
        PostMultipart(
            port_, "/probeUpload",
            {{"workType", "srt"}, {"speller", speller}, {"uploadFile", srt, "part.srt", true}})
            .body);
  };
  auto same = probe("naver");
  EXPECT_EQ(same["resumable"], true);
  EXPECT_EQ(same["reopen"], true);
  EXPECT_EQ(same["state"], "failed");
  // The bytes and the name are the same, so the speller alone makes the difference.
  auto other = probe("offline");
  EXPECT_EQ(other["resumable"], false);
  EXPECT_EQ(other["reopen"], false);
  // Once another upload of the name has replaced the stored bytes, the old
  // rows are not offered: saving would work on other bytes.
  ASSERT_EQ(Upload(port_, "SRT", "part.srt", srt + "\n").body, R"({"TXTCNT":"0"})");
  // The probe still sends the first bytes, which fit the old rows but no longer the stored upload.
  EXPECT_EQ(probe("naver")["reopen"], false);
}

TEST_F(LongChecks, CancelStopsAfterTheRequestInFlightAndEveryCaptionGetsItsRow) {
  speller_.Control("slow=0.3");
  ASSERT_EQ(Upload(port_, "srt", "stop.srt", FortyCaptions()).body, R"({"TXTCNT":"40"})");
  // Waits for one checked batch, at least four seconds if need be, so that the cancelled result
  // has both checked and unchecked captions.
  for (int i = 0; i < 200 && JobInfo(port_, "stop.srt.tmp")["checkedBatches"] < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(PostMultipart(port_, "/cancelCheck", {{"resFile", "stop.srt.tmp"}}).body,
            R"({"result":"OK"})");
  // A cancelled check leaves a list of rows where a failed one leaves a marker; a marker would
  // make the parse throw.
  auto rows = nlohmann::json::parse(WaitForResult("stop.srt"));
  ASSERT_EQ(rows.size(), 40u);
  auto info = JobInfo(port_, "stop.srt.tmp");
  EXPECT_EQ(info["state"], "cancelled");
  const size_t sent = RequestNumbers().size();
  // The whole file takes five requests, so fewer means that the cancel cut the check short.
  EXPECT_LT(sent, 5u);
  // The request in flight at the cancel is finished and its batch counted, so requests and checked
  // batches agree.
  EXPECT_EQ(info["checkedBatches"], static_cast<int>(sent));
  EXPECT_EQ(rows[39]["origin_html"], rows[39]["html"]);
  EXPECT_EQ(rows[39]["html"], "자막 40번째 줄이 됬다 &amp;");
  EXPECT_NE(rows[0]["html"], rows[0]["origin_html"]) << "checked rows keep their marks";
  // Nothing runs any more.
  EXPECT_EQ(PostMultipart(port_, "/cancelCheck", {{"resFile", "stop.srt.tmp"}}).body,
            R"({"result":"ERR"})");
  EXPECT_EQ(PostMultipart(port_, "/getJobInfo", {{"resFile", "none.srt.tmp"}}).body, "null");
}

// Uses a server of its own, since stopping the suite's shared one would take it away from the
// other tests.
TEST(WorkQuit, QuitIsAnsweredBeforeTheServiceStops) {
  service::AppState app;
  app.appVer = "0.0.0.2";
  app.workPath = fileUtil::WorkPath();
  app.freePortNum = 0;
  service::NativeServer* server = nullptr;
  std::thread stopper;
  std::atomic<bool> stopped{false};
  // The shell's quit runs apart from the request and then stops the service,
  // which waits for the quit request to finish.
  app.quit = [&] {
    // The stop needs its own thread: called directly from the quit request, it would wait for the
    // very request it runs in.
    stopper = std::thread([&] {
      server->shutdownNativeServer();
      stopped = true;
    });
  };
  // The quit callback holds a reference to this pointer and uses it once a request arrives, so it
  // is set before the server starts.
  server = new service::NativeServer(app);
  server->startNativeHttpServer();
  ASSERT_TRUE(server->WaitListening());
  const int port = static_cast<int>(server->port());
  Reply r = Send(port, "GET", "/shutdown");
  // The reply must arrive in full although the stop has already been asked for.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  // Joining first makes the flag final and the shutdown complete before the server is deleted. If
  // quit never ran there is no thread to join, and the check below fails.
  if (stopper.joinable()) stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Send(port, "GET", "/getVer").status, 0);  // no longer listening
  delete server;
}

}  // namespace
