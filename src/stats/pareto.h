// Size by folder: for one folder of the index, the direct subfolders (and on
// request the files lying directly in it) with count, size and shares, largest
// first. Read from the index database alone; the disk is not touched.
//
// Every folder entry's Path can be asked for next: it is the asked folder's
// prefix, the separators that followed it in the stored path and the entry's
// name. So the whole index of a Linux machine lists "/home", "/srv" ..., a
// Windows one "X:" and "\\server", and a share drills on to "\\server\share".
// Files lying directly in the folder form the "(root)" entry, whose Path is
// empty because it names no folder.
//
// Thread safety: runs on the caller's thread with its own connection.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/paths.h"

namespace dorvane {

inline constexpr std::string_view kRootEntryName = "(root)";
inline constexpr std::string_view kFileEntryPrefix = "(file) ";

struct DirSizeEntry {
  std::string Path;
  std::string Name;
  int64_t FileCount = 0;
  int64_t Size = 0;
  double SizeGB = 0;
  double Pct = 0;
  double CumPct = 0;
  bool IsFile = false;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DirSizeEntry, Path, Name, FileCount, Size, SizeGB, Pct, CumPct,
                                   IsFile)

struct ParetoResult {
  std::vector<DirSizeEntry> Entries;
  int64_t TotalFiles = 0;
  int64_t TotalSize = 0;
  double TotalSizeGB = 0;
  std::string ParentDir;
  // "done", or "stopped" with no entries and Message saying why none are shown.
  std::string Kind = "done";
  std::string Message;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ParetoResult, Entries, TotalFiles, TotalSize, TotalSizeGB,
                                   ParentDir, Kind, Message)

// The folder as the index spells it: on Windows forward slashes become
// backslashes; one trailing separator goes (so "/" on Linux is the whole
// index); "." is the whole index, spelled empty.
std::string normalizeParetoFolder(std::string_view folder,
                                  paths::Style style = paths::kNativeStyle);

// What a caller of the size view can do while it runs: stop it, and hear
// how many of the folder's rows have been read (done, total).
struct ParetoJob {
  std::stop_token stop;
  std::function<void(int64_t done, int64_t total)> progress;
};

// The size view of folder in the index at dbPath. listFiles lists the files
// lying directly in the folder one by one instead of as "(root)". A stopped
// view answers ErrorCode::Stopped and no entries: a part of a folder's rows
// would show wrong sizes and shares.
Result<ParetoResult> dirSizePareto(const std::string& dbPath, std::string_view folder,
                                   bool listFiles, paths::Style style = paths::kNativeStyle,
                                   const ParetoJob& job = {});

}  // namespace dorvane
