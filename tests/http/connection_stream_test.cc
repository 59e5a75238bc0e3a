// The connection stream's time and size limits, on a socket pair: no server,
// no library request parsing. The peer writes on a thread of its own, a byte at
// a time with a pause between, so each case tells the head's single deadline
// apart from the per-read idle limit. Margins are wide (a factor of three or
// more) so a busy machine does not change the outcome.
#include "http/connection_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

struct SocketPair {
  int ours = -1, peer = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      ours = fds[0];
      peer = fds[1];
    }
  }
  ~SocketPair() {
    if (ours >= 0) ::close(ours);
    if (peer >= 0) ::close(peer);
  }
};

// Writes `text` a byte at a time, `gap` apart, until done or told to stop.
class Trickle {
 public:
  Trickle(int fd, std::string text, milliseconds gap)
      : thread_([this, fd, text = std::move(text), gap] {
          for (char c : text) {
            if (stop_) return;
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(gap);
          }
        }) {}
  ~Trickle() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

http::Limits MakeLimits(milliseconds head, milliseconds idle) {
  http::Limits l;
  l.head = head;
  l.idle = idle;
  l.keepAlive = milliseconds(100);
  return l;
}

// Reads a byte at a time until a read fails or `want` bytes came; the bytes read.
std::string ReadBytes(http::ConnectionStream& s, std::size_t want) {
  std::string got;
  char c;
  while (got.size() < want && s.read(&c, 1) == 1) got += c;
  return got;
}

TEST(ConnectionStream, HeadDeadlineCutsOffAHeadThatTrickles) {
  // Every byte comes well within the idle limit, yet the head as a whole
  // takes far longer than its deadline: a slow-loris client is cut off.
  SocketPair sp;
  ASSERT_GE(sp.ours, 0);
  const std::string head(40, 'x');
  Trickle peer(sp.peer, head, milliseconds(50));  // ~2 s in all
  http::ConnectionStream s(sp.ours, MakeLimits(milliseconds(300), milliseconds(5000)),
                           [] { return false; });
  http::RequestState state;
  s.BeginHead(&state);
  const std::string got = ReadBytes(s, head.size());
  EXPECT_LT(got.size(), head.size());
  EXPECT_TRUE(state.readFailed);
}

TEST(ConnectionStream, BodyThatKeepsMovingIsNeverCut) {
  // After the head, only the pause between two pieces counts: the same
  // trickle outlasts the head deadline many times over and is read whole.
  SocketPair sp;
  ASSERT_GE(sp.ours, 0);
  const std::string body(30, 'b');
  Trickle peer(sp.peer, body, milliseconds(40));
  http::ConnectionStream s(sp.ours, MakeLimits(milliseconds(100), milliseconds(2000)),
                           [] { return false; });
  http::RequestState state;
  s.BeginHead(&state);
  s.EndHead();
  EXPECT_EQ(ReadBytes(s, body.size()), body);
  EXPECT_FALSE(state.readFailed);
}

TEST(ConnectionStream, BodyThatPausesLongerThanIdleFails) {
  SocketPair sp;
  ASSERT_GE(sp.ours, 0);
  ASSERT_EQ(::send(sp.peer, "abc", 3, MSG_NOSIGNAL), 3);  // then nothing more
  http::ConnectionStream s(sp.ours, MakeLimits(milliseconds(5000), milliseconds(200)),
                           [] { return false; });
  http::RequestState state;
  s.BeginHead(&state);
  s.EndHead();
  EXPECT_EQ(ReadBytes(s, 10), "abc");
  EXPECT_TRUE(state.readFailed);
}

TEST(ConnectionStream, HeadLongerThanItsLimitFails) {
  SocketPair sp;
  ASSERT_GE(sp.ours, 0);
  http::Limits limits = MakeLimits(milliseconds(5000), milliseconds(5000));
  limits.maxHead = 16;
  const std::string head(64, 'h');
  ASSERT_EQ(::send(sp.peer, head.data(), head.size(), MSG_NOSIGNAL), 64);
  http::ConnectionStream s(sp.ours, limits, [] { return false; });
  http::RequestState state;
  s.BeginHead(&state);
  EXPECT_EQ(ReadBytes(s, head.size()).size(), 16u);
  EXPECT_TRUE(state.readFailed);
  // The same bytes after the head are body bytes, which maxHead does not limit.
  SocketPair sp2;
  ASSERT_EQ(::send(sp2.peer, head.data(), head.size(), MSG_NOSIGNAL), 64);
  http::ConnectionStream body(sp2.ours, limits, [] { return false; });
  body.BeginHead(nullptr);
  body.EndHead();
  EXPECT_EQ(ReadBytes(body, head.size()), head);
}

TEST(ConnectionStream, WaitForRequestEndsAtKeepAliveStopOrData) {
  SocketPair sp;
  ASSERT_GE(sp.ours, 0);
  std::atomic<bool> stopping{false};
  http::ConnectionStream s(sp.ours, MakeLimits(milliseconds(5000), milliseconds(5000)),
                           [&] { return stopping.load(); });
  EXPECT_FALSE(s.WaitForRequest());  // nothing within the keep-alive time
  ASSERT_EQ(::send(sp.peer, "G", 1, MSG_NOSIGNAL), 1);
  EXPECT_TRUE(s.WaitForRequest());
  stopping = true;
  EXPECT_FALSE(s.WaitForRequest());  // a stop ends the wait even with data waiting on the socket
}

}  // namespace
