/*
 * Binds a copy of the key into the factory, so the online speller is built only when makeSpeller
 * is called.
 */
#include "spellcheck/job_setup.h"

#include "spellcheck/naver_speller.h"

namespace SpellCheck {

JobSetup::JobSetup(std::string key) : spellerName("naver"), passportKey(std::move(key)) {
  makeSpeller = [k = passportKey]() -> Result<std::unique_ptr<Speller>> {
    return std::unique_ptr<Speller>(std::make_unique<NaverSpeller>(k));
  };
}

}  // namespace SpellCheck
