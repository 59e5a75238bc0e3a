// SpellCheck: the client of the online speller (the Naver portal): the access
// key, one speller request with its reply decoded, and the callback names that
// every request of every job takes from one process-wide generator. The job
// reaches it only through NaverSpeller (naver_speller.h).
#pragma once

#include <string>
#include <string_view>

#include "result.h"
#include "spellcheck/jquery.h"

namespace SpellCheck {

// Fetches the speller access key (the 40 bytes after "passportKey=" in the
// portal's search page). Errors: the client's error, "html string is empty",
// "passportKey not found", "passportKey too short".
Result<std::string> GetPassportKey();

// Sends one text; returns the reply body, decoded when its content-encoding is
// exactly "br" or "gzip". Errors: the client's error or "response decode falied ".
// Takes one request number from JQNumber() for every attempt. With a session
// the request goes over its kept connection; without, over one of its own.
class HttpSession;
Result<std::string> GetSpellCheck(const std::string& text, const std::string& passportKey,
                                  HttpSession* session = nullptr);

// application/x-www-form-urlencoded escaping of a query value: A-Z a-z 0-9 - _ . ~
// stay, a space becomes "+", every other byte "%XX" with upper-case hex.
std::string QueryEscape(std::string_view text);

// The one process-wide callback-name generator, built during static
// initialisation (before main), so before any request can be served.
jqueryNumber::JqueryNumber& JQNumber();

}  // namespace SpellCheck
