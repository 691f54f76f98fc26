/*
 * Runs calls against the registry: call turns the body text into an argument array, and
 * callDecoded finds the handler, checks the array and runs it. Every failure becomes a CallOutcome
 * of its kind, so no exception leaves these methods.
 */
#include "bridge/bridge.h"

#include <exception>

#include "bridge/json_codec.h"

namespace dorvane {

std::string CallOutcome::takeBody() && {
  // Handlers from encodeValue that wrote their own JSON fill body; for the others the result is
  // wrapped here.
  return body.empty() ? encodeMember("result", result) : std::move(body);
}

void Bridge::add(std::string name, Handler handler) {
  // A second registration of a name replaces the first.
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

CallOutcome Bridge::call(std::string_view name, std::string_view body) const {
  if (!has(name)) {
    return CallOutcome::failed(CallOutcome::Kind::UnknownMethod,
                               "unknown method " + std::string(name));
  }
  // An empty body counts as no arguments.
  auto args = decodeJson(body.empty() ? std::string_view("[]") : body);
  if (!args) return CallOutcome::failed(CallOutcome::Kind::BadRequest, args.error());
  return callDecoded(name, *args);
}

CallOutcome Bridge::callDecoded(std::string_view name, const nlohmann::json& args) const {
  const auto it = handlers_.find(name);
  if (it == handlers_.end()) {
    return CallOutcome::failed(CallOutcome::Kind::UnknownMethod,
                               "unknown method " + std::string(name));
  }
  // A body such as {} or 5 is valid JSON but is refused here, so every handler gets an array.
  if (!args.is_array()) {
    return CallOutcome::failed(CallOutcome::Kind::BadRequest,
                               "the body must be a JSON array of arguments");
  }
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    return CallOutcome::failed(CallOutcome::Kind::MethodError,
                               "internal error in " + std::string(name) + ": " + e.what());
  } catch (...) {
    return CallOutcome::failed(CallOutcome::Kind::MethodError,
                               "internal error in " + std::string(name));
  }
}

std::vector<std::string> Bridge::methodNames() const {
  std::vector<std::string> names;
  names.reserve(handlers_.size());
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

bool Bridge::has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

}  // namespace dorvane
