#pragma once
// The operations the page can call by name. Each takes the page's arguments as a JSON array
// and answers with a JSON value or an error whose text the page shows. Typed member
// functions are adapted by bind(): arguments are converted from the array by position and
// the result (void, a value, Result<void> or Result<T>) is turned into JSON.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <concepts>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_read.h"
#include "base/last_catch.h"

namespace vn::app {

using Json = nlohmann::ordered_json;

// An argument that must be a JSON object.
struct JsonObject {
  Json value;
};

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

// Reads one argument of a bound operation as its parameter type, or refuses it with the
// argument named in words: "调用 WsRecent 的第 2 个参数 应为整数". A parameter type without a
// reader here does not compile, so no argument is ever converted unchecked.
template <class T>
struct ArgumentReader;

template <>
struct ArgumentReader<std::string> {
  static constexpr std::string_view kKind = "文本";
  static Result<std::string> read(const Json& v, const std::string& what) {
    if (!v.is_string()) return failf("{} 应为{}", what, kKind);
    return v.get<std::string>();
  }
};

template <>
struct ArgumentReader<bool> {
  static constexpr std::string_view kKind = "布尔值";
  static Result<bool> read(const Json& v, const std::string& what) {
    if (!v.is_boolean()) return failf("{} 应为{}", what, kKind);
    return v.get<bool>();
  }
};

// Whole numbers in the range of the parameter's type: 1.5 is refused, not cut to 1, and 1e30
// or -9007199254740991 for an int are refused, not wrapped.
template <std::integral T>
  requires(!std::same_as<T, bool> && sizeof(T) <= sizeof(int64_t) &&
           (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t)))
struct ArgumentReader<T> {
  static constexpr std::string_view kKind = "整数";
  static Result<T> read(const Json& v, const std::string& what) {
    auto i = jsonread::integer(v, what, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!i) return fail(i.error());
    return static_cast<T>(*i);
  }
};

template <>
struct ArgumentReader<double> {
  static constexpr std::string_view kKind = "数字";
  static Result<double> read(const Json& v, const std::string& what) {
    if (!v.is_number()) return failf("{} 应为{}", what, kKind);
    return v.get<double>();
  }
};

// A list whose every item is read as T; a wrong item is named by its place in the list.
template <class T>
struct ArgumentReader<std::vector<T>> {
  static constexpr std::string_view kKind = "列表";
  static Result<std::vector<T>> read(const Json& v, const std::string& what) {
    if (!v.is_array()) return failf("{} 应为{}{}", what, ArgumentReader<T>::kKind, kKind);
    std::vector<T> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      auto item = ArgumentReader<T>::read(v[i], fmt::format("{}的第 {} 项", what, i + 1));
      if (!item) return fail(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// Any JSON value, for operations that look at it themselves.
template <>
struct ArgumentReader<Json> {
  static constexpr std::string_view kKind = "JSON 值";
  static Result<Json> read(const Json& v, const std::string&) { return v; }
};

// A JSON object, for operations that read its members themselves.
template <>
struct ArgumentReader<JsonObject> {
  static constexpr std::string_view kKind = "对象";
  static Result<JsonObject> read(const Json& v, const std::string& what) {
    if (!v.is_object()) return failf("{} 应为{}", what, kKind);
    return JsonObject{v};
  }
};

}  // namespace detail

// The arguments of operation `name`, each read as its type by position, or the refusal of the
// first one that does not fit (or of their number). For handlers added with add() that read
// their arguments themselves.
template <class... A>
Result<std::tuple<A...>> readArguments(std::string_view name, const Json& args) {
  if (!args.is_array()) return failf("调用 {} 的参数应为数组", name);
  if (args.size() != sizeof...(A)) {
    return failf("调用 {} 需要 {} 个参数，收到 {} 个", name, sizeof...(A), args.size());
  }
  std::tuple<A...> values;
  Error refused;
  [&]<size_t... I>(std::index_sequence<I...>) {
    // Stops at the first refusal: && does not evaluate what follows a false.
    (void)(... && [&] {
      auto v = detail::ArgumentReader<A>::read(args[I], fmt::format("调用 {} 的第 {} 个参数", name, I + 1));
      if (!v) {
        refused = v.error();
        return false;
      }
      std::get<I>(values) = std::move(*v);
      return true;
    }());
  }(std::index_sequence_for<A...>{});
  if (!refused.empty()) return fail(std::move(refused));
  return values;
}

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
    // A last guard: handlers read their arguments without exceptions, but whatever escapes
    // one is the program's fault and is told to the page without the library's English.
    try {
      return it->second(args);
    } catch (const std::exception& e) {
      logCaught(name, e.what());
      return failf("调用 {} 时出错（程序内部错误，详见日志）", name);
    }
  }

  // call() with the arguments as the page sends them: JSON text of an array, empty for none.
  Result<Json> callFromPage(std::string_view name, std::string_view argsJson) const {
    if (argsJson.size() > kMaxCallArgumentsBytes) {
      return failf("调用 {} 的参数过大（{} 字节，上限 {} 字节）", name, argsJson.size(), kMaxCallArgumentsBytes);
    }
    if (argsJson.empty()) return call(name, Json::array());
    auto args = jsonread::parse<Json>(argsJson);
    if (!args) return failf("调用 {} 的参数不是有效的 JSON", name);
    return call(name, *args);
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
    auto values = readArguments<A...>(name, args);
    if (!values) return fail(values.error());
    if constexpr (std::is_void_v<R>) {
      std::apply(f, std::move(*values));
      return Json(nullptr);
    } else {
      return detail::toJsonResult(std::apply(f, std::move(*values)));
    }
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace vn::app
