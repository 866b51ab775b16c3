#include "trust/download_url.h"

#include <boost/asio/ip/address.hpp>

#include <string>

#include "cloud/url.h"

namespace vn::trust {
namespace {

// The host as the URL parser gives it: lower case, IPv6 literals in brackets. Only a literal
// address or the name "localhost" counts; any other name could resolve anywhere.
bool isLoopbackHost(std::string host) {
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

}  // namespace

Result<void> checkDownloadUrl(std::string_view url) {
  const auto parts = cloud::parseUrl(url);
  if (parts && (parts->scheme == "https" || (parts->scheme == "http" && isLoopbackHost(parts->hostname)))) return {};
  return failf("下载地址必须使用 https（本机地址除外）: {}", url);
}

}  // namespace vn::trust
