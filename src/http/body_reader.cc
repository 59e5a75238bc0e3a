#include "http/body_reader.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/huge_pages.h"
#include "http/connection_loop.h"
#include "http/url.h"

namespace http {

void ReadBodyAndRespond(const Gate& gate, const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
  Request request = Convert(req);
  RequestState* state = CurrentRequest();
  const std::size_t maxBody = state ? state->maxBody : std::numeric_limits<std::size_t>::max();
  std::size_t received = 0;
  bool tooLong = false;
  // The declared length (checked against maxBody before); 0 for chunked.
  const std::size_t declared =
      static_cast<std::size_t>(std::max<int64_t>(0, DeclaredLength(req).value_or(0)));
  auto count = [&](std::size_t n) {
    received += n;
    tooLong = tooLong || received > maxBody;
    return !tooLong;
  };
  if (req.is_multipart_form_data()) {
    ParseQuery(request.query, request.form);
    std::vector<httplib::MultipartFormData> parts;
    // Room for the rest of the body at once: growing a part of hundreds of
    // MiB by doubling would hold the old and the new buffer together. Pages
    // never written stay unbacked; the slack of a finished part goes back
    // before the next part takes its room.
    auto dropSlack = [](std::string& s) {
      if (s.capacity() - s.size() > (std::size_t{1} << 20)) s.shrink_to_fit();
    };
    reader(
        [&](const httplib::MultipartFormData& part) {
          if (!parts.empty()) dropSlack(parts.back().content);
          parts.push_back(part);
          if (declared > received) hugePages::Reserve(parts.back().content, declared - received);
          return true;
        },
        [&](const char* data, std::size_t n) {
          if (!count(n)) return false;
          parts.back().content.append(data, n);
          return true;
        });
    if (!parts.empty()) dropSlack(parts.back().content);
    for (auto& part : parts) {
      if (part.filename.empty())
        request.form.emplace(part.name, std::move(part.content));
      else
        request.files.emplace(part.name,
                              UploadedFile{std::move(part.filename), std::move(part.content_type),
                                           std::move(part.content)});
    }
  } else {
    hugePages::Reserve(request.body, declared);
    reader([&](const char* data, std::size_t n) {
      if (!count(n)) return false;
      request.body.append(data, n);
      return true;
    });
    if (!tooLong && req.method != "DELETE" &&
        HasMediaType(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded"))
      ParseQuery(request.body, request.form);  // body values come before the query's
    ParseQuery(request.query, request.form);
  }
  if (state && state->readFailed) {
    // The body stopped short (the client went quiet or away): a partial
    // upload must never be taken for the whole file.
    auto& mreq = const_cast<httplib::Request&>(req);
    CloseAfterReply(mreq);
    gate.Refuse(request, 400, res);
    return;
  }
  if (tooLong) {
    // Only a chunked body gets here: a declared length was checked before.
    auto& mreq = const_cast<httplib::Request&>(req);
    CloseAfterReply(mreq);
    gate.Refuse(request, 413, res);
    return;
  }
  Respond(gate.handler, request, res);
}

}  // namespace http
