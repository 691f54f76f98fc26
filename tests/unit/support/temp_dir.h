// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace dorvane::testing {

class TempDir {
 public:
  // A name no other folder has: created, not found.
  TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = base / ("dorvane-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
    std::abort();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  // name ("sub/a.bin") joined to the folder with the system's separator, as
  // the program spells the paths it lists.
  std::string file(const std::string& name) const { return native(path_ / name); }

  // Writes content to name (creating folders) and returns the full path.
  std::string write(const std::string& name, const std::string& content) const {
    const auto p = (path_ / name).make_preferred();
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

  // p with the system's separators ("\\" on Windows, where "/" is also accepted).
  static std::string native(std::filesystem::path p) { return p.make_preferred().string(); }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace dorvane::testing
