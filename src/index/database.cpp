#include "index/database.h"

#include <fmt/printf.h>

#include <filesystem>
#include <mutex>

#include "platform/platform.h"

namespace dorvane {
namespace {

// The library's text for the last error of db; when the error is one a full
// disk causes, the disk and folder of the index and their free space follow,
// since "disk I/O error" alone (the shared-memory file of the journal cannot
// be made) says nothing of the cause.
std::string describeError(sqlite3* db) {
  std::string text = sqlite3_errmsg(db);
  const int rc = sqlite3_extended_errcode(db);
  if (rc != SQLITE_FULL && (rc & 0xff) != SQLITE_IOERR) return text;
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file) return text;
  std::error_code ec;
  // Paths are UTF-8 here, whatever the system's narrow code page.
  const std::filesystem::path folder =
      std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(file))).parent_path();
  const std::u8string folderText = folder.u8string();
  const std::string shown(folderText.begin(), folderText.end());
  const auto space = std::filesystem::space(folder, ec);
  if (ec) return text;
  // A little room left counts as full: the journal needs more than a page.
  constexpr std::uintmax_t kFull = 64 << 10;
  if (space.available >= kFull) return text;
  const std::string disk = platform::volumeOf(shown);
  return fmt::sprintf("%s: the disk %s, which holds the index folder %s, is full (%d bytes free)",
                      text, disk.empty() ? shown : disk, shown,
                      static_cast<int64_t>(space.available));
}

}  // namespace

namespace {

constexpr const char* kSettings[] = {
    "PRAGMA journal_mode=WAL",   "PRAGMA busy_timeout=5000", "PRAGMA synchronous=NORMAL",
    "PRAGMA temp_store=MEMORY", "PRAGMA cache_size=-65536",
};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS files ("
    "file_name TEXT NOT NULL, "
    "file_path TEXT PRIMARY KEY, "
    "file_size INTEGER NOT NULL, "
    "file_hash TEXT, "
    "file_created INTEGER, "
    "file_mtime INTEGER, "
    "head_hash INTEGER);";

// Harmless where the column exists already.
constexpr const char* kMigrations[] = {
    "ALTER TABLE files ADD COLUMN file_created INTEGER",
    "ALTER TABLE files ADD COLUMN file_mtime INTEGER",
    // The hash of a file's first bytes (kMetaHeadBytes of them), which tells
    // most files of one size apart before their first chunk is read.
    "ALTER TABLE files ADD COLUMN head_hash INTEGER",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
    // Whole-content hashes of the confirmation (index/content_hashes.h).
    "CREATE TABLE IF NOT EXISTS content_hashes (file_path TEXT PRIMARY KEY, "
    "file_size INTEGER NOT NULL, file_mtime INTEGER NOT NULL, file_device INTEGER, "
    "file_inode INTEGER, content_hash TEXT NOT NULL)",
    // The quarantine's records (index/quarantine_records.h).
    "CREATE TABLE IF NOT EXISTS quarantine (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "original_path TEXT NOT NULL, held_path TEXT NOT NULL UNIQUE, file_size INTEGER NOT NULL, "
    "quarantined_at INTEGER NOT NULL, state TEXT NOT NULL, has_row INTEGER NOT NULL DEFAULT 0, "
    "row_name TEXT, row_hash TEXT, row_created INTEGER, row_mtime INTEGER)",
    // Perceptual fingerprints of pictures (index/fingerprints.h).
    "CREATE TABLE IF NOT EXISTS image_fingerprints (file_path TEXT PRIMARY KEY, "
    "file_size INTEGER NOT NULL, file_mtime INTEGER NOT NULL, file_device INTEGER, "
    "file_inode INTEGER, partial_hash TEXT, dct_hash INTEGER NOT NULL, "
    "diff_hash INTEGER NOT NULL, width INTEGER, height INTEGER, taken TEXT, error TEXT)",
    // The DCT hashes of each picture's mirror images (NULL in rows stored
    // before): what matching turned and mirrored copies compares.
    "ALTER TABLE image_fingerprints ADD COLUMN dct_flip_x INTEGER",
    "ALTER TABLE image_fingerprints ADD COLUMN dct_flip_y INTEGER",
    "ALTER TABLE image_fingerprints ADD COLUMN dct_flip_xy INTEGER",
    // The ignore list of the duplicate search (index/ignored.h).
    "CREATE TABLE IF NOT EXISTS ignored (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind TEXT NOT NULL, file_path TEXT NOT NULL, file_size INTEGER NOT NULL, "
    "file_hash TEXT NOT NULL, members TEXT NOT NULL, file_count INTEGER NOT NULL, "
    "added_at INTEGER NOT NULL, UNIQUE (kind, file_path, file_size, file_hash, members))",
};

}  // namespace

// --- Stmt ---

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

std::string Stmt::error() const { return describeError(sqlite3_db_handle(stmt_)); }

Status Stmt::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return Err(error());
  return {};
}

Status Stmt::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return Err(error());
  }
  return {};
}

Status Stmt::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return Err(error());
  return {};
}

Result<bool> Stmt::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return Err(error());
  }
}

Status Stmt::run() {
  for (;;) {
    auto row = step();
    if (!row) {
      reset();
      return Err(row.error());
    }
    if (!*row) break;
  }
  reset();
  return {};
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Stmt::int64At(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Stmt::textAt(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string_view Stmt::textViewAt(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

bool Stmt::isIntegerAt(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

bool Stmt::isNullAt(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// --- Db ---

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Db::~Db() { sqlite3_close_v2(db_); }

Result<Db> Db::open(const std::string& path, bool create) {
  // Memory statistics cost a global mutex on every allocation, which a scan
  // writing 100,000s of rows feels; nothing reads them. Only possible before
  // the library initialises, hence once, before the first connection.
  static std::once_flag configured;
  std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* raw = nullptr;
  if (path.find('\0') != std::string::npos) return Err("the path contains a NUL character");
  const int rc = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);  // closes the handle on failure too
  if (rc == SQLITE_CANTOPEN && !create) {
    return Err(ErrorCode::NotFound, "database not found: " + path);
  }
  if (rc != SQLITE_OK) {
    return Err(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return Err(errorText());
  }
  return Stmt(stmt);
}

Status Db::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    sqlite3_free(message);
    std::string text = errorText();
    return Err(std::move(text));
  }
  return {};
}

std::string Db::errorText() const { return db_ ? describeError(db_) : "database not open"; }

// --- Transaction ---

Result<Transaction> Transaction::begin(Db& db, Mode mode) {
  if (auto st = db.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !st) return Err("begin transaction: " + st.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (db_) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  if (!db_) return Err("commit: transaction already ended");
  if (auto st = db_->exec("COMMIT"); !st) {
    // A failed COMMIT may leave the transaction open; the destructor rolls it back.
    return Err("commit: " + st.error());
  }
  db_ = nullptr;
  return {};
}

// --- index helpers ---

Result<Db> OpenDB(const std::string& path) { return openIndex(path, true); }

Result<Db> OpenExistingDB(const std::string& path) { return openIndex(path, false); }

Result<Db> openIndex(const std::string& path, bool create) {
  auto db = Db::open(path, create);
  if (!db) return Err(db.error());
  // Takes effect only while the file is still empty: a new index gets 16 KiB
  // pages, which make large scans write faster and full reads shorter;
  // existing files keep theirs.
  (void)db->exec("PRAGMA page_size=16384");
  for (const char* setting : kSettings) (void)db->exec(setting);
  if (auto st = db->exec(kSchema); !st) return Err(st.error());
  // A first scan builds the size and hash indexes after its rows. An index
  // opened meanwhile must not wait for that scan's write lock to build them:
  // the attempt does not wait, and the index is used without them until the
  // scan (or a later open) builds them.
  (void)db->exec("PRAGMA busy_timeout=0");
  (void)CreateSecondaryIndexes(*db);
  (void)db->exec("PRAGMA busy_timeout=5000");
  for (const char* migration : kMigrations) (void)db->exec(migration);
  return db;
}

Result<std::string> GetDBMeta(Db& db, std::string_view key) {
  auto stmt = db.prepare("SELECT value FROM meta WHERE key = ?");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bind(1, key); !st) return Err(st.error());
  auto row = stmt->step();
  if (!row) return Err(row.error());
  if (!*row) return std::string();
  return stmt->textAt(0);
}

Status SetDBMeta(Db& db, std::string_view key, std::string_view value) {
  auto stmt = db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  if (!stmt) return Err(stmt.error());
  if (auto st = stmt->bindAll(key, value); !st) return Err(st.error());
  return stmt->run();
}

Status InvalidateHashes(Db& db) { return db.exec("UPDATE files SET file_hash = '', head_hash = NULL"); }

Status ClearHeadHashes(Db& db) { return db.exec("UPDATE files SET head_hash = NULL WHERE head_hash IS NOT NULL"); }

Status DropSecondaryIndexes(Db& db) {
  return db.exec("DROP INDEX IF EXISTS idx_size; DROP INDEX IF EXISTS idx_hash;");
}

Status DropHashIndex(Db& db) { return db.exec("DROP INDEX IF EXISTS idx_hash;"); }

Status CreateSecondaryIndexes(Db& db) {
  return db.exec(
      "CREATE INDEX IF NOT EXISTS idx_size ON files(file_size);"
      "CREATE INDEX IF NOT EXISTS idx_hash ON files(file_hash);");
}

Result<DBCount> GetDBCount(const std::string& path) {
  auto db = OpenDB(path);
  if (!db) return Err(db.error());
  auto stmt = db->prepare("SELECT COUNT(*), COALESCE(SUM(file_size), 0) FROM files");
  if (!stmt) return Err(stmt.error());
  auto row = stmt->step();
  if (!row) return Err(row.error());
  if (!*row) return DBCount{};
  return DBCount{stmt->int64At(0), stmt->int64At(1)};
}

}  // namespace dorvane
