// What a scan operation answers the page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dorvane {

struct ScanResult {
  std::string Message;
  double FilesPerSecond = 0;
  double GBPerSecond = 0;
  std::vector<std::string> Errors;  // problems in the order they arose
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScanResult, Message, FilesPerSecond, GBPerSecond, Errors)

}  // namespace dorvane
