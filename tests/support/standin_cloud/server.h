#pragma once
// The stand-in cloud service: one loopback HTTP port serving the routes the desktop program
// calls (sign-in, accounts, packages, version, intel) and a JSON control API (/control/...)
// for tests and demos. Runs on its own I/O thread from start() until stop() or destruction.
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "support/standin_cloud/cloud_world.h"

namespace vn::standin {

struct CloudServer;

struct CloudOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
};

class StandinCloud {
 public:
  StandinCloud();
  ~StandinCloud();
  StandinCloud(const StandinCloud&) = delete;
  StandinCloud& operator=(const StandinCloud&) = delete;

  Result<void> start(const CloudOptions& options = {});
  void stop();

  uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // The service's state, to set up and inspect in-process.
  CloudWorld& world() { return world_; }

 private:
  CloudWorld world_;
  std::unique_ptr<CloudServer> impl_;
};

}  // namespace vn::standin
