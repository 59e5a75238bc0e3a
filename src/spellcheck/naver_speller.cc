/*
 * Fetches the reply over the session this speller owns, takes off the callback wrapper and reads
 * the envelope. An unreadable envelope gets the kUnreadableReply prefix, which tells it from a
 * failed request.
 */
#include "spellcheck/naver_speller.h"

#include <utility>

#include "spellcheck/naver_client.h"
#include "spellcheck/speller_http.h"

namespace SpellCheck {

NaverSpeller::NaverSpeller(std::string passportKey)
    : passportKey_(std::move(passportKey)), session_(std::make_unique<HttpSession>()) {}

// Defined here because deleting session_ needs the complete HttpSession, which the header only
// declares.
NaverSpeller::~NaverSpeller() = default;

void NaverSpeller::Interrupt() { session_->Interrupt(); }

Result<SpellCheckMsg> NaverSpeller::Check(const std::string& batchText) {
  auto body = GetSpellCheck(batchText, passportKey_, session_.get());
  if (!body) return Fail(body.error());
  auto msg = ReadSpellCheckMsg(TakeOffCallback(std::move(*body), JQNumber().GetJQCallback()));
  if (!msg) return Fail(std::string(kUnreadableReply) + ": " + msg.error());
  return msg;
}

}  // namespace SpellCheck
