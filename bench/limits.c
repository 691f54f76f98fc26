/* The machine's limits on a tree, for comparison with Dorvane:
 *   limits head ROOT THREADS   reads the first 1 MiB of every file
 *   limits all ROOT THREADS    reads every byte of every file
 * Prints the number of files and bytes read. Built by bench/run. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char **paths;
static size_t count, cap, next;
static int whole;
static long long totalBytes;
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;

static int collect(const char *path, const struct stat *st, int type, struct FTW *ftw) {
  (void)st;
  (void)ftw;
  if (type != FTW_F) return 0;
  if (count == cap) {
    cap = cap ? cap * 2 : 4096;
    paths = realloc(paths, cap * sizeof *paths);
  }
  paths[count++] = strdup(path);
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
  if (argc != 4) {
    fprintf(stderr, "usage: limits head|all ROOT THREADS\n");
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
