// What is left to clean up when the program is ended in the middle of a
// run (a termination signal, the window closed): the running programs,
// the work folders and the named temporary files of results being written.
#pragma once

namespace tv {

// Ends every running program with its process group (and refuses new
// starts), then removes the work folders, then every named temporary
// file. In that order: no program writes into a folder while it goes.
// Only async-signal-safe calls: a signal handler may call this.
void CleanUpInterruptedRun() noexcept;

// Installs, for SIGINT, SIGTERM and SIGHUP, a handler that cleans up
// (CleanUpInterruptedRun) and then ends the program by the same signal.
void EndOnTerminationSignals();

}  // namespace tv
