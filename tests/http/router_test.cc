#include "http/router.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

// A handler that has begun its reply and then throws: the route's failure reply
// goes out on the writer as the handler found it.
TEST(Router, ThrowingHandlerGetsItsRoutesFailureReply) {
  http::Router router;
  auto half_then_throw = [](http::ResponseWriter& w, const http::Request&) {
    w.header().Set("Content-Type", "application/octet-stream");
    w.WriteHeader(206);
    w.Write("half a reply");
    throw std::runtime_error("disk gone");
  };
  auto neutral = [](http::ResponseWriter& w, const http::Request&) { w.Write("neutral"); };
  router.Handle("POST /guarded", half_then_throw, http::RouteRules{64, neutral});
  router.Handle("POST /bare", half_then_throw);

  http::ResponseWriter w;
  w.header().Set("Access-Control-Allow-Origin", "*");  // as a wrapper before the router sets it
  router.Serve(w, Req("POST", "/guarded"));
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(), "neutral");
  EXPECT_EQ(w.header().Get("Access-Control-Allow-Origin"), "*");
  EXPECT_FALSE(w.header().Has("Content-Type"));

  // Without a failure reply the exception is the caller's (the server's 500).
  http::ResponseWriter bare;
  EXPECT_THROW(router.Serve(bare, Req("POST", "/bare")), std::runtime_error);
}

TEST(Router, FindGivesTheMatchedRoutesRules) {
  http::Router router;
  auto ok = [](http::ResponseWriter& w, const http::Request&) { w.Write("ok"); };
  router.Handle("POST /upload", ok, http::RouteRules{1 << 20, nullptr});
  router.Handle("GET /getResFile/{filename}", ok, http::RouteRules{64, nullptr});
  router.Handle("/", ok);
  struct Case {
    const char* method;
    const char* target;
    const char* pattern;
    std::size_t maxBody;
  } cases[] = {
      {"POST", "/upload", "POST /upload", 1 << 20},
      {"GET", "/getResFile/a.srt", "GET /getResFile/{filename}", 64},
      {"GET", "/upload", "/", 0},  // the catch-all takes no body
  };
  for (const Case& c : cases) {
    const http::Router::Route* route = router.Find(Req(c.method, c.target));
    ASSERT_NE(route, nullptr) << c.target;
    EXPECT_EQ(route->pattern, c.pattern);
    EXPECT_EQ(route->rules.maxBody, c.maxBody) << c.target;
  }
  EXPECT_EQ(http::Router().Find(Req("GET", "/")), nullptr);
}

}  // namespace
