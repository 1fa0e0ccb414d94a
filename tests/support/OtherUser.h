#pragma once
// Files and processes of another user, for the tests of the folders that must be a user's own: root's tests run as
// nobody, anyone else's as themselves.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

// A getenv over a test's own variables: what a folder chooser asks instead of the process's environment.
inline std::function<const char*(const char*)> VariablesOf(const std::map<std::string, std::string>& variables) {
  return [&variables](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
}

// How a folder a chooser opened for the running user (folder, a descriptor) stands against the one expected
// there: 0 when it is that folder, private (0700) and the user's; 1 when one was opened where none may be (an
// empty expected); 2 when none was; 3 when another; 4 when its modes or owner are wrong.
inline int JudgeOwnFolder(int folder, const std::string& expected) {
  if (expected.empty()) return folder >= 0 ? 1 : 0;
  struct stat opened {};
  struct stat wanted {};
  if (folder < 0 || ::fstat(folder, &opened) != 0 || ::stat(expected.c_str(), &wanted) != 0) return 2;
  if (opened.st_ino != wanted.st_ino || opened.st_dev != wanted.st_dev) return 3;
  return (wanted.st_mode & 07777) == 0700 && wanted.st_uid == ::geteuid() ? 0 : 4;
}

}  // namespace brim::testing
