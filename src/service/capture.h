#pragma once
// Adding an account by capture: the user logs in once by hand in a fresh capture browser on
// the game page while the collect script reads the credential out of the game. The service's
// capture operations are declared in service.h; this holds their shared types and names.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "account/account.h"

namespace vn::service {

// How long the capture loop waits for a complete login, and how often it looks.
inline constexpr std::chrono::minutes kCaptureWait{10};
inline constexpr std::chrono::seconds kCapturePollEvery{3};

// The outcome of FinishCapture.
struct CaptureResult {
  account::Account Account;  // the saved account
  bool Updated = false;      // an existing account received a new credential
  bool Started = false;      // an instance runs or is starting for the account now
  bool Restarted = false;    // an existing account was restarted
  std::string StartErr;      // why the account is saved but not running
};

// "capture-<ms>" and "_capture-<ms>".
std::string captureIDFor(int64_t unixMs);
std::string captureProfileDirFor(int64_t unixMs);
// "_capture", or "_capture-" followed by one or more decimal digits.
bool isCaptureProfileName(std::string_view name);

// The token's creation time plus 30 days, in Unix ms; 0 when it does not parse or has no
// positive creation time.
int64_t tokenExpiryOf(std::string_view token);

}  // namespace vn::service
