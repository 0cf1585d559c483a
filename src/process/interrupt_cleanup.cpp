#include "process/interrupt_cleanup.h"

#include <cerrno>
#include <csignal>

#include "base/safe_write.h"
#include "process/process_runner.h"
#include "process/work_folder.h"

namespace tv {
namespace {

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

}  // namespace

void CleanUpInterruptedRun() noexcept {
  // With -j N the other workers may be starting tools right now: none
  // gets past this, and one already under way is ended too.
  EndProcessesAndRefuseStarts();
  RemoveWorkFoldersForSignal();
  RemovePendingTempFiles();
}

void EndOnTerminationSignals() {
  // A closed terminal (SIGHUP) ends a run as Ctrl+C and kill do.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, CleanUpAndDieOfSignal);
}

}  // namespace tv
