// Placeholder until the work request is written: answers 404.
#include "service/handlers.h"

namespace service {

void uploadXMLRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) { http::NotFound(w, r); }

}  // namespace service
