/* Times whole programs as their parent sees them (spawn to reaped), interleaved round by round, and prints each
 * one's median and the medians of the per-round ratios of the first program to each of the others.
 *
 * Usage: spawn_bench ROUNDS DIR NAME PROGRAM [ARGS...] [-- NAME PROGRAM [ARGS...]]...
 * Each program runs in DIR with standard input, output and error on /dev/null. posix_spawn, not a fork of a
 * large parent, so that the harness adds next to nothing to each figure. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxPrograms = 8 };

static int compare(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double run_once(char **argv, posix_spawn_file_actions_t *actions) {
  pid_t pid;
  int status;
  const double start = now();
  if (posix_spawnp(&pid, argv[0], actions, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(1);
  }
  waitpid(pid, &status, 0);
  return now() - start;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: spawn_bench ROUNDS DIR NAME PROGRAM [ARGS...] [-- NAME PROGRAM [ARGS...]]...\n");
    return 2;
  }
  const int rounds = atoi(argv[1]);
  if (rounds < 1 || chdir(argv[2]) != 0) return 2;
  char *names[kMaxPrograms];
  char **programs[kMaxPrograms];
  int count = 0;
  for (int i = 3; i < argc && count < kMaxPrograms;) {
    names[count] = argv[i++];
    programs[count++] = &argv[i];
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
    if (i < argc) argv[i++] = NULL;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);

  double *times = calloc((size_t)(rounds * count), sizeof *times);
  double *ratios = calloc((size_t)rounds, sizeof *ratios);
  for (int p = 0; p < count; ++p) run_once(programs[p], &actions);  /* warm the caches */
  for (int r = 0; r < rounds; ++r) {
    for (int p = 0; p < count; ++p) times[p * rounds + r] = run_once(programs[p], &actions);
  }
  for (int p = 0; p < count; ++p) {
    double *mine = malloc((size_t)rounds * sizeof *mine);
    memcpy(mine, &times[p * rounds], (size_t)rounds * sizeof *mine);
    printf("%-12s median %8.1f us\n", names[p], median(mine, rounds) * 1e6);
    free(mine);
  }
  for (int p = 1; p < count; ++p) {
    for (int r = 0; r < rounds; ++r) ratios[r] = times[r] / times[p * rounds + r];
    printf("%s / %s: median of paired ratios %.2f\n", names[0], names[p], median(ratios, rounds));
  }
  return 0;
}
