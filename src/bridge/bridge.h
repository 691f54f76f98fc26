// The method registry between the page and the application object: a name maps
// to a handler that takes the JSON array of arguments and answers a JSON result,
// a method error (the page's promise rejects with its text) or a bad request
// (arguments that do not fit the method). A typed bind() builds the handler from
// a member function, so each bound method is written once with plain C++ types.
//
// Thread safety: methods are registered before the shell starts; afterwards the
// registry is only read and call() may run on any number of threads at once.
// An exception escaping a method becomes a method error, never a crash.
#pragma once

#include <concepts>
#include <expected>
#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace dorvane {

struct CallOutcome {
  enum class Kind { Ok, MethodError, BadRequest, UnknownMethod };
  Kind kind = Kind::Ok;
  nlohmann::json result;  // Ok: the method's value (null for none)
  std::string error;      // otherwise: the text the caller sees
  // Ok, for types that write their own JSON: the whole response body,
  // {"result":...}, written directly (result is null).
  std::string body;

  static CallOutcome ok(nlohmann::json v) { return {Kind::Ok, std::move(v), {}, {}}; }
  static CallOutcome okBody(std::string body) { return {Kind::Ok, nullptr, {}, std::move(body)}; }
  static CallOutcome failed(Kind k, std::string e) { return {k, nullptr, std::move(e), {}}; }

  // The response body of a successful call, {"result":...}; moved out, since
  // it can be megabytes.
  std::string takeBody() &&;
};

namespace bridge_detail {

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Argument decoding is strict: a number is not a text, 1.5 is not an integer.
template <class T>
Result<T> decodeArg(const nlohmann::json& j);

template <class T>
  requires std::same_as<T, std::string>
Result<T> decodeArgImpl(const nlohmann::json& j) {
  if (!j.is_string()) return Err("expected a text");
  return j.get<std::string>();
}

template <class T>
  requires std::same_as<T, bool>
Result<T> decodeArgImpl(const nlohmann::json& j) {
  if (!j.is_boolean()) return Err("expected true or false");
  return j.get<bool>();
}

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
Result<T> decodeArgImpl(const nlohmann::json& j) {
  if (!j.is_number_integer()) return Err("expected an integer");
  if constexpr (std::is_signed_v<T>) {
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return Err("integer out of range");
    }
    const auto v = j.get<int64_t>();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
      return Err("integer out of range");
    }
    return static_cast<T>(v);
  } else {
    if (j.get<int64_t>() < 0 && !j.is_number_unsigned()) return Err("integer out of range");
    return j.get<T>();
  }
}

template <class T>
  requires IsVector<T>::value
Result<T> decodeArgImpl(const nlohmann::json& j) {
  T out;
  if (j.is_null()) return out;  // an empty list may arrive as null
  if (!j.is_array()) return Err("expected a list");
  out.reserve(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    auto item = decodeArg<typename T::value_type>(j[i]);
    if (!item) return Err("item " + std::to_string(i + 1) + ": " + item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

template <class T>
Result<T> decodeArg(const nlohmann::json& j) {
  return decodeArgImpl<T>(j);
}

// Result types declared with DORVANE_JSON_TYPE write their text directly.
template <class T>
concept WritesJson = requires(std::string& out, const T& value) { writeJson(out, value); };

template <class V>
CallOutcome encodeValue(const V& value) {
  if constexpr (WritesJson<V>) {
    std::string body = "{\"result\":";
    writeJson(body, value);
    body.push_back('}');
    return CallOutcome::okBody(std::move(body));
  } else {
    return CallOutcome::ok(nlohmann::json(value));
  }
}

template <class R>
CallOutcome encodeResult(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!r) return CallOutcome::failed(CallOutcome::Kind::MethodError, r.error());
    if constexpr (std::is_void_v<typename T::value_type>) {
      return CallOutcome::ok(nullptr);
    } else {
      return encodeValue(*r);
    }
  } else {
    return encodeValue(r);
  }
}

}  // namespace bridge_detail

class Bridge {
 public:
  using Handler = std::function<CallOutcome(const nlohmann::json& args)>;

  // Registers a handler; args is always a JSON array.
  void add(std::string name, Handler handler);

  // Binds obj.method under name. Parameters may be std::string, bool, integers
  // and std::vector of those; the result may be void, a value convertible to
  // JSON, or std::expected<T or void, std::string> whose error rejects. The
  // last optionalTail parameters may be left out by older callers; they then
  // arrive empty (an empty list or text).
  template <class Obj, class R, class... Args>
  void bind(std::string name, Obj& obj, R (Obj::*method)(Args...), size_t optionalTail = 0) {
    add(name, [name, &obj, method, optionalTail](const nlohmann::json& args) -> CallOutcome {
      constexpr size_t n = sizeof...(Args);
      if (args.size() > n || args.size() + optionalTail < n) {
        return CallOutcome::failed(CallOutcome::Kind::BadRequest,
                                   name + " takes " + std::to_string(n) + " argument(s), got " +
                                       std::to_string(args.size()));
      }
      if (args.size() < n) {
        // Each missing argument arrives as its type's empty value.
        const std::array<nlohmann::json, n> empty{nlohmann::json(std::decay_t<Args>{})...};
        nlohmann::json padded = args;
        while (padded.size() < n) padded.push_back(empty[padded.size()]);
        return invoke<R, Args...>(name, obj, method, padded, std::index_sequence_for<Args...>{});
      }
      return invoke<R, Args...>(name, obj, method, args, std::index_sequence_for<Args...>{});
    });
  }

  // Decodes the body (a JSON array of arguments) and runs the method.
  CallOutcome call(std::string_view name, std::string_view body) const;
  // Runs the method with already decoded arguments.
  CallOutcome callDecoded(std::string_view name, const nlohmann::json& args) const;

  std::vector<std::string> methodNames() const;
  bool has(std::string_view name) const;

 private:
  template <class R, class... Args, class Obj, class Method, size_t... I>
  static CallOutcome invoke(const std::string& name, Obj& obj, Method method,
                            const nlohmann::json& args, std::index_sequence<I...>) {
    std::tuple<Result<std::decay_t<Args>>...> decoded{
        bridge_detail::decodeArg<std::decay_t<Args>>(args[I])...};
    std::string problem;
    (void)((std::get<I>(decoded) ||
            (problem = "argument " + std::to_string(I + 1) + " of " + name + ": " +
                       std::get<I>(decoded).error(),
             false)) &&
           ...);
    if (!problem.empty()) return CallOutcome::failed(CallOutcome::Kind::BadRequest, problem);
    if constexpr (std::is_void_v<R>) {
      (obj.*method)(std::move(*std::get<I>(decoded))...);
      return CallOutcome::ok(nullptr);
    } else {
      return bridge_detail::encodeResult((obj.*method)(std::move(*std::get<I>(decoded))...));
    }
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace dorvane
