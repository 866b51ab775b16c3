#pragma once
// A capture profile waiting to become an account's own profile. The capture window was
// adopted as the account's running instance, so its profile (holding the login state) can
// only move once no browser uses it any more; every path that ends a browser of the account
// tries the move again.
#include <memory>
#include <string>

namespace vn::platform {
class Process;
}

namespace vn::capture {

struct PendingInstall {
  std::string Kind;           // browser kind whose profile root holds both directories
  std::string SrcProfileDir;  // the capture profile ("_capture-<ms>")
  std::string DstProfileDir;  // the account's profileDir
  std::string AccountID;
  // The capture browser, when it was still known at adoption: the move waits until it has
  // been reaped.
  std::shared_ptr<platform::Process> browser;
};

}  // namespace vn::capture
