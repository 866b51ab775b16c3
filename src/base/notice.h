#pragma once
// Something the user should learn about that none of their own actions reports: stored
// credentials the current key cannot open, a settings file that could not be read and was
// kept aside. The page shows each as a warning until the user closes it.
#include <string>

namespace vn {

struct Notice {
  std::string kind;     // stable name the page may key on, e.g. "credentials-unreadable"
  std::string message;  // for the user, in Chinese

  bool operator==(const Notice&) const = default;
};

}  // namespace vn
