// The command line: `dorvane scan|dupes|compare|search|sizes|quarantine ...`.
// Each subcommand runs the App's own operation (the same locks, checks and
// last-copy rules as the page) and prints its result as text, CSV or JSON
// (app/export.h). The man pages in packaging/man/ document every option,
// column and exit code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/locations.h"

namespace dorvane::cli {

// The exit codes, documented in dorvane(1).
enum Exit : int {
  kDone = 0,
  kProblems = 1,  // done, with problems listed on standard error
  kUsage = 2,
  kBusy = 3,      // another operation or program holds the index
  kStopped = 4,   // stopped (Ctrl+C, SIGTERM, SIGHUP); the index stays sound
};

// True when word names a subcommand.
bool isCommand(std::string_view word);

struct Environment {
  // Where the configuration is (with --config when given).
  std::function<Locations(const std::string& configOverride)> locate;
};

// Runs argv[1] with the arguments after it; argv[0] is the program.
int run(const std::vector<std::string>& argv, const Environment& env);

}  // namespace dorvane::cli
