/*
 * Maps Win32 error codes to the same causes that pathError() uses for errno values, so callers
 * test for a missing or existing file alike on each platform.
 */
#pragma once
// Win32 error codes as the program's "<op> <path>: <reason>" errors.
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/windows/win32.h"

namespace vn::win32 {

inline Error fileError(std::string_view op, std::string_view path, unsigned long code) {
  std::string phrase = std::string(op) + " " + std::string(path);
  switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound: return Error::wrap(phrase, errNotExist());
    case kErrorFileExists:
    case kErrorAlreadyExists: return Error::wrap(phrase, errExist());
    case kErrorAccessDenied: return Error(phrase + ": access is denied");
    case kErrorDiskFull: return Error(phrase + ": there is not enough space on the disk");
    // Other codes stay numeric, for example "open a.json: Windows error 32".
    default: return Error(phrase + ": Windows error " + std::to_string(code));
  }
}

}  // namespace vn::win32
