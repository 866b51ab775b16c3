#pragma once
// The last moment the program is known to have been alive, for closing on record the sessions
// a kill left open. While any session is open, a small file holding the time is rewritten
// once a minute (a crash-safe write); with none open nothing is written,
// since the journal's own lines then say enough.
#include <cstdint>
#include <functional>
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

  // `wanted` says whether a beat is worth writing now.
  Heartbeat(std::string path, std::shared_ptr<TimeSource> clock, std::function<bool()> wanted);
  ~Heartbeat();
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  // Arms the first beat; every beat arms the next.
  void start();
  // Beats written so far.
  uint64_t beats() const;

 private:
  void arm();
  void beat();

  const std::string path_;
  const std::shared_ptr<TimeSource> clock_;
  const std::function<bool()> wanted_;

  mutable std::mutex mu_;  // guards the fields below
  Timer next_;
  bool stopped_ = false;
  uint64_t beats_ = 0;
};

}  // namespace vn::health
