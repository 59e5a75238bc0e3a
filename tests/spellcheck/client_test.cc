/*
 * Checks the decoders and the query escaping on fixed inputs, then the client's two requests
 * against a local substitute server. The fixture runs one server for the whole suite; a test sets
 * knobs through Control, calls GetPassportKey or GetSpellCheck, and checks the result or the log
 * of what reached the server. Endpoints, knobs, log and the request counter outlive a single test.
 * SetUp puts the first three back, while the counter keeps rising, so tests read it instead of
 * assuming a start.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "fake_speller.h"
#include "spellcheck/decode.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/naver_client.h"

namespace {

using zarvo_test::FakeSpeller;

// The length is passed because the bytes contain zeros: built from the pointer alone, the string
// would end at the first zero, after three bytes.
const std::string kHelloGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00"
    "\x00\x00",
    25);
const std::string kHelloBrotli("\x0b\x02\x80\x68\x65\x6c\x6c\x6f\x03", 9);

// Success requires the whole input to be used. The cut inputs keep 20 of 25 gzip bytes and 5 of 9
// brotli bytes, and must fail rather than return the part decoded so far. Empty input is a failure
// too, not an empty text. A second gzip member is appended to the first, but other trailing bytes
// are refused.
TEST(Decode, GzipAndBrotliReadToTheEndOrFail) {
  struct Case {
    const char* what;
    bool brotli;
    std::string bytes;
    const char* want;  // nullptr: must fail
  } cases[] = {
      {"gzip", false, kHelloGzip, "hello"},
      {"two gzip members", false, kHelloGzip + kHelloGzip, "hellohello"},
      {"gzip cut short", false, kHelloGzip.substr(0, 20), nullptr},
      {"gzip then garbage", false, kHelloGzip + "xyz", nullptr},
      {"not gzip", false, "hello", nullptr},
      {"empty as gzip", false, "", nullptr},
      {"brotli", true, kHelloBrotli, "hello"},
      {"brotli cut short", true, kHelloBrotli.substr(0, 5), nullptr},
      {"brotli then garbage", true, kHelloBrotli + "xyz", nullptr},
      {"not brotli", true, "\xff\xff\xff\xff", nullptr},
      {"empty as brotli", true, "", nullptr},
  };
  for (const auto& c : cases) {
    auto r = c.brotli ? SpellCheck::decodeBrotli(c.bytes) : SpellCheck::decodeGzip(c.bytes);
    if (c.want) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.want) << c.what;
    } else {
      EXPECT_FALSE(r) << c.what;
    }
  }
}

// A space becomes '+', so a literal '+' has to become %2B to stay distinct. Other bytes outside
// the unreserved set are escaped one at a time: the three UTF-8 bytes of 가 give %EA%B0%80. A zero
// byte is escaped like the rest and does not end the input.
TEST(QueryEscape, FormEncodingWithUpperCaseHex) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"됬 가\r\n", "%EB%90%AC+%EA%B0%80%0D%0A"},
      {"a+b=c&d/e?f%g", "a%2Bb%3Dc%26d%2Fe%3Ff%25g"},
      {"<em>\"'", "%3Cem%3E%22%27"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SpellCheck::QueryEscape(c.in), c.want) << c.in;
}

class Client : public ::testing::Test {
 protected:
  // Starting the server forks a process and waits for its port, so it is done once and shared. The
  // pointer is static because these suite hooks are static.
  static void SetUpTestSuite() { fake_ = new FakeSpeller(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  // Endpoints are set before every test because NoServiceGivesTheClientsError leaves them on a
  // dead port. The reset drops knobs and log entries of the test before, which the exact log sizes
  // below rely on.
  void SetUp() override {
    SpellCheck::SetEndpointsForTesting({"http", fake_->host(), fake_->host(), fake_->host()});
    fake_->Control("reset=1");
  }
  static FakeSpeller* fake_;
};
FakeSpeller* Client::fake_ = nullptr;

// The page status plays no part: a 500 page with a key succeeds, and a 404 page fails only for
// want of a key. A body that cannot be decoded gives "html string is empty", whereas one read
// without finding a key gives "passportKey not found".
TEST_F(Client, PassportKeyFromEveryKindOfPage) {
  const std::string key = FakeSpeller::kKey;
  struct Case {
    const char* knobs;
    std::string want;  // the key, or the error text
    bool ok;
  } cases[] = {
      {"", key, true},
      {"page_encoding=gzip", key, true},
      {"page_encoding=br", key, true},
      // Encodings are compared exactly: capitals or a list are used as received.
      {"page_encoding=GZIP", "passportKey not found", false},
      {"page_encoding=gzip%2C+br", key, true},
      {"page_encoding=badgzip", "html string is empty", false},
      {"page_encoding=badbr", "html string is empty", false},
      {"truncate=1", "html string is empty", false},
      {"key_mode=none", "passportKey not found", false},
      {"key_mode=short", "passportKey too short", false},
      {"key_mode=end", key, true},
      {"key_mode=end&page_encoding=br", key, true},
      {"page_status=500", key, true},
      {"page_status=404&key_mode=none", "passportKey not found", false},
      // The key goes into the speller query as it is: bytes that could change
      // or cut that query make it no key.
      {"key=%26%3D%25+%C2%A0abcdefghijklmnopqrstuvwxyz01234567&key_mode=end",
       "passportKey not found", false},
      {"key=abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01&key_mode=end",
       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01", true},
  };
  for (const auto& c : cases) {
    // The leading reset keeps one case's knobs from leaking into the next.
    fake_->Control(std::string("reset=1&") + c.knobs);
    auto r = SpellCheck::GetPassportKey();
    if (c.ok) {
      ASSERT_TRUE(r) << c.knobs << ": " << r.error();
      EXPECT_EQ(*r, c.want) << c.knobs;
      // Both keys expected here, kKey and the one set by the last case, are 40 characters long.
      EXPECT_EQ(r->size(), 40u);
    } else {
      ASSERT_FALSE(r) << c.knobs;
      EXPECT_EQ(r.error(), c.want) << c.knobs;
    }
  }
}

// The eight headers in their order, then the request's own referer.
void expectBrowserHeaders(const nlohmann::json& entry, const std::string& referer) {
  std::vector<std::pair<std::string, std::string>> got;
  // Each header is a name and value pair in order of arrival. Comparing whole vectors makes a
  // moved, repeated or additional header fail. Host is passed over wherever it stands.
  for (const auto& h : entry["headers"]) {
    std::string name = h[0];
    if (name == "Host") continue;
    got.emplace_back(name, h[1]);
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"accept", "application/json, text/plain, */*"},
      {"accept-encoding", "gzip, deflate, br"},
      {"accept-language", "en-US,en;q=0.9,ko;q=0.8"},
      {"sec-fetch-mode", "cors"},
      {"sec-fetch-site", "same-origin"},
      {"user-agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/143.0.0.0 "
       "Safari/537.36"},
      {"x-accept-language", "ko-KR"},
      {"referer", referer},
  };
  EXPECT_EQ(got, want);
}

TEST_F(Client, RequestsCarryTheirQueriesAndHeaders) {
  ASSERT_TRUE(SpellCheck::GetPassportKey());
  // Read before the call, because the request takes this value for its "_" parameter and moves the
  // counter on.
  const int64_t next = SpellCheck::JQNumber().JqCallbackTailNum.load();
  auto r = SpellCheck::GetSpellCheck("됬 가\r\n", "KEY");
  ASSERT_TRUE(r) << r.error();
  auto log = fake_->Log();
  // SetUp cleared the log, so entry 0 is the page request and entry 1 the speller request.
  ASSERT_EQ(log.size(), 2u);

  EXPECT_EQ(log[0]["path"], "/search.naver");
  EXPECT_EQ(log[0]["query"],
            "where=nexearch&sm=top_hty&fbm=0&ie=utf8&query=%EB%A7%9E%EC%B6%A4%EB%B2%95%EA%B2%80%EC%"
            "82%AC%EA%B8%B0");
  expectBrowserHeaders(log[0], "http://" + fake_->host() + "/");

  // Reading the callback name after the request is fine, since it does not change as the counter
  // rises.
  const std::string callback = SpellCheck::JQNumber().GetJQCallback();
  EXPECT_EQ(log[1]["path"], "/p/csearch/ocontent/util/SpellerProxy");
  EXPECT_EQ(log[1]["query"],
            "passportKey=KEY&_callback=" + callback +
                "&q=%EB%90%AC+%EA%B0%80%0D%0A&where=nexearch&color_blindness=0&_=" +
                std::to_string(next));
  expectBrowserHeaders(log[1], SpellCheck::PassportPageURL());
  EXPECT_EQ(SpellCheck::PassportPageURL(),
            "http://" + fake_->host() +
                "/search.naver?where=nexearch&sm=top_hty&fbm=0&ie=utf8&query="
                "%EB%A7%9E%EC%B6%A4%EB%B2%95%EA%B2%80%EC%82%AC%EA%B8%B0");
}

TEST_F(Client, RequestNumberRisesByOneAlsoAfterAFailure) {
  // Only the second speller request fails, yet it uses up its number: the three carry first, first
  // + 1 and first + 2, and the counter ends at first + 3.
  fake_->Control("fail_at=2");
  EXPECT_TRUE(SpellCheck::GetSpellCheck("a\r\n", "KEY"));
  EXPECT_FALSE(SpellCheck::GetSpellCheck("b\r\n", "KEY"));
  EXPECT_TRUE(SpellCheck::GetSpellCheck("c\r\n", "KEY"));
  // Entries marked as resent are left out, so a retry on a new connection does not raise the count
  // of three.
  auto reqs = fake_->SpellerRequests();
  ASSERT_EQ(reqs.size(), 3u);
  const int64_t first = std::stoll(reqs[0]["params"]["_"].get<std::string>());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::stoll(reqs[i]["params"]["_"].get<std::string>()), first + i);
  EXPECT_EQ(SpellCheck::JQNumber().JqCallbackTailNum.load(), first + 3);
}

TEST_F(Client, SpellerReplyDecodedOnlyByAnExactEncoding) {
  const std::string text = "할께요\r\n";
  auto plain = SpellCheck::GetSpellCheck(text, "KEY");
  ASSERT_TRUE(plain) << plain.error();
  // Makes sure the reference reply holds a real correction; otherwise the comparisons below could
  // agree on a useless body.
  ASSERT_NE(plain->find("<em class='blue_text'>할게요</em>"), std::string::npos) << *plain;

  struct Case {
    const char* knobs;
    const char* want;  // "plain", "raw gzip" or an error text
  } cases[] = {
      {"speller_encoding=gzip", "plain"},
      {"speller_encoding=br", "plain"},
      {"speller_encoding=GZIP", "raw gzip"},
      {"speller_encoding=gzip%2C+br", "plain"},
      {"speller_status=500", "plain"},
      {"speller_encoding=badgzip", "response decode falied "},
      {"speller_encoding=badbr", "response decode falied "},
      {"truncate=1", "response decode falied "},
  };
  for (const auto& c : cases) {
    fake_->Control(std::string("reset=1&") + c.knobs);
    auto r = SpellCheck::GetSpellCheck(text, "KEY");
    const std::string want = c.want;
    if (want == "plain") {
      ASSERT_TRUE(r) << c.knobs << ": " << r.error();
      EXPECT_EQ(*r, *plain) << c.knobs;
    } else if (want == "raw gzip") {
      ASSERT_TRUE(r) << c.knobs << ": " << r.error();
      // These two bytes open every gzip stream, so the body was handed over still compressed.
      // Decoding it here must give the reference reply.
      EXPECT_EQ(r->substr(0, 2), "\x1f\x8b") << c.knobs;
      EXPECT_EQ(*SpellCheck::decodeGzip(*r), *plain);
    } else {
      ASSERT_FALSE(r) << c.knobs;
      // Error texts are compared whole, including the trailing space.
      EXPECT_EQ(r.error(), want) << c.knobs;
    }
  }
}

TEST_F(Client, NoServiceGivesTheClientsError) {
  // A port that was free a moment ago: nothing listens there.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves port 0, which asks the system to pick a free port; getsockname then
  // tells which one it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);
  const std::string dead = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  SpellCheck::SetEndpointsForTesting({"http", dead, dead, dead});

  auto key = SpellCheck::GetPassportKey();
  ASSERT_FALSE(key);
  // The error must name the URL that was tried, so a failed connection can be told from a bad
  // reply.
  EXPECT_NE(key.error().find("Get \"http://" + dead + "/search.naver?"), std::string::npos)
      << key.error();
  auto body = SpellCheck::GetSpellCheck("a\r\n", "KEY");
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().find("/p/csearch/ocontent/util/SpellerProxy?"), std::string::npos)
      << body.error();
}

}  // namespace
