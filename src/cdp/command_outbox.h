#pragma once
// Commands on their way to the connection. Many callers may send at the same moment (a batch
// start evaluates in every page at once); instead of queueing on a write lock, each one leaves
// its command here and moves on to waiting for its reply. Whoever finds nobody writing becomes
// the writer and sends everything waiting in one write, and looks again before leaving, so no
// command is left behind. A caller alone writes its own command at once.
#include <atomic>
#include <memory>
#include <string>

#include "cdp/reply_slot.h"
#include "cdp/transport.h"

namespace vn::cdp {

class CommandOutbox {
 public:
  explicit CommandOutbox(Transport& conn) : conn_(conn) {}
  ~CommandOutbox();
  CommandOutbox(const CommandOutbox&) = delete;
  CommandOutbox& operator=(const CommandOutbox&) = delete;

  // Queues the command; a write that fails is reported to the slot of every command in it.
  void submit(std::string command, std::shared_ptr<ReplySlot> slot);

 private:
  struct Node {
    std::string text;
    std::shared_ptr<ReplySlot> slot;
    Node* next = nullptr;
  };
  void writeAll(Node* newestFirst);

  Transport& conn_;
  std::atomic<Node*> newest_{nullptr};  // a stack, newest first
  std::atomic<bool> writing_{false};    // held by the one thread that writes
};

}  // namespace vn::cdp
