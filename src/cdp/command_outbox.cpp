#include "cdp/command_outbox.h"

#include <utility>
#include <vector>

namespace vn::cdp {

CommandOutbox::~CommandOutbox() {
  for (Node* n = newest_.exchange(nullptr); n;) delete std::exchange(n, n->next);
}

// All operations on newest_ and writing_ are sequentially consistent: a caller pushes, then
// tries to become the writer; the writer lets go, then looks for pushes. In one total order
// either the caller sees the writer gone or the writer sees the caller's command.
void CommandOutbox::submit(std::string command, std::shared_ptr<ReplySlot> slot) {
  Node* node = new Node{std::move(command), std::move(slot)};
  node->next = newest_.load();
  while (!newest_.compare_exchange_weak(node->next, node)) {
  }
  for (;;) {
    if (writing_.exchange(true)) return;  // the writer will take this command
    if (Node* batch = newest_.exchange(nullptr)) writeAll(batch);
    writing_.store(false);
    if (!newest_.load()) return;
  }
}

void CommandOutbox::writeAll(Node* newestFirst) {
  std::vector<std::unique_ptr<Node>> batch;
  for (Node* n = newestFirst; n; n = n->next) batch.emplace_back(n);
  std::vector<std::string> texts;
  texts.reserve(batch.size());
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) texts.push_back(std::move((*it)->text));
  auto written = conn_.write(texts);
  if (!written)
    for (auto& n : batch) n->slot->failWrite(written.error());
}

}  // namespace vn::cdp
