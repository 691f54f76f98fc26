/*
 * Replaces planned duplicate copies by a hard link to, or a clone of, the file that stays;
 * estimates how much either way would free; and probes whether a folder's file system supports it.
 * replaceFilesAndRecords first decides, with a ContentVeto closed before writing begins, which
 * link items stored hashes prove identical. It then checks each item like a removal, acts beneath
 * the scan root, and updates index rows in one RowChanges commit. measureReplacementGain counts
 * each file once by device and inode.
 */
#include "safedelete/replace.h"

#include <fmt/printf.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/bytesize.h"
#include "base/count_text.h"
#include "base/log.h"
#include "index/database.h"
#include "index/files.h"
#include "platform/paths.h"
#include "safedelete/content_veto.h"
#include "safedelete/row_changes.h"

namespace dorvane {
namespace {

const char* noun(Replacement how) { return how == Replacement::Link ? "a hard link" : "a clone"; }

}  // namespace

ReplaceOutcome replaceFilesAndRecords(const std::vector<PlannedDelete>& plan,
                                      const std::string& dbPath, const std::string& root,
                                      Replacement how, bool verifyOn, FileSystem& fs) {
  ReplaceOutcome out;
  if (plan.empty()) return out;
  // Read before the writer's transaction begins: the veto opens its own
  // connection.
  std::optional<ContentVeto> proof;
  // Only a link with verification off needs the stored-hash proof; for a clone or a verified link,
  // proof stays empty, so every item is marked unproven and that flag goes unused.
  if (how == Replacement::Link && !verifyOn) proof.emplace(dbPath, fs);
  std::vector<std::pair<const PlannedDelete*, bool>> approved;  // item, proven by stored hashes
  for (const PlannedDelete& item : plan) {
    const bool proven = proof && proof->provenSame(item.path, item.keeper);
    approved.emplace_back(&item, proven);
  }
  proof.reset();

  RowChanges rows(dbPath, out.problems);
  RecordedLookup recorded;
  if (rows.active()) recorded = [&rows](const std::string& path) { return rows.recorded(path); };
  std::set<std::pair<uint64_t, uint64_t>> freedFiles;  // a file with several names frees its space once
  for (const auto& [itemPtr, proven] : approved) {
    const PlannedDelete& item = *itemPtr;
    const auto refuse = [&](Problem why) {
      out.problems.push_back(std::move(why));
      ++out.refused;
    };
    // A replacement always needs a keeper to point at; the order of the checks below decides which
    // reason an item is reported with.
    if (item.keeper.empty()) {
      refuse(Problem::of(item.path, ErrorCode::LastCopy, "not replaced, no copy to replace it by"));
      continue;
    }
    // Both the copy and the keeper must lie in root, because the link or clone is made beneath it.
    if (!paths::within(item.path, root) || !paths::within(item.keeper, root)) {
      refuse(Problem::of(item.path, ErrorCode::Refused,
                         fmt::sprintf("not replaced, it and %s must both lie in the scan root %s",
                                      item.keeper, root)));
      continue;
    }
    if (how == Replacement::Link && !verifyOn && !proven) {
      refuse(Problem::of(item.path, ErrorCode::Refused,
                         "not replaced, with verification off a link needs the stored "
                         "whole-content hashes of both files (confirm the groups first)"));
      continue;
    }
    // These are the same checks made at the moment of a removal: the keeper is unchanged and is
    // not the same file, and where asked, the row still matches.
    if (auto why = refusalAtRemoval(item, fs, recorded, "replaced")) {
      refuse(std::move(*why));
      continue;
    }
    auto before = fs.info(item.path);
    if (!before) {
      refuse(Problem::of(item.path, before.error().code(), before.error()));
      continue;
    }
    ReplacedFile done{item.path, item.keeper, 0, 0};
    if (how == Replacement::Link) {
      if (auto st = fs.replaceWithLinkBeneath(root, item.keeper, item.path); !st) {
        out.problems.push_back(
            Problem::of(item.path, st.error().code(),
                        fmt::sprintf("not replaced by %s: %s", noun(how), st.error())));
        continue;
      }
      // The copy's blocks go with its last name: a name of a file that keeps
      // another (the kept file itself, or a link elsewhere) frees nothing.
      if (before->links) {
        // With a link count, only a last name frees anything: e.g. a 10 MB copy with links 1 frees
        // 10 MB, and with links 2 frees nothing.
        if (*before->links == 1) done.FreedBytes = before->size;
      } else if (!before->id || freedFiles.insert({before->id->device, before->id->inode}).second) {
        done.FreedBytes = before->size;
      }
      if (rows.active()) {
        // A failed row update leaves the file replaced and is only reported; the link is not
        // undone.
        if (auto st = rows.adopt(item.path, item.keeper); !st) {
          out.problems.push_back(
              Problem::of(item.path, ErrorCode::Other,
                          "replaced, but its database entry not updated: " + st.error()));
        }
      }
    } else if (before->id && !freedFiles.insert({before->id->device, before->id->inode}).second) {
      // Another name of a file this call has cloned already: its storage is shared.
    } else {
      // The first name of a file is cloned; a later name of it took the branch above and is listed
      // with 0 bytes freed, because its identity was already inserted.
      auto cloned = fs.cloneBeneath(root, item.keeper, item.path);
      if (!cloned) {
        out.problems.push_back(
            Problem::of(item.path, cloned.error().code(),
                        fmt::sprintf("not replaced by %s: %s", noun(how), cloned.error())));
        continue;
      }
      done.FreedBytes = cloned->shared;
      done.RefusedBytes = cloned->refused;
      if (cloned->refused > 0) {
        out.problems.push_back(
            Problem::of(item.path, ErrorCode::Differs,
                        fmt::sprintf("%s differ from %s; the system left them unshared",
                                     formatByteSize(cloned->refused), item.keeper)));
        // A clone that shared nothing counts as refused and is not listed as replaced; one that
        // shared part is both listed and reported.
        if (cloned->shared == 0) {
          ++out.refused;
          continue;
        }
      }
    }
    out.replaced.push_back(std::move(done));
  }
  if (rows.active()) {
    if (auto st = rows.commit(); !st) out.problems.push_back("database update failed: " + st.error());
  }
  return out;
}

ReplacementGain measureReplacementGain(const std::vector<GainCandidate>& copies, FileSystem& fs) {
  ReplacementGain gain;
  struct Seen {
    FileInfo info;
    int64_t selectedNames = 0;
    bool counted = false;
  };
  // One file counts once however many of its names are selected; its names
  // all go only when every one of them is selected.
  std::map<std::pair<uint64_t, uint64_t>, Seen> files;
  std::vector<std::pair<const GainCandidate*, FileInfo>> present;
  for (const GainCandidate& c : copies) {
    if (c.names.empty()) continue;
    auto info = fs.info(c.names.front());
    if (!info || !info->id) continue;
    present.emplace_back(&c, *info);
    Seen& s = files[{info->id->device, info->id->inode}];
    s.info = *info;
    for (const std::string& name : c.names) {
      auto other = fs.info(name);
      if (other && other->id == info->id) ++s.selectedNames;
    }
  }
  for (const auto& [c, info] : present) {
    Seen& s = files[{info.id->device, info.id->inode}];
    if (s.counted) continue;
    s.counted = true;
    bool sameAsStaying = false;
    int64_t shared = 0;
    for (const std::string& stay : c->stays) {
      auto kept = fs.info(stay);
      if (!kept || !kept->id) continue;
      if (kept->id == info.id) {
        sameAsStaying = true;
        break;
      }
      // Shared storage is only asked about within one device, and the most shared with any staying
      // file is subtracted.
      if (kept->id->device != info.id->device) continue;
      if (auto n = fs.sharedStorageBytes(c->names.front(), stay)) shared = std::max(shared, *n);
    }
    // Blocks shared with a file that stays are not freed by either way.
    const int64_t unshared = sameAsStaying ? 0 : std::max<int64_t>(0, info.size - shared);
    // E.g. a file with links 3 and two of its names selected keeps a name, so it frees nothing by
    // link and counts as linked already; with all three selected, Link gains its unshared bytes.
    const bool lastNames = !sameAsStaying && (!info.links || *info.links <= s.selectedNames);
    if (lastNames) {
      gain.Link += unshared;
    } else {
      ++gain.LinkedAlready;
    }
    gain.Clone += unshared;
    // A non-empty file whose bytes all share storage with a staying file counts as shared already.
    if (!sameAsStaying && unshared == 0 && info.size > 0) ++gain.SharedAlready;
  }
  return gain;
}

int64_t removeLinkLeftovers(const std::vector<PlannedDelete>& plan, const std::string& root,
                            FileSystem& fs) {
  std::set<std::string> folders;
  for (const PlannedDelete& item : plan) {
    // Leftovers are cleared once in each distinct parent folder inside root.
    if (paths::within(item.path, root)) folders.insert(paths::parent(item.path));
  }
  int64_t removed = 0;
  for (const std::string& folder : folders) {
    auto n = fs.removeLinkLeftoversBeneath(root, folder);
    if (n) {
      removed += *n;
    } else if (n.error().code() != ErrorCode::NotFound) {
      logErrorf("cannot clear temporary link names in %s: %s", folder, n.error());
    }
  }
  return removed;
}

std::string replacementUnsupported(const std::string& folder, Replacement how, FileSystem& fs) {
  // Two files of a few blocks with the same bytes: enough for any file
  // system to share a whole block.
  std::string bytes(64 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) & 0xff);
  std::vector<std::string> made;
  const auto cleanUp = [&] {
    for (const std::string& path : made) (void)fs.remove(path);
  };
  for (int i = 0; i < 2; ++i) {
    auto file = fs.createTemp(folder, ".dorvane-probe-");
    if (!file) {
      cleanUp();
      return "cannot try it in " + folder + ": " + file.error();
    }
    made.push_back(file->path);
    Status st = file->file->write(bytes.data(), bytes.size());
    if (st) st = file->file->sync();
    // The file is closed before any link or clone is tried; a write or sync failure removes what
    // was made and reports the error.
    file->file.reset();
    if (!st) {
      cleanUp();
      return "cannot try it in " + folder + ": " + st.error();
    }
  }
  std::string why;
  if (how == Replacement::Link) {
    if (auto st = fs.replaceWithLinkBeneath(folder, made[0], made[1]); !st) why = st.error();
  } else {
    if (auto r = fs.cloneBeneath(folder, made[0], made[1]); !r) {
      why = r.error();
    } else if (r->shared == 0) {
      why = "the file system shared nothing between two identical files";
    }
  }
  // The probe files are removed whatever the outcome; an empty reason means the way works here.
  cleanUp();
  return why;
}

std::string formatReplaceMessage(Replacement how, int64_t replaced, int64_t freed,
                                 int64_t refusedBytes, int64_t verified, int64_t skipped,
                                 bool verifyOn, const Problems& problems) {
  std::string text = fmt::sprintf("Replaced %s by %s", counted(replaced, "file"),
                                  how == Replacement::Link ? "hard links" : "clones");
  if (verifyOn) {
    text += fmt::sprintf(" (full-hash verified: %d, skipped: %d)", verified, skipped);
  } else if (skipped > 0) {
    text += fmt::sprintf(" (skipped: %d)", skipped);
  }
  text += ", " + formatByteSize(freed) + " freed";
  if (refusedBytes > 0) text += ", " + formatByteSize(refusedBytes) + " found different";
  return messageWithProblems(std::move(text), problems);
}

}  // namespace dorvane
