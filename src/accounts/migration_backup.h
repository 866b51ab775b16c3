#pragma once
// The copies a data migration keeps of the files it is about to change, and the stamp that
// names them and the directories it sets aside.
#include <chrono>
#include <string>
#include <string_view>

namespace vn::accounts {

// Local time as "YYYYMMDD-HHMMSS".
std::string migrationStamp(std::chrono::system_clock::time_point now);

// Copies the file to "<path>.bak-<tag>-<stamp>" (owner-only) and returns that path; empty when
// the file does not exist or the copy failed (logged). A copy made in the same second by an
// earlier, interrupted start is kept as it is: it holds the older content.
std::string backupFile(const std::string& path, std::string_view tag, std::chrono::system_clock::time_point now);

}  // namespace vn::accounts
