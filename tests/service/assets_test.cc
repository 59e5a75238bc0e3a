/*
 * Checks the web pages compiled into the program and the middleware that serves them. Expected
 * bodies are taken from the embedded tree through Embedded, not copied into the test, so they
 * follow the pages when those change. The middleware is called directly with a Request and a
 * ResponseWriter in memory, without a server or a socket.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "host/embed.h"
#include "http/mime.h"
#include "service/service.h"

namespace {

// A path that is not there records a failure and yields an empty view, so the test goes on to its
// other paths.
std::string_view Embedded(std::string_view path) {
  for (const embed::File& f : embed::FileSystemWWW())
    if (f.path == path) return f.data;
  ADD_FAILURE() << path << " is not in the embedded tree";
  return {};
}

// Nothing here calls a registration function, so the types must be in place through static
// initialisation alone.
TEST(Assets, ExtraContentTypesAreRegisteredBeforeMain) {
  EXPECT_EQ(http::TypeByExtension(".mjs"), "application/javascript");
  EXPECT_EQ(http::TypeByExtension(".wasm"), "application/wasm");
  EXPECT_EQ(http::TypeByExtension(".map"), "application/json");
}

TEST(Assets, EmbeddedTreeHoldsThePageAndSpectre) {
  for (const char* path :
       {"index.html", "script.js", "spectre.min.css", "spectre-exp.min.css",
        "spectre-icons.min.css", "util/MsgBox.js", "util/MsgBox.css", "util/ConfirmBox.js",
        "util/ConfirmBox.css", "util/progress_dialog.js", "util/progress_dialog.css"})
    EXPECT_FALSE(Embedded(path).empty()) << path;
}

TEST(Assets, CacheOffMiddlewareServesTheTreeAndNeverCallsNext) {
  service::AppState app;
  app.wwwHandler = service::NewWWWHandler();
  bool next_called = false;
  const http::Handler h =
      service::assetCacheOffMiddleware(app)([&](http::ResponseWriter& w, const http::Request&) {
        // A request that fell through would set this flag and also show "shell" as its body.
        next_called = true;
        w.Write("shell");
      });
  const std::string nf = "404 page not found\n";
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string body;  // "" with a 200 = not checked
    const char* type;  // "" = not checked
  } cases[] = {
      {"GET", "/", 200, std::string(Embedded("index.html")), "text/html; charset=utf-8"},
      {"HEAD", "/", 200, "", "text/html; charset=utf-8"},
      {"GET", "/util/MsgBox.js", 200, std::string(Embedded("util/MsgBox.js")),
       "text/javascript; charset=utf-8"},
      {"GET", "/spectre.min.css", 200, std::string(Embedded("spectre.min.css")),
       "text/css; charset=utf-8"},
      {"GET", "/util/", 200, "", "text/html; charset=utf-8"},
      {"GET", "/index.html", 301, "", ""},
      {"POST", "/", 404, nf, "text/plain; charset=utf-8"},
      {"PUT", "/script.js", 404, nf, ""},
      {"GET", "/nothing.js", 404, nf, "text/plain; charset=utf-8"},
      {"OPTIONS", "/", 200, "", ""},
      {"OPTIONS", "/nothing.js", 200, "", ""},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.method) + " " + c.path;
    http::Request r;
    r.method = c.method;
    r.target = r.path = c.path;
    // A new writer per case, so the headers and status of one request cannot pass for those of the
    // next.
    http::ResponseWriter w;
    h(w, r);
    EXPECT_EQ(w.status(), c.status) << label;
    // An empty expected body is compared only when the status is not 200: the 301 must come with
    // no body, while the 200 rows for HEAD, OPTIONS and /util/ go unchecked.
    if (!c.body.empty() || c.status != 200) {
      EXPECT_EQ(w.body(), c.body) << label;
    }
    if (*c.type) {
      EXPECT_EQ(w.header().Get("Content-Type"), c.type) << label;
    }
    EXPECT_EQ(w.header().Get("Cache-Control"), "no-cache, no-store, must-revalidate") << label;
    EXPECT_EQ(w.header().Get("Pragma"), "no-cache") << label;
    EXPECT_EQ(w.header().Get("Expires"), "0") << label;
    EXPECT_FALSE(w.header().Has("Access-Control-Allow-Origin")) << label;
  }
  EXPECT_FALSE(next_called);

  http::Request listing;
  listing.method = "GET";
  listing.target = listing.path = "/util/";
  http::ResponseWriter w;
  h(w, listing);
  // Links in the listing are relative to the folder: MsgBox.js, not /util/MsgBox.js.
  EXPECT_NE(w.body().find("<a href=\"MsgBox.js\">MsgBox.js</a>\n"), std::string::npos) << w.body();
}

}  // namespace
