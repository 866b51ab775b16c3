#pragma once
// The last moment the program is known to have been alive, for closing on record the sessions
// a kill left open. While any session is open, a small file holding the time is rewritten
// once a minute (a crash-safe write); with none open no timer waits and nothing is written,
// since the journal's own lines then say enough.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace vn::health {

inline constexpr std::chrono::seconds kHeartbeatEvery{60};

class Heartbeat : public std::enable_shared_from_this<Heartbeat> {
 public:
  // The file under the data directory.
  static std::string pathIn(const std::string& dataDir);
  // The time the file holds (Unix ms); none when it is missing or unreadable.
  static std::optional<int64_t> read(const std::string& path);

  Heartbeat(std::string path, std::shared_ptr<TimeSource> clock);
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // Beats once a minute from now while `active`; stops beating when not.
  void setActive(bool active);

 private:
  void arm();  // under mu_
  void beat();

  const std::string path_;
  const std::shared_ptr<TimeSource> clock_;

  std::mutex mu_;  // guards the fields below
  Timer next_;
  bool active_ = false;
  uint64_t chain_ = 0;  // which run of beats the pending timer belongs to
};

}  // namespace vn::health
