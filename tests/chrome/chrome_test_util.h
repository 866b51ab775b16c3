#pragma once
// Helpers shared by the browser manager tests.
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "chrome/manager.h"
#include "chrome/port_probe.h"
#include "platform/process_query.h"

namespace vn::testing {

// A first port such that the next count ports on the loopback interface are free. Random,
// so that test processes running side by side rarely meet.
inline int freePortBase(int count) {
  std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  // Below the range the system hands out to outgoing connections.
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    int base = pick(rng);
    bool allFree = true;
    for (int p = base; p < base + count && allFree; ++p) allFree = chrome::loopbackPortFree(p);
    if (allFree) return base;
  }
  return 0;
}

// Processes with an argument that contains text (helpers included: their rewritten
// argument area is one long argument).
inline std::vector<platform::ProcessEntry> processesMentioning(const std::string& text) {
  std::vector<platform::ProcessEntry> out;
  auto all = platform::listProcesses({});
  if (!all) return out;
  for (auto& p : *all) {
    for (const auto& a : p.args) {
      if (a.find(text) != std::string::npos) {
        out.push_back(p);
        break;
      }
    }
  }
  return out;
}

// Whether the process holds the socket that listens on 127.0.0.1:port (or on every address):
// the listener's inode from /proc/net/tcp, found among the process's descriptors.
inline bool listenerOwnedBy(int pid, int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // header
  std::string inode;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    auto colon = local.find(':');
    if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
    std::string address = local.substr(0, colon);
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port && (address == "0100007F" || address == "00000000")) {
      inode = node;
      break;
    }
  }
  if (inode.empty()) return false;
  const std::string wanted = "socket:[" + inode + "]";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkEc;
    if (std::filesystem::read_symlink(fd.path(), linkEc).string() == wanted) return true;
  }
  return false;
}

// Two programs (managers) start accounts at the same moment: perManager launches in each,
// every one from a thread of its own. Entry i is account "acc<i/2>" of managers[i % 2];
// nullptr where the launch failed.
inline std::vector<std::shared_ptr<chrome::Instance>> launchInBothAtOnce(const std::shared_ptr<chrome::Manager> (&managers)[2],
                                                                         int perManager,
                                                                         const std::vector<std::string>& extraArgs) {
  std::vector<std::shared_ptr<chrome::Instance>> started(2 * perManager);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 2 * perManager; ++i) {
    threads.emplace_back([&, i] {
      auto r = managers[i % 2]->Launch("acc" + std::to_string(i / 2), "Acc" + std::to_string(i / 2), extraArgs);
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
      if (r) started[i] = *r;
    });
  }
  threads.clear();
  return started;
}

// Keeps loopback ports taken, as another program would.
class PortHolder {
 public:
  // False when a port could not be taken.
  bool hold(int port) {
    namespace ip = boost::asio::ip;
    auto a = std::make_unique<ip::tcp::acceptor>(io_);
    boost::system::error_code ec;
    ip::tcp::endpoint ep(ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    a->open(ep.protocol(), ec);
    if (!ec) a->bind(ep, ec);
    if (!ec) a->listen(4, ec);
    if (ec) return false;
    held_.push_back(std::move(a));
    return true;
  }

 private:
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> held_;
};

}  // namespace vn::testing
