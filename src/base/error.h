#pragma once
// Errors as values. An Error carries the user-facing (Chinese) message; a wrapping error
// reads "<phrase>: <cause message>" and keeps the cause, so callers can still ask whether a
// particular sentinel (ErrNotConnected, …) lies anywhere in the chain.
#include <expected>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace vn {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message);

  // A distinct error value that others can test for with is(); compare by identity, not text.
  static Error sentinel(std::string message);
  // "<phrase>: <cause.message()>", cause kept.
  static Error wrap(std::string_view phrase, const Error& cause);
  // Its own message over a kept cause: a user-facing text for a technical failure.
  static Error withCause(std::string message, const Error& cause);
  // An error that carries a value of its own (a refusal's status and code, say), which
  // detail<T>() finds again anywhere in a chain of wrappers.
  template <class T>
  static Error withDetail(std::string message, T value, const Error& cause = {}) {
    return makeWithDetail(std::move(message), std::make_shared<const T>(std::move(value)), typeid(T), cause);
  }
  template <class T>
  const T* detail() const {
    return static_cast<const T*>(findDetail(typeid(T)));
  }

  const std::string& message() const;
  // The wrapped cause, or nullptr.
  const Error* cause() const;
  // True when this error or any cause in its chain is the given sentinel.
  bool is(const Error& sentinel) const;
  bool empty() const { return node_ == nullptr; }

 private:
  struct Node;
  std::shared_ptr<const Node> node_;
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  static Error makeWithDetail(std::string message, std::shared_ptr<const void> value, const std::type_info& type,
                              const Error& cause);
  const void* findDetail(const std::type_info& type) const;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

// fail(fmt::format(...)) in one call.
template <class... A>
std::unexpected<Error> failf(fmt::format_string<A...> f, A&&... args) {
  return fail(fmt::format(f, std::forward<A>(args)...));
}
// fail(Error::wrap(phrase, cause)).
inline std::unexpected<Error> failWrap(std::string_view phrase, const Error& cause) {
  return fail(Error::wrap(phrase, cause));
}

}  // namespace vn

template <>
struct fmt::formatter<vn::Error> : fmt::formatter<std::string_view> {
  auto format(const vn::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
