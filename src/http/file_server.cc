/*
 * Turns a request path into a redirect, a file, a folder's index page, a listing or a 404. Two
 * forms of the path travel side by side: the cleaned one goes to the FileSystem, while the path as
 * sent keeps the trailing slash that decides redirects. MemFS stores only files, sorted by cleaned
 * path, and derives folders from path prefixes, so lookups expect paths in the form CleanPath
 * gives.
 */
#include "http/file_server.h"

#include <algorithm>

#include "http/serve_content.h"
#include "http/url.h"

namespace http {
namespace {

std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Trailing slashes are ignored: "/a/b/" gives "b" and "///" gives "/". The result is a view into
// `path`.
std::string_view Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The target stays relative, so the client resolves it against the URL it asked for; the query
// must be added again because such a target does not inherit it.
void LocalRedirect(ResponseWriter& w, const Request& r, std::string target) {
  if (!r.query.empty()) target += "?" + r.query;
  w.header().Set("Location", std::move(target));
  w.WriteHeader(301);
}

void DirList(ResponseWriter& w, const FileSystem& fs, std::string_view dir) {
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  std::string body =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const FileInfo& e : fs.ReadDir(dir)) {
    std::string name = e.name + (e.is_dir ? "/" : "");
    std::string href = PathEscape(name);
    // A first segment holding ":" would read as a scheme.
    if (href.find(':') < href.find('/')) href = "./" + href;
    body += "<a href=\"" + href + "\">" + HTMLEscape(name) + "</a>\n";
  }
  body += "</pre>\n";
  w.Write(body);
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // ".." at the root is dropped, so the result cannot climb above "/": "/a/../../b" gives
      // "/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += "/";
    out += p;
  }
  return out.empty() ? "/" : out;
}

MemFS::MemFS(std::vector<std::pair<std::string, std::string_view>> files) {
  for (auto& [path, data] : files) files_.emplace_back(CleanPath(path), data);
  // Content's binary search needs this order, and ReadDir relies on it to meet the files of one
  // folder in a row.
  std::sort(files_.begin(), files_.end());
}

std::optional<std::string_view> MemFS::Content(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const auto& e, std::string_view p) { return e.first < p; });
  if (it == files_.end() || it->first != path) return std::nullopt;
  return it->second;
}

std::optional<FileInfo> MemFS::Stat(std::string_view path) const {
  if (Content(path)) return FileInfo{std::string(Base(path)), false, 0};
  // The added slash keeps "/ab/x" from making "/a" a folder.
  std::string prefix = path == "/" ? "/" : std::string(path) + "/";
  for (const auto& e : files_)
    if (e.first.starts_with(prefix))
      return FileInfo{path == "/" ? "" : std::string(Base(path)), true, 0};
  return std::nullopt;
}

std::vector<FileInfo> MemFS::ReadDir(std::string_view path) const {
  std::string prefix = path == "/" ? "/" : std::string(path) + "/";
  std::vector<FileInfo> out;
  for (const auto& e : files_) {
    if (!e.first.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(e.first).substr(prefix.size());
    std::size_t slash = rest.find('/');
    FileInfo info{std::string(rest.substr(0, slash)), slash != std::string_view::npos, 0};
    // Files below one subfolder are neighbours and collapse here: "/js/a.js" and "/js/b.js" yield
    // a single "js".
    if (out.empty() || out.back().name != info.name) out.push_back(std::move(info));
  }
  // Path order is not name order, since "-" sorts before "/": "/a", "/a-b", "/a/x" yield a, a-b,
  // a. Sorting brings such repeats together, as std::unique drops only neighbours.
  std::sort(out.begin(), out.end(),
            [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const FileInfo& a, const FileInfo& b) { return a.name == b.name; }),
            out.end());
  return out;
}

Handler FileServer(const FileSystem& fs) {
  return [&fs](ResponseWriter& w, const Request& r) {
    std::string upath = r.path;
    if (upath.empty() || upath[0] != '/') upath = "/" + upath;
    const std::string name = CleanPath(upath);

    // Decided before any lookup, so it holds whether or not the page exists. From
    // "/docs/index.html", "./" resolves to "/docs/".
    if (upath.ends_with("/index.html")) return LocalRedirect(w, r, "./");

    std::optional<FileInfo> info = fs.Stat(name);
    if (!info) return Error(w, "404 page not found", 404);

    // Canonical forms: a folder ends in "/", a file does not.
    if (info->is_dir && upath.back() != '/')
      return LocalRedirect(w, r, std::string(Base(upath)) + "/");
    // "/a.txt/" is sent to "../a.txt", which resolves back to "/a.txt".
    if (!info->is_dir && upath.back() == '/') {
      std::string_view base = Base(upath);
      if (base == "/" || base == ".") base = "";
      return LocalRedirect(w, r, "../" + std::string(base));
    }

    std::string file = name;
    if (info->is_dir) {
      std::string index = (name == "/" ? "" : name) + "/index.html";
      if (auto idx = fs.Stat(index); idx && !idx->is_dir) {
        file = index;
        // Replacing `info` as well makes the folder test below fail and gives ServeContent the
        // page's own name and time.
        info = idx;
      }
    }
    if (info->is_dir) {
      if (NotModifiedSince(r, info->modtime)) return WriteNotModified(w);
      if (info->modtime != 0) w.header().Set("Last-Modified", FormatHTTPDate(info->modtime));
      return DirList(w, fs, name);
    }
    std::optional<std::string_view> content = fs.Content(file);
    if (!content) return Error(w, "404 page not found", 404);
    ServeContent(w, r, info->name, info->modtime, *content);
  };
}

}  // namespace http
