/*
 * Turns errno values into error texts and gives the "missing" and "exists" cases a cause that
 * callers can test.
 */
#include "base/os_error.h"

#include <cerrno>
#include <cstring>

namespace vn {

std::string errnoText(int err) {
  char buf[256];
#if defined(_WIN32)
  std::string text = strerror_s(buf, sizeof buf, err) == 0 ? buf : "unknown error";
#elif defined(_GNU_SOURCE) && !defined(__APPLE__)
  // GNU strerror_r may return a static string instead of filling buf.
  std::string text = strerror_r(err, buf, sizeof buf);
#else
  std::string text = strerror_r(err, buf, sizeof buf) == 0 ? buf : "unknown error";
#endif
  // Lowers the first letter unless a second capital follows: "Permission denied" becomes
  // "permission denied", but a text that starts with an abbreviation such as "RPC" stays
  // unchanged.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error pathError(std::string_view op, std::string_view path, int err) {
  std::string phrase = std::string(op) + " " + std::string(path);
  if (err == ENOENT) return Error::wrap(phrase, errNotExist());
  if (err == EEXIST) return Error::wrap(phrase, errExist());
  return Error(phrase + ": " + errnoText(err));
}

}  // namespace vn
