/*
 * Performs blocking GETs through libcurl on an easy handle kept between calls. The first Get
 * creates the handle and sets the options that stay the same. Each call then rebuilds the header
 * list if the referer changed, points the handle at its own reply and error buffer, and runs the
 * transfer. libcurl feeds the body to onBody and polls onTransferInfo, which reads the atomic flag
 * that Interrupt sets from another thread.
 */
#include "spellcheck/speller_http.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <utility>

#include "settings.h"
#include "spellcheck/endpoints.h"

namespace SpellCheck {

namespace {

// libcurl wants its global set-up done once, before any handle exists and
// while no other thread uses it; a static initialiser runs before main.
struct CurlGlobal {
  CurlGlobal() { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }
  bool ok = false;
};

// The function-local static is built on first use, so a caller running before kCurlAtStart is
// initialised still finds libcurl set up.
const CurlGlobal& curlGlobal() {
  static CurlGlobal g;
  return g;
}

[[maybe_unused]] const CurlGlobal& kCurlAtStart = curlGlobal();

// libcurl may deliver one body in many pieces, hence the append. Returning any count other than
// the bytes given would abort the transfer.
size_t onBody(char* data, size_t size, size_t nmemb, void* user) {
  static_cast<std::string*>(user)->append(data, size * nmemb);
  return size * nmemb;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so `list` is replaced only on
    // success and the destructor can still free it.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

struct HttpSession::Impl {
  CURL* handle = nullptr;
  SList headers;  // must outlive every request that points at it
  std::string referer;
  bool headersSet = false;
  std::atomic<bool> interrupted{false};
  // Runs before the members are destroyed, so the header list is still alive while the handle is
  // cleaned up.
  ~Impl() {
    if (handle) curl_easy_cleanup(handle);
  }
};

namespace {

int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;  // non-zero aborts
}

}  // namespace

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;

void HttpSession::Interrupt() { impl_->interrupted = true; }

Result<HttpReply> HttpSession::Get(const std::string& url, const std::string& referer) {
  if (!curlGlobal().ok) return Fail("http client: global init failed");
  Impl& s = *impl_;
  if (s.interrupted) return Fail("Get \"" + url + "\": interrupted");
  if (!s.handle) {
    s.handle = curl_easy_init();
    if (!s.handle) return Fail("http client: init failed");
    CURL* c = s.handle;
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // several jobs run on threads of their own
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings::kSpellerConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, settings::kSpellerRequestTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Progress reporting is off by default, and onTransferInfo would then never be called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s.interrupted);
    const std::string& ca = CAFileForTesting();
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  }
  // headersSet covers a first call with an empty referer, which would otherwise equal the initial
  // s.referer and send no headers.
  if (!s.headersSet || s.referer != referer) {
    SList headers;
    const char* lines[] = {
        "accept: application/json, text/plain, */*",
        "accept-encoding: gzip, deflate, br",
        "accept-language: en-US,en;q=0.9,ko;q=0.8",
        "sec-fetch-mode: cors",
        "sec-fetch-site: same-origin",
        "user-agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
        "Gecko) "
        "Chrome/143.0.0.0 Safari/537.36",
        "x-accept-language: ko-KR",
    };
    for (const char* line : lines) {
      if (!headers.add(line)) return Fail("http client: out of memory");
    }
    if (!headers.add("referer: " + referer)) return Fail("http client: out of memory");
    // The handle takes the new list before the swap hands the old one over to be freed.
    curl_easy_setopt(s.handle, CURLOPT_HTTPHEADER, headers.list);
    std::swap(s.headers.list, headers.list);  // the old list goes with `headers`
    s.referer = referer;
    s.headersSet = true;
  }

  HttpReply reply;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = s.handle;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(c);
  // errbuf is a local, so the kept handle must not go on pointing at it.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  if (rc != CURLE_OK) {
    // A timeout midway through a 200 body returns the partial reply with bodyFailed set; the same
    // failure after Interrupt is an error.
    if (reply.status == 0 || s.interrupted) {
      std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return Fail("Get \"" + url + "\": " + msg);
    }
    reply.bodyFailed = true;
  }
  curl_header* ce = nullptr;
  // Request -1 means the last one, so after a redirect the redirecting reply's header is not used.
  if (curl_easy_header(c, "content-encoding", 0, CURLH_HEADER, -1, &ce) == CURLHE_OK && ce &&
      ce->value) {
    reply.contentEncoding = ce->value;
  }
  return reply;
}

Result<HttpReply> HttpGet(const std::string& url, const std::string& referer) {
  HttpSession session;
  return session.Get(url, referer);
}

}  // namespace SpellCheck
