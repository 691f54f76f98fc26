/*
 * Selects image files from the `files` table by extension, and reads, writes and prunes the
 * `image_fingerprints` table. The extension filter runs in C++ over every row of `files`.
 * Fingerprint rows are read one by one as owned copies. They are stored all in one immediate
 * transaction, and pruning drops those whose path no longer appears in `files`.
 */
#include "index/fingerprints.h"

#include <algorithm>
#include <cctype>

namespace dorvane {

Status forEachFileWithExtension(Db& db, const std::vector<std::string>& extensions,
                                const std::function<void(const ImageFileView&)>& visit) {
  auto stmt = db.prepare(
      "SELECT file_path, file_size, COALESCE(file_mtime, 0), COALESCE(file_created, 0), "
      "COALESCE(file_hash, '') FROM files");
  if (!stmt) return Err(stmt.error());
  // The extension is the text after the last dot. If that text holds a slash or backslash, the dot
  // was in a directory name, so "a.d/file" is rejected. Only path characters are lowercased, so
  // "IMG.JPG" matches "jpg" but never "JPG".
  const auto wanted = [&](std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = path.substr(dot + 1);
    if (ext.find_first_of("/\\") != std::string_view::npos) return false;
    return std::ranges::any_of(extensions, [&](const std::string& e) {
      return e.size() == ext.size() &&
             std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
             });
    });
  };
  // One view is reused for every row; its texts point into the statement and are valid only while
  // visit runs.
  ImageFileView view;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) return {};
    view.path = stmt->textViewAt(0);
    // A NULL path reads as a null data pointer and is skipped before the extension test.
    if (!view.path.data() || !wanted(view.path)) continue;
    view.size = stmt->int64At(1);
    view.mtime = stmt->int64At(2);
    view.created = stmt->int64At(3);
    view.partialHash = stmt->textViewAt(4);
    visit(view);
  }
}

Status forEachFingerprint(Db& db, const std::function<void(FingerprintRow&&)>& visit) {
  auto stmt = db.prepare(
      "SELECT file_path, file_size, file_mtime, COALESCE(file_device, 0), COALESCE(file_inode, 0), "
      "COALESCE(partial_hash, ''), dct_hash, diff_hash, COALESCE(width, 0), COALESCE(height, 0), "
      "COALESCE(taken, ''), COALESCE(error, ''), dct_flip_x, dct_flip_y, dct_flip_xy "
      "FROM image_fingerprints");
  if (!stmt) return Err(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return Err(row.error());
    if (!*row) return {};
    FingerprintRow r;
    r.path = stmt->textAt(0);
    r.size = stmt->int64At(1);
    r.mtime = stmt->int64At(2);
    r.device = static_cast<uint64_t>(stmt->int64At(3));
    r.inode = static_cast<uint64_t>(stmt->int64At(4));
    r.partialHash = stmt->textAt(5);
    // Unsigned hashes are kept as the bits of a signed integer and cast back here;
    // storeFingerprints casts them the other way.
    r.dctHash = static_cast<uint64_t>(stmt->int64At(6));
    r.diffHash = static_cast<uint64_t>(stmt->int64At(7));
    r.width = stmt->int64At(8);
    r.height = stmt->int64At(9);
    r.taken = stmt->textAt(10);
    r.error = stmt->textAt(11);
    // Flips count only when all three columns hold values; a row with any of them NULL has none.
    r.hasFlips = !stmt->isNullAt(12) && !stmt->isNullAt(13) && !stmt->isNullAt(14);
    if (r.hasFlips) {
      for (int k = 0; k < 3; ++k) r.dctFlips[k] = static_cast<uint64_t>(stmt->int64At(12 + k));
    }
    visit(std::move(r));
  }
}

Status storeFingerprints(Db& db, const std::vector<FingerprintRow>& rows) {
  if (rows.empty()) return {};
  auto tx = Transaction::begin(db, Transaction::Mode::Immediate);
  if (!tx) return Err(tx.error());
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO image_fingerprints (file_path, file_size, file_mtime, file_device, "
      "file_inode, partial_hash, dct_hash, diff_hash, width, height, taken, error, dct_flip_x, "
      "dct_flip_y, dct_flip_xy) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return Err(stmt.error());
  for (const FingerprintRow& r : rows) {
    if (auto st = stmt->bindAll(r.path, r.size, r.mtime, static_cast<int64_t>(r.device),
                                static_cast<int64_t>(r.inode), r.partialHash,
                                static_cast<int64_t>(r.dctHash), static_cast<int64_t>(r.diffHash),
                                r.width, r.height, r.taken, r.error);
        !st) {
      return Err(r.path + ": " + st.error());
    }
    // Parameters are numbered from 1, so 13 to 15 follow the twelve bound by bindAll. Rows without
    // flips store NULL in all three.
    for (int k = 0; k < 3; ++k) {
      auto st = r.hasFlips ? stmt->bind(13 + k, static_cast<int64_t>(r.dctFlips[k]))
                           : stmt->bindNull(13 + k);
      if (!st) return Err(r.path + ": " + st.error());
    }
    if (auto st = stmt->run(); !st) return Err(r.path + ": " + st.error());
  }
  // Nothing is committed until every row has run.
  return tx->commit();
}

Status pruneFingerprints(Db& db) {
  return db.exec(
      "DELETE FROM image_fingerprints WHERE file_path NOT IN (SELECT file_path FROM files)");
}

}  // namespace dorvane
