// What the confirmation of the duplicate groups already knows against a
// delete: the whole-content hashes it stored (index/content_hashes). A file
// whose stored hash is current (the file still has the size, time and
// identity the hash was computed for) and differs from the current hash of the
// copy a removal relies on is not a copy of it, whatever the verification
// setting. Nothing is read: only the files' information is looked up.
//
// Thread safety: one object per operation, used from its thread.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/outcome.h"
#include "index/content_hashes.h"
#include "index/database.h"
#include "platform/fs.h"
#include "safedelete/remove.h"

namespace dorvane {

class ContentVeto {
 public:
  // Reads the hashes of the index at dbPath; without an index (or with one
  // that cannot be read) nothing is known and nothing is vetoed.
  ContentVeto(const std::string& dbPath, FileSystem& fs);
  ContentVeto(ContentVeto&&) = default;

  // True when both files have a current stored hash and the hashes differ.
  bool provenDifferent(const std::string& path, const std::string& keeper);
  // True when both files have a current stored hash and the hashes agree:
  // the proof a replacement by a link takes with verification off.
  bool provenSame(const std::string& path, const std::string& keeper);
  // The refusal text for path relying on keeper: "PATH: kept, its content
  // differs from KEEPER (known from the confirmation of the groups)".
  static Problem refusal(const std::string& path, const std::string& keeper);

 private:
  // The current stored hash of path, or nothing.
  std::optional<std::string> current(const std::string& path);

  FileSystem* fs_;
  Db db_;
  std::optional<ConfirmLookups> lookups_;
  std::unordered_map<std::string, std::optional<std::string>> known_;
};

struct VetoedPlan {
  std::vector<PlannedDelete> plan;  // the items that may go on
  Problems problems;
  int64_t refused = 0;
  int64_t refusedIntegrityOnly = 0;
};

// plan without the items whose file is proven different from the copy they
// rely on, each with its refusal.
VetoedPlan withoutProvenDifferent(const std::vector<PlannedDelete>& plan, const std::string& dbPath,
                                  FileSystem& fs);

}  // namespace dorvane
