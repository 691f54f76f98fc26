// The records of the quarantine, in the table `quarantine`: where each held
// file came from, where it is held, when it was moved, and the files row it
// had, so that a restore puts the row back as it was.
//
// A record is written in state "moving" before its file is renamed and set to
// "held" afterwards; a record still "moving" after a crash is settled by
// whoever reads the quarantine next, by looking at which of the two paths
// exists (safedelete/quarantine).
//
// Thread safety: like every index object, one connection per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "index/database.h"

namespace dorvane {

// The folder at the top of a scan root that holds quarantined files; the scan
// never enters a folder of this name.
inline constexpr std::string_view kQuarantineFolder = "Dorvane-Quarantine";

struct QuarantineRecord {
  int64_t id = 0;
  std::string originalPath;
  std::string heldPath;
  int64_t size = 0;
  int64_t quarantinedAt = 0;  // seconds since 1970-01-01 UTC
  bool held = false;          // false: the move was begun and not confirmed
  // The files row the original had (hasRow false: it had none).
  bool hasRow = false;
  std::string rowName;
  std::string rowHash;
  int64_t rowCreated = 0;
  int64_t rowMtime = 0;
};

// Every record, newest first.
Result<std::vector<QuarantineRecord>> listQuarantineRecords(Db& db);
Result<std::optional<QuarantineRecord>> quarantineRecord(Db& db, int64_t id);

// Writes record in state "moving" and answers its id. Fails when another record
// already holds the same held path.
Result<int64_t> insertMovingRecord(Db& db, const QuarantineRecord& record);
// The move is done: the record becomes "held" and the files row of the
// original path, and its whole-content hash, are removed, in one transaction.
Status settleHeld(Db& db, int64_t id, const std::string& originalPath);
Status removeQuarantineRecord(Db& db, int64_t id);

// The files row of path, copied into record (hasRow false when there is none).
Status copyFileRow(Db& db, const std::string& path, QuarantineRecord& record);

}  // namespace dorvane
