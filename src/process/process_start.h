// Starting a child process with fork and exec, for the process runner.
//
// posix_spawn cannot set resource limits in the child, so the child is
// forked and, before exec, sets up only with async-signal-safe system
// calls (the parent may have other threads, whose locks the child must not
// touch): its own process group, an end when the thread that started it
// ends, default signal handling, the limits, the working folder and the
// standard descriptors; every other descriptor is closed.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace tv {

struct ChildSpec {
  const char* path = nullptr;  // started by path when programFd < 0
  int programFd = -1;          // else started from this open file (fexecve)
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workingFolder = nullptr;  // nullptr: ours
  int outputFd = -1;                    // becomes standard output and error
  std::int64_t addressSpaceBytes = 0;   // > 0: RLIMIT_AS of the child
};

// Starts the child; its process id in pid and 0, or the errno of what
// failed (in the parent or, passed back through a pipe, in the child
// before or at exec).
int StartChild(const ChildSpec& spec, pid_t& pid);

}  // namespace tv
