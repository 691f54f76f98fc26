/* The machine's limits on a tree, for comparison with Dorvane:
 *   limits head ROOT THREADS   reads the first 1 MiB of every file
 *   limits all ROOT THREADS    reads every byte of every file
 *   limits rows DB ROOT        writes one row per file of ROOT into a fresh
 *                              SQLite database with Dorvane's table, indexes
 *                              and settings, in path order, 20,000 rows a
 *                              transaction, one prepared statement
 *   limits select DB           reads every row of an index (the columns the
 *                              duplicate search reads)
 *   limits update DB           writes a 16-digit hash into every row of an
 *                              index by rowid, in table order, 20,000 rows a
 *                              transaction, the hash index dropped before
 *                              and built after (the hashes are cleared
 *                              first, untimed)
 *   limits json FILE           copies FILE with JSON string escaping, the
 *                              least work any encoder does per byte
 * head/all print the number of files and bytes read; rows/select/update/json print
 * "seconds S" for the timed part alone. Built by bench/run. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static char **paths;
static size_t count, cap, next;
static int whole;
static long long totalBytes;
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;

static long long *sizes, *mtimes;

static int collect(const char *path, const struct stat *st, int type, struct FTW *ftw) {
  (void)ftw;
  if (type != FTW_F) return 0;
  if (count == cap) {
    cap = cap ? cap * 2 : 4096;
    paths = realloc(paths, cap * sizeof *paths);
    sizes = realloc(sizes, cap * sizeof *sizes);
    mtimes = realloc(mtimes, cap * sizeof *mtimes);
  }
  sizes[count] = st->st_size;
  mtimes[count] = st->st_mtime;
  paths[count++] = strdup(path);
  return 0;
}

static int byPath(const void *a, const void *b) {
  return strcmp(paths[*(const size_t *)a], paths[*(const size_t *)b]);
}

static void check(sqlite3 *db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    exit(1);
  }
}

static int rows(const char *dbPath, const char *root) {
  if (nftw(root, collect, 64, FTW_PHYS) != 0) return perror("nftw"), 1;
  /* positions in path order, so sizes and times stay beside their path */
  size_t *order = malloc(count * sizeof *order);
  for (size_t i = 0; i < count; i++) order[i] = i;
  qsort(order, count, sizeof *order, byPath);
  unlink(dbPath);
  sqlite3 *db;
  check(db, sqlite3_open(dbPath, &db));
  check(db, sqlite3_exec(db,
      "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
      "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536;"
      "CREATE TABLE files (file_name TEXT NOT NULL, file_path TEXT PRIMARY KEY,"
      " file_size INTEGER NOT NULL, file_hash TEXT, file_created INTEGER, file_mtime INTEGER);"
      "CREATE INDEX idx_size ON files(file_size); CREATE INDEX idx_hash ON files(file_hash);",
      NULL, NULL, NULL));
  sqlite3_stmt *ins;
  check(db, sqlite3_prepare_v2(db,
      "INSERT OR REPLACE INTO files (file_name, file_path, file_size, file_hash, file_created,"
      " file_mtime) VALUES (?,?,?,?,?,?)", -1, &ins, NULL));
  double start = now();
  for (size_t i = 0; i < count; i++) {
    if (i % 20000 == 0) check(db, sqlite3_exec(db, i ? "COMMIT; BEGIN" : "BEGIN", NULL, NULL, NULL));
    const size_t k = order[i];
    const char *name = strrchr(paths[k], '/');
    sqlite3_bind_text(ins, 1, name ? name + 1 : paths[k], -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, paths[k], -1, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 3, sizes[k]);
    sqlite3_bind_text(ins, 4, "", 0, SQLITE_STATIC);
    sqlite3_bind_int64(ins, 5, mtimes[k]);
    sqlite3_bind_int64(ins, 6, mtimes[k]);
    check(db, sqlite3_step(ins));
    sqlite3_reset(ins);
  }
  check(db, sqlite3_exec(db, "COMMIT", NULL, NULL, NULL));
  sqlite3_finalize(ins);
  sqlite3_close(db);
  printf("%zu rows\nseconds %.6f\n", count, now() - start);
  return 0;
}

static int selectAll(const char *dbPath) {
  sqlite3 *db;
  check(db, sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READONLY, NULL));
  sqlite3_stmt *st;
  double start = now();
  check(db, sqlite3_prepare_v2(db,
      "SELECT file_name, file_path, file_size, COALESCE(file_hash, ''), COALESCE(file_created, 0),"
      " COALESCE(file_mtime, 0) FROM files", -1, &st, NULL));
  long long n = 0, bytes = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    n++;
    sqlite3_column_text(st, 0);
    sqlite3_column_text(st, 1);
    sqlite3_column_text(st, 3);
    bytes += sqlite3_column_bytes(st, 1) + sqlite3_column_int64(st, 2) % 2 + sqlite3_column_int64(st, 5) % 2;
  }
  check(db, rc);
  sqlite3_finalize(st);
  sqlite3_close(db);
  printf("%lld rows %lld\nseconds %.6f\n", n, bytes, now() - start);
  return 0;
}

static int updateAll(const char *dbPath) {
  sqlite3 *db;
  check(db, sqlite3_open(dbPath, &db));
  check(db, sqlite3_exec(db,
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192;"
      "UPDATE files SET file_hash = ''; PRAGMA wal_checkpoint(TRUNCATE);", NULL, NULL, NULL));
  sqlite3_stmt *ids, *up;
  check(db, sqlite3_prepare_v2(db, "SELECT rowid FROM files ORDER BY rowid", -1, &ids, NULL));
  size_t n = 0, cap = 1 << 16;
  long long *rowids = malloc(cap * sizeof *rowids);
  while (sqlite3_step(ids) == SQLITE_ROW) {
    if (n == cap) rowids = realloc(rowids, (cap *= 2) * sizeof *rowids);
    rowids[n++] = sqlite3_column_int64(ids, 0);
  }
  sqlite3_finalize(ids);
  check(db, sqlite3_prepare_v2(db, "UPDATE files SET file_hash = ? WHERE rowid = ?", -1, &up, NULL));
  double start = now();
  check(db, sqlite3_exec(db, "DROP INDEX IF EXISTS idx_hash", NULL, NULL, NULL));
  char hash[17];
  for (size_t i = 0; i < n; i++) {
    if (i % 20000 == 0) check(db, sqlite3_exec(db, i ? "COMMIT; BEGIN" : "BEGIN", NULL, NULL, NULL));
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)rowids[i] * 0x9E3779B97F4A7C15ull);
    sqlite3_bind_text(up, 1, hash, 16, SQLITE_STATIC);
    sqlite3_bind_int64(up, 2, rowids[i]);
    check(db, sqlite3_step(up));
    sqlite3_reset(up);
  }
  if (n) check(db, sqlite3_exec(db, "COMMIT", NULL, NULL, NULL));
  check(db, sqlite3_exec(db, "CREATE INDEX idx_hash ON files(file_hash)", NULL, NULL, NULL));
  printf("%zu rows\nseconds %.6f\n", n, now() - start);
  sqlite3_finalize(up);
  sqlite3_close(db);
  free(rowids);
  return 0;
}

static int jsonCopy(const char *file) {
  FILE *f = fopen(file, "rb");
  if (!f) return perror(file), 1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char *in = malloc(size ? size : 1);
  if (fread(in, 1, size, f) != (size_t)size) return perror(file), 1;
  fclose(f);
  double start = now();
  char *out = malloc(size * 2 + 16);
  size_t o = 0;
  for (long i = 0; i < size; i++) {
    unsigned char c = in[i];
    if (c == '"' || c == '\\' || c < 0x20) out[o++] = '\\';
    out[o++] = c;
  }
  printf("%zu bytes\nseconds %.6f\n", o, now() - start);
  free(out);
  return 0;
}

static void *worker(void *arg) {
  (void)arg;
  char *buf = malloc(1 << 20);
  long long mine = 0;
  for (;;) {
    pthread_mutex_lock(&mu);
    size_t i = next++;
    pthread_mutex_unlock(&mu);
    if (i >= count) break;
    int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n;
    do {
      n = read(fd, buf, 1 << 20);
      if (n > 0) mine += n;
    } while (whole && n > 0);
    close(fd);
  }
  pthread_mutex_lock(&mu);
  totalBytes += mine;
  pthread_mutex_unlock(&mu);
  free(buf);
  return NULL;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "rows") == 0) return rows(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "select") == 0) return selectAll(argv[2]);
  if (argc == 3 && strcmp(argv[1], "update") == 0) return updateAll(argv[2]);
  if (argc == 3 && strcmp(argv[1], "json") == 0) return jsonCopy(argv[2]);
  if (argc != 4) {
    fprintf(stderr, "usage: limits head|all ROOT THREADS | rows DB ROOT | select DB | update DB | json FILE\n");
    return 2;
  }
  whole = strcmp(argv[1], "all") == 0;
  int threads = atoi(argv[3]);
  if (threads < 1) threads = 1;
  if (nftw(argv[2], collect, 64, FTW_PHYS) != 0) {
    perror("nftw");
    return 1;
  }
  pthread_t t[256];
  if (threads > 256) threads = 256;
  for (int i = 0; i < threads; i++) pthread_create(&t[i], NULL, worker, NULL);
  for (int i = 0; i < threads; i++) pthread_join(t[i], NULL);
  printf("%zu files, %lld bytes\n", count, totalBytes);
  return 0;
}
