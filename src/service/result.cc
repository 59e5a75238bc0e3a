// POST /getResult: the result file of an upload, passed through untouched.
#include <string>

#include "host/file_util.h"
#include "service/handlers.h"

namespace service {

void getResultRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  const std::string name = r.FormValue("resFile");
  w.WriteHeader(200);
  // A missing file is the normal state while the job still runs: empty body.
  if (!fileUtil::IsPlainFileName(name)) return;
  auto data = fileUtil::ReadFile(fileUtil::WorkFilepath(name));
  if (data) w.Write(*data);
}

}  // namespace service
