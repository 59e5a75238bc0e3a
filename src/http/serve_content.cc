/*
 * Turns a block of bytes or a file on disk into an HTTP reply, honouring the request's conditions
 * and byte ranges. ServeFile reads the file and passes its content and modification time to
 * ServeContent, which runs the conditions first and looks at ranges only if those leave the reply
 * open. The reply's headers are shared state: the conditions compare against the Etag already set
 * on the writer, so a caller that wants tags to count must set it beforehand. Dates travel as Unix
 * seconds, with 0 meaning unknown, and the same parser serves all the date conditions.
 */
#include "http/serve_content.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "http/mime.h"

namespace http {
namespace {

// kNone means the condition does not apply: its header is absent or empty, its date is unusable or
// the method is wrong. Callers must keep it apart from kTrue, because it decides whether a
// fallback condition is consulted.
enum class Cond { kNone, kTrue, kFalse };

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The order matters: FormatHTTPDate indexes this table with tm_wday, where Sunday is 0, and
// kMonths with tm_mon, where January is 0.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly `n` digits.
bool Digits(std::string_view& s, std::size_t n, int& out) {
  if (s.size() < n) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  // Both the view and `out` change only once all `n` digits have passed, so a failed call leaves
  // the caller's position where it was.
  out = v;
  s.remove_prefix(n);
  return true;
}

// Consumes `lit` from the front of `s`, or leaves `s` alone. That lets the parsers chain calls
// with && and try alternatives at the same position.
bool Lit(std::string_view& s, std::string_view lit) {
  if (!s.starts_with(lit)) return false;
  s.remove_prefix(lit.size());
  return true;
}

// Gives a zero-based month, as ToUnix and its day table expect. The match is case-sensitive.
bool Month(std::string_view& s, int& mon) {
  for (int i = 0; i < 12; ++i)
    if (Lit(s, kMonths[i])) {
      mon = i;
      return true;
    }
  return false;
}

// A second of 60 is let through for leap seconds; ToUnix simply adds it, so 23:59:60 becomes
// midnight of the next day. On failure part of `s` may already be consumed, so callers give up on
// that date form.
bool Clock(std::string_view& s, int& h, int& m, int& sec) {
  return Digits(s, 2, h) && Lit(s, ":") && Digits(s, 2, m) && Lit(s, ":") && Digits(s, 2, sec) &&
         h < 24 && m < 60 && sec < 61;
}

// `mon` must be 0 to 11, as it indexes the day table unchecked. For 6 Nov 1994 08:49:37: era 4,
// yoe 394, mp 8, doy 250, doe 144155, so 9075 days and 784111777 seconds.
std::optional<int64_t> ToUnix(int year, int mon, int day, int h, int m, int sec) {
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day < 1 || day > kMonthDays[mon]) return std::nullopt;
  // Days from civil (proleptic Gregorian), Howard Hinnant's algorithm.
  int y = year - (mon < 2);
  // Division truncates toward zero, so negative years are shifted first to round down. January of
  // year 0 gives y = -1, era -1 and yoe 399.
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  // Starting the year in March puts the leap day last, so the day-of-year formula needs no
  // leap-year case. January and February count toward the year before.
  int mp = (mon + 10) % 12;  // March = 0
  int doy = (153 * mp + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = int64_t(era) * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + m * 60 + sec;
}

// Walks a comma-separated list of entity tags ("*" included); stops and
// returns true as soon as `found` does.
template <typename Found>
bool AnyETag(std::string_view list, Found found) {
  std::string_view rest = list;
  while (true) {
    rest = Trim(rest);
    if (rest.empty()) return false;
    // Empty list elements are skipped, so `, "a"` still yields the tag "a".
    if (rest.front() == ',') {
      rest.remove_prefix(1);
      continue;
    }
    // A star ends the walk: whatever follows it is not looked at.
    if (rest.front() == '*') return found(std::string_view("*"));
    std::size_t comma = rest.find(',');
    if (found(Trim(rest.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

Cond CheckIfMatch(const Request& r, const ResponseWriter& w) {
  std::string im = r.headers.Get("If-Match");
  if (im.empty()) return Cond::kNone;
  // Without an entity tag of our own only "*" can match.
  std::string etag = w.header().Get("Etag");
  // Strong comparison: a tag marked W/ never matches here, even when it equals our own Etag
  // character for character.
  bool match = AnyETag(im, [&](std::string_view tag) {
    return tag == "*" || (!etag.empty() && tag == etag && !tag.starts_with("W/"));
  });
  return match ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfNoneMatch(const Request& r, const ResponseWriter& w) {
  std::string inm = r.headers.Get("If-None-Match");
  if (inm.empty()) return Cond::kNone;
  std::string etag = w.header().Get("Etag");
  // Weak comparison drops the W/ mark on both sides, so `W/"a"` matches an Etag of `"a"`.
  // CheckIfMatch is stricter.
  auto weak = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
  bool match = AnyETag(inm, [&](std::string_view tag) {
    return tag == "*" || (!etag.empty() && weak(tag) == weak(etag));
  });
  // The sense is reversed from CheckIfMatch: a match makes the condition fail, because the client
  // already has this version.
  return match ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfUnmodifiedSince(const Request& r, int64_t modtime) {
  std::string ius = r.headers.Get("If-Unmodified-Since");
  if (ius.empty() || modtime == 0) return Cond::kNone;
  auto t = ParseHTTPDate(ius);
  // An unreadable date makes the condition count as absent rather than as failed.
  if (!t) return Cond::kNone;
  return modtime <= *t ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfModifiedSince(const Request& r, int64_t modtime) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::kNone;
  std::string ims = r.headers.Get("If-Modified-Since");
  if (ims.empty() || modtime == 0) return Cond::kNone;
  auto t = ParseHTTPDate(ims);
  if (!t) return Cond::kNone;
  // Equal times count as not modified. FormatHTTPDate writes whole seconds, so a client echoing
  // our Last-Modified gets exactly `modtime` back.
  return modtime <= *t ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(const Request& r, const ResponseWriter& w, int64_t modtime) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::kNone;
  std::string ir = r.headers.Get("If-Range");
  if (ir.empty()) return Cond::kNone;
  std::string_view v = Trim(ir);
  // A leading quote or W/ marks an entity tag; anything else is taken as a date. The tag must
  // match strongly, since the client will join the part to bytes it already holds.
  if (v.starts_with("\"") || v.starts_with("W/\"")) {
    std::string etag = w.header().Get("Etag");
    return (!etag.empty() && v == etag && !v.starts_with("W/")) ? Cond::kTrue : Cond::kFalse;
  }
  if (modtime == 0) return Cond::kFalse;
  auto t = ParseHTTPDate(ir);
  // The date must be equal, not merely later. An unreadable date counts as a mismatch, unlike in
  // the other date conditions, and leads to the whole content being sent.
  return (t && *t == modtime) ? Cond::kTrue : Cond::kFalse;
}

// Returns true when the reply is complete (304 or 412); `range` receives the
// Range header still to honour.
bool CheckPreconditions(ResponseWriter& w, const Request& r, int64_t modtime, std::string& range) {
  Cond c = CheckIfMatch(r, w);
  // The date is consulted only when If-Match is absent; a matching If-Match overrides an old
  // If-Unmodified-Since.
  if (c == Cond::kNone) c = CheckIfUnmodifiedSince(r, modtime);
  if (c == Cond::kFalse) {
    w.WriteHeader(412);
    return true;
  }
  switch (CheckIfNoneMatch(r, w)) {
    case Cond::kFalse:
      if (r.method == "GET" || r.method == "HEAD")
        WriteNotModified(w);
      else
        w.WriteHeader(412);
      return true;
    // If-Modified-Since counts only without an If-None-Match. In the kTrue case the tag has
    // already shown that the client's copy differs, so a date must not turn the reply into a 304.
    case Cond::kNone:
      if (CheckIfModifiedSince(r, modtime) == Cond::kFalse) {
        WriteNotModified(w);
        return true;
      }
      break;
    case Cond::kTrue:
      break;
  }
  range = r.headers.Get("Range");
  // A failed If-Range is no error: clearing the range makes ServeContent send the whole content
  // with 200.
  if (!range.empty() && CheckIfRange(r, w, modtime) == Cond::kFalse) range.clear();
  return false;
}

struct ByteRange {
  int64_t start;
  int64_t length;
  // The header names the last byte inclusively, hence the -1: start 0 and length 5 of 10 bytes
  // give "bytes 0-4/10".
  std::string ContentRange(int64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
  }
};

// from_chars takes a minus but no plus, so a plus is stripped first and callers check the sign
// themselves. Trailing characters and values beyond int64_t fail.
bool ParseInt(std::string_view s, int64_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// kNoOverlap means that the syntax was good but no range fell inside the content; ServeContent
// answers it differently from kInvalid when the content is empty.
enum class RangeError { kNone, kInvalid, kNoOverlap };

// Ranges are kept in request order, without merging. With size 10, "bytes=0-4,50-60" keeps the
// first and drops the second, returning kNone. A malformed element rejects the whole header. kNone
// with an empty `out` means that the whole content is wanted.
RangeError ParseRange(std::string_view s, int64_t size, std::vector<ByteRange>& out) {
  if (s.empty()) return RangeError::kNone;
  if (!s.starts_with("bytes=")) return RangeError::kInvalid;
  s.remove_prefix(6);
  bool no_overlap = false;
  while (true) {
    std::size_t comma = s.find(',');
    std::string_view ra = Trim(s.substr(0, comma));
    if (!ra.empty()) {
      std::size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return RangeError::kInvalid;
      std::string_view start = Trim(ra.substr(0, dash));
      std::string_view end = Trim(ra.substr(dash + 1));
      ByteRange br{};
      if (start.empty()) {
        // A suffix: the last `end` bytes.
        int64_t n;
        if (end.empty() || end.front() == '-' || !ParseInt(end, n) || n < 0)
          return RangeError::kInvalid;
        // The last zero bytes are no bytes: unsatisfiable, never "bytes 10-9/10".
        if (n == 0) {
          no_overlap = true;
          goto next;
        }
        if (n > size) n = size;
        // With size 10, "-3" gives start 7 and length 3.
        br.start = size - n;
        br.length = size - br.start;
      } else {
        int64_t i;
        if (!ParseInt(start, i) || i < 0) return RangeError::kInvalid;
        if (i >= size) {
          no_overlap = true;
          goto next;
        }
        br.start = i;
        if (end.empty()) {
          br.length = size - br.start;
        } else {
          int64_t e;
          if (!ParseInt(end, e) || br.start > e) return RangeError::kInvalid;
          // An end past the content is cut back to the last byte: "8-20" of 10 bytes becomes 8 to
          // 9, length 2.
          if (e >= size) e = size - 1;
          br.length = e - br.start + 1;
        }
      }
      out.push_back(br);
    }
  // Dropped ranges jump here rather than using `continue`, which would skip the advance past the
  // comma and parse the same element forever.
  next:
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (no_overlap && out.empty()) return RangeError::kNoOverlap;
  return RangeError::kNone;
}

std::string NewBoundary() {
  static const char* kHex = "0123456789abcdef";
  // One generator per thread, seeded on first use, so concurrent replies need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string b;
  for (int i = 0; i < 60; ++i) b.push_back(kHex[rng() & 15]);
  return b;
}

}  // namespace

std::string FormatHTTPDate(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The names come from the tables above rather than strftime, whose day and month names follow
  // the process locale.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<int64_t> ParseHTTPDate(std::string_view s) {
  int day = 0, mon = 0, year = 0, h = 0, m = 0, sec = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  {
    std::string_view p = s;
    for (const char* d : kDays)
      if (Lit(p, d)) break;
    // The size differs only if a day name was consumed. The name is not checked against the date.
    // For "Sunday, ..." this form consumes "Sun", fails at the comma and leaves the next form to
    // start afresh from `s`.
    if (p.size() != s.size() && Lit(p, ", ") && Digits(p, 2, day) && Lit(p, " ") && Month(p, mon) &&
        Lit(p, " ") && Digits(p, 4, year) && Lit(p, " ") && Clock(p, h, m, sec) && Lit(p, " GMT") &&
        p.empty())
      return ToUnix(year, mon, day, h, m, sec);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  {
    std::string_view p = s;
    for (const char* d : kLongDays)
      if (Lit(p, d)) break;
    // Two-digit years pivot at 69: 94 becomes 1994, 68 becomes 2068 and 69 becomes 1969.
    if (p.size() != s.size() && Lit(p, ", ") && Digits(p, 2, day) && Lit(p, "-") && Month(p, mon) &&
        Lit(p, "-") && Digits(p, 2, year) && Lit(p, " ") && Clock(p, h, m, sec) && Lit(p, " GMT") &&
        p.empty())
      return ToUnix(year < 69 ? 2000 + year : 1900 + year, mon, day, h, m, sec);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  {
    std::string_view p = s;
    for (const char* d : kDays)
      if (Lit(p, d)) break;
    if (p.size() != s.size() && Lit(p, " ") && Month(p, mon) && Lit(p, " ")) {
      // asctime pads the day with a space, so a second space announces a single digit ("Nov  6"),
      // and otherwise two digits follow ("Nov 16").
      if (Lit(p, " ") ? Digits(p, 1, day) : Digits(p, 2, day)) {
        if (Lit(p, " ") && Clock(p, h, m, sec) && Lit(p, " ") && Digits(p, 4, year) && p.empty())
          return ToUnix(year, mon, day, h, m, sec);
      }
    }
  }
  return std::nullopt;
}

void Error(ResponseWriter& w, std::string_view text, int status) {
  // A length set earlier would describe another body. Headers not named here stay, which is how
  // the Content-Range set by ServeContent reaches a 416 reply.
  w.header().Del("Content-Length");
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(text);
  w.Write("\n");
}

void WriteNotModified(ResponseWriter& w) {
  w.header().Del("Content-Type");
  w.header().Del("Content-Length");
  w.header().Del("Content-Encoding");
  // The Etag is enough for the client to revalidate with; without one, Last-Modified is kept as
  // the only validator.
  if (!w.header().Get("Etag").empty()) w.header().Del("Last-Modified");
  w.WriteHeader(304);
}

bool NotModifiedSince(const Request& r, int64_t modtime) {
  return CheckIfModifiedSince(r, modtime) == Cond::kFalse;
}

void ServeContent(ResponseWriter& w, const Request& r, std::string_view name, int64_t modtime,
                  std::string_view content) {
  // Set before the conditions run, so that a 304 without an Etag still carries the date.
  if (modtime != 0) w.header().Set("Last-Modified", FormatHTTPDate(modtime));
  std::string range;
  if (CheckPreconditions(w, r, modtime, range)) return;

  std::string ctype;
  if (!w.header().Has("Content-Type")) {
    // The extension wins, and the bytes are sniffed only when it gives no type. `ctype` is kept
    // because a multipart reply repeats it in each part.
    ctype = TypeByExtension(Ext(name));
    if (ctype.empty()) ctype = DetectContentType(content);
    w.header().Set("Content-Type", ctype);
  } else {
    ctype = w.header().Get("Content-Type");
  }

  const int64_t size = static_cast<int64_t>(content.size());
  std::vector<ByteRange> ranges;
  switch (ParseRange(range, size, ranges)) {
    case RangeError::kNone:
      break;
    case RangeError::kNoOverlap:
      if (size == 0) {
        // Some clients send a Range with every request; an empty file is simply sent.
        ranges.clear();
        break;
      }
      w.header().Set("Content-Range", "bytes */" + std::to_string(size));
      Error(w, "invalid range: failed to overlap", 416);
      return;
    case RangeError::kInvalid:
      Error(w, "invalid range", 416);
      return;
  }
  // With size 10, "0-5,3-9" adds up to 6 + 7 = 13, so the ranges are dropped and the reply is a
  // plain 200.
  int64_t sum = 0;
  for (const ByteRange& br : ranges) sum += br.length;
  // Ranges adding up to more than the whole are a waste (or an attack): send it all.
  if (sum > size) ranges.clear();

  std::string body;
  int status = 200;
  if (ranges.size() == 1) {
    const ByteRange& br = ranges[0];
    status = 206;
    w.header().Set("Content-Range", br.ContentRange(size));
    body.assign(content.substr(br.start, br.length));
  } else if (ranges.size() > 1) {
    status = 206;
    std::string boundary = NewBoundary();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const ByteRange& br = ranges[i];
      // The line break before a later delimiter belongs to the delimiter, not to the part's data.
      body += i == 0 ? "--" : "\r\n--";
      body += boundary;
      body +=
          "\r\nContent-Range: " + br.ContentRange(size) + "\r\nContent-Type: " + ctype + "\r\n\r\n";
      body.append(content.substr(br.start, br.length));
    }
    body += "\r\n--" + boundary + "--\r\n";
    // Replaces the content's own type, which by now stands inside each part.
    w.header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  } else {
    body.assign(content);
  }
  w.header().Set("Accept-Ranges", "bytes");
  w.WriteHeader(status);
  w.mutable_body() = std::move(body);
}

void ServeFile(ResponseWriter& w, const Request& r, const std::string& folder,
               const std::string& name) {
  const std::string path = folder.empty() ? name : folder + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A name longer than the file system takes names no file there.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
      return Error(w, "404 page not found", 404);
    if (errno == EACCES) return Error(w, "403 Forbidden", 403);
    return Error(w, "500 Internal Server Error", 500);
  }
  // stat follows symbolic links, so a link to a regular file is served, while a directory gets
  // 404. Checking before fopen also avoids blocking on a named pipe.
  if (!S_ISREG(st.st_mode)) return Error(w, "404 page not found", 404);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // The file may vanish or change its permissions between stat and fopen, so the errors are
    // mapped again.
    if (errno == ENOENT) return Error(w, "404 page not found", 404);
    if (errno == EACCES) return Error(w, "403 Forbidden", 403);
    return Error(w, "500 Internal Server Error", 500);
  }
  std::string content;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  // fread returns 0 at the end of the file and on error alike; only ferror tells them apart, and
  // it must be asked before fclose.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  // Nothing has been written to the reply yet, so a read that fails halfway can still become a 500
  // instead of a truncated 200.
  if (failed) return Error(w, "500 Internal Server Error", 500);
  ServeContent(w, r, name, static_cast<int64_t>(st.st_mtime), content);
}

}  // namespace http
