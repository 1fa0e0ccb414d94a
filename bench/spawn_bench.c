/* Times whole programs as their parent sees them (spawn to reaped), interleaved round by round, and prints each
 * one's median and the medians of the per-round ratios of the first program to each of the others.
 *
 * Usage: spawn_bench [--pty] ROUNDS DIR NAME [VAR=VALUE...] PROGRAM [ARGS...] [-- NAME [VAR=VALUE...] PROGRAM ...]...
 * Each program runs in DIR with standard input, output and error on /dev/null, or with --pty on one pseudo-terminal
 * (80 x 25) whose other side the harness holds and drains, with the variables given before it set (an empty VALUE
 * unsets VAR). Two of those words are the harness's own: CWD=FOLDER runs that program in FOLDER instead of DIR, and
 * MNTNS=/proc/PID/ns/mnt runs it in that process's mount namespace (the harness enters it before the clock starts),
 * so that runs on different mount tables can be interleaved. posix_spawn, not a fork of a large parent, so that the
 * harness adds next to nothing to each figure; the bytes each program sent to the terminal are counted. Printed:
 * each program's median, the medians of the paired ratios of the first program to each other, and of each other
 * but the last to the last (the floor, where one is given last). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxPrograms = 8, kMaxVariables = 64 };

static int terminal_master = -1;

/* Reads whatever the programs have sent to the terminal; the count of bytes. */
static long drain(void) {
  char buffer[4096];
  long total = 0;
  if (terminal_master < 0) return 0;
  struct pollfd p = {terminal_master, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = read(terminal_master, buffer, sizeof buffer);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

/* Where one program runs: its folder and, where given, the mount namespace it enters (-1 for the harness's own). */
struct place {
  const char *folder;
  int namespace_fd;
};

/* Takes the harness's own words CWD= and MNTNS= out of words (up to the first word without '='). */
static struct place place_of(char **words, const char *dir) {
  struct place where = {dir, -1};
  int kept = 0;
  int i = 0;
  for (; words[i] != NULL && strchr(words[i], '=') != NULL; ++i) {
    if (strncmp(words[i], "CWD=", 4) == 0) {
      where.folder = words[i] + 4;
    } else if (strncmp(words[i], "MNTNS=", 6) == 0) {
      where.namespace_fd = open(words[i] + 6, O_RDONLY | O_CLOEXEC);
      if (where.namespace_fd < 0) {
        perror(words[i] + 6);
        exit(2);
      }
    } else {
      words[kept++] = words[i];
    }
  }
  while (words[i] != NULL) words[kept++] = words[i++];
  words[kept] = NULL;
  return where;
}

/* Enters the program's place: its mount namespace (which also moves the harness to that namespace's root), then
 * its folder. Each time, since the programs before it may have moved the harness elsewhere. */
static void enter(const struct place *where, int home_namespace) {
  const int namespace_fd = where->namespace_fd >= 0 ? where->namespace_fd : home_namespace;
  if (namespace_fd >= 0 && setns(namespace_fd, CLONE_NEWNS) != 0) {
    perror("setns");
    exit(2);
  }
  if (chdir(where->folder) != 0) {
    perror(where->folder);
    exit(2);
  }
}

/* environ with the assignments of words (up to the first word without '='); *program: the first other word. */
static char **environment_with(char **words, char ***program) {
  int assigned = 0;
  while (words[assigned] != NULL && strchr(words[assigned], '=') != NULL && assigned < kMaxVariables) ++assigned;
  *program = &words[assigned];
  int count = 0;
  while (environ[count] != NULL) ++count;
  char **env = calloc((size_t)(count + assigned + 1), sizeof *env);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    int replaced = 0;
    for (int a = 0; a < assigned; ++a) {
      const size_t name = (size_t)(strchr(words[a], '=') - words[a]);
      if (strncmp(environ[i], words[a], name + 1) == 0) replaced = 1;
    }
    if (!replaced) env[n++] = environ[i];
  }
  for (int a = 0; a < assigned; ++a) {
    if (strchr(words[a], '=')[1] != '\0') env[n++] = words[a];
  }
  env[n] = NULL;
  return env;
}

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

static double run_once(char **argv, char **env, posix_spawn_file_actions_t *actions) {
  pid_t pid;
  int status;
  const double start = now();
  if (posix_spawnp(&pid, argv[0], actions, NULL, argv, env) != 0) {
    perror(argv[0]);
    exit(1);
  }
  waitpid(pid, &status, 0);
  const double took = now() - start;
  return took;
}

int main(int argc, char **argv) {
  int first = 1;
  int pty = 0;
  if (argc > 1 && strcmp(argv[1], "--pty") == 0) {
    pty = 1;
    first = 2;
  }
  if (argc < first + 4) {
    fprintf(stderr, "usage: spawn_bench [--pty] ROUNDS DIR NAME [VAR=VALUE...] PROGRAM [ARGS...] [-- ...]...\n");
    return 2;
  }
  const int rounds = atoi(argv[first]);
  const char *dir = argv[first + 1];
  if (rounds < 1 || chdir(dir) != 0) return 2;
  char *names[kMaxPrograms];
  struct place places[kMaxPrograms];
  int home_namespace = -1;
  char **programs[kMaxPrograms];
  char **envs[kMaxPrograms];
  long sent[kMaxPrograms] = {0};
  int count = 0;
  for (int i = first + 2; i < argc && count < kMaxPrograms;) {
    names[count] = argv[i++];
    char **words = &argv[i];
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
    if (i < argc) argv[i++] = NULL;
    places[count] = place_of(words, dir);
    if (places[count].namespace_fd >= 0 && home_namespace < 0) home_namespace = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    envs[count] = environment_with(words, &programs[count]);
    ++count;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pty) {
    int slave = -1;
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&terminal_master, &slave, NULL, NULL, &size) != 0) {
      perror("openpty");
      return 1;
    }
    fcntl(terminal_master, F_SETFL, O_NONBLOCK);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addclose(&actions, terminal_master);
  } else {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }

  double *times = calloc((size_t)(rounds * count), sizeof *times);
  double *ratios = calloc((size_t)rounds, sizeof *ratios);
  for (int p = 0; p < count; ++p) {
    enter(&places[p], home_namespace);
    run_once(programs[p], envs[p], &actions);  /* warm the caches */
    drain();
  }
  for (int r = 0; r < rounds; ++r) {
    for (int p = 0; p < count; ++p) {
      enter(&places[p], home_namespace);
      times[p * rounds + r] = run_once(programs[p], envs[p], &actions);
      sent[p] += drain();
    }
  }
  for (int p = 0; p < count; ++p) {
    double *mine = malloc((size_t)rounds * sizeof *mine);
    memcpy(mine, &times[p * rounds], (size_t)rounds * sizeof *mine);
    if (pty) {
      printf("%-12s median %8.1f us, %ld bytes to the terminal\n", names[p], median(mine, rounds) * 1e6, sent[p]);
    } else {
      printf("%-12s median %8.1f us\n", names[p], median(mine, rounds) * 1e6);
    }
    free(mine);
  }
  for (int p = 1; p < count; ++p) {
    for (int r = 0; r < rounds; ++r) ratios[r] = times[r] / times[p * rounds + r];
    printf("%s / %s: median of paired ratios %.2f\n", names[0], names[p], median(ratios, rounds));
  }
  for (int p = 1; p + 1 < count; ++p) {
    for (int r = 0; r < rounds; ++r) ratios[r] = times[p * rounds + r] / times[(count - 1) * rounds + r];
    printf("%s / %s: median of paired ratios %.2f\n", names[p], names[count - 1], median(ratios, rounds));
  }
  return 0;
}
