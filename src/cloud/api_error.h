#pragma once
// How the cloud parts tell failures apart: a refusal by the service (status and machine code
// kept with the error), a transport failure with its user-facing text, and the rules that
// decide whether a failure means the sign-in is gone or the password was refused.
#include <string>

#include "base/error.h"

namespace vn::cloud {

// A refusal by the service; its error text is message, else the status phrase, else "请求失败".
struct ApiRefusal {
  std::string message;
  int status = 0;
  std::string code;  // the envelope's code, e.g. "SESSION_REVOKED"
};

inline constexpr const char* kSessionRevoked = "SESSION_REVOKED";

Error apiError(std::string message, int status, std::string code = {});
// The refusal in the error's chain, or nullptr.
const ApiRefusal* refusalOf(const Error& e);

// The user-facing text of a transport failure (name resolution, time-out, other), with the
// failure kept as its cause.
Error friendlyNetErr(const Error& failure);

// The sign-in is no longer valid: a refusal with 401 or 403, or below 500 with a message that
// says so.
bool isAuthErr(const Error& e);
// The user name or password was refused.
bool isCredErr(const Error& e);
bool isSessionRevoked(const Error& e);

// "未登录": every signed-in call made while signed out.
const Error& errNotLoggedIn();

}  // namespace vn::cloud
