#include "process/interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "base/safe_write.h"
#include "process/process_runner.h"
#include "process/work_folder.h"

namespace tv {
namespace {

// Lock-free, so a handler may set it while other threads read it.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void CleanUpAndDieOfSignal(int signal) {
  // The signal stays blocked while its handler runs, so the raise below
  // takes effect once the handler returns, into the code it interrupted:
  // that code must find errno as it left it.
  const int savedErrno = errno;
  CleanUpInterruptedRun();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  errno = savedErrno;
}

extern "C" void AskRunToStop(int signal) {
  if (receivedSignal.load() != 0) {
    // Asked again while the run winds down: the user wants out now.
    CleanUpAndDieOfSignal(signal);
    return;
  }
  const int savedErrno = errno;
  // The flag first: a worker whose tool start is refused from here on
  // already sees that the run is stopping.
  receivedSignal.store(signal);
  EndProcessesAndRefuseStarts();
  errno = savedErrno;
}

void InstallForTerminationSignals(void (*handler)(int)) {
  // A closed terminal (SIGHUP) ends a run as Ctrl+C and kill do.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, handler);
}

}  // namespace

void CleanUpInterruptedRun() noexcept {
  // With -j N the other workers may be starting tools right now: none
  // gets past this, and one already under way is ended too.
  EndProcessesAndRefuseStarts();
  RemoveWorkFoldersForSignal();
  RemovePendingTempFiles();
}

void EndOnTerminationSignals() { InstallForTerminationSignals(CleanUpAndDieOfSignal); }

void StopOnTerminationSignals() { InstallForTerminationSignals(AskRunToStop); }

int TerminationSignalReceived() noexcept { return receivedSignal.load(); }

}  // namespace tv
