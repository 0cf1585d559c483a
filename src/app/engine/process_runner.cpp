#include "app/engine/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/yield.h"
#include "app/engine/engine.h"
#include "app/engine/front_end.h"

extern char** environ;

namespace tv {
namespace {

// Programs started here and not yet reaped, one process id per slot, kept
// where a signal handler can read them without locking or allocating.
constexpr int kSlots = 1024;  // one per worker of the widest batch run
std::array<std::atomic<pid_t>, kSlots> gRunning{};

std::atomic<int> gPollIntervalMs{0};

int PollIntervalMs() {
  int ms = gPollIntervalMs.load();
  return ms > 0 ? ms : kPollIntervalMs;
}

int ClaimSlot(pid_t pid) {
  for (int i = 0; i < kSlots; ++i) {
    pid_t expected = 0;
    if (gRunning[i].compare_exchange_strong(expected, pid)) return i;
  }
  return -1;  // list full: the process is still stopped on every normal path
}

void ReleaseSlot(int slot) {
  if (slot >= 0) gRunning[slot].store(0);
}

ErrorNumber SpawnErrorNumber(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorNumber::FileNotFound;
    case EACCES:
    case EPERM:
      return ErrorNumber::PermissionDenied;
    case ENOEXEC:
    case E2BIG:
    case EINVAL:
      return ErrorNumber::InvalidProcedureCall;
    case ENOMEM:
    case EAGAIN:
      return ErrorNumber::OutOfMemory;
    default:
      return ErrorNumber::PathFileAccessError;
  }
}

class RunningProcess {
 public:
  RunningProcess() = default;
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  // Stops the process when the wait is left by an exception.
  ~RunningProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }

  // Zero on success, else the errno of the failure.
  int Start(const ProcessCommand& command) {
    if (command.program.empty()) return ENOEXEC;
    const char* out = command.outputPath.empty() ? "/dev/null" : command.outputPath.c_str();
    int outFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (!command.outputPath.empty()) outFlags |= O_NOFOLLOW;
    int outFd = ::open(out, outFlags, 0600);
    if (outFd < 0) return EIO;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output first: the descriptor may itself be 0, 1 or 2.
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!command.workingFolder.empty())
      posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int rc;
    {
      TerminationSignalBlock block;
      pid_t pid = 0;
      rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
      if (rc == 0) {
        pid_ = pid;
        slot_ = ClaimSlot(pid);
      }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    if (rc != 0) return rc;
    // A descriptor that becomes readable when the process ends lets the
    // 100 ms pause end at once; without it the pause is taken in naps.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    return 0;
  }

  // The exit code, or kStillActive while the process runs.
  std::int32_t ReadExitCode() {
    if (reaped_) return code_;
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      // Reaped elsewhere: only the signal clean-up does that, after a kill.
      code_ = 128 + SIGKILL;
      Reap();
      return code_;
    }
    if (info.si_pid == 0) return kStillActive;
    code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    Reap();
    return code_;
  }

  // Pauses for up to the given time; returns early when the process ends.
  void WaitUpTo(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r != 0 && !(r < 0 && errno == EINTR)) return;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 2)));
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
          return;
      }
    }
  }

 private:
  // Leaves the signal list first: once reaped, the process id may be reused.
  void Reap() {
    ReleaseSlot(slot_);
    slot_ = -1;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    reaped_ = true;
  }

  pid_t pid_ = -1;
  int slot_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  std::int32_t code_ = kStillActive;
};

void YieldOnce(FrontEnd* ui) {
  if (ui) ui->YieldToEventLoop();
  else YieldToEventLoop();
}

struct ProgressArgs {
  FrontEnd* bar;
  const std::string& text;
  std::int32_t startValue;
  std::int32_t fileCount;
};

std::int32_t Wait(const ProcessCommand& command, std::optional<std::int32_t> windowStyle, FrontEnd* ui,
                  const ProgressArgs* progress) {
  (void)NormaliseWindowStyle(windowStyle);  // no windows to show or hide here
  RunningProcess process;
  if (int err = process.Start(command)) return StartFailureResult(SpawnErrorNumber(err));

  std::int32_t counter = 0;
  std::int32_t code;
  do {
    code = process.ReadExitCode();
    YieldOnce(ui);
    // Once the process has ended there is nothing left to wait for.
    if (code == kStillActive) process.WaitUpTo(PollIntervalMs());
    if (progress) {
      FrontEnd& bar = *progress->bar;
      bar.YieldToEventLoop();
      counter = AddInt32(counter, 1);
      if (counter >= 50) {
        bar.YieldToEventLoop();
        bar.SetProgressText(progress->text + (progress->text.empty() ? "" : ", ") + "Please wait.. " +
                            std::to_string(counter - 50));
        if ((counter - 50) % 150 == 0) {
          bar.SetProgressValue(WaitProgressValue(counter, progress->startValue, progress->fileCount));
          bar.YieldToEventLoop();
        }
      }
      bar.YieldToEventLoop();
    }
  } while (code == kStillActive);

  // The start text back. When the wait never changed it, setting the same
  // text again would show nothing new, so only the idle caption for an
  // empty start text is set then.
  if (progress && (counter >= 50 || progress->text.empty()))
    progress->bar->SetProgressText(progress->text.empty() ? kProgressIdleText : progress->text);
  return code;
}

bool IsSameOrUnder(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p == folder || (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 && p[folder.size()] == '/');
}

}  // namespace

std::int32_t NormaliseWindowStyle(std::optional<std::int32_t> windowStyle) {
  if (!windowStyle || *windowStyle < 0 || *windowStyle > 6) return kDefaultWindowStyle;
  return *windowStyle;
}

std::int32_t StartFailureResult(ErrorNumber number) {
  // The sum is taken in 32 bits, as the error base is a negative 32-bit value.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(kObjectErrorBase) +
                                   static_cast<std::uint32_t>(static_cast<int>(number)));
}

double WaitProgressValue(std::int32_t counter, std::int32_t startValue, std::int32_t fileCount) {
  if (fileCount < 1) Raise(ErrorNumber::InvalidProcedureCall);
  std::int32_t step = ToInt32(RoundHalfEven(100.0 / fileCount / 10.0));
  std::int32_t limit = ToInt32(RoundHalfEven(100.0 / fileCount + startValue - step));
  double v = static_cast<double>(counter - 50) / 150.0 * step + startValue;
  return v >= limit ? limit : v;
}

std::int32_t ShellAndWait(const ProcessCommand& command, std::optional<std::int32_t> windowStyle, FrontEnd* ui) {
  return Wait(command, windowStyle, ui, nullptr);
}

std::int32_t ShellAndWaitWithProgress(const ProcessCommand& command, std::optional<std::int32_t> windowStyle,
                                      FrontEnd* progressBar, const std::string& text, std::int32_t startValue,
                                      std::int32_t fileCount) {
  if (!progressBar) return Wait(command, windowStyle, nullptr, nullptr);
  if (fileCount < 1) Raise(ErrorNumber::InvalidProcedureCall);
  ProgressArgs progress{progressBar, text, startValue, fileCount};
  return Wait(command, windowStyle, progressBar, &progress);
}

std::string FindProgramOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> tempFolders = {"/tmp", "/var/tmp", "/dev/shm"};
  if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') tempFolders.emplace_back(tmp);

  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries mean the current folder: never searched.
    if (entry.empty() || entry[0] != '/') continue;
    bool temporary = false;
    for (const auto& t : tempFolders) temporary = temporary || IsSameOrUnder(entry, t);
    if (temporary) continue;
    std::string candidate = entry + (entry.back() == '/' ? "" : "/") + name;
    if (WhyNotRunnable(candidate).empty()) return candidate;
  }
  return {};
}

std::string WhyNotRunnable(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "not found";
  if (!S_ISREG(st.st_mode)) return "not a file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "owned by another user";
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()))
    return "writable by other users";
  return {};
}

void KillRunningProcessesForSignal() noexcept {
  for (auto& slot : gRunning) {
    pid_t pid = slot.exchange(0);
    if (pid <= 0) continue;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void SetPollIntervalForTesting(int milliseconds) { gPollIntervalMs = milliseconds; }

TerminationSignalBlock::TerminationSignalBlock() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

TerminationSignalBlock::~TerminationSignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace tv
