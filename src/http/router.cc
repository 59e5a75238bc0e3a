/*
 * Keeps a table of routes and picks one for each request. Handle parses a pattern once into
 * method, segments and a subtree flag; Match compares those with the request's segments, and
 * Serve, Find and Pattern all go through it, so they agree on the route. Serve then runs the
 * handler and, where the route has a failure reply, restores the writer before using it.
 */
#include "http/router.h"

#include <optional>
#include <stdexcept>

#include "http/url.h"

namespace http {
namespace {

// "{}" is too short to be a wildcard and stays a literal.
bool isWildcard(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

// Splits "/a/b/" into {"a", "b", ""}; the leading "/" is dropped.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> out;
  // No leading "/" gives no segments at all, unlike "/", which gives one empty segment; such a
  // request matches not even the catch-all.
  if (path.empty() || path[0] != '/') return out;
  path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

std::string_view RawPath(const Request& r) {
  std::string_view t = r.target;
  if (t.empty() || t[0] != '/') return r.path;
  return t.substr(0, t.find('?'));
}

void Router::Handle(std::string_view pattern, Handler handler, RouteRules rules) {
  Entry route;
  // Saved whole before `pattern` is trimmed below.
  route.pattern = std::string(pattern);
  route.rules = std::move(rules);
  std::size_t blank = pattern.find(' ');
  if (blank != std::string_view::npos) {
    route.method = std::string(pattern.substr(0, blank));
    pattern.remove_prefix(blank + 1);
  }
  if (pattern.empty() || pattern[0] != '/') throw std::invalid_argument("bad route pattern");
  if (pattern.back() == '/') {
    route.subtree = true;
    // "/" becomes empty here and gets no segments, which makes it the least specific subtree.
    pattern.remove_suffix(1);
  }
  if (!pattern.empty())
    for (std::string_view seg : splitPath(pattern)) route.segments.emplace_back(seg);
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
}

const Router::Entry* Router::Match(const Request& r) const {
  std::vector<std::string_view> raw = splitPath(RawPath(r));
  // Each segment unescaped once; a segment that does not unescape matches no literal.
  std::vector<std::optional<std::string>> segs;
  segs.reserve(raw.size());
  for (std::string_view s : raw) {
    auto u = PathUnescape(s);
    segs.push_back(u ? std::optional<std::string>(std::move(*u)) : std::nullopt);
  }

  const Entry* best = nullptr;
  // Length counts before method: for GET /a/b/c, "/a/b/" beats "GET /a/". On a full tie the route
  // added first stays, even a wildcard against a literal.
  auto better = [](const Entry& a, const Entry* b) {
    if (!b) return true;
    if (a.subtree != b->subtree) return !a.subtree;
    if (a.segments.size() != b->segments.size()) return a.segments.size() > b->segments.size();
    return !a.method.empty() && b->method.empty();
  };
  for (const Entry& route : routes_) {
    if (!route.method.empty() && route.method != r.method &&
        !(route.method == "GET" && r.method == "HEAD"))
      continue;
    const std::size_t n = route.segments.size();
    // A subtree needs one segment beyond its own, possibly empty: "/a/" takes "/a/" and "/a/b" but
    // not "/a".
    if (route.subtree ? segs.size() < n + 1 : segs.size() != n) continue;
    bool ok = true;
    for (std::size_t i = 0; ok && i < n; ++i) {
      const std::string& want = route.segments[i];
      if (isWildcard(want))
        ok = !raw[i].empty();
      else
        ok = segs[i] && *segs[i] == want;
    }
    if (ok && better(route, best)) best = &route;
  }
  return best;
}

// The pointer leads into `routes_`, so a later Handle may invalidate it.
const Router::Route* Router::Find(const Request& r) const { return Match(r); }

std::string_view Router::Pattern(const Request& r) const {
  const Route* route = Match(r);
  return route ? std::string_view(route->pattern) : std::string_view();
}

void Router::Serve(ResponseWriter& w, const Request& r) const {
  const Entry* route = Match(r);
  if (!route) return NotFound(w, r);
  // Without a failure reply the writer need not be copied, and exceptions pass through.
  if (!route->rules.onFailure) return route->handler(w, r);
  // What the wrappers before us set stays; whatever the handler began goes.
  ResponseWriter entered = w;
  try {
    route->handler(w, r);
  } catch (...) {
    w = std::move(entered);
    route->rules.onFailure(w, r);
  }
}

}  // namespace http
