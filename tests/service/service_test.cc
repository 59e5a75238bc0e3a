#include "service/service.h"

#include <gtest/gtest.h>
#include <httplib.h>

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

class NativeServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("BROWSER", "true", 1);  // the home page request opens nothing
    app_.appVer = "0.0.0.2";
    app_.workPath = "/nonexistent/zarvo-work";
    app_.allowedOrigins = {kPageOrigin};
  }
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
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Web Server Shutdown Failed: context deadline exceeded");
  EXPECT_GE(took, 4900ms);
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

}  // namespace
