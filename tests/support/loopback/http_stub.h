#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 that answers each GET from a test-supplied function and
// counts the requests. One request per connection; runs on a thread of its own.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vn::testsupport {

class HttpStub {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};  // more fields ("Location", ...)
    bool chunked = false;  // the body without a declared length
  };
  // Receives the request target ("/json/list") and the number of earlier requests.
  using Handler = std::function<Answer(const std::string& target, int index)>;

  explicit HttpStub(Handler handler);
  ~HttpStub();
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  int port() const;
  // Targets of the requests answered so far, in order.
  std::vector<std::string> targets() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vn::testsupport
