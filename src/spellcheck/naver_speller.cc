#include "spellcheck/naver_speller.h"

#include <utility>

#include "spellcheck/spell_check.h"

namespace SpellCheck {

NaverSpeller::NaverSpeller(std::string passportKey) : passportKey_(std::move(passportKey)) {}

NaverSpeller::~NaverSpeller() = default;

Result<SpellCheckMsg> NaverSpeller::Check(const std::string& batchText) {
  auto body = GetSpellCheck(batchText, passportKey_);
  if (!body) return Fail(body.error());
  auto msg = ReadSpellCheckMsg(TakeOffCallback(std::move(*body), JQNumber().GetJQCallback()));
  if (!msg) return Fail(std::string(kUnreadableReply) + ": " + msg.error());
  return msg;
}

}  // namespace SpellCheck
