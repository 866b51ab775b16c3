/*
 * Keeps the cookies of many libcurl handles in one share object, and reads or fills it through
 * short-lived handles that make no transfer. Both directions use Netscape cookie lines, with
 * fields separated by tabs. libcurl takes mu_ itself through the lock callbacks, so a method that
 * held mu_ around a curl call would deadlock.
 */
#include "cloud/cookie_jar.h"

#include <curl/curl.h>

#include <memory>

#include "base/strings.h"
#include "cloud/url.h"

namespace vn::cloud {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle on the jar's engine, for reading or filling it without a transfer.
EasyHandle handleOn(CURLSH* share) {
  EasyHandle h(curl_easy_init(), &curl_easy_cleanup);
  if (h) {
    curl_easy_setopt(h.get(), CURLOPT_SHARE, share);
    curl_easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");
  }
  return h;
}

// host must already be in lower case. With tail match, ".a.test" covers "a.test" and "x.a.test"
// but not "xa.test", because the dot is part of the compared ending.
bool domainMatches(std::string domain, bool tailMatch, const std::string& host) {
  if (domain.starts_with('.')) domain.erase(0, 1);
  domain = toLowerAscii(domain);
  if (host == domain) return true;
  return tailMatch && endsWith(host, "." + domain);
}

}  // namespace

struct JarLock {
  static void lock(CURL*, curl_lock_data, curl_lock_access, void* self) { static_cast<CookieJar*>(self)->mu_.lock(); }
  static void unlock(CURL*, curl_lock_data, void* self) { static_cast<CookieJar*>(self)->mu_.unlock(); }
};

CookieJar::CookieJar() : share_(curl_share_init()) {
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &JarLock::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &JarLock::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
}

// Every handle on the share must be gone by now. The cleanup can still call the lock callbacks,
// which works because mu_ is destroyed only after this body.
CookieJar::~CookieJar() { curl_share_cleanup(share_); }

std::vector<CookieKV> CookieJar::cookiesFor(const std::string& url) const {
  std::vector<CookieKV> out;
  const UrlParts target = cookieAddress(url);
  EasyHandle h = handleOn(share_);
  if (!h) return out;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(h.get(), CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
  for (curl_slist* line = list; line; line = line->next) {
    // Netscape format: domain, tail match, path, secure, expiry, name, value.
    std::vector<std::string> f = split(line->data, '\t');
    if (f.size() < 7) continue;
    std::string domain = f[0];
    // libcurl marks HttpOnly cookies by putting these 10 characters before the domain; left in
    // place, they would make the host comparison fail.
    if (domain.starts_with("#HttpOnly_")) domain.erase(0, 10);
    if (!domainMatches(domain, f[1] == "TRUE", target.hostname)) continue;
    if (f[2] != "/") continue;  // only cookies for the whole site reach the base address
    if (f[3] == "TRUE" && target.scheme != "https") continue;
    out.push_back({f[5], f[6]});
  }
  curl_slist_free_all(list);
  return out;
}

void CookieJar::set(const std::string& url, const std::vector<CookieKV>& cookies) {
  const UrlParts target = cookieAddress(url);
  EasyHandle h = handleOn(share_);
  if (!h) return;
  for (const auto& c : cookies) {
    if (c.name.empty()) continue;
    // FALSE after the host limits the cookie to that exact host, the second FALSE allows plain
    // http, and expiry 0 makes it a session cookie.
    std::string line = target.hostname + "\tFALSE\t/\tFALSE\t0\t" + c.name + "\t" + c.value;
    curl_easy_setopt(h.get(), CURLOPT_COOKIELIST, line.c_str());
  }
}

}  // namespace vn::cloud
