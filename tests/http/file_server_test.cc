/*
 * Sends hand-built GET requests through the handler that http::FileServer makes from an in-memory
 * tree, and compares the status, body and Location of each reply. A small helper splits the target
 * into path and query, and each request gets a new ResponseWriter, so no header carries over
 * between cases. Path cleaning is also tested by itself.
 */
#include "http/file_server.h"

#include <gtest/gtest.h>

namespace {

// Splits at the first '?': "/index.html?a=1" gives path "/index.html" and query "a=1". Without
// one, find returns npos and substr takes the whole target. The path is not unescaped here.
http::Request Req(std::string method, std::string target) {
  http::Request r;
  r.method = std::move(method);
  r.target = target;
  std::size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  return r;
}

TEST(FileServer, ServesTheTreeAsAFileServerWould) {
  static const http::MemFS fs({{"index.html", "<!DOCTYPE html><p>page"},
                               {"script.js", "let a;"},
                               {"util/MsgBox.js", "function MsgBox(){}"},
                               {"util/a&b <c>.css", "x"},
                               {"util/deeper/x.txt", "x"}});
  const http::Handler h = http::FileServer(fs);
  // Redirects are relative to the requested path: "../script.js" from "/script.js/" leads to
  // "/script.js", and "util/" from "/util" leads to "/util/". In the listing, links are
  // percent-escaped while the visible names are HTML-escaped.
  struct Case {
    const char* target;
    int status;
    const char* body;      // "" = not checked
    const char* location;  // "" = absent
  } cases[] = {
      {"/", 200, "<!DOCTYPE html><p>page", ""},
      {"/index.html", 301, "", "./"},
      {"/index.html?a=1", 301, "", "./?a=1"},
      {"/script.js", 200, "let a;", ""},
      {"/script.js/", 301, "", "../script.js"},
      {"/util", 301, "", "util/"},
      {"/util/", 200,
       "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
       "<a href=\"MsgBox.js\">MsgBox.js</a>\n"
       "<a href=\"a%26b%20%3Cc%3E.css\">a&amp;b &lt;c&gt;.css</a>\n"
       "<a href=\"deeper/\">deeper/</a>\n</pre>\n",
       ""},
      {"/util/../script.js", 200, "let a;", ""},
      {"/nothing.js", 404, "404 page not found\n", ""},
      {"/util/nothing", 404, "404 page not found\n", ""},
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    h(w, Req("GET", c.target));
    EXPECT_EQ(w.status(), c.status) << c.target;
    if (*c.body) {
      EXPECT_EQ(w.body(), c.body) << c.target;
    }
    // Compared for every row, so a 200 or 404 that carried a redirect target would fail too.
    EXPECT_EQ(w.header().Get("Location"), c.location) << c.target;
  }
  http::ResponseWriter page;
  h(page, Req("GET", "/"));
  EXPECT_EQ(page.header().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(page.header().Has("Last-Modified"));  // built-in files carry no time
  http::ResponseWriter listing;
  h(listing, Req("GET", "/util/"));
  EXPECT_EQ(listing.header().Get("Content-Type"), "text/html; charset=utf-8");
}

// The trailing slash is dropped ("//a//b/" becomes "/a/b"), and ".." stops at the root instead of
// climbing above it.
TEST(FileServer, CleanPath) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "/"}, {"/", "/"}, {"//a//b/", "/a/b"}, {"/a/./b/../c", "/a/c"}, {"/../..", "/"}};
  for (const Case& c : cases) EXPECT_EQ(http::CleanPath(c.in), c.want) << c.in;
}

}  // namespace
