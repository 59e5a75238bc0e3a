/*
 * Runs the native service on a loopback port and checks what a client sees: routes, refusals, the
 * six common headers, body limits, and what a stop does to a running request. Send goes through
 * httplib with one connection per request. Exchange writes exact bytes on a raw socket, for
 * requests the library would not send, such as a POST without a length or a head whose body never
 * follows. Tests put their values into app_ before they build the server that should use them.
 */
#include "service/service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char* const kPageOrigin = "http://127.0.0.1:9";

void ExpectSixHeaders(const httplib::Response& res, const std::string& label) {
  EXPECT_EQ(res.get_header_value("Access-Control-Allow-Origin"), "*") << label;
  EXPECT_EQ(res.get_header_value("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, PUT, DELETE")
      << label;
  EXPECT_EQ(res.get_header_value("Access-Control-Allow-Headers"),
            "Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization")
      << label;
  EXPECT_EQ(res.get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate") << label;
  EXPECT_EQ(res.get_header_value("Pragma"), "no-cache") << label;
  EXPECT_EQ(res.get_header_value("Expires"), "0") << label;
}

// A reply read off a raw connection.
struct RawReply {
  // Stays 0 when the expected replies did not all arrive.
  int status = 0;
  std::string head, body;
  bool closed = false;  // the service closed the connection after the replies
};

// The length of the first whole reply in `raw`, or npos while it is incomplete.
size_t ReplyLength(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return std::string::npos;
  // Searched in the head alone, so the same words in a body cannot match.
  size_t cl = raw.substr(0, end).find("Content-Length: ");
  // Head, 4 bytes of blank line, then the body: with the blank line found at 100 and
  // "Content-Length: 17" the reply is 121 bytes. The 16 skips the header's name, colon and space.
  // Without the header the body counts as empty.
  size_t len = end + 4 + (cl == std::string::npos ? 0 : std::stoul(raw.substr(cl + 16)));
  return raw.size() >= len ? len : std::string::npos;
}

// Sends `bytes` as they are on a raw connection (our side stays open, as
// curl's does) and reads `count` replies, waiting at most `wait` in all. The
// result is the last reply.
RawReply Exchange(int port, const std::string& bytes, int count = 1,
                  std::chrono::milliseconds wait = 3000ms) {
  RawReply r;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return r;
  }
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  const auto until = std::chrono::steady_clock::now() + wait;
  std::string raw, last;
  char buf[65536];
  while (count > 0) {
    // The buffer is looked at before reading more, because a single recv may bring two replies.
    // The first is cut off and the rest stays for the next turn.
    if (size_t len = ReplyLength(raw); len != std::string::npos) {
      last = raw.substr(0, len);
      raw.erase(0, len);
      --count;
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    raw.append(buf, static_cast<size_t>(n));
  }
  if (count == 0) {
    // Did the service close after the replies? Wait briefly for the end.
    pollfd p{fd, POLLIN, 0};
    // Allows up to 500 ms for the end to arrive. A timeout or further bytes mean the connection is
    // still open.
    r.closed = ::poll(&p, 1, 500) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0;
  }
  ::close(fd);
  size_t end = last.find("\r\n\r\n");
  // closed keeps its value even when too few replies came; status, head and body keep their
  // defaults.
  if (count != 0 || last.rfind("HTTP/1.1 ", 0) != 0) return r;
  r.status = std::atoi(last.c_str() + 9);
  // Two bytes more than the last header's text, so that it too ends in CRLF and ExpectSixHeaders
  // can search for whole lines.
  r.head = last.substr(0, end + 2);
  r.body = last.substr(end + 4);
  return r;
}

void ExpectSixHeaders(const RawReply& r, const std::string& label) {
  for (const char* line :
       {"Access-Control-Allow-Origin: *\r\n",
        "Access-Control-Allow-Methods: POST, GET, OPTIONS, PUT, DELETE\r\n",
        "Access-Control-Allow-Headers: Accept, Content-Type, Content-Length, Accept-Encoding, "
        "X-CSRF-Token, Authorization\r\n",
        "Cache-Control: no-cache, no-store, must-revalidate\r\n", "Pragma: no-cache\r\n",
        "Expires: 0\r\n"})
    EXPECT_NE(r.head.find(line), std::string::npos) << label << ": " << line << r.head;
}

class NativeServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("BROWSER", "true", 1);  // the home page request opens nothing
    app_.appVer = "0.0.0.2";
    // Names a folder that should not exist, which the /openWorkPath row below relies on.
    app_.workPath = "/nonexistent/zarvo-work";
    app_.allowedOrigins = {kPageOrigin};
  }
  // Kept out of SetUp so that a test can still change app_, as the quit tests do, before the
  // server is built.
  void Start() {
    server_ = std::make_unique<service::NativeServer>(app_);
    server_->startNativeHttpServer();
    ASSERT_TRUE(server_->WaitListening());
    port_ = static_cast<int>(server_->port());
  }
  httplib::Result Send(const std::string& method, const std::string& path,
                       httplib::Headers headers = {}) {
    httplib::Client c("127.0.0.1", port_);
    c.set_url_encode(false);
    c.set_read_timeout(10s);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    return c.send(req);
  }
  service::AppState app_;
  std::unique_ptr<service::NativeServer> server_;
  int port_ = 0;
};

TEST_F(NativeServerTest, HeaderWrapperAndRouteTable) {
  Start();
  const std::string nf = "404 page not found\n";
  // A known path with another method gets the same 404 as an unknown one, not a 405. A trailing
  // slash makes a different path, and OPTIONS gets 200 even where no route exists.
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/getVer", 200, R"({"ver":"0.0.0.2"})"},
      {"HEAD", "/getVer", 200, ""},
      {"OPTIONS", "/getVer", 200, ""},
      {"OPTIONS", "/no/such/path", 200, ""},
      {"POST", "/getVer", 404, nf},
      {"GET", "/uploadXML", 404, nf},
      {"GET", "/getVer/", 404, nf},
      {"GET", "/getResFile/", 404, nf},
      {"GET", "/getResFile/a/b", 404, nf},
      {"PUT", "/shutdown", 404, nf},
      {"GET", "/nothing", 404, nf},
      {"GET", "/openHomegage", 200, ""},
      {"GET", "/openWorkPath", 200, ""},  // a folder that cannot be opened is no failure
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.method) + " " + c.path;
    auto res = Send(c.method, c.path);
    ASSERT_TRUE(res) << label;
    EXPECT_EQ(res->status, c.status) << label;
    EXPECT_EQ(res->body, c.body) << label;
    ExpectSixHeaders(*res, label);
    if (c.status == 404) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8") << label;
    }
  }
  auto ver = Send("GET", "/getVer");
  EXPECT_EQ(ver->get_header_value("Content-Type"), "application/json; charset=utf-8");
  auto head = Send("HEAD", "/getVer");
  EXPECT_EQ(head->get_header_value("Content-Length"), "17");
}

TEST_F(NativeServerTest, RefusesForeignHostsAndOrigins) {
  Start();
  const std::string p = std::to_string(port_);
  struct Case {
    std::string host;
    const char* origin;  // nullptr = no Origin header
    const char* method;
    int status;
  } cases[] = {
      {"127.0.0.1:" + p, nullptr, "GET", 200},
      {"localhost:" + p, nullptr, "GET", 200},
      {"127.0.0.1:" + p, kPageOrigin, "GET", 200},
      {"127.0.0.1:" + p, kPageOrigin, "OPTIONS", 200},  // the page's preflight
      {"evil.example:" + p, nullptr, "GET", 403},       // DNS rebinding
      {"127.0.0.1", nullptr, "GET", 403},
      {"127.0.0.1:1", nullptr, "GET", 403},
      {"127.0.0.1:" + p, "http://evil.example", "GET", 403},
      {"127.0.0.1:" + p, "http://evil.example", "OPTIONS", 403},
      {"127.0.0.1:" + p, "null", "POST", 403},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::string(c.method) + " Host " + c.host + " Origin " + (c.origin ? c.origin : "-");
    // httplib fills in Host only when the request has none, so the value from the table is the one
    // sent.
    httplib::Headers h = {{"Host", c.host}};
    if (c.origin) h.emplace("Origin", c.origin);
    auto res = Send(c.method, "/getVer", h);
    ASSERT_TRUE(res) << label;
    EXPECT_EQ(res->status, c.status) << label;
    ExpectSixHeaders(*res, label);
    if (c.status == 403) {
      EXPECT_EQ(res->body, "Forbidden\n") << label;
    }
  }
}

TEST_F(NativeServerTest, QuitRequestGetsItsReplyBeforeTheStop) {
  std::thread stopper;
  // The stop waits for running requests, and quit is called from within one, so stopping on the
  // same thread would wait for itself. A second thread lets the reply go out first.
  app_.quit = [&] { stopper = std::thread([&] { server_->shutdownNativeServer(); }); };
  Start();
  testing::internal::CaptureStdout();
  auto res = Send("GET", "/shutdown");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  ExpectSixHeaders(*res, "shutdown");
  stopper.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Web Server exited properly\n");
  EXPECT_FALSE(Send("GET", "/getVer"));  // stopped: nothing listens
  testing::internal::CaptureStdout();
  server_->shutdownNativeServer();  // a second stop does nothing
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(NativeServerTest, StopGivesUpAfterFiveSecondsOnARunningRequest) {
  // The request holds on for 6500 ms and the stop begins about 300 ms in, so a five-second limit
  // runs out near 5300 ms, before the request ends.
  app_.quit = [] { std::this_thread::sleep_for(6500ms); };  // a request that outlasts the stop
  Start();
  std::string body = "unset";
  std::thread client([&] {
    if (auto res = Send("GET", "/shutdown")) body = res->body;
  });
  std::this_thread::sleep_for(300ms);
  testing::internal::CaptureStdout();
  const auto t0 = std::chrono::steady_clock::now();
  server_->shutdownNativeServer();
  const auto took = std::chrono::steady_clock::now() - t0;
  // This message has no newline at its end, unlike the one for a proper stop.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Web Server Shutdown Failed: context deadline exceeded");
  EXPECT_GE(took, 4900ms);
  // The request needs about 6200 ms more from t0, so staying under 6000 shows that the stop did
  // not wait for it.
  EXPECT_LT(took, 6000ms);
  client.join();
  EXPECT_EQ(body, "");  // the request still finished with its reply
}

TEST_F(NativeServerTest, TakenPortAndStopWithoutStart) {
  testing::internal::CaptureStdout();
  service::NativeServer never(app_);
  never.shutdownNativeServer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  Start();
  app_.freePortNum = port_;
  service::NativeServer second(app_);
  testing::internal::CaptureStdout();
  second.startNativeHttpServer();
  EXPECT_FALSE(second.WaitListening());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Server failed: listen tcp 127.0.0.1:" + std::to_string(port_) +
                ": bind: Address already in use\n");
  auto res = Send("GET", "/getVer");  // the first one serves on
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// curl -X POST sends neither Content-Length nor Transfer-Encoding: the body is
// empty, and the reply must not wait for the client to hang up.
TEST_F(NativeServerTest, APostWithoutBodyLengthIsAnsweredAtOnce) {
  Start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/getVer", 404, "404 page not found\n"},
      {"/getResult", 200, ""},
      {"/saveData", 200, R"({"result":"ERR"})"},
  };
  for (const auto& c : cases) {
    RawReply r = Exchange(port_, std::string("POST ") + c.target + " HTTP/1.1\r\n" + host +
                                     "User-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n");
    // A service that waited for the client to hang up would send nothing within Exchange's 3000
    // ms, and the status would be 0.
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    ExpectSixHeaders(r, c.target);
  }
  // The connection stays usable: two such requests on one connection.
  RawReply twice = Exchange(
      port_,
      "POST /getResult HTTP/1.1\r\n" + host + "\r\n" + "GET /getVer HTTP/1.1\r\n" + host + "\r\n",
      2);
  EXPECT_EQ(twice.status, 200);
  // The last reply is for /getVer, so the first request ended at its blank line and took none of
  // the second's bytes as a body.
  EXPECT_EQ(twice.body, R"({"ver":"0.0.0.2"})");
}

// Refusals go out as soon as the head is in: the body is never read (here it is
// never even sent), the six headers are on the reply and the connection closes.
TEST_F(NativeServerTest, RefusalsComeBeforeTheBody) {
  Start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string mib100 = "Content-Length: 104857600\r\n";
  // Each length over a limit of 512 MiB or 64 KiB is over by one byte: 536870913 is 512 x 1024 x
  // 1024 + 1 and 65537 is 64 x 1024 + 1.
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"unknown route", "POST /nothing HTTP/1.1\r\n" + host + mib100, 404},
      {"known path, other method", "PUT /uploadXML HTTP/1.1\r\n" + host + mib100, 404},
      {"foreign host", "POST /uploadXML HTTP/1.1\r\nHost: evil.example\r\n" + mib100, 403},
      {"foreign origin",
       "POST /uploadXML HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n" + mib100, 403},
      {"upload over 512 MiB",
       "POST /uploadXML HTTP/1.1\r\n" + host + "Content-Length: 536870913\r\n", 413},
      {"save over 512 MiB", "POST /saveData HTTP/1.1\r\n" + host + "Content-Length: 536870913\r\n",
       413},
      {"small route over 64 KiB",
       "POST /getResult HTTP/1.1\r\n" + host + "Content-Length: 65537\r\n", 413},
      {"malformed length", "POST /getResult HTTP/1.1\r\n" + host + "Content-Length: 12a\r\n", 400},
      {"unknown transfer coding",
       "POST /getResult HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n", 501},
  };
  for (const auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    RawReply r = Exchange(port_, c.head + "\r\n");
    EXPECT_EQ(r.status, c.status) << c.what;
    // Less than Exchange's 3000 ms, but with room for the 500 ms it may spend looking for the
    // close.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms) << c.what;
    // Were the connection kept, the body's bytes would be taken for the next request once they
    // came.
    EXPECT_TRUE(r.closed) << c.what;
    ExpectSixHeaders(r, c.what);
  }
}

TEST_F(NativeServerTest, ChunkedBodiesAreHeldToTheSameLimits) {
  Start();
  const std::string head = "POST /getResult HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nTransfer-Encoding: chunked\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
  // One chunk with its size in hex, then the empty closing chunk. The fixed text adds 14 bytes, so
  // 60000 makes a body of 60014, written as ea6e.
  auto chunked = [](size_t size) {
    std::string body = "resFile=x&pad=" + std::string(size, 'a');
    char len[32];
    std::snprintf(len, sizeof len, "%zx\r\n", body.size());
    return len + body + "\r\n0\r\n\r\n";
  };
  // 60014 bytes are under the 65536 of the small routes and 70014 are over. No length is
  // announced, so the service finds out only while reading.
  RawReply small = Exchange(port_, head + chunked(60000));
  EXPECT_EQ(small.status, 200);
  RawReply big = Exchange(port_, head + chunked(70000));
  EXPECT_EQ(big.status, 413);
  EXPECT_TRUE(big.closed);
  ExpectSixHeaders(big, "chunked over 64 KiB");
}

}  // namespace
