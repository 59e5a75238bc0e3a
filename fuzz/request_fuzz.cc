// The local service's request path under libFuzzer: routing on the raw target,
// unescaping, form values, byte ranges and conditional headers, the download's
// name checks and the page tree's file server. Each input is one request: a
// method, a target, the headers that steer ranges and conditions, and a body.
//
// Beyond "no crash, no sanitizer report" it checks what must hold for every
// request: a reply always has a status; a download never names a file outside
// the work folder; a 206 reply holds exactly the bytes its Content-Range names;
// escaping then unescaping a path gives it back.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/file_util.h"
#include "http/file_server.h"
#include "http/router.h"
#include "http/serve_content.h"
#include "http/url.h"
#include "service/handlers.h"

namespace {

const char kContent[] = "0123456789abcdefghijklmnopqrstuvwxyz";

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// A work folder with one file, and a folder beside it that must stay unread.
struct World {
  std::string work;
  service::AppState app;
  http::Router router;
  http::MemFS tree{
      {{"index.html", "<p>page</p>"}, {"script.js", "let x = 1;"}, {"util/MsgBox.js", "// box"}}};
  http::Handler files = http::FileServer(tree);

  World() {
    char tmpl[] = "/tmp/zarvo-request-fuzz-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    work = root + "/work";
    std::filesystem::create_directory(work);
    std::ofstream(work + "/a b_checked.srt") << kContent;
    std::ofstream(root + "/secret.srt") << "outside";
    fileUtil::SetWorkPath(work);
    app.workPath = work;
    auto named = [](std::string name) {
      return [name](http::ResponseWriter& w, const http::Request&) { w.Write(name); };
    };
    router.Handle("GET /getVer", named("ver"));
    router.Handle("POST /uploadXML", named("upload"));
    router.Handle("POST /saveData", named("save"));
    router.Handle("GET /getResFile/{filename}",
                  [this](http::ResponseWriter& w, const http::Request& r) {
                    service::getResultFileRequest(app, w, r);
                  });
    router.Handle("/", http::NotFoundHandler());
  }
};

std::string HeaderValue(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(64); }

http::Request MakeRequest(FuzzedDataProvider& in) {
  static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "OPTIONS", "DELETE"};
  http::Request r;
  r.method = in.ConsumeBool() ? kMethods[in.ConsumeIntegralInRange<int>(0, 5)]
                              : in.ConsumeRandomLengthString(8);
  r.target = in.ConsumeRandomLengthString(160);
  if (in.ConsumeBool()) r.target = "/getResFile/" + r.target;
  auto q = r.target.find('?');
  auto path = http::PathUnescape(std::string_view(r.target).substr(0, q));
  r.path = path ? *path : r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  static const char* const kHeaders[] = {
      "Range",         "If-Range",          "If-Match",
      "If-None-Match", "If-Modified-Since", "If-Unmodified-Since",
      "Content-Type"};
  for (const char* name : kHeaders)
    if (in.ConsumeBool()) r.headers.Add(name, HeaderValue(in));
  r.body = in.ConsumeRemainingBytesAsString();
  http::ParseQuery(r.query, r.form);
  http::ParseQuery(r.body, r.form);
  return r;
}

// A 206 reply with one range holds exactly the bytes it names.
void CheckPartial(const http::ResponseWriter& w, std::string_view content) {
  if (w.status() != 206 || w.header().Get("Content-Type").starts_with("multipart/")) return;
  unsigned long first = 0, last = 0, size = 0;
  if (std::sscanf(w.header().Get("Content-Range").c_str(), "bytes %lu-%lu/%lu", &first, &last,
                  &size) != 3)
    Broken("206 without a Content-Range");
  if (size != content.size() || first > last || last >= size) Broken("Content-Range out of bounds");
  if (w.body() != content.substr(first, last - first + 1)) Broken("206 body is not its range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  FuzzedDataProvider in(data, size);
  const bool as_content = in.ConsumeBool();
  const int64_t modtime = in.ConsumeIntegralInRange<int64_t>(0, 4102444800);
  http::Request r = MakeRequest(in);

  // Unescaping never fails on what escaping made.
  auto round = http::PathUnescape(http::PathEscape(r.target));
  if (!round || *round != r.target) Broken("PathEscape does not round-trip");
  (void)http::QueryUnescape(r.target);

  // Routing on the raw target, the download handler behind it.
  http::ResponseWriter w;
  world->router.Serve(w, r);
  if (w.status() == 200 && w.body() == "outside") Broken("a download left the work folder");
  if (world->router.Pattern(r) == "GET /getResFile/{filename}") CheckPartial(w, kContent);
  const std::string_view route = world->router.Pattern(r);
  if ((route.empty() || route == "/") && w.status() != 404) Broken("no route, yet no 404");

  // Ranges and conditions on content that is not a file.
  if (as_content) {
    http::ResponseWriter c;
    http::ServeContent(c, r, "clip.srt", modtime, kContent);
    CheckPartial(c, kContent);
  }

  // The page tree's file server.
  std::string clean = http::CleanPath(r.path);
  if (clean.empty() || clean[0] != '/' || clean.find("/../") != std::string::npos)
    Broken("CleanPath left the root");
  http::ResponseWriter f;
  world->files(f, r);
  return 0;
}
