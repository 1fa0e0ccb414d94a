#pragma once
// Files and processes of another user, for the tests of the folders that must be a user's own: root's tests run as
// nobody, anyone else's as themselves.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace brim::testing {

// The user that another user's files belong to in these tests.
inline constexpr uid_t kNobody = 65534;

// Runs fn in a child process as user (root's tests as nobody, anyone else as themselves); its exit status.
inline int RunAs(uid_t user, const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() != user && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 101;
  return WEXITSTATUS(status);
}

// A folder (and the folders on the way) with this mode, given to owner.
inline void MakeFolder(const std::filesystem::path& path, unsigned mode, uid_t owner) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

}  // namespace brim::testing
