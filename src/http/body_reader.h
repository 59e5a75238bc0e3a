// Body reading: the body of a request that the admission let in, read within
// the length it allows, into form values, files or the raw body, then handed
// to the handler. Internal to the loopback server.
#pragma once

#include <httplib.h>

#include "http/framing.h"

namespace http {

// Reads the body through `reader` and answers: the handler's reply, or the
// gate's refusal when the body went past its allowed length (413) or stopped
// short (400; a partial upload must never be taken for the whole file). Runs
// on the connection thread, after Gate::Admit.
void ReadBodyAndRespond(const Gate& gate, const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader);

}  // namespace http
