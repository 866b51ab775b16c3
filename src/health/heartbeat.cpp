#include "health/heartbeat.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/json_read.h"
#include "base/log.h"

namespace vn::health {

std::string Heartbeat::pathIn(const std::string& dataDir) { return dataDir + "/desktop/alive.json"; }

std::optional<int64_t> Heartbeat::read(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  auto doc = jsonread::parse(*text);
  const auto* t = doc ? jsonread::member(*doc, "t") : nullptr;
  return t ? jsonread::integerIn(*t, 1) : std::nullopt;
}

Heartbeat::Heartbeat(std::string path, std::shared_ptr<TimeSource> clock, std::function<bool()> wanted)
    : path_(std::move(path)), clock_(std::move(clock)), wanted_(std::move(wanted)) {}

Heartbeat::~Heartbeat() {
  std::lock_guard lk(mu_);
  stopped_ = true;
  next_.cancel();
}

void Heartbeat::start() { arm(); }

uint64_t Heartbeat::beats() const {
  std::lock_guard lk(mu_);
  return beats_;
}

void Heartbeat::arm() {
  std::lock_guard lk(mu_);
  if (stopped_) return;
  next_ = clock_->after(kHeartbeatEvery, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // A few hundred bytes once a minute: written on the timer's thread, which keeps a beat
    // from outliving the journal that owns it.
    if (self->wanted_()) self->beat();
    self->arm();
  });
}

void Heartbeat::beat() {
  const int64_t now = clock_->nowUnixMs();
  if (auto r = writeFileAtomic(path_, fmt::format("{{\"t\":{}}}\n", now)); !r) {
    logf("[健康] 写入心跳失败: {}", r.error());
    return;
  }
  std::lock_guard lk(mu_);
  ++beats_;
}

}  // namespace vn::health
