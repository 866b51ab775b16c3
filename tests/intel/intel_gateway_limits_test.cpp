// The gateway under connections that any local process may open without the key: it holds a
// bounded number, lets idle ones go, keeps descriptors free for the rest of the program and
// waits instead of spinning when accepting fails. Keyed requests and the program's own file
// writes go on meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/scratch_dir.h"
#include "intel/descriptor_pressure.h"
#include "intel/fake_cloud_access.h"
#include "intel/intel_gateway.h"
#include "support/standin_cloud/server.h"
#include "support/wait_until.h"

namespace vn::intel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain socket, closed with the object.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A connection to the gateway from the given loopback source address ("127.0.0.2").
Socket connectFrom(const char* source, uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s.fd() < 0 || ::bind(s.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    return Socket();
  }
  return s;
}

// Whether the gateway closes the connection within the timeout.
bool closedByGateway(const Socket& s, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms) return false;
    pollfd p{s.fd(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
    char byte;
    const ssize_t n = ::recv(s.fd(), &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// The status of a keyed snapshot request on the connection, 0 without an answer in time.
int keyedRequest(const Socket& s, uint16_t port, const std::string& key) {
  const std::string req = "GET /api/mask-intel?k=" + key + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
  if (s.fd() < 0 || ::send(s.fd(), req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
  std::string got;
  const auto end = Clock::now() + 30s;
  while (got.find("\r\n") == std::string::npos && Clock::now() < end) {
    pollfd p{s.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buf[512];
    const ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  if (!got.starts_with("HTTP/1.1 ") || got.size() < 12) return 0;
  return std::stoi(got.substr(9, 3));
}

class IntelGatewayLimits : public ::testing::Test {
 protected:
  void startGateway(IntelGateway::Options o) {
    startCloud();
    startGatewayAlone(std::move(o));
  }
  void startCloud() {
    ASSERT_TRUE(cloud_.start());
    access_->server = cloud_.origin();
  }
  // The cloud's address is read at each request: the cloud may come later.
  void startGatewayAlone(IntelGateway::Options o) {
    access_->token = "tok-desktop";
    gateway_ = std::make_unique<IntelGateway>(access_, std::move(o));
    ASSERT_TRUE(gateway_->Start());
    port_ = static_cast<uint16_t>(std::stoi(gateway_->BaseURL().substr(gateway_->BaseURL().rfind(':') + 1)));
  }

  // A keyed request on a new connection: its status, and how long it took.
  std::pair<int, Clock::duration> timedKeyedRequest() {
    const auto begun = Clock::now();
    const int status = keyedRequest(connectFrom("127.0.0.1", port_), port_, gateway_->Key());
    return {status, Clock::now() - begun};
  }

  log::ScopedCapture log_;
  vn::testing::ScratchDir dir_;
  standin::StandinCloud cloud_;
  std::shared_ptr<testing::FakeCloudAccess> access_ = std::make_shared<testing::FakeCloudAccess>();
  std::unique_ptr<IntelGateway> gateway_;
  uint16_t port_ = 0;
};

// More idle connections than the gateway may hold, from eight source addresses, with the limit
// of open files lowered so that the flood would fill the table. Idle connections would
// otherwise stay for the minute of the head limit: only letting them go makes room.
struct FloodCase {
  const char* name;
  int roomAboveNow;   // open files the lowered limit leaves beyond those open now
  const char* line;   // the gateway's warning that shows what held it back
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class IntelGatewayFlood : public IntelGatewayLimits, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(IntelGatewayFlood, WritesAndKeyedRequestsGoOnWhenMoreConnectionsThanTheCapArrive) {
  IntelGateway::Options o;
  o.headerLimit = 60s;
  startGateway(o);
  constexpr int kFlood = 300;
  testing::ChildConnections flood(port_, kFlood, 8);
  ASSERT_TRUE(flood.started());
  testing::LoweredFileLimit limit(static_cast<rlim_t>(testing::lowestFreeDescriptor() + GetParam().roomAboveNow));
  ASSERT_TRUE(limit.ok());
  ASSERT_EQ(flood.connect(), kFlood);
  EXPECT_TRUE(testsupport::waitUntil([&] { return log_->contains(GetParam().line); }, 30s));

  // Nothing spins: a second of the process's time costs little CPU.
  const auto cpuBefore = testing::processCpuTime();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(testing::processCpuTime() - cpuBefore, 500ms);

  EXPECT_TRUE(writeFileAtomic(dir_ / "desktop/settings.json", "{}")) << "the program's own writes fail";
  auto [status, took] = timedKeyedRequest();
  EXPECT_EQ(status, 200);
  EXPECT_LT(took, 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, IntelGatewayFlood,
    ::testing::Values(FloodCase{"ConnectionCap", 200, "[情报网关] ⚠️ 连接数已达上限 64 个，关闭最早的空闲连接"},
                      FloodCase{"DescriptorReserve", 48, "[情报网关] ⚠️ 可用文件描述符不足（为程序保留 32 个）"}),
    [](const auto& info) { return std::string(info.param.name); });

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizerBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizerBuild = false;
#endif

TEST_F(IntelGatewayLimits, AcceptFailuresBackOffInsteadOfSpinning) {
  // The sanitizers' own checks open descriptors (a pipe to probe memory) and report false
  // errors when the table is full.
  if (kSanitizerBuild) GTEST_SKIP() << "a full descriptor table breaks the sanitizers' own checks";
  // The stand-in cloud comes afterwards: its own accept loop would spin on a full table.
  startGatewayAlone({});
  testing::ChildConnections callers(port_, 20, 1);
  ASSERT_TRUE(callers.started());
  // No descriptor left: every accept fails while the callers wait in the queue.
  testing::LoweredFileLimit full(static_cast<rlim_t>(testing::lowestFreeDescriptor()));
  ASSERT_TRUE(full.ok());
  ASSERT_EQ(callers.connect(), 20);
  EXPECT_TRUE(testsupport::waitUntil([&] { return log_->contains("[情报网关] ⚠️ 接受连接失败: "); }, 30s));
  const auto cpuBefore = testing::processCpuTime();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(testing::processCpuTime() - cpuBefore, 500ms);

  // Once descriptors are free again, the gateway accepts again within its longest pause.
  full.restore();
  startCloud();
  auto [status, took] = timedKeyedRequest();
  EXPECT_EQ(status, 200);
  EXPECT_LT(took, 10s);
}

TEST_F(IntelGatewayLimits, AnIdlePeerBeyondItsShareLosesItsOldestConnectionsFirst) {
  IntelGateway::Options o;
  o.maxIdlePerPeer = 4;
  o.headerLimit = 60s;
  startGateway(o);
  Socket other = connectFrom("127.0.0.2", port_);
  std::vector<Socket> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(connectFrom("127.0.0.1", port_));
  EXPECT_TRUE(closedByGateway(idle[0], 10s));
  EXPECT_TRUE(closedByGateway(idle[1], 10s));
  // The peer's newer connections, and another peer's older one, are still served.
  for (size_t i = 2; i < idle.size(); ++i) EXPECT_EQ(keyedRequest(idle[i], port_, gateway_->Key()), 200) << i;
  EXPECT_EQ(keyedRequest(other, port_, gateway_->Key()), 200);
  EXPECT_TRUE(log_->contains("[情报网关] ⚠️ 127.0.0.1 的空闲连接已达 4 个，关闭最早的（1 次）"));
}

TEST_F(IntelGatewayLimits, IdleAndSlowConnectionsAreClosedWhenTheHeadLimitRunsOut) {
  IntelGateway::Options o;
  o.headerLimit = 300ms;
  startGateway(o);
  const auto begun = Clock::now();
  Socket idle = connectFrom("127.0.0.1", port_);
  Socket slow = connectFrom("127.0.0.1", port_);
  // A head that trickles in byte by byte is closed as well: the limit is for the whole head.
  const std::string head = "GET /api/mask-intel HTTP/1.1\r\nX-Pad: ";
  bool slowClosed = false;
  for (size_t i = 0; !slowClosed && Clock::now() - begun < 30s; ++i) {
    const char byte = i < head.size() ? head[i] : 'x';
    if (::send(slow.fd(), &byte, 1, MSG_NOSIGNAL) != 1) break;
    slowClosed = closedByGateway(slow, 50ms);
  }
  if (!slowClosed) slowClosed = closedByGateway(slow, 1s);
  EXPECT_TRUE(slowClosed);
  EXPECT_TRUE(closedByGateway(idle, 10s));
  EXPECT_GE(Clock::now() - begun, 300ms);
}

}  // namespace
}  // namespace vn::intel
