/*
 * Builds the immutable nodes behind Error values and searches chains of them. Each factory fills a
 * fresh Node and then shares it as const, so copying an Error copies only a pointer. The lookups
 * start at the outermost node and follow the causes until an empty Error ends the chain.
 */
#include "base/error.h"

namespace vn {

struct Error::Node {
  std::string message;
  Error cause;
  const void* identity = nullptr;  // set on sentinels: the node itself
  std::shared_ptr<const void> detail;
  const std::type_info* detailType = nullptr;
};

Error::Error(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  node_ = std::move(n);
}

Error Error::sentinel(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->identity = n.get();
  return Error(std::shared_ptr<const Node>(std::move(n)));
}

// The cause's text is copied into the message, so wrapping "timeout" as "load" and then as "open"
// reads "open: load: timeout".
Error Error::wrap(std::string_view phrase, const Error& cause) {
  auto n = std::make_shared<Node>();
  n->message = std::string(phrase) + ": " + cause.message();
  n->cause = cause;
  return Error(std::shared_ptr<const Node>(std::move(n)));
}

Error Error::withCause(std::string message, const Error& cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = cause;
  return Error(std::shared_ptr<const Node>(std::move(n)));
}

Error Error::makeWithDetail(std::string message, std::shared_ptr<const void> value, const std::type_info& type,
                            const Error& cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = cause;
  n->detail = std::move(value);
  n->detailType = &type;
  return Error(std::shared_ptr<const Node>(std::move(n)));
}

// The outermost match wins, and only the exact stored type matches, not a base class of it. The
// returned pointer does not keep the value alive.
const void* Error::findDetail(const std::type_info& type) const {
  for (const Node* n = node_.get(); n; n = n->cause.node_.get()) {
    if (n->detailType && *n->detailType == type) return n->detail.get();
  }
  return nullptr;
}

const std::string& Error::message() const {
  static const std::string none;
  return node_ ? node_->message : none;
}

const Error* Error::cause() const {
  if (!node_ || node_->cause.empty()) return nullptr;
  return &node_->cause;
}

bool Error::is(const Error& sentinel) const {
  // An empty sentinel matches nothing, not even an empty error.
  if (!sentinel.node_) return false;
  for (const Node* n = node_.get(); n; n = n->cause.node_.get()) {
    if (n == sentinel.node_.get()) return true;
    if (n->identity && n->identity == sentinel.node_->identity) return true;
  }
  return false;
}

}  // namespace vn
