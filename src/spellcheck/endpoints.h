// SpellCheck::Endpoints: where the speller client sends its two requests and
// which home page its referer names. The program always uses the built-in
// settings; only tests point the client at a substitute service.
#pragma once

#include <string>

namespace SpellCheck {

struct Endpoints {
  std::string scheme;            // "https" (a substitute may use "http")
  std::string searchHost;        // access-key page host, may carry ":port"
  std::string mobileSearchHost;  // speller request host, may carry ":port"
  std::string portalHomeHost;    // host of the home page named as referer
};

// The endpoints from settings.h.
Endpoints DefaultEndpoints();

// The endpoints every request uses now.
const Endpoints& CurrentEndpoints();

// Test-only: replaces the endpoints for the rest of the process. Call before
// any request is made; not synchronised with requests running on other threads.
void SetEndpointsForTesting(Endpoints endpoints);

// Test-only: the CA bundle to trust instead of the system's (empty: the
// system's). Same rules as SetEndpointsForTesting.
void SetCAFileForTesting(std::string caFile);
const std::string& CAFileForTesting();

// The complete URL of the access-key page, also the speller request's referer.
std::string PassportPageURL();

}  // namespace SpellCheck
