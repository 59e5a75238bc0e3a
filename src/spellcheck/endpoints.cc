/*
 * Holds two process-wide settings, the endpoints and a CA file path, each in a static inside a
 * function, so it is built on first use whatever the start-up order of other files. Getters return
 * references to these objects, so a later replacement shows through them.
 */
#include "spellcheck/endpoints.h"

#include <utility>

#include "settings.h"

namespace SpellCheck {

namespace {

Endpoints& current() {
  static Endpoints e = DefaultEndpoints();
  return e;
}

}  // namespace

Endpoints DefaultEndpoints() {
  return Endpoints{settings::kSpellerScheme, settings::kSearchHost, settings::kMobileSearchHost,
                   settings::kPortalHomeHost};
}

const Endpoints& CurrentEndpoints() { return current(); }

void SetEndpointsForTesting(Endpoints endpoints) { current() = std::move(endpoints); }

namespace {
std::string& caFile() {
  static std::string f;
  return f;
}
}  // namespace

void SetCAFileForTesting(std::string file) { caFile() = std::move(file); }
const std::string& CAFileForTesting() { return caFile(); }

std::string PassportPageURL() {
  // Read anew at each call, so the URL follows a replaced scheme or host.
  const Endpoints& e = CurrentEndpoints();
  return e.scheme + "://" + e.searchHost +
         "/search.naver?where=nexearch&sm=top_hty&fbm=0&ie=utf8&query="
         "%EB%A7%9E%EC%B6%A4%EB%B2%95%EA%B2%80%EC%82%AC%EA%B8%B0";
}

}  // namespace SpellCheck
