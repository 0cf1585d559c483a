#include "process/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/signal_safe_registry.h"
#include "process/process_start.h"
#include "base/yield.h"

extern char** environ;

namespace tv {
namespace {

// Programs started here and not yet reaped, one process id per slot, kept
// where a signal handler can read them without locking or allocating.
// One slot per worker of the widest batch run.
SignalSafeRegistry<pid_t, 1024> gRunning;

// Set once the program stops for good: no start gets past it. A start
// counts itself in gStarting before it reads the flag and until its
// process is on the list (or ended), so whoever sets the flag and then
// sees no start counted knows every process is on the list. Both are read
// by signal handlers, hence lock-free.
std::atomic<bool> gRefusingStarts{false};
std::atomic<int> gStarting{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// How long EndProcessesAndRefuseStarts waits for starts under way: a fork
// and an exec, normally well under a millisecond.
constexpr int kStartWaitNaps = 2000;
constexpr long kStartWaitNapNs = 1'000'000;

class CountedStart {
 public:
  CountedStart() { gStarting.fetch_add(1); }
  ~CountedStart() { gStarting.fetch_sub(1); }
  CountedStart(const CountedStart&) = delete;
  CountedStart& operator=(const CountedStart&) = delete;
};

std::atomic<int> gPollIntervalMs{0};

int PollIntervalMs() {
  int ms = gPollIntervalMs.load();
  return ms > 0 ? ms : kPollIntervalMs;
}

// List full: the process is still stopped on every normal path.
int ClaimSlot(pid_t pid) {
  return gRunning.Claim([pid](pid_t& entry) { entry = pid; });
}

// A slot the signal clean-up has taken stays this process's until here,
// so no other process's id can take its place meanwhile.
void ReleaseSlot(int slot) { gRunning.Release(slot); }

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
    if (pid_ > 0 && !reaped_) Stop();
    if (pipe_ >= 0) ::close(pipe_);
  }

  // Zero on success, else the errno of the failure.
  int Start(const ProcessCommand& command) {
    if (command.checked) {
      if (!command.checked->valid()) return ENOENT;
      if (!command.checked->WhyNotRunnableNow().empty()) return EACCES;
    } else if (command.program.empty()) {
      return ENOEXEC;
    }
    int outFd = -1;
    if (command.outputTail) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return EIO;
      pipe_ = ends[0];
      outFd = ends[1];
      ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
      tail_ = command.outputTail;
      tail_->clear();
    } else {
      const char* out = command.outputPath.empty() ? "/dev/null" : command.outputPath.c_str();
      int outFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
      if (!command.outputPath.empty()) outFlags |= O_NOFOLLOW;
      outFd = ::open(out, outFlags, 0600);
      if (outFd < 0) return EIO;
    }

    std::vector<char*> argv;
    argv.reserve(command.arguments.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    ChildSpec spec;
    if (command.checked && !command.checked->startByPath()) spec.programFd = command.checked->fd();
    else spec.path = command.checked ? command.checked->path().c_str() : command.program.c_str();
    spec.argv = argv.data();
    spec.envp = environ;
    spec.workingFolder = command.workingFolder.empty() ? nullptr : command.workingFolder.c_str();
    spec.outputFd = outFd;
    spec.addressSpaceBytes = command.addressSpaceBytes;

    int rc;
    {
      // No termination handler runs on this thread while it counts as
      // starting: it would wait for this very start.
      TerminationSignalBlock block;
      CountedStart counted;
      if (gRefusingStarts.load()) {
        rc = ECANCELED;
      } else {
        pid_t pid = 0;
        rc = StartChild(spec, pid);
        if (rc == 0) {
          pid_ = pid;
          slot_ = ClaimSlot(pid);
          // Stopping began while it started: it never runs on.
          if (gRefusingStarts.load()) {
            Stop();
            rc = ECANCELED;
          }
        }
      }
    }
    ::close(outFd);
    if (rc != 0) return rc;
    // A descriptor that becomes readable when the process ends lets the
    // 100 ms pause end at once; without it the pause is taken in naps.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    return 0;
  }

  // The exit code, or kStillRunning while the process runs.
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
    if (info.si_pid == 0) return kStillRunning;
    code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    // Whatever it left running in the background goes with it. The group
    // cannot be another's yet: its leader is not reaped.
    ::kill(-pid_, SIGKILL);
    Reap();
    return code_;
  }

  // Ends the process and its group now, and reaps it.
  void Stop() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    code_ = 128 + SIGKILL;
    Reap();
  }

  // Pauses for up to the given time, reading the output meanwhile; returns
  // early when the process ends.
  void WaitUpTo(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      pollfd fds[2];
      nfds_t count = 0;
      if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
      const bool reading = pipe_ >= 0 && !pipeClosed_;
      if (reading) fds[count++] = {pipe_, POLLIN, 0};
      if (count == 0 || (pidfd_ < 0 && reading)) left = std::min<long long>(left, 2);
      int r = ::poll(fds, count, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (reading) DrainOutput();
      if (pidfd_ >= 0) {
        if (r > 0 && fds[0].revents != 0) return;
      } else {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
          return;
      }
    }
  }

 private:
  // Reads what the pipe holds now, keeping the last kOutputTailBytes.
  void DrainOutput() {
    if (pipe_ < 0 || pipeClosed_) return;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(pipe_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pipeClosed_ = n == 0;
        return;
      }
      tail_->append(buffer, static_cast<std::size_t>(n));
      if (tail_->size() > kOutputTailBytes) tail_->erase(0, tail_->size() - kOutputTailBytes);
    }
  }

  // Leaves the signal list first: once reaped, the process id may be reused.
  void Reap() {
    ReleaseSlot(slot_);
    slot_ = -1;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    reaped_ = true;
    // What the program wrote last; a background child that escaped its
    // group may hold the pipe open, so nothing more is waited for.
    DrainOutput();
  }

  pid_t pid_ = -1;
  int slot_ = -1;
  int pidfd_ = -1;
  int pipe_ = -1;
  bool pipeClosed_ = false;
  std::string* tail_ = nullptr;
  bool reaped_ = false;
  std::int32_t code_ = kStillRunning;
};

void YieldOnce(WaitView* ui) {
  if (ui) ui->YieldToEventLoop();
  else YieldToEventLoop();
}

struct ProgressArgs {
  WaitView* bar;
  const std::string& text;
  std::int32_t startValue;
  std::int32_t fileCount;
};

std::int32_t Wait(const ProcessCommand& command, WaitView* ui, const ProgressArgs* progress) {
  RunningProcess process;
  if (int err = process.Start(command)) return StartFailureResult(SpawnErrorNumber(err));
  using Clock = std::chrono::steady_clock;
  const bool limited = command.timeoutSeconds > 0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(limited ? std::min(command.timeoutSeconds, 1e9) : 0));

  std::int32_t counter = 0;
  std::int32_t code;
  do {
    code = process.ReadExitCode();
    YieldOnce(ui);
    // Once the process has ended there is nothing left to wait for.
    if (code == kStillRunning) {
      long long pause = PollIntervalMs();
      if (limited)
        pause = std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count(), 1,
                                      pause);
      process.WaitUpTo(static_cast<int>(pause));
      if (limited && Clock::now() >= deadline && (code = process.ReadExitCode()) == kStillRunning) {
        process.Stop();
        code = kTimedOut;
      }
    }
    if (progress) {
      WaitView& bar = *progress->bar;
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
  } while (code == kStillRunning);

  // The start text back. When the wait never changed it, setting the same
  // text again would show nothing new, so only the idle caption for an
  // empty start text is set then.
  if (progress && (counter >= 50 || progress->text.empty()))
    progress->bar->SetProgressText(progress->text.empty() ? progress->bar->IdleProgressText() : progress->text);
  return code;
}

}  // namespace

std::int32_t StartFailureResult(ErrorNumber number) {
  // The sum is taken in 32 bits, as the error base is a negative 32-bit value.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(kStartFailureBase) +
                                   static_cast<std::uint32_t>(static_cast<int>(number)));
}

ErrorNumber StartFailureNumber(std::int32_t result) {
  return static_cast<ErrorNumber>(static_cast<std::uint32_t>(result) - static_cast<std::uint32_t>(kStartFailureBase));
}

double WaitProgressValue(std::int32_t counter, std::int32_t startValue, std::int32_t fileCount) {
  if (fileCount < 1) Raise(ErrorNumber::InvalidProcedureCall);
  std::int32_t step = ToInt32(RoundHalfEven(100.0 / fileCount / 10.0));
  std::int32_t limit = ToInt32(RoundHalfEven(100.0 / fileCount + startValue - step));
  double v = static_cast<double>(counter - 50) / 150.0 * step + startValue;
  return v >= limit ? limit : v;
}

std::int32_t ShellAndWait(const ProcessCommand& command, WaitView* ui) { return Wait(command, ui, nullptr); }

std::int32_t ShellAndWaitWithProgress(const ProcessCommand& command, WaitView* progressBar, const std::string& text,
                                      std::int32_t startValue, std::int32_t fileCount) {
  if (!progressBar) return Wait(command, nullptr, nullptr);
  if (fileCount < 1) Raise(ErrorNumber::InvalidProcedureCall);
  ProgressArgs progress{progressBar, text, startValue, fileCount};
  return Wait(command, progressBar, &progress);
}

void KillRunningProcessesForSignal() noexcept {
  // Each process is taken by one walk only: a second walk (or another
  // thread's) never kills or waits for an id that may since be reused.
  gRunning.TakeEachForSignal([](pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
}

void EndProcessesAndRefuseStarts() noexcept {
  gRefusingStarts.store(true);
  KillRunningProcessesForSignal();
  // A start on another thread has either seen the flag, or is counted
  // until its process is on the list or ended by itself.
  for (int i = 0; i < kStartWaitNaps && gStarting.load() > 0; ++i) {
    struct timespec nap {
      0, kStartWaitNapNs
    };
    ::nanosleep(&nap, nullptr);
  }
  KillRunningProcessesForSignal();
}

void AllowProcessStarts() noexcept { gRefusingStarts.store(false); }

void SetPollIntervalForTesting(int milliseconds) { gPollIntervalMs = milliseconds; }

TerminationSignalBlock::TerminationSignalBlock() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

TerminationSignalBlock::~TerminationSignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace tv
