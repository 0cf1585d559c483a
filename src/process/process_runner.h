// Starting an outside program and waiting for it to end while the front
// end stays alive.
//
// A program is started without a shell, from its path (or the open file
// of a CheckedProgram) and a list of arguments, so no file name in the
// arguments can change what is run. Its standard input is /dev/null and
// its output goes to a file of the caller's, to a bounded buffer, or is
// discarded, so it never writes over the console. It runs in a process
// group of its own: when it ends, or is stopped, the whole group is ended,
// so nothing it started in the background outlives it.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "process/checked_program.h"
#include "base/error.h"

namespace tv {

// What a wait shows while the program runs: the caller's event loop is
// kept alive in every poll, and a long wait is drawn on its progress bar.
class WaitView {
 public:
  virtual ~WaitView() = default;
  virtual void YieldToEventLoop() = 0;
  virtual void SetProgressText(const std::string& text) = 0;
  virtual void SetProgressValue(double value) = 0;
  // The bar's caption when it shows no file.
  virtual std::string IdleProgressText() const { return {}; }
};

// What a poll of the process reads while it still runs; never an exit
// code (POSIX exit codes end at 255).
inline constexpr std::int32_t kStillRunning = 259;
// Added to the error number when a program cannot be started, in 32 bits:
// the result is negative, so it is never an exit code.
inline constexpr std::int32_t kStartFailureBase = static_cast<std::int32_t>(0x80040000u);
// The wait checks the process this often (milliseconds).
inline constexpr int kPollIntervalMs = 100;

// What ShellAndWait returns when the program ran past its time limit and
// was ended (a value no exit code takes).
inline constexpr std::int32_t kTimedOut = 260;
// How much of a program's output ProcessCommand::outputTail keeps.
inline constexpr std::size_t kOutputTailBytes = 8192;

struct ProcessCommand {
  std::string program;                 // path of the executable; never looked up, never run by a shell
  std::vector<std::string> arguments;  // passed as they are, one argument each
  std::string outputPath;              // standard output and error go here (replaced); empty: discarded
  std::string workingFolder;           // the program's current folder; empty: ours
  // When set, the program started is this checked, open file (program is
  // then only its name, argv[0]); it is checked again right before.
  const CheckedProgram* checked = nullptr;
  // > 0: the program's address space is limited to this many bytes.
  std::int64_t addressSpaceBytes = 0;
  // > 0: after this many seconds the program and its group are ended and
  // the result is kTimedOut.
  double timeoutSeconds = 0;
  // When set, standard output and error are read through a pipe and only
  // the last kOutputTailBytes bytes are kept here (outputPath is unused).
  std::string* outputTail = nullptr;
};

// The value returned when a program cannot be started.
std::int32_t StartFailureResult(ErrorNumber number);
// True for a value of StartFailureResult (exit codes are never negative).
inline bool IsStartFailure(std::int32_t result) { return result < 0; }
// The error number a value of StartFailureResult stands for.
ErrorNumber StartFailureNumber(std::int32_t result);

// Starts the program and waits for it, yielding to the view (or, with
// none, to the thread's yield handler) in every poll. Returns the exit code
// (128 + the signal number when a signal ended it), kTimedOut, or
// StartFailureResult of: FileNotFound (no such program), PermissionDenied
// (not executable, or a checked program that no longer passes the check),
// InvalidProcedureCall (not a program this system can run, or an empty
// path), OutOfMemory (no room for a new process), PathFileAccessError
// (anything else, also an output file that cannot be created).
std::int32_t ShellAndWait(const ProcessCommand& command, WaitView* view = nullptr);

// As ShellAndWait, and while waiting animates the view's progress bar
// from about five seconds on: the text becomes the start text, ", " when
// that is not empty, "Please wait.. " and the poll count since then; every
// 150 polls the value moves on within the current file's share. Afterwards
// the text is the start text again (the view's idle caption when it is
// empty). Without a view it is ShellAndWait. fileCount below 1 raises
// InvalidProcedureCall.
std::int32_t ShellAndWaitWithProgress(const ProcessCommand& command, WaitView* progressBar, const std::string& text,
                                      std::int32_t startValue, std::int32_t fileCount);

// The bar's value at a poll counter where it moves: the file's share of
// 100 in tenths (rounded half to even) per 150 polls from the start value,
// held at the share's end less one tenth.
double WaitProgressValue(std::int32_t counter, std::int32_t startValue, std::int32_t fileCount);

// Stops every program started here that is still running (its whole
// process group) and waits for it. For signal handlers: only
// async-signal-safe calls.
void KillRunningProcessesForSignal() noexcept;

// Stopping for good (a termination signal, the window's Stop or its
// closing): from now on no program is started here, and every program
// started here, with its process group, is ended, also one that another
// thread was starting at that moment (waited for up to about two seconds).
// A start refused this way returns StartFailureResult of
// PathFileAccessError. For signal handlers: only async-signal-safe calls.
void EndProcessesAndRefuseStarts() noexcept;
// Programs may be started again (the window's next run).
void AllowProcessStarts() noexcept;

// Holds back the termination signals (interrupt, terminate, hang-up,
// quit) for its lifetime, so that their handlers never see a process or a
// work folder that exists but is not yet on their lists.
class TerminationSignalBlock {
 public:
  TerminationSignalBlock();
  ~TerminationSignalBlock();
  TerminationSignalBlock(const TerminationSignalBlock&) = delete;
  TerminationSignalBlock& operator=(const TerminationSignalBlock&) = delete;

 private:
  sigset_t old_;
};

// Test hook: poll interval in milliseconds (0 or less: the real 100 ms).
void SetPollIntervalForTesting(int milliseconds);

}  // namespace tv
