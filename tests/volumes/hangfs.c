/* A FUSE file system that is an empty directory whose statfs answers late or never: a network volume whose
 * server has stopped answering, for the tests of the measurement of hung volumes.
 *
 * Usage: hangfs answer|sleep|never|lookup|stat|slow MOUNTPOINT [fuse options]
 *   answer: statfs answers at once (1000 blocks of 4096 bytes, 10 free); sleep: the same after ten seconds;
 *   never: statfs takes the request and never answers;
 *   lookup: statfs answers, and the directory holds a directory "sub" (a place to mount another volume) whose
 *   lookups are answered until the server gets SIGUSR1, and from then on taken and never answered. Entries are
 *   not cached, so that every walk through "sub" asks the server.
 *   stat: statfs and every getattr, of the root too, take the request and never answer: a volume that hangs
 *   whoever looks at it.
 *   slow: statfs answers; the root holds 100,000 directories d0, d1, ..., each holding one file "f" of 4096 bytes,
 *   and every getattr below the root takes 50 ms: a scan of it runs for minutes, for the tests that stop one.
 * It stays in the foreground; ending it (SIGTERM) unmounts the volume and fails every pending request. */
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static int never_answers;
static int answer_late;
static int with_sub;
static int attr_hangs;
static int slow_tree;
enum { kSlowFolders = 100000 };
static volatile sig_atomic_t lookups_hang;

static void hang_lookups(int signal_number) {
  (void)signal_number;
  lookups_hang = 1;
}

static int hang_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (attr_hangs) {
    for (;;) pause();
  }
  if (slow_tree && strcmp(path, "/") != 0) {
    usleep(50 * 1000);
    const char *slash = strchr(path + 1, '/');
    if (path[1] != 'd') return -ENOENT;
    if (slash == NULL) {
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      st->st_blocks = 8;
      return 0;
    }
    if (strcmp(slash, "/f") != 0) return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = 4096;
    st->st_blocks = 8;
    return 0;
  }
  if (with_sub && strcmp(path, "/sub") == 0) {
    if (lookups_hang) {
      for (;;) pause();
    }
  } else if (strcmp(path, "/") != 0) {
    return -ENOENT;
  }
  st->st_mode = S_IFDIR | 0755;
  st->st_nlink = 2;
  return 0;
}

static int hang_statfs(const char *path, struct statvfs *figures) {
  (void)path;
  if (never_answers) {
    for (;;) pause();
  }
  if (answer_late) sleep(10);
  memset(figures, 0, sizeof *figures);
  figures->f_bsize = figures->f_frsize = 4096;
  figures->f_blocks = 1000;
  figures->f_bfree = figures->f_bavail = 10;
  return 0;
}

static int hang_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  fill(buffer, ".", NULL, 0, 0);
  fill(buffer, "..", NULL, 0, 0);
  if (!slow_tree) return 0;
  if (strcmp(path, "/") == 0) {
    char name[16];
    for (int i = 0; i < kSlowFolders; ++i) {
      snprintf(name, sizeof name, "d%d", i);
      fill(buffer, name, NULL, 0, 0);
    }
  } else {
    fill(buffer, "f", NULL, 0, 0);
  }
  return 0;
}

static const struct fuse_operations operations = {
    .getattr = hang_getattr,
    .readdir = hang_readdir,
    .statfs = hang_statfs,
};

int main(int argc, char *argv[]) {
  if (argc < 3) return 2;
  never_answers = strcmp(argv[1], "never") == 0;
  answer_late = strcmp(argv[1], "sleep") == 0;
  with_sub = strcmp(argv[1], "lookup") == 0;
  attr_hangs = strcmp(argv[1], "stat") == 0;
  never_answers = never_answers || attr_hangs;
  slow_tree = strcmp(argv[1], "slow") == 0;
  if (!never_answers && !answer_late && !with_sub && !slow_tree && strcmp(argv[1], "answer") != 0) return 2;
  if (with_sub) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = hang_lookups;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, NULL);
  }
  /* fuse_main sees: hangfs -f MOUNTPOINT [options] [-o entry_timeout=0,...] (foreground, one thread per
   * request) */
  char *args[argc + 3];
  int count = 0;
  args[count++] = argv[0];
  args[count++] = "-f";
  for (int i = 2; i < argc; ++i) args[count++] = argv[i];
  if (with_sub) {
    args[count++] = "-o";
    args[count++] = "entry_timeout=0,negative_timeout=0,attr_timeout=0";
  }
  args[count] = NULL;
  return fuse_main(count, args, &operations, NULL);
}
