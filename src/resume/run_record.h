#pragma once
// What the program keeps about the accounts that should be running, so that a run killed or
// crashed (not one the user quit) brings them back at its next start: the accounts started and
// not stopped by the user since, and the re-logins armed with their due times. Stored as
//   {"running":[{"id":"…","origin":"user","headless":true}],
//    "relogins":[{"id":"…","due":1766040000000,"headless":false}]}
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sessions/account_runner.h"

namespace vn::resume {

struct RunningAccount {
  std::string id;
  sessions::StartOrigin origin = sessions::StartOrigin::User;
  bool headless = false;
  bool operator==(const RunningAccount&) const = default;
};

struct ArmedRelogin {
  std::string id;
  int64_t due = 0;  // Unix ms
  bool headless = false;
  bool operator==(const ArmedRelogin&) const = default;
};

struct RunRecord {
  std::vector<RunningAccount> running;
  std::vector<ArmedRelogin> relogins;
  bool empty() const { return running.empty() && relogins.empty(); }
  bool operator==(const RunRecord&) const = default;
};

std::string encodeRunRecord(const RunRecord& record);
// Refuses text that is not a record; an entry without an id, or with an origin or due time
// that cannot be one, is refused with it (the file is then kept aside whole).
Result<RunRecord> decodeRunRecord(std::string_view text);

}  // namespace vn::resume
