#include <string>

#include "spellcheck/decode.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/naver_client.h"
#include "spellcheck/speller_http.h"

namespace SpellCheck {

namespace {
constexpr std::string_view kKeyMarker = "passportKey=";
constexpr size_t kKeyLength = 40;
}  // namespace

Result<std::string> GetPassportKey() {
  const Endpoints& e = CurrentEndpoints();
  auto reply = HttpGet(PassportPageURL(), e.scheme + "://" + e.portalHomeHost + "/");
  if (!reply) return Fail(reply.error());

  // The status is not looked at: any page that carries the key will do.
  std::string page;
  if (!reply->bodyFailed) {
    if (reply->contentEncoding == "br") {
      if (auto d = decodeBrotli(reply->body)) page = std::move(*d);
    } else if (reply->contentEncoding == "gzip") {
      if (auto d = decodeGzip(reply->body)) page = std::move(*d);
    } else {
      page = std::move(reply->body);
    }
  }
  if (page.empty()) return Fail("html string is empty");

  size_t at = page.find(kKeyMarker);
  if (at == std::string::npos) return Fail("passportKey not found");
  at += kKeyMarker.size();
  // A shorter key would only be refused later by the speller; say so now.
  if (page.size() - at < kKeyLength) return Fail("passportKey too short");
  std::string key = page.substr(at, kKeyLength);
  // The key goes into the speller query as it is: bytes such as "&", "=" or
  // "#" would change or cut that query. Real keys are URL-safe base64.
  for (char c : key) {
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    if (!safe) return Fail("passportKey not found");
  }
  return key;
}

}  // namespace SpellCheck
