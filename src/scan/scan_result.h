// What a scan operation answers the page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dorvane {

struct ScanResult {
  // "complete"; "failed" when a folder could not be scanned or the index could
  // not be written (the message then begins "Scan failed"); "stopped"; or
  // "refused" when the scan did not start.
  std::string Kind = "complete";
  std::string Message;
  std::string Summary;  // the message without its list of errors
  double FilesPerSecond = 0;
  double GBPerSecond = 0;
  std::vector<std::string> Errors;  // problems in the order they arose
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScanResult, Kind, Message, Summary, FilesPerSecond, GBPerSecond,
                                   Errors)

}  // namespace dorvane
