/*
 * Turns one text into a GET request to the speller and hands back the reply body, decompressed
 * where needed. The callback name in the URL comes from JQNumber(), and NaverSpeller::Check strips
 * the same name from the reply, so both must take it from that one generator. Errors of the
 * request keep their own text, while an unreadable body and a failed decompression share one
 * message.
 */
#include "spellcheck/naver_client.h"

#include <utility>

#include "spellcheck/decode.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/speller_http.h"

namespace SpellCheck {

namespace {

// Built before main runs; every request of every job shares it.
[[maybe_unused]] jqueryNumber::JqueryNumber& kJQAtStart = JQNumber();

}  // namespace

jqueryNumber::JqueryNumber& JQNumber() {
  // A function-local static is built once even when threads race for it, and also serves a static
  // initialiser that runs before kJQAtStart.
  static jqueryNumber::JqueryNumber instance = jqueryNumber::New();
  return instance;
}

std::string QueryEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three bytes for each input byte is the worst case, so the appends below never reallocate.
  out.reserve(text.size() * 3);
  // Unsigned, so bytes from 0x80 up still index kHex within 0 to 15: 0xEA gives 14 and 10, written
  // %EA.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> GetSpellCheck(const std::string& text, const std::string& passportKey,
                                  HttpSession* session) {
  jqueryNumber::JqueryNumber& jq = JQNumber();
  const std::string callback = jq.GetJQCallback();
  const int64_t number = jq.GetJQReqDummy();  // taken for every attempt, also one that fails
  const Endpoints& e = CurrentEndpoints();
  const std::string url = e.scheme + "://" + e.mobileSearchHost +
                          "/p/csearch/ocontent/util/SpellerProxy?passportKey=" + passportKey +
                          "&_callback=" + callback + "&q=" + QueryEscape(text) +
                          "&where=nexearch&color_blindness=0&_=" + std::to_string(number);
  auto reply = session ? session->Get(url, PassportPageURL()) : HttpGet(url, PassportPageURL());
  if (!reply) return Fail(reply.error());
  if (reply->bodyFailed) return Fail("response decode falied ");
  // The status is not looked at: the job decides whether the body can be read.
  if (reply->contentEncoding == "br") {
    auto d = decodeBrotli(reply->body);
    if (!d) return Fail("response decode falied ");
    return std::move(*d);
  }
  if (reply->contentEncoding == "gzip") {
    auto d = decodeGzip(reply->body);
    if (!d) return Fail("response decode falied ");
    return std::move(*d);
  }
  return std::move(reply->body);
}

}  // namespace SpellCheck
