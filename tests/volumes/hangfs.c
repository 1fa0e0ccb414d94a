/* A FUSE file system that is an empty directory whose statfs answers late or never: a network volume whose
 * server has stopped answering, for the tests of the measurement of hung volumes.
 *
 * Usage: hangfs answer|sleep|never MOUNTPOINT [fuse options]
 *   answer: statfs answers at once (1000 blocks of 4096 bytes, 10 free); sleep: the same after ten seconds;
 *   never: statfs takes the request and never answers.
 * It stays in the foreground; ending it (SIGTERM) unmounts the volume and fails every pending request. */
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static int never_answers;
static int answer_late;

static int hang_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") != 0) return -ENOENT;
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

static const struct fuse_operations operations = {
    .getattr = hang_getattr,
    .statfs = hang_statfs,
};

int main(int argc, char *argv[]) {
  if (argc < 3) return 2;
  never_answers = strcmp(argv[1], "never") == 0;
  answer_late = strcmp(argv[1], "sleep") == 0;
  if (!never_answers && !answer_late && strcmp(argv[1], "answer") != 0) return 2;
  /* fuse_main sees: hangfs -f MOUNTPOINT [options] (foreground, one thread per request) */
  char *args[argc + 1];
  args[0] = argv[0];
  args[1] = "-f";
  for (int i = 2; i < argc; ++i) args[i] = argv[i];
  args[argc] = NULL;
  return fuse_main(argc, args, &operations, NULL);
}
