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

// Installs, for SIGINT, SIGTERM and SIGHUP, a handler that asks the run to
// stop: it notes the signal (TerminationSignalReceived) and ends the
// running programs for good (EndProcessesAndRefuseStarts), so the run
// ends after the files in hand and its own code removes the work folders
// and temporary files. A second signal cleans up (CleanUpInterruptedRun)
// and ends the program by that signal at once.
void StopOnTerminationSignals();

// The first termination signal received since StopOnTerminationSignals,
// or 0. Safe to read from any thread.
int TerminationSignalReceived() noexcept;

}  // namespace tv
