#pragma once
// Waiting for something to change in one folder (a file created, written or renamed into it)
// instead of looking at it again and again: a browser's start is a second of waiting for one
// small file, and polling that often costs more than the rest of the start.
#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"

namespace vn::platform {

class DirectoryChanges {
 public:
  // Watches the folder (not its sub-folders); the folder must exist.
  static Result<std::unique_ptr<DirectoryChanges>> watch(const std::string& folder);
  virtual ~DirectoryChanges() = default;

  // Returns true as soon as an entry was created, written or renamed in the folder since the
  // last call (possibly before this call), false when the timeout passed without one.
  virtual bool waitFor(std::chrono::milliseconds timeout) = 0;
};

}  // namespace vn::platform
