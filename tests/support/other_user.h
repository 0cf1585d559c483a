// A second, ordinary user for tests that act as someone who shares a
// folder with the program: a user and group id that no account on this
// machine has, taken on by a child process. Only root can do that.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace tvtest {

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// An unused user and group id; empty, with why set, when not running as
// root (no other user can be taken on then).
std::optional<OtherUser> FindOtherUser(std::string& why);

// Runs fn in a child process as the user; true when it returned true.
bool RunAsUser(const OtherUser& user, const std::function<bool()>& fn);

// Starts fn in a child process as the user and returns at once; the child
// ends when fn returns. Wait for it with WaitForChild.
pid_t StartAsUser(const OtherUser& user, const std::function<void()>& fn);
// True when the child ended with status 0.
bool WaitForChild(pid_t pid);

}  // namespace tvtest
