#include "http/router.h"

#include <gtest/gtest.h>

namespace {

http::Request Req(std::string method, std::string target) {
  http::Request r;
  r.method = std::move(method);
  r.target = target;
  r.path = target.substr(0, target.find('?'));
  return r;
}

// The route table of the local service, each handler answering with its name.
http::Router ServiceLikeRouter() {
  http::Router router;
  auto named = [](std::string name) {
    return [name](http::ResponseWriter& w, const http::Request&) { w.Write(name); };
  };
  router.Handle("GET /getVer", named("ver"));
  router.Handle("POST /uploadXML", named("upload"));
  router.Handle("GET /getResFile/{filename}", named("file"));
  router.Handle("/", named("catchall"));
  return router;
}

TEST(Router, PicksTheRouteOrTheCatchAll) {
  const http::Router router = ServiceLikeRouter();
  struct Case {
    const char* method;
    const char* target;
    const char* want;
  } cases[] = {
      {"GET", "/getVer", "ver"},
      {"HEAD", "/getVer", "ver"},
      {"GET", "/getVer?x=1", "ver"},
      {"POST", "/getVer", "catchall"},  // known path, other method: never 405
      {"GET", "/getVer/", "catchall"},  // trailing slash
      {"GET", "/getver", "catchall"},   // case matters
      {"GET", "/uploadXML", "catchall"},
      {"POST", "/uploadXML", "upload"},
      {"HEAD", "/uploadXML", "catchall"},
      {"GET", "/getResFile/a.srt", "file"},
      {"GET", "/getResFile/a%2Fb.srt", "file"},  // an escaped slash stays inside the segment
      {"GET", "/getResFile/", "catchall"},       // the wildcard needs a non-empty segment
      {"GET", "/getResFile/a/b", "catchall"},
      {"GET", "/%67etVer", "ver"},  // literal segments compare unescaped
      {"DELETE", "/nothing", "catchall"},
      {"GET", "/", "catchall"},
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    router.Serve(w, Req(c.method, c.target));
    EXPECT_EQ(w.body(), c.want) << c.method << " " << c.target;
  }
}

TEST(Router, SubtreePatternsAndNoMatch) {
  http::Router router;
  router.Handle("GET /", [](http::ResponseWriter& w, const http::Request&) { w.Write("get-any"); });
  router.Handle("GET /util/",
                [](http::ResponseWriter& w, const http::Request&) { w.Write("util"); });
  struct Case {
    const char* method;
    const char* target;
    const char* want;
  } cases[] = {
      {"GET", "/", "get-any"},
      {"GET", "/deep/er/path.js", "get-any"},
      {"GET", "/util/MsgBox.js", "util"},
      {"GET", "/util", "get-any"},
      {"POST", "/", "404 page not found\n"},  // nothing matches: the built-in 404
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    router.Serve(w, Req(c.method, c.target));
    EXPECT_EQ(w.body(), c.want) << c.method << " " << c.target;
  }
  EXPECT_THROW(router.Handle("GET nothing", nullptr), std::invalid_argument);
}

}  // namespace
