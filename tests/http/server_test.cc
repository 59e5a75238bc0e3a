/*
 * Puts a loopback HTTP server through real connections: what a handler sees of a request, what the
 * client gets back, and how start, stop and time limits behave. All tests but the one on stopping
 * use Echo as the handler, so the parsed request returns as text and can be compared in the reply.
 * A server given port 0 picks a free one, and WaitListening tells which, so it must come between
 * Start and the first client. Where the pace of single bytes matters, Connect and Trickle replace
 * the httplib client.
 */
#include "http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "http/serve_content.h"

namespace {

using namespace std::chrono_literals;

// Echoes what the adapter made of the request, one "key=value" line each.
void Echo(http::ResponseWriter& w, const http::Request& r) {
  // No Content-Type is set here, so the type the client sees has to be worked out from the body.
  if (r.path == "/plain") return w.Write("just text");
  if (r.path == "/file") return http::ServeContent(w, r, "f.txt", 0, "0123456789");
  std::string out = "method=" + r.method + "\ntarget=" + r.target + "\npath=" + r.path +
                    "\nquery=" + r.query + "\nbody=" + r.body + "\n";
  // A key may occur twice, as k=body and k=query do below, and gives one line per value.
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
  // Decompression is off so that a compressed reply would show as such, and URL encoding is off so
  // that a path like /a%20b/c goes out exactly as written.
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
  // target and query stay as sent while path is decoded. In the form, %2B becomes a plus and a
  // plus becomes a space, so y=%2B+z is read as "+ z".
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
  // The content keeps its own closing CRLF; the last newline is the one Echo adds, so nothing is
  // trimmed at the part's end.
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
  // Cut to bytes 0-1, the body would be just "me".
  EXPECT_EQ(ranged->status, 200);
  EXPECT_TRUE(ranged->body.starts_with("method=GET"));

  auto file = c.Get("/file", {{"Range", "bytes=2-3"}});
  ASSERT_TRUE(file);
  // ServeContent does honour a range. Both ends count, so 2-3 of "0123456789" is "23".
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

// Headers are bounded in total, not only line by line: a head of many long
// lines is refused rather than held in memory.
TEST_F(LoopbackServerTest, HeadsOverTheLimitAreRefused) {
  auto c = Client();
  httplib::Headers many;
  // Each line is only about 1,000 bytes but together they pass 100,000. The single 4,000-byte line
  // below is accepted, so it is the sum that gets refused.
  for (int i = 0; i < 100; ++i) many.emplace("X-Pad-" + std::to_string(i), std::string(1000, 'p'));
  auto res = c.Get("/m", many);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  auto fine = c.Get("/m", {{"X-Pad", std::string(4000, 'p')}});
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
}

// Each round starts a 1500 ms request and calls Shutdown about 200 ms later, with some 1300 ms
// still to run. A 3000 ms deadline covers that and must succeed; a 500 ms one must run out.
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
      // Well short of the 1300 ms left, so Shutdown came back without waiting for the handler.
      EXPECT_LT(took, 1000ms);
    }
    // body is written on the client thread and may be read only after the join.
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
    // A failed bind must end the wait with 0 rather than leave the caller blocked, and Shutdown on
    // such a server still succeeds.
    EXPECT_EQ(second.WaitListening(), 0);
    EXPECT_TRUE(second.Shutdown(1s));
  }
  EXPECT_EQ(failure,
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: Address already in use");
  EXPECT_TRUE(first.Shutdown(5s));
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Sends `bytes` one at a time, `gap` apart, reading whatever comes back;
// returns it once the server has closed (or after the last byte and `linger`).
std::string Trickle(int fd, const std::string& bytes, std::chrono::milliseconds gap,
                    std::chrono::milliseconds linger, bool* closed) {
  std::string got;
  char buf[4096];
  *closed = false;
  // The time left is worked out anew on each turn, so many small reads cannot stretch the wait
  // beyond its length.
  auto drain = [&](std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!*closed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Both an orderly end (0) and an error such as a reset (-1) count as closed.
      if (n <= 0)
        *closed = true;
      else
        got.append(buf, static_cast<size_t>(n));
    }
  };
  for (char c : bytes) {
    // MSG_NOSIGNAL turns a send on a closed connection into an error; without it SIGPIPE would
    // kill the test process.
    if (*closed || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
    drain(gap);
  }
  drain(linger);
  return got;
}

// A stray client must not hold a connection thread: its head has a deadline of
// its own. A body may take far longer than that as long as it keeps coming.
TEST(LoopbackServer, SlowHeadIsCutAFlowingBodyIsNot) {
  http::LoopbackServer server(Echo);
  http::Limits t;
  t.head = 400ms;
  t.idle = 700ms;
  server.SetLimits(t);
  server.Start("127.0.0.1", 0, nullptr);
  const int port = server.WaitListening();
  ASSERT_GT(port, 0);
  bool closed = false;

  int fd = Connect(port);
  const auto t0 = std::chrono::steady_clock::now();
  // 48 bytes at 50 ms each take about 2.4 s, and no pause comes near the 700 ms idle time, so it
  // is the 400 ms for the head that must end the connection.
  std::string got = Trickle(fd, "GET /m HTTP/1.1\r\nHost: x\r\nX-Slow: 0123456789\r\n\r\n", 50ms,
                            1000ms, &closed);
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_EQ(got.find("HTTP/1.1 200"), std::string::npos) << got;

  // Twenty body bytes over two seconds: five times the head's time, each pause
  // well inside the idle time.
  fd = Connect(port);
  const std::string head =
      "POST /m HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
  got = Trickle(fd, "abcdefghijklmnopqrst", 100ms, 1000ms, &closed);
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
  EXPECT_NE(got.find("body=abcdefghijklmnopqrst\n"), std::string::npos) << got;

  // A body that stops for longer than the idle time is given up.
  fd = Connect(port);
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
  // Only 3 of the 20 promised bytes are sent. The 2000 ms linger leaves room for the 700 ms idle
  // time to run out, and no "body=" may come back from a handler given part of a body.
  got = Trickle(fd, "abc", 10ms, 2000ms, &closed);
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got.find("body="), std::string::npos) << got;
}

}  // namespace
