#include "process/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace tv {
namespace {

// Everything below runs in the forked child: system calls only, no
// allocation, no locks, no return.

[[noreturn]] void ChildFails(int errorFd, int err) {
  while (::write(errorFd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void CloseRange(int low, int high) {
  if (low > high) return;
  if (::syscall(SYS_close_range, static_cast<unsigned>(low), static_cast<unsigned>(high), 0u) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit.
  struct rlimit limit {};
  int last = high;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(last))
    last = static_cast<int>(limit.rlim_cur) - 1;
  if (last > 65535) last = 65535;
  for (int fd = low; fd <= last; ++fd) ::close(fd);
}

// Closes every descriptor from 3 up except keepA and keepB (either may be
// -1).
void CloseAllBut(int keepA, int keepB) {
  if (keepA > keepB) {
    const int t = keepA;
    keepA = keepB;
    keepB = t;
  }
  int from = 3;
  for (int keep : {keepA, keepB}) {
    if (keep < from) continue;
    CloseRange(from, keep - 1);
    from = keep + 1;
  }
  CloseRange(from, 0x7fffffff);
}

[[noreturn]] void RunChild(const ChildSpec& spec, int errorPipe, pid_t parent) {
  // Kept above 2 so that setting up 0, 1 and 2 cannot overwrite it.
  const int errorFd = ::fcntl(errorPipe, F_DUPFD_CLOEXEC, 3);
  if (errorFd < 0) ::_exit(127);
  // A group of its own, so that the tool and whatever it starts can be
  // ended together.
  ::setpgid(0, 0);
  // Should the thread that started it die without ending it (the program
  // killed outright), the tool goes too; a parent already gone is seen by
  // the check after.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (spec.addressSpaceBytes > 0) {
    // Soft and hard alike, so the program cannot raise it; never above a
    // limit we are under ourselves.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) ChildFails(errorFd, errno);
    rlim_t wanted = static_cast<rlim_t>(spec.addressSpaceBytes);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
    limit.rlim_cur = limit.rlim_max = wanted;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ChildFails(errorFd, errno);
  }
  if (spec.workingFolder && ::chdir(spec.workingFolder) != 0) ChildFails(errorFd, errno);

  const int output = ::fcntl(spec.outputFd, F_DUPFD, 3);
  if (output < 0) ChildFails(errorFd, errno);
  // Not closed on exec: a script's interpreter opens it as /dev/fd/N.
  int program = -1;
  if (spec.programFd >= 0 && (program = ::fcntl(spec.programFd, F_DUPFD, 3)) < 0) ChildFails(errorFd, errno);
  if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) ChildFails(errorFd, errno);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0) ChildFails(errorFd, errno);
  if (input != STDIN_FILENO && ::dup2(input, STDIN_FILENO) < 0) ChildFails(errorFd, errno);
  CloseAllBut(program, errorFd);

  if (program >= 0) ::fexecve(program, spec.argv, spec.envp);
  else ::execve(spec.path, spec.argv, spec.envp);
  ChildFails(errorFd, errno);
}

}  // namespace

int StartChild(const ChildSpec& spec, pid_t& pid) {
  if (spec.outputFd < 0 || !spec.argv || (spec.programFd < 0 && (!spec.path || !spec.path[0]))) return ENOEXEC;
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    return err;
  }
  if (child == 0) RunChild(spec, errorPipe[1], parent);

  ::close(errorPipe[1]);
  // Nothing to read once exec has closed the pipe; an errno when the child
  // failed before or at exec.
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(errorPipe[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childError)) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return childError != 0 ? childError : ENOEXEC;
  }
  pid = child;
  return 0;
}

}  // namespace tv
