// Copy and move tests: the source folder, the destination, and what a folder
// holds, over real files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "find/copy.h"
#include "support/temp_dir.h"

namespace dorvane::testing {

namespace fs = std::filesystem;

inline std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// Names in folder, sorted.
inline std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline bool hasTemp(const fs::path& folder) {
  for (const auto& name : listing(folder)) {
    if (name.starts_with(kCopyTempPrefix)) return true;
  }
  return false;
}

class CopyTest : public ::testing::Test {
 protected:
  std::string src(const std::string& name, const std::string& content) {
    return dir.write("src/" + name, content);
  }
  std::string dest() {
    fs::create_directories(dir.path() / "dest");
    return dir.file("dest");
  }
  TempDir dir;
};

}  // namespace dorvane::testing
