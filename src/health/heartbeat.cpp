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

Heartbeat::Heartbeat(std::string path, std::shared_ptr<TimeSource> clock)
    : path_(std::move(path)), clock_(std::move(clock)) {}

Heartbeat::~Heartbeat() {
  std::lock_guard lk(mu_);
  next_.cancel();
}

void Heartbeat::setActive(bool active) {
  std::lock_guard lk(mu_);
  if (active == active_) return;
  active_ = active;
  if (active) {
    ++chain_;
    arm();
  } else {
    next_.cancel();
  }
}

void Heartbeat::arm() {
  next_ = clock_->after(kHeartbeatEvery, [weak = weak_from_this(), chain = chain_] {
    auto self = weak.lock();
    if (!self) return;
    // A few hundred bytes once a minute: written on the timer's thread, which keeps a beat
    // from outliving the journal that owns it.
    self->beat();
    std::lock_guard lk(self->mu_);
    // Stopped meanwhile, or stopped and started again (a new chain beats instead).
    if (self->active_ && self->chain_ == chain) self->arm();
  });
}

void Heartbeat::beat() {
  if (auto r = writeFileAtomic(path_, fmt::format("{{\"t\":{}}}\n", clock_->nowUnixMs())); !r) {
    logf("[健康] 写入心跳失败: {}", r.error());
  }
}

}  // namespace vn::health
