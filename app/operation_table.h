#pragma once
// The operations the page can call by name. Each takes the page's arguments as a JSON array
// and answers with a JSON value or an error whose text the page shows. Typed member
// functions are adapted by bind(): arguments are converted from the array by position and
// the result (void, a value, Result<void> or Result<T>) is turned into JSON.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vn::app {

using Json = nlohmann::ordered_json;

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

template <class R>
Result<Json> toJsonResult(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!r) return fail(r.error());
    if constexpr (std::is_void_v<typename IsResult<T>::Value>) {
      return Json(nullptr);
    } else {
      return Json(std::move(*r));
    }
  } else {
    return Json(std::forward<R>(r));
  }
}

}  // namespace detail

// The most that one call's arguments may take as JSON text. Real calls stay far below it (a
// pasted credential is a few hundred bytes, the order of a thousand accounts some 40 KB); the
// bound keeps a runaway page from having the program parse, store and write megabytes.
inline constexpr size_t kMaxCallArgumentsBytes = 1024 * 1024;

class OperationTable {
 public:
  using Handler = std::function<Result<Json>(const Json& args)>;

  // Later registrations of the same name replace earlier ones.
  void add(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }

  // add() for a member function with typed parameters, e.g.
  //   ops.bind("RemoveAccount", this, &App::RemoveAccount);  // Result<void>(std::string, bool)
  template <class Obj, class R, class... A>
  void bind(std::string name, Obj* obj, R (Obj::*fn)(A...)) {
    bindThrough(std::move(name), obj, fn);
  }
  // bind() for an object that the table's handlers keep alive.
  template <class Obj, class R, class... A>
  void bind(std::string name, std::shared_ptr<Obj> obj, R (Obj::*fn)(A...)) {
    bindThrough(std::move(name), std::move(obj), fn);
  }

  // Calls the named operation. Handlers are called outside any lock and may run in parallel.
  Result<Json> call(std::string_view name, const Json& args) const {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return failf("没有这个操作: {}", name);
    if (!args.is_array()) return failf("调用 {} 的参数应为数组", name);
    try {
      return it->second(args);
    } catch (const std::exception& e) {
      return failf("{} 出错: {}", name, e.what());
    }
  }

  // call() with the arguments as the page sends them: JSON text of an array, empty for none.
  Result<Json> callFromPage(std::string_view name, std::string_view argsJson) const {
    if (argsJson.size() > kMaxCallArgumentsBytes) {
      return failf("调用 {} 的参数过大（{} 字节，上限 {} 字节）", name, argsJson.size(), kMaxCallArgumentsBytes);
    }
    Json args;
    try {
      args = argsJson.empty() ? Json::array() : Json::parse(argsJson);
    } catch (const Json::exception& e) {
      return fail(Error(std::string("调用参数不是有效的 JSON: ") + e.what()));
    }
    return call(name, args);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, handler] : handlers_) out.push_back(name);
    return out;
  }

 private:
  // holder: a pointer or shared pointer to the object.
  template <class Holder, class Obj, class R, class... A>
  void bindThrough(std::string name, Holder holder, R (Obj::*fn)(A...)) {
    std::string label = name;
    add(std::move(name), [holder, fn, label](const Json& args) -> Result<Json> {
      return invoke<R, std::decay_t<A>...>(label, args, [&holder, fn](auto&&... v) -> R {
        return ((*holder).*fn)(std::forward<decltype(v)>(v)...);
      });
    });
  }

  template <class R, class... A, class F>
  static Result<Json> invoke(const std::string& name, const Json& args, F&& f) {
    if (args.size() != sizeof...(A)) {
      return failf("调用 {} 需要 {} 个参数，收到 {} 个", name, sizeof...(A), args.size());
    }
    std::tuple<A...> values;
    try {
      [&]<size_t... I>(std::index_sequence<I...>) {
        ((std::get<I>(values) = args[I].template get<A>()), ...);
      }(std::index_sequence_for<A...>{});
    } catch (const nlohmann::json::exception& e) {
      return failf("调用 {} 的参数类型不对: {}", name, e.what());
    }
    if constexpr (std::is_void_v<R>) {
      std::apply(f, std::move(values));
      return Json(nullptr);
    } else {
      return detail::toJsonResult(std::apply(f, std::move(values)));
    }
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace vn::app
