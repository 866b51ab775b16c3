#pragma once
// The cookies of one cloud client: libcurl's cookie engine shared by every call of the client
// (cookies the service sets are kept and sent back by the engine itself), plus reading and
// restoring the cookies that belong to the service's address, for the session file.
#include <mutex>
#include <string>
#include <vector>

#include "cloud/http_call.h"

namespace vn::cloud {

struct CookieKV {
  std::string name;
  std::string value;
  bool operator==(const CookieKV&) const = default;
};

class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // For HttpCall::cookies.
  CURLSH* share() const { return share_; }
  // The cookies the engine would send to the address (scheme and host, with port, of url).
  std::vector<CookieKV> cookiesFor(const std::string& url) const;
  // Puts each cookie, with path "/", into the engine for the host of url.
  void set(const std::string& url, const std::vector<CookieKV>& cookies);

 private:
  friend struct JarLock;  // libcurl's lock callbacks

  CURLSH* share_;
  std::mutex mu_;
};

}  // namespace vn::cloud
