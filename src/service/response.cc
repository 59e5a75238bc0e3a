/*
 * Writes replies in a fixed order, any headers first, then the status, then the body, because
 * headers set after WriteHeader would come too late.
 */
#include "service/response.h"

#include "host/json_text.h"

namespace response {

Result<void> JSON(http::ResponseWriter& w, int status, const std::string& encoded) {
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.WriteHeader(status);
  w.Write(encoded);
  return {};
}

Result<void> JSON(http::ResponseWriter& w, int status, const nlohmann::json& value) {
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.WriteHeader(status);
  // The status is already written here, so a value that fails to encode leaves that status with an
  // empty body.
  auto text = jsontext::Encode(value);
  if (!text) return Fail(text.error());
  w.Write(*text);
  w.Write("\n");
  return {};
}

Result<void> Body(http::ResponseWriter& w, const nlohmann::json& value) {
  auto text = jsontext::Encode(value);
  // Comes before the encoding result is tested, so a failure still answers 200.
  w.WriteHeader(200);
  if (!text) return Fail(text.error());
  w.Write(*text);
  return {};
}

Result<std::size_t> String(http::ResponseWriter& w, int status, std::string_view text) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  w.Write(text);
  return text.size();
}

}  // namespace response
