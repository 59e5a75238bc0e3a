// A request router on method and path patterns, in the manner of a Go ServeMux:
//
//   "GET /getVer"                 GET (and HEAD) of exactly /getVer
//   "POST /uploadXML"             POST of exactly /uploadXML
//   "GET /getResFile/{filename}"  one non-empty segment in place of {filename}
//   "GET /"                       a pattern ending in "/" takes the whole subtree
//   "/"                           any method, any path: the catch-all
//
// Paths are matched segment by segment against the raw request target, each
// segment unescaped on its own, so "%2F" inside a segment stays one segment.
// The most specific match wins: an exact path over a subtree, a longer subtree
// over a shorter one, a pattern with a method over one without. A request that
// matches no pattern gets 404 "404 page not found" (a known path with another
// method included: never 405).
//
// Each route carries its rules beside its handler: the longest body it takes
// (for the server's admission, before the body is read) and its neutral reply,
// which the router writes when the handler throws. The router is the one
// exception edge of every handler it serves.
//
// Build the table first, then serve; serving only reads it (any thread).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.h"

namespace http {

// What a route carries besides its pattern and handler.
struct RouteRules {
  // The longest request body the route takes; 0 when it takes none, so that it
  // is answered from the request head alone.
  std::size_t maxBody = 0;
  // Written when the handler throws, on the writer as it was when the handler
  // was entered (headers set before it kept, status and body not yet written).
  // Empty: the exception goes on to the caller of Serve.
  Handler onFailure;
};

class Router {
 public:
  // A route as the table holds it, for those that look before serving.
  struct Route {
    std::string pattern;  // as given to Handle
    RouteRules rules;
  };

  // Adds a route. Throws std::invalid_argument for a malformed pattern (a
  // programming error, found at start-up).
  void Handle(std::string_view pattern, Handler handler, RouteRules rules = {});
  void Serve(ResponseWriter& w, const Request& r) const;
  // The route that would serve `r`, or nullptr when none would. Looks only at
  // the method and the target.
  const Route* Find(const Request& r) const;
  // The pattern of the route that would serve `r` ("GET /getVer", "/"), or ""
  // when none would.
  std::string_view Pattern(const Request& r) const;

 private:
  struct Entry : Route {
    std::string method;                 // "" = any method
    std::vector<std::string> segments;  // literal, or "{name}" for a wildcard
    bool subtree = false;               // pattern ended with "/"
    Handler handler;
  };
  const Entry* Match(const Request& r) const;
  std::vector<Entry> routes_;
};

// The raw path of a request (its target up to "?"), falling back to the
// decoded path when the target is not in origin form.
std::string_view RawPath(const Request& r);

}  // namespace http
