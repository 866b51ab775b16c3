#pragma once
// The sign-in session as the gateway reads it, for tests: a server address and a token that
// the test sets.
#include <mutex>
#include <stdexcept>
#include <string>

#include "cloud/cloud_session.h"

namespace vn::intel::testing {

class FakeCloudAccess : public cloud::CloudAccess {
 public:
  std::string ServerURL() override {
    std::lock_guard lk(mu);
    return server;
  }
  std::string Token() override {
    std::lock_guard lk(mu);
    if (tokenFaults > 0) {
      --tokenFaults;
      throw std::runtime_error("token store broke");
    }
    return token;
  }
  std::mutex mu;
  int tokenFaults = 0;  // the next reads of the token that throw
  std::string server, token;
};

}  // namespace vn::intel::testing
