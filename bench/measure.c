/* measure PROGRAM ARGS...: runs the program and writes its wall time in
 * seconds, its peak resident memory in KiB and the bytes it read (rchar: by
 * read calls, from the page cache or not; read_bytes: from the device) as the
 * last line of standard error ("measure: SECONDS KIB RCHAR READ_BYTES").
 * With MEASURE_CGROUP naming a cgroup's procs file, the program runs in that
 * cgroup (bench/run's throttled share). A small C parent keeps the peak of the child
 * free of the caller's own memory, which a fork from a big process would add. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: measure PROGRAM ARGS...\n");
    return 2;
  }
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid = fork();
  if (pid == 0) {
    const char *cgroup = getenv("MEASURE_CGROUP");
    if (cgroup && *cgroup) {
      FILE *f = fopen(cgroup, "w");
      if (!f || fprintf(f, "%d\n", getpid()) < 0 || fclose(f) != 0) {
        perror(cgroup);
        _exit(126);
      }
    }
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  /* The child's counters are read while it is a zombie, before it is reaped. */
  siginfo_t info;
  waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  long long rchar = -1, readBytes = -1;
  char name[64];
  snprintf(name, sizeof name, "/proc/%d/io", pid);
  FILE *io = fopen(name, "r");
  if (io) {
    char line[128];
    while (fgets(line, sizeof line, io)) {
      if (strncmp(line, "rchar: ", 7) == 0) rchar = atoll(line + 7);
      if (strncmp(line, "read_bytes: ", 12) == 0) readBytes = atoll(line + 12);
    }
    fclose(io);
  }
  wait4(pid, &status, 0, &ru);
  clock_gettime(CLOCK_MONOTONIC, &b);
  double secs = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  fprintf(stderr, "measure: %.6f %ld %lld %lld\n", secs, ru.ru_maxrss, rchar, readBytes);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
