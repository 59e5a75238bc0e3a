// HTTP building blocks shared by the local service and the desktop shell's page
// scheme: a request, a buffered reply writer, handlers and middleware. No
// knowledge of any server library lives here, so the same handler can be mounted
// on the loopback server and on the web view's custom scheme.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Ordered header list; names compare case-insensitively.
class Header {
 public:
  // First value of `name`, or "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of `name` by `value`, keeping the first position.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

struct UploadedFile {
  std::string filename;  // as the client sent it (may hold a path)
  std::string content_type;
  std::string content;
};

struct Request {
  std::string method;  // as received, e.g. "GET"
  std::string target;  // raw request target as it arrived: path and query, still escaped
  std::string path;    // decoded path, without the query
  std::string query;   // raw query without "?"
  Header headers;
  std::string body;
  // Form values: the URL's query, url-encoded bodies and the text parts of
  // multipart bodies, in arrival order.
  std::multimap<std::string, std::string> form;
  // File parts of a multipart body (parts that carry a filename). Mutable only
  // so that TakeFileContent can hand a large upload over.
  mutable std::multimap<std::string, UploadedFile> files;
  std::string remote_addr;

  // First form value of `name`, or "".
  std::string FormValue(const std::string& name) const;
  // First file of field `name`, or nullptr.
  const UploadedFile* FormFile(const std::string& name) const;
  // Moves the content of the first file of field `name` out of the request
  // (which keeps the file's name and type, with an empty content): a handler
  // that decodes a large upload can then free the bytes it no longer needs
  // instead of holding them until the request ends. "" when there is none.
  std::string TakeFileContent(const std::string& name) const;
};

// Buffered reply, in the manner of Go's ResponseWriter: headers may be set until
// WriteHeader (or the first Write) fixes the status; the body is collected.
class ResponseWriter {
 public:
  Header& header() { return header_; }
  const Header& header() const { return header_; }
  void WriteHeader(int status);
  void Write(std::string_view bytes);

  int status() const { return status_; }
  bool wrote_header() const { return wrote_header_; }
  const std::string& body() const { return body_; }
  std::string& mutable_body() { return body_; }

 private:
  Header header_;
  int status_ = 200;
  bool wrote_header_ = false;
  std::string body_;
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;
using Middleware = std::function<Handler(Handler next)>;

// 404 "404 page not found" with a line feed, text/plain; charset=utf-8.
void NotFound(ResponseWriter& w, const Request& r);
Handler NotFoundHandler();

}  // namespace http
