/*
 * Checks how a reply is built from content, a name and a modification time: which bytes a Range
 * header selects, when a condition turns the reply into 304 or 412, and which Content-Type is
 * chosen. Most cases call http::ServeContent with ten digits as content, so that each byte equals
 * its own offset and a wrong range shows at once. The MIME and date helpers behind those headers
 * get tests of their own, and the last test goes through http::ServeFile with a real file on disk.
 */
#include "http/serve_content.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "http/mime.h"

namespace {

constexpr int64_t kModTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// The path is the same for every request; the tests that vary the file name pass it to
// ServeContent as an argument, and the expected type follows that argument.
http::Request Get(std::vector<std::pair<std::string, std::string>> headers,
                  std::string method = "GET") {
  http::Request r;
  r.method = std::move(method);
  r.target = r.path = "/f.txt";
  for (auto& [k, v] : headers) r.headers.Add(k, v);
  return r;
}

TEST(ServeContent, Ranges) {
  struct Case {
    const char* range;
    int status;
    const char* body;           // "" = not checked
    const char* content_range;  // "" = absent
  } cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=0-4", 206, "01234", "bytes 0-4/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes= 2-3 ,", 206, "23", "bytes 2-3/10"},
      {"bytes=10-", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=-0", 416, "invalid range: failed to overlap\n", "bytes */10"},  // found by fuzzing
      {"bytes=-0,2-3", 206, "23", "bytes 2-3/10"},
      {"bytes=5-2", 416, "invalid range\n", ""},
      {"bytes=x-2", 416, "invalid range\n", ""},
      {"items=0-1", 416, "invalid range\n", ""},
      {"bytes=0-9,0-9", 200, "0123456789", ""},  // more than the whole: sent whole
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    http::ServeContent(w, Get({{"Range", c.range}}), "f.txt", kModTime, "0123456789");
    EXPECT_EQ(w.status(), c.status) << c.range;
    EXPECT_EQ(w.body(), c.body) << c.range;
    EXPECT_EQ(w.header().Get("Content-Range"), c.content_range) << c.range;
  }
}

TEST(ServeContent, MultipleRangesAreMultipart) {
  http::ResponseWriter w;
  http::ServeContent(w, Get({{"Range", "bytes=0-0,-2"}}), "f.txt", kModTime, "0123456789");
  EXPECT_EQ(w.status(), 206);
  const std::string ct = w.header().Get("Content-Type");
  ASSERT_TRUE(ct.starts_with("multipart/byteranges; boundary=")) << ct;
  // The boundary is read back from the reply, so the test does not depend on its value.
  const std::string b = ct.substr(ct.find('=') + 1);
  // "0-0" is the single byte "0" and "-2" is bytes 8 to 9. Each later delimiter starts with CRLF,
  // the first one does not, and the closing one ends in "--".
  EXPECT_EQ(w.body(), "--" + b +
                          "\r\nContent-Range: bytes 0-0/10\r\nContent-Type: text/plain; "
                          "charset=utf-8\r\n\r\n0\r\n--" +
                          b +
                          "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: text/plain; "
                          "charset=utf-8\r\n\r\n89\r\n--" +
                          b + "--\r\n");
}

// No range can overlap zero bytes, yet the answer is a plain 200 and not 416.
TEST(ServeContent, EmptyContentIgnoresRange) {
  http::ResponseWriter w;
  http::ServeContent(w, Get({{"Range", "bytes=0-"}}), "f.txt", kModTime, "");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(), "");
}

// The rows with two conditions fix which one wins. If-None-Match "abc" does not match, and the
// reply is 200 although the date alone would give 304. If-Match "*" passes, and the older
// If-Unmodified-Since is then not looked at. No ETag is set here, so a quoted tag matches nothing.
// A matching If-None-Match gives 304 for GET and 412 for POST. If-Range keeps the range only when
// its date equals the modification time; otherwise the whole content goes out with 200.
TEST(ServeContent, Conditions) {
  const std::string at = http::FormatHTTPDate(kModTime);
  // One second is the smallest step an HTTP date can express, so this is the closest date that
  // must count as older.
  const std::string before = http::FormatHTTPDate(kModTime - 1);
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* method;
    int64_t modtime;
    int status;
  } cases[] = {
      {{}, "GET", kModTime, 200},
      {{{"If-Modified-Since", at}}, "GET", kModTime, 304},
      {{{"If-Modified-Since", at}}, "HEAD", kModTime, 304},
      {{{"If-Modified-Since", before}}, "GET", kModTime, 200},
      {{{"If-Modified-Since", "yesterday"}}, "GET", kModTime, 200},
      {{{"If-Modified-Since", at}}, "POST", kModTime, 200},
      {{{"If-Modified-Since", at}}, "GET", 0, 200},  // unknown time: no condition
      {{{"If-Unmodified-Since", before}}, "GET", kModTime, 412},
      {{{"If-Unmodified-Since", at}}, "GET", kModTime, 200},
      {{{"If-None-Match", "*"}}, "GET", kModTime, 304},
      {{{"If-None-Match", "*"}}, "POST", kModTime, 412},
      {{{"If-None-Match", "\"abc\""}, {"If-Modified-Since", at}}, "GET", kModTime, 200},
      {{{"If-Match", "\"abc\""}}, "GET", kModTime, 412},
      {{{"If-Match", "*"}, {"If-Unmodified-Since", before}}, "GET", kModTime, 200},
      {{{"If-Range", at}, {"Range", "bytes=0-1"}}, "GET", kModTime, 206},
      {{{"If-Range", before}, {"Range", "bytes=0-1"}}, "GET", kModTime, 200},
      {{{"If-Range", "\"abc\""}, {"Range", "bytes=0-1"}}, "GET", kModTime, 200},
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    http::ServeContent(w, Get(c.headers, c.method), "f.txt", c.modtime, "0123456789");
    std::string label = std::string(c.method) + (c.headers.empty() ? "" : " " + c.headers[0].first);
    EXPECT_EQ(w.status(), c.status) << label;
    // A 304 has no body, so it must not describe one with a Content-Type either.
    if (c.status == 304) {
      EXPECT_FALSE(w.header().Has("Content-Type")) << label;
      EXPECT_EQ(w.body(), "") << label;
    }
    // A time of 0 stands for unknown and must leave the header out; with a known time it is
    // expected on the 304 and 412 replies as well.
    EXPECT_EQ(w.header().Get("Last-Modified"), c.modtime ? at : "") << label;
  }
}

// A type already set on the writer wins, then the extension, then the content: "a.html" holding
// plain words is still HTML, while "noext" is judged by its first bytes. The extension's case does
// not matter.
TEST(ServeContent, ContentTypeByExtensionSniffOrPreset) {
  struct Case {
    const char* name;
    const char* content;
    const char* preset;
    const char* want;
  } cases[] = {
      {"a.html", "plain words", "", "text/html; charset=utf-8"},
      {"a.JS", "x", "", "text/javascript; charset=utf-8"},
      {"a.css", "x", "", "text/css; charset=utf-8"},
      {"a.fcpxml", "<?xml version=\"1.0\"?><fcpxml/>", "", "text/xml; charset=utf-8"},
      {"noext", "<html><body>", "", "text/html; charset=utf-8"},
      {"a.bin", "\x01\x02\x03", "", "application/octet-stream"},
      {"a.html", "x", "text/x-own", "text/x-own"},
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    if (*c.preset) w.header().Set("Content-Type", c.preset);
    http::ServeContent(w, Get({}), c.name, 0, c.content);
    EXPECT_EQ(w.header().Get("Content-Type"), c.want) << c.name;
  }
}

TEST(Mime, DetectContentType) {
  using namespace std::string_literals;
  // The data is a std::string, and rows with zero bytes use the s suffix, because a plain literal
  // would end at the first zero. Some literals are split in two since a hex escape takes in every
  // hex digit after it: "\xBF" directly followed by "abc" would be read as one escape.
  struct Case {
    std::string data;
    const char* want;
  } cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"Hello, 세계\r\n", "text/plain; charset=utf-8"},
      {" \n<!DOCTYPE HTML><html>", "text/html; charset=utf-8"},
      {"<HtMl lang=ko>", "text/html; charset=utf-8"},
      {"<SAMI>\n<BODY>", "text/plain; charset=utf-8"},  // not a tag browsers sniff as HTML
      {"<b>bold</b>", "text/html; charset=utf-8"},
      {"<br/>", "text/plain; charset=utf-8"},  // the tag must end in a blank or ">"
      {"\t<?xml version='1.0'?>", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\xFE\xFF\x00\x41"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFE\x41\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF"
       "abc",
       "text/plain; charset=utf-8"},
      {"\x89PNG\r\n\x1a\n\x00\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a...", "image/gif"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"\x00\x61\x73\x6D\x01"s, "application/wasm"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00mp42isom"s,
       "video/mp4"},
      {"text then \x01 control", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(http::DetectContentType(c.data), c.want) << c.data;
  // Only the first 512 bytes count.
  EXPECT_EQ(http::DetectContentType(std::string(512, 'a') + "\x01"), "text/plain; charset=utf-8");
}

// AddExtensionType changes a table that outlives this test, so the extension is one that no other
// test here uses. It is added as ".XyZ" and found as ".xyz", so case is ignored. A dot in a folder
// name does not start an extension.
TEST(Mime, ExtensionTable) {
  EXPECT_EQ(http::TypeByExtension(".xyz-unknown"), "");
  http::AddExtensionType(".XyZ", "application/x-test");
  EXPECT_EQ(http::TypeByExtension(".xyz"), "application/x-test");
  EXPECT_EQ(http::Ext("dir.d/name"), "");
  EXPECT_EQ(http::Ext("a.b.srt"), ".srt");
}

TEST(HTTPDate, ThreeFormsAndRejects) {
  const int64_t want = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(http::FormatHTTPDate(want), "Sun, 06 Nov 1994 08:49:37 GMT");
  // All three forms name the same second, and the two-digit year 94 is read as 1994. Formatting
  // produces the first form.
  for (const char* s : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                        "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(http::ParseHTTPDate(s), want) << s;
  // Each string breaks one rule: empty, a zone other than GMT, a day the month does not have, an
  // hour past 23, no weekday. The 31st of February must be refused, not carried over into March.
  for (const char* s : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
                        "Sun, 06 Nov 1994 25:49:37 GMT", "06 Nov 1994 08:49:37 GMT"})
    EXPECT_FALSE(http::ParseHTTPDate(s)) << s;
}

TEST(ServeFile, FromAFolder) {
  auto dir = std::filesystem::temp_directory_path() / ("zarvo_sf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "a b.srt") << "1\n00:00:01,000 --> 00:00:02,000\n안녕\n";
  // Set after the write, which would otherwise update the time again; the temporary stream has
  // closed by the end of its statement. The conversion is needed because the file clock may count
  // from another epoch than the system clock.
  std::filesystem::last_write_time(dir / "a b.srt",
                                   std::filesystem::file_time_type::clock::from_sys(
                                       std::chrono::sys_seconds(std::chrono::seconds(kModTime))));

  http::ResponseWriter ok;
  http::ServeFile(ok, Get({{"Range", "bytes=0-1"}}), dir.string(), "a b.srt");
  EXPECT_EQ(ok.status(), 206);
  EXPECT_EQ(ok.body(), "1\n");
  EXPECT_EQ(ok.header().Get("Content-Type"), "application/x-subrip");
  EXPECT_EQ(ok.header().Get("Last-Modified"), http::FormatHTTPDate(kModTime));

  // A folder answers just like a missing file, with neither a listing nor a redirect.
  for (const char* name : {"missing.srt", "sub"}) {
    http::ResponseWriter w;
    http::ServeFile(w, Get({}), dir.string(), name);
    EXPECT_EQ(w.status(), 404) << name;
    EXPECT_EQ(w.body(), "404 page not found\n") << name;
    EXPECT_EQ(w.header().Get("Content-Type"), "text/plain; charset=utf-8") << name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
