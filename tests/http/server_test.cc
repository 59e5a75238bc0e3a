#include "http/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "http/serve_content.h"

namespace {

using namespace std::chrono_literals;

// Echoes what the adapter made of the request, one "key=value" line each.
void Echo(http::ResponseWriter& w, const http::Request& r) {
  if (r.path == "/plain") return w.Write("just text");
  if (r.path == "/file") return http::ServeContent(w, r, "f.txt", 0, "0123456789");
  std::string out = "method=" + r.method + "\ntarget=" + r.target + "\npath=" + r.path +
                    "\nquery=" + r.query + "\nbody=" + r.body + "\n";
  for (const auto& [k, v] : r.form) out += "form:" + k + "=" + v + "\n";
  for (const auto& [k, f] : r.files)
    out += "file:" + k + "=" + f.filename + "|" + f.content_type + "|" + f.content + "\n";
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Write(out);
}

class LoopbackServerTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<http::LoopbackServer>(Echo);
    server_->Start("127.0.0.1", 0, [this](const std::string& e) { failure_ = e; });
    port_ = server_->WaitListening();
    ASSERT_GT(port_, 0);
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_decompress(false);
    c.set_url_encode(false);
    return c;
  }
  std::unique_ptr<http::LoopbackServer> server_;
  int port_ = 0;
  std::string failure_;
};

TEST_F(LoopbackServerTest, FillsTheRequestForEveryMethod) {
  auto c = Client();
  auto get = c.Get("/a%20b/c?x=1&y=%2B+z");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body,
            "method=GET\ntarget=/a%20b/c?x=1&y=%2B+z\npath=/a b/c\nquery=x=1&y=%2B+z\nbody=\n"
            "form:x=1\nform:y=+ z\n");

  // Url-encoded body values come before the query's; longer than the library's own limit.
  std::string big(20000, 'v');
  auto post = c.Post("/p?k=query", "k=body&big=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  EXPECT_NE(post->body.find("form:k=body\nform:k=query\n"), std::string::npos) << post->body;
  EXPECT_NE(post->body.find("form:big=" + big + "\n"), std::string::npos);

  for (const char* m : {"PUT", "DELETE", "PATCH", "OPTIONS"}) {
    httplib::Request req;
    req.method = m;
    req.path = "/m";
    auto res = c.send(req);
    ASSERT_TRUE(res) << m;
    EXPECT_TRUE(res->body.starts_with(std::string("method=") + m + "\n")) << res->body;
  }
}

TEST_F(LoopbackServerTest, MultipartTextPartsAreFormValuesFilePartsAreFiles) {
  auto c = Client();
  httplib::MultipartFormDataItems items = {
      {"workType", "srt", "", ""},
      {"uploadFile", "1\r\n00:00:01,000 --> 00:00:02,000\r\n안녕\r\n", "clip.srt",
       "application/x-subrip"},
  };
  auto res = c.Post("/upload?q=1", items);
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("form:q=1\nform:workType=srt\n"), std::string::npos) << res->body;
  EXPECT_NE(res->body.find("file:uploadFile=clip.srt|application/x-subrip|1\r\n00:00:01,000 --> "
                           "00:00:02,000\r\n안녕\r\n\n"),
            std::string::npos)
      << res->body;
}

TEST_F(LoopbackServerTest, NoCompressionNoLibraryRangesHeadWithoutBody) {
  auto c = Client();
  auto gz = c.Get("/m", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(gz);
  EXPECT_FALSE(gz->has_header("Content-Encoding"));
  EXPECT_TRUE(gz->body.starts_with("method=GET"));

  // A Range on a reply that is not static content is not applied.
  auto ranged = c.Get("/m", {{"Range", "bytes=0-1"}});
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 200);
  EXPECT_TRUE(ranged->body.starts_with("method=GET"));

  auto file = c.Get("/file", {{"Range", "bytes=2-3"}});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 206);
  EXPECT_EQ(file->body, "23");

  auto head = c.Head("/file");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Length"), "10");

  auto sniffed = c.Get("/plain");
  ASSERT_TRUE(sniffed);
  EXPECT_EQ(sniffed->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST(LoopbackServer, StopWaitsForRunningRequestsButNotPastTheDeadline) {
  std::atomic<int> finished{0};
  auto slow = [&](http::ResponseWriter& w, const http::Request& r) {
    std::this_thread::sleep_for(r.path == "/slow" ? 1500ms : 300ms);
    w.Write("done");
    ++finished;
  };
  for (auto [deadline, want_ok] : {std::pair{3000ms, true}, std::pair{500ms, false}}) {
    finished = 0;
    auto server = std::make_unique<http::LoopbackServer>(slow);
    server->Start("127.0.0.1", 0, nullptr);
    const int port = server->WaitListening();
    ASSERT_GT(port, 0);
    std::string body;
    std::thread client([&] {
      if (auto res = httplib::Client("127.0.0.1", port).Get("/slow")) body = res->body;
    });
    std::this_thread::sleep_for(200ms);  // the request is running
    const auto t0 = std::chrono::steady_clock::now();
    auto stopped = server->Shutdown(deadline);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(stopped.ok(), want_ok);
    if (want_ok) {
      EXPECT_EQ(finished, 1);
    } else {
      EXPECT_EQ(stopped.error(), "context deadline exceeded");
      EXPECT_LT(took, 1000ms);
    }
    client.join();
    // Either way the running request completes and its client gets the reply.
    EXPECT_EQ(body, "done");
    // No new connection is accepted.
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/x"));
  }
}

TEST(LoopbackServer, BindFailureIsReported) {
  http::LoopbackServer first(Echo);
  first.Start("127.0.0.1", 0, nullptr);
  const int port = first.WaitListening();
  ASSERT_GT(port, 0);
  std::string failure;
  {
    http::LoopbackServer second(Echo);
    second.Start("127.0.0.1", port, [&](const std::string& e) { failure = e; });
    EXPECT_EQ(second.WaitListening(), 0);
    EXPECT_TRUE(second.Shutdown(1s));
  }
  EXPECT_EQ(failure,
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: Address already in use");
  EXPECT_TRUE(first.Shutdown(5s));
}

}  // namespace
