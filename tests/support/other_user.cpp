/*
 * Finds a user and group id that no account uses and runs code in a forked child that takes on
 * that id, the parent judging the result by the child's exit status. FindOtherUser must succeed
 * (root only) before RunAsUser or StartAsUser can switch ids; a pid from StartAsUser is collected
 * with WaitForChild.
 */
#include "support/other_user.h"

#include <grp.h>
#include <cerrno>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvtest {

std::optional<OtherUser> FindOtherUser(std::string& why) {
  if (::geteuid() != 0) {
    why = "acting as another user needs root; not running as root";
    return std::nullopt;
  }
  // Scans 100 ids and takes the first one free both as a user and as a group id.
  for (uid_t id = 42420; id < 42520; ++id) {
    if (::getpwuid(id) == nullptr && ::getgrgid(static_cast<gid_t>(id)) == nullptr)
      return OtherUser{id, static_cast<gid_t>(id)};
  }
  why = "no unused user id between 42420 and 42519";
  return std::nullopt;
}

namespace {

[[noreturn]] void BecomeAndRun(const OtherUser& user, const std::function<bool()>& fn) {
  // Groups are changed while still root; the uid is dropped last because afterwards the process
  // can no longer change groups. A failed switch exits 2, a false fn 1; WaitForChild treats both
  // as failure.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0)
    ::_exit(2);
  ::_exit(fn() ? 0 : 1);
}

}  // namespace

bool RunAsUser(const OtherUser& user, const std::function<bool()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) BecomeAndRun(user, fn);
  // A failed fork returns -1 and gives false.
  return pid > 0 && WaitForChild(pid);
}

pid_t StartAsUser(const OtherUser& user, const std::function<void()>& fn) {
  const pid_t pid = ::fork();
  // The child's exit status is 0 once fn returns; on fork failure the caller gets -1.
  if (pid == 0) BecomeAndRun(user, [&] {
      fn();
      return true;
    });
  return pid;
}

bool WaitForChild(pid_t pid) {
  int status = 0;
  // Retries waits cut short by a signal; any other error gives false.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tvtest
