/* The floor of a silent check run: the bare work it cannot do without. It opens BRIMWARN.EXE in the current
 * directory, reads the 30 record bytes at 44486 and measures "/" once. Linked statically, like the program. */
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

int main(void) {
  char record[30];
  struct statvfs figures;
  /* 44486 and "BRIMWARN.EXE" must match core/SettingsRecord.h SettingsOffset and core/Program.h kExeName. */
  const int fd = open("BRIMWARN.EXE", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || pread(fd, record, sizeof record, 44486) != (ssize_t)sizeof record) return 1;
  close(fd);
  return statvfs("/", &figures) == 0 ? 0 : 1;
}
