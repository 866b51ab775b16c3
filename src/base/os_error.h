#pragma once
// Operating-system failures as Errors, worded the way the program's messages quote them:
// "<op> <path>: <reason>", e.g. "open /data/accounts.json: permission denied". A missing file
// carries the sentinel errNotExist() as its cause, so callers can tell "not there" apart.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vn {

// The cause of every failure that means "no such file or directory".
inline const Error& errNotExist() {
  static const Error e = Error::sentinel("no such file or directory");
  return e;
}
// The cause of every failure that means "the file already exists".
inline const Error& errExist() {
  static const Error e = Error::sentinel("file exists");
  return e;
}

// The reason text of an errno value, lower-case first letter ("permission denied").
std::string errnoText(int err);
// "<op> <path>: <reason>", with errNotExist()/errExist() as cause where they apply.
Error pathError(std::string_view op, std::string_view path, int err);

}  // namespace vn
