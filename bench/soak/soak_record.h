#pragma once
// What a soak run saw from outside, kept as it happened, and what it makes of it at the end.
// Times are run seconds from the first start request unless named otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/soak/fault_plan.h"
#include "bench/support/process_usage.h"

namespace vn::bench::soak {

enum class Seen : uint8_t { Down, Stopped, Starting, Online, Failed };  // Down: the program is not running

struct Account {
  std::string id, uid, profileDir;
};

struct StateSample {
  double at = 0;
  std::vector<Seen> states;         // per account, in account order
  std::vector<int64_t> startedAt;   // Unix ms of the current session, 0 when not online
};

struct ControllerSample {
  UsageSample program;  // the program's process
  pid_t pid = 0;        // which one (0: none was running)
  int browsers = 0;     // main browser processes of the run
  int running = 0;      // accounts starting or online
};

struct FaultRecord {
  double at = 0;
  FaultKind kind = FaultKind::KickOut;
  int account = -1;
  std::string error;            // the fault could not be applied
  std::optional<double> ideal;  // seconds to online again at best; none: never (a ban)
  double restartedAt = 0;       // program kills: when the program was started again
};

struct ArmedRelogin {
  std::string label;
  double loggedAt = 0, dueAt = 0;
};

struct Login {
  int account = -1;
  double at = 0;
  int64_t status = 0;
};

struct SoakRecord {
  int accounts = 0;
  double minutes = 0;
  uint64_t seed = 0;
  int64_t runStartUnixMs = 0;
  double startSeconds = 0;      // median start request to online, the ideal's "start"
  double restartSeconds = 0;    // program kill to its page answering again
  double staggerSeconds = 3;
  double intervalSeconds = 300;
  double endAt = 0;
  std::vector<Account> list;
  std::vector<StateSample> states;
  std::vector<ControllerSample> usage;
  std::vector<FaultRecord> faults;
  std::vector<ArmedRelogin> armed;
  std::vector<Login> logins;
};

// The figures: a JSON object, and the same as markdown tables.
nlohmann::json analyse(const SoakRecord& record);
std::string markdown(const nlohmann::json& result);

}  // namespace vn::bench::soak
