/*
 * Tests for the program runner, ShellAndWait and ShellAndWaitWithProgress. A run gives the exit
 * code, 128 plus the number of the signal that ended it, kTimedOut, or a start-failure result that
 * carries an error number. Arguments reach the program without a shell. Input is null, and output
 * goes to a file or to a bounded tail. Each poll yields to a front end or to the thread's handler,
 * and long waits drive a progress bar. Stopping ends running programs with everything they started
 * and refuses new starts until AllowProcessStarts. Most tests use FastPolls, which shortens the
 * poll interval and sets it back afterwards.
 */
#include "process/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/yield.h"
#include "png_test_support.h"

namespace fs = std::filesystem;
using pngtest::RecordingFrontEnd;

namespace {

using pngtest::ReadText;
using pngtest::ProcessGone;

// Polls up to 400 times at 5 ms, about two seconds in all, and returns -1 if the file never
// completes. The trailing newline is required so that a number still being written by echo is
// never read half done.
pid_t WaitForPidFile(const fs::path& path) {
  for (int i = 0; i < 400; ++i) {
    std::string text = ReadText(path);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// SetUp makes each poll last 1 ms, so tests that count polls finish quickly. TearDown passes 0,
// which later tests treat as the real 100 ms interval.
class FastPolls : public ::testing::Test {
 protected:
  void SetUp() override { tv::SetPollIntervalForTesting(1); }
  void TearDown() override { tv::SetPollIntervalForTesting(0); }
  tvtest::TempDir dir_;
};

// Each case runs through both entry points, which must agree. -2147221504 is 0x80040000 read as a
// signed 32-bit value, and a start failure adds the error number to it. A signal gives 128 plus
// its number, so SIGTERM gives 143.
TEST_F(FastPolls, ResultIsTheExitCodeOrTheStartErrorPlusTheStartFailureBase) {
  tvtest::WriteText(dir_ / "plain.txt", "no program here\n");
  tvtest::WriteText(dir_ / "noformat", "neither a script nor a program\n");
  ::chmod((dir_ / "noformat").c_str(), 0755);
  struct Case {
    const char* what;
    tv::ProcessCommand command;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"exit 0", {"/bin/true", {}, "", ""}, 0},
      {"exit 3", {"/bin/sh", {"-c", "exit 3"}, "", ""}, 3},
      {"exit 255", {"/bin/sh", {"-c", "exit 255"}, "", ""}, 255},
      {"ended by SIGTERM", {"/bin/sh", {"-c", "kill -TERM $$"}, "", ""}, 128 + 15},
      // 0x80040000 + 53 in 32 bits: File not found.
      {"missing program", {(dir_ / "missing").string(), {}, "", ""}, -2147221504 + 53},
      {"not executable", {(dir_ / "plain.txt").string(), {}, "", ""}, -2147221504 + 70},
      {"a folder", {dir_.str(), {}, "", ""}, -2147221504 + 70},
      {"no program format", {(dir_ / "noformat").string(), {}, "", ""}, -2147221504 + 5},
      {"empty path", {"", {}, "", ""}, -2147221504 + 5},
      {"missing working folder", {"/bin/true", {}, "", (dir_ / "nope").string()}, -2147221504 + 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tv::ShellAndWait(c.command), c.expected);
    RecordingFrontEnd ui;
    EXPECT_EQ(tv::ShellAndWaitWithProgress(c.command, &ui, "t", 0, 1), c.expected);
  }
  // 0x35 is 53, the same number the missing-program case expects.
  EXPECT_EQ(tv::StartFailureResult(tv::ErrorNumber::FileNotFound), static_cast<std::int32_t>(0x80040035u));
  EXPECT_TRUE(tv::IsStartFailure(tv::StartFailureResult(tv::ErrorNumber::PathFileAccessError)));
  // The number comes back out of the result (the PNG path names it).
  for (tv::ErrorNumber number : {tv::ErrorNumber::FileNotFound, tv::ErrorNumber::PermissionDenied,
                                 tv::ErrorNumber::InvalidProcedureCall, tv::ErrorNumber::OutOfMemory,
                                 tv::ErrorNumber::PathFileAccessError})
    EXPECT_EQ(tv::StartFailureNumber(tv::StartFailureResult(number)), number);
}

// If a shell came between, the quotes, $(...), ; and backticks would create the pwned files in the
// working folder. Option-like words and the empty argument must also arrive as data.
TEST_F(FastPolls, ArgumentsReachTheProgramAsTheyAreWithNoShellInBetween) {
  const std::vector<std::string> args = {"a b",   "'single'",     "\"double\"", "$(touch pwned1)", "; touch pwned2",
                                         "`touch pwned3`", "-n",   "--",          "*",               "é ü 漢",
                                         "",      "back\\slash", "line\nbreak"};
  // The four fields are program, arguments, output file and working folder. printf repeats its
  // format for each remaining argument, so each argument appears bracketed on its own line.
  tv::ProcessCommand command{"/usr/bin/printf", {"[%s]\\n"}, (dir_ / "out.txt").string(), dir_.str()};
  command.arguments.insert(command.arguments.end(), args.begin(), args.end());
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(ReadText(dir_ / "out.txt"), expected);
  for (const char* name : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
}

TEST_F(FastPolls, InputIsNullAndOutputGoesToTheGivenFileOnly) {
  tv::ProcessCommand command{"/bin/sh",
                             {"-c", "readlink /proc/self/fd/0; echo to-stderr >&2; cat; pwd"},
                             (dir_ / "out.txt").string(),
                             dir_.str()};
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  // The output proves four things. readlink shows stdin is /dev/null. Stderr lands in the same
  // file as stdout. cat adds nothing because input is empty. pwd shows the working folder,
  // compared canonically because the temporary path may pass through links.
  EXPECT_EQ(ReadText(dir_ / "out.txt"), "/dev/null\nto-stderr\n" + fs::canonical(dir_.path()).string() + "\n");

  // A lot of output never blocks the program.
  command.arguments = {"-c", "head -c 1000000 /dev/zero"};
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  // Every one of the million bytes reaches the file.
  EXPECT_EQ(fs::file_size(dir_ / "out.txt"), 1000000u);
}

TEST_F(FastPolls, EveryPollYieldsToTheFrontEndOrTheThreadsYieldHandler) {
  tv::ProcessCommand command{"/bin/sleep", {"0.2"}, "", ""};
  RecordingFrontEnd ui;
  ASSERT_EQ(tv::ShellAndWait(command, &ui), 0);
  // ShellAndWait never touches the bar, even when it has a front end.
  EXPECT_GE(ui.yields, 20);  // 200 ms at 1 ms polls, with room for a slow machine
  EXPECT_TRUE(ui.progress.empty());

  int handlerYields = 0;
  tv::ScopedYieldHandler handler([&] { ++handlerYields; });
  // With no front end, the yields go to the handler installed for this thread.
  ASSERT_EQ(tv::ShellAndWaitWithProgress(command, nullptr, "ignored", 0, 1), 0);
  EXPECT_GE(handlerYields, 20);
}

TEST_F(FastPolls, AnEndedProcessIsNotWaitedForAFullPoll) {
  // The interval is set back to the default here, so the timing below measures real polls.
  tv::SetPollIntervalForTesting(0);  // the real 100 ms
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(tv::ShellAndWait({"/bin/true", {}, "", ""}), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Ten full polls would take a second.
  EXPECT_LT(elapsed, std::chrono::milliseconds(900));
}

// The bar during a long wait: text from poll 50 on, value every 150 polls,
// the start text back at the end. The child ends when the text reaches 320.
TEST_F(FastPolls, LongWaitCountsInTheTextAndMovesTheValueEvery150Polls) {
  struct Case {
    std::string startText;
    std::int32_t startValue;
    std::int32_t fileCount;
    std::string prefix;
    std::string finalText;
    // With three files starting at 33, the value steps by 3 every 150 polls: 33, 36, 39. With one
    // file it steps by 10 from 0. An empty start text is put back as "Progress Bar".
    std::vector<double> values;  // at polls 50, 200, 350 (0, 150, 300 in the text)
  };
  const Case cases[] = {
      {"Processing: a.png", 33, 3, "Processing: a.png, Please wait.. ", "Processing: a.png", {33, 36, 39}},
      {"", 0, 1, "Please wait.. ", "Progress Bar", {0, 10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    fs::path stop = dir_ / "stop";
    fs::remove(stop);
    RecordingFrontEnd ui;
    ui.onText = [&](const std::string& text) {
      // The shell loop checks for the stop file every 5 ms, so a few more polls may follow text
      // 320.
      if (text == c.prefix + "320") tvtest::WriteText(stop, "");
    };
    tv::ProcessCommand command{"/bin/sh", {"-c", "while [ ! -e stop ]; do sleep 0.005; done"}, "", dir_.str()};
    ASSERT_EQ(tv::ShellAndWaitWithProgress(command, &ui, c.startText, c.startValue, c.fileCount), 0);

    // The minimum count is texts 0 to 320 (321 events), plus values at polls 50, 200 and 350 (3
    // events), plus the final text: 325.
    ASSERT_GE(ui.progress.size(), 325u);
    EXPECT_EQ(ui.progress.back(), "text:" + c.finalText);
    int next = 0;
    std::size_t valueIndex = 0;
    // The last event, the restored start text, is checked separately above. Every other event is
    // either a value or the next text in an unbroken count from 0.
    for (std::size_t i = 0; i + 1 < ui.progress.size(); ++i) {
      const std::string& event = ui.progress[i];
      // rfind with position 0 tests for the "value:" prefix.
      if (event.rfind("value:", 0) == 0) {
        // A slow machine may poll past 350 before the child sees the stop.
        if (valueIndex < c.values.size()) {
          std::ostringstream expected;
          expected << "value:" << c.values[valueIndex];
          EXPECT_EQ(event, expected.str());
        }
        // A value follows the text of polls 50, 200, 350.
        EXPECT_EQ(ui.progress[i - 1], "text:" + c.prefix + std::to_string(150 * valueIndex));
        ++valueIndex;
      } else {
        ASSERT_EQ(event, "text:" + c.prefix + std::to_string(next)) << "event " << i;
        ++next;
      }
    }
    EXPECT_GE(valueIndex, 3u);
    EXPECT_GT(next, 320);
  }
}

TEST_F(FastPolls, AShortWaitLeavesTheBarShowingTheStartText) {
  RecordingFrontEnd ui;
  ASSERT_EQ(tv::ShellAndWaitWithProgress({"/bin/true", {}, "", ""}, &ui, "Processing: a.png", 50, 2), 0);
  // /bin/true ends before poll 50, so no text is ever shown.
  EXPECT_TRUE(ui.progress.empty());  // nothing changed, nothing to set back
  ASSERT_EQ(tv::ShellAndWaitWithProgress({"/bin/true", {}, "", ""}, &ui, "", 50, 2), 0);
  // An empty start text is still reset to "Progress Bar" at the end, which is the only event.
  EXPECT_EQ(ui.progress, std::vector<std::string>{"text:Progress Bar"});
}

TEST(ProgramRunner, ProgressValueStepsByTenthsOfTheFileShareRoundedHalfToEven) {
  struct Case {
    std::int32_t counter, startValue, fileCount;
    double expected;
  };
  // The cases fit this rule: the step is a tenth of 100/fileCount, rounded half to even. The value
  // is startValue plus one step for each full 150 polls after poll 50, held at startValue +
  // 100/fileCount - step, also rounded. For 33 and 3 files, the step 3.33 becomes 3 and the limit
  // 63.33 becomes 63.
  const Case cases[] = {
      {50, 33, 3, 33},           // step 3, limit 63
      {350, 33, 3, 39},
      {50 + 150 * 20, 33, 3, 63},  // held at the limit
      {200, 0, 4, 2},            // 2.5 rounds to 2
      {50 + 150 * 12, 0, 4, 23}, // limit 25 - 2
      {200, 0, 40, 0},           // 0.25 rounds to 0
      {50, 0, 40, 0},            // limit 2.5 rounds to 2; 0 stays below it
      {50, 1, 40, 1},
      {50 + 150 * 12, 50, 8, 62},  // step 1.25 -> 1, limit 61.5 -> 62
      {350, 100, 1, 120},          // a last file runs past 100 (the bar clamps)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.counter) + " " + std::to_string(c.startValue) + " " + std::to_string(c.fileCount));
    EXPECT_EQ(tv::WaitProgressValue(c.counter, c.startValue, c.fileCount), c.expected);
  }
  // A file count of zero throws tv::Error, both directly and through ShellAndWaitWithProgress.
  EXPECT_THROW(tv::WaitProgressValue(50, 0, 0), tv::Error);
  RecordingFrontEnd ui;
  EXPECT_THROW(tv::ShellAndWaitWithProgress({"/bin/true", {}, "", ""}, &ui, "", 0, 0), tv::Error);
}

TEST_F(FastPolls, SignalCleanUpStopsTheProgramAndEverythingItStarted) {
  fs::path pidFile = dir_ / "grandchild.pid";
  tv::ProcessCommand command{"/bin/sh", {"-c", "sleep 30 & echo $! > grandchild.pid; wait"}, "", dir_.str()};
  RecordingFrontEnd ui;
  pid_t grandchild = -1;
  // The first yield waits for the background sleep's pid, and every yield then asks for the signal
  // clean-up. 128 + 9 below means the shell ended by SIGKILL.
  ui.onYield = [&] {
    if (grandchild < 0) grandchild = WaitForPidFile(pidFile);
    tv::KillRunningProcessesForSignal();
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tv::ShellAndWait(command, &ui), 128 + 9);
  // Ten seconds is far below the 30-second sleeps, so passing means they were ended rather than
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(ProcessGone(grandchild));
}

// Stopping for good (a termination signal, the window's Stop): no
// program starts any more, until the window's next run allows it again.
TEST_F(FastPolls, NoProgramStartsOnceStoppingBegan) {
  // The destructor allows starts again even when an ASSERT leaves early, so later tests are not
  // refused.
  struct AllowAgain {
    ~AllowAgain() { tv::AllowProcessStarts(); }
  } allowAgain;
  tv::EndProcessesAndRefuseStarts();
  const tv::ProcessCommand command{"/bin/sh", {"-c", "echo ran >> ran.txt"}, "", dir_.str()};
  // Both entry points must give this start failure, and the missing ran.txt shows the shell never
  // ran.
  const std::int32_t refused = tv::StartFailureResult(tv::ErrorNumber::PathFileAccessError);
  EXPECT_EQ(tv::ShellAndWait(command), refused);
  RecordingFrontEnd ui;
  EXPECT_EQ(tv::ShellAndWaitWithProgress(command, &ui, "t", 0, 1), refused);
  EXPECT_FALSE(fs::exists(dir_ / "ran.txt"));

  tv::AllowProcessStarts();
  EXPECT_EQ(tv::ShellAndWait(command), 0);
  EXPECT_EQ(ReadText(dir_ / "ran.txt"), "ran\n");
}

// Threads keep starting programs (each ended by its time limit at once)
// while another thread stops: by the time the stop returns every program
// has ended, none runs a line after it, and each thread's next start is
// refused. Several rounds, stopping at varying moments, so that some stop
// meets a start half done.
TEST_F(FastPolls, StoppingWhileOtherThreadsStartProgramsLeavesNoneRunning) {
  struct AllowAgain {
    ~AllowAgain() { tv::AllowProcessStarts(); }
  } allowAgain;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tvtest::TempDir dir;
    // The script writes its pid to "after" if the "stopped" file exists. That file is created only
    // once EndProcessesAndRefuseStarts has returned, so any pid in "after" is a program that ran
    // after the stop. "pids" collects both the shell and its background sleep.
    tv::ProcessCommand command{
        "/bin/sh",
        {"-c", "[ -e stopped ] && echo $$ >> after; echo $$ >> pids; sleep 30 & echo $! >> pids; exec sleep 30"},
        "",
        dir.str()};
    // A 5 ms time limit ends each program almost at once, so the threads keep starting new ones.
    command.timeoutSeconds = 0.005;
    std::atomic<int> started{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        while (!tv::IsStartFailure(tv::ShellAndWait(command))) ++started;
        ++refused;
      });
    // Waits up to about two seconds for eight starts before stopping.
    for (int i = 0; i < 2000 && started < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each round adds 0.7 ms more delay, so the stop lands at different points in a start.
    std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
    tv::EndProcessesAndRefuseStarts();
    tvtest::WriteText(dir / "stopped", "");
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(refused, 4);
    EXPECT_GE(started, 8);
    EXPECT_EQ(ReadText(dir / "after"), "") << "programs ran after the stop";
    std::istringstream pids(ReadText(dir / "pids"));
    for (long pid; pids >> pid;) EXPECT_TRUE(ProcessGone(static_cast<pid_t>(pid))) << pid;
    // Starts are allowed again before the next round's threads begin.
    tv::AllowProcessStarts();
  }
}

TEST_F(FastPolls, AnExceptionLeavingTheWaitStopsTheProgram) {
  fs::path pidFile = dir_ / "child.pid";
  tv::ProcessCommand command{"/bin/sh", {"-c", "echo $$ > child.pid; exec sleep 30"}, "", dir_.str()};
  RecordingFrontEnd ui;
  pid_t child = -1;
  // The first yield throws once the child has written its pid. The wait must end the child as the
  // exception leaves it.
  ui.onYield = [&] {
    child = WaitForPidFile(pidFile);
    throw std::runtime_error("window closed");
  };
  EXPECT_THROW(tv::ShellAndWait(command, &ui), std::runtime_error);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ProcessGone(child));
}

TEST(ProgramRunner, ProgramsAreFoundOnlyInAbsoluteNonTemporaryPathEntries) {
  tvtest::TempDir dir;  // under the temporary folder
  fs::create_directory(dir / "bin");
  pngtest::WriteScript(dir / "bin" / "optipng", "exit 0");
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string oldCwd = fs::current_path();
  fs::current_path(dir.path());
  struct Restore {
    std::string path, cwd;
    ~Restore() {
      ::setenv("PATH", path.c_str(), 1);
      fs::current_path(cwd);
    }
  } restore{oldPath, oldCwd};

  ::setenv("PATH", ("bin::.:" + (dir / "bin").string()).c_str(), 1);
  EXPECT_EQ(tv::FindProgramOnPath("optipng"), "");
  ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(tv::FindProgramOnPath("sh"), "/usr/bin/sh");
  // A name containing a slash, or an empty name, is never looked up on PATH.
  EXPECT_EQ(tv::FindProgramOnPath("bin/optipng"), "");
  EXPECT_EQ(tv::FindProgramOnPath(""), "");
}

TEST(ProgramRunner, OnlyFilesNoOtherUserCouldHavePlacedOrChangedAreRunnable) {
  tvtest::TempDir dir;
  pngtest::WriteScript(dir / "ok", "exit 0");
  pngtest::WriteScript(dir / "open", "exit 0");
  ::chmod((dir / "open").c_str(), 0777);
  tvtest::WriteText(dir / "data", "x");
  EXPECT_EQ(tv::WhyNotRunnable((dir / "ok").string()), "");
  // The group and others write bits of 0777 make the file unrunnable, although its owner is us.
  EXPECT_EQ(tv::WhyNotRunnable((dir / "open").string()), "writable by other users");
  EXPECT_EQ(tv::WhyNotRunnable((dir / "missing").string()), "not found");
  EXPECT_EQ(tv::WhyNotRunnable(dir.str()), "not a file");
  EXPECT_EQ(tv::WhyNotRunnable((dir / "data").string()), "not executable");  // no execute bit: not even root
  EXPECT_EQ(tv::WhyNotRunnable("/usr/bin/sh"), "");
}

// A time limit ends the program with everything in its group, whatever
// it does to stay alive; a program that ends in time gives its exit code.
TEST_F(FastPolls, ATimeLimitEndsTheProgramAndItsGroup) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"sleeps", "echo $$ > main.pid; exec sleep 30"},
      {"ignores TERM", "echo $$ > main.pid; trap '' TERM; sleep 30"},
      {"waits for a background child", "echo $$ > main.pid; sleep 30 & echo $! > bg.pid; wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pid files from the previous case are removed so that a stale pid is never checked.
    fs::remove(dir_ / "main.pid");
    fs::remove(dir_ / "bg.pid");
    tv::ProcessCommand command{"/bin/sh", {"-c", c.script}, "", dir_.str()};
    command.timeoutSeconds = 0.3;
    // The "ignores TERM" case shows the limit still ends a program that traps TERM.
    EXPECT_EQ(tv::ShellAndWait(command), tv::kTimedOut);
    const pid_t main = WaitForPidFile(dir_ / "main.pid");
    ASSERT_GT(main, 0);
    EXPECT_TRUE(ProcessGone(main));
    // The shell may be ended before it writes bg.pid, so that check is made only when the file
    // exists.
    if (fs::exists(dir_ / "bg.pid")) {
      EXPECT_TRUE(ProcessGone(WaitForPidFile(dir_ / "bg.pid")));
    }
  }
  tv::ProcessCommand quick{"/bin/sh", {"-c", "exit 3"}, "", ""};
  quick.timeoutSeconds = 30;
  // A generous limit leaves the exit code untouched.
  EXPECT_EQ(tv::ShellAndWait(quick), 3);
}

// What a program leaves running in the background ends when it ends.
TEST_F(FastPolls, WhatAProgramLeavesRunningEndsWithIt) {
  tv::ProcessCommand command{"/bin/sh", {"-c", "sleep 30 & echo $! > bg.pid; exit 0"}, "", dir_.str()};
  // The shell exits at once. Its background sleep must already be gone when ShellAndWait returns.
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  const pid_t background = WaitForPidFile(dir_ / "bg.pid");
  ASSERT_GT(background, 0);
  EXPECT_TRUE(ProcessGone(background));
}

// Only the last few KiB of what a program prints are kept, however much
// it prints and with or without line breaks.
TEST_F(FastPolls, OnlyTheLastFewKiBOfTheOutputAreKept) {
  std::string tail;
  tv::ProcessCommand command{"/bin/sh",
                             {"-c", "head -c 3000000 /dev/zero | tr '\\0' x; printf '\\nError: the last words'"},
                             "",
                             ""};
  command.outputTail = &tail;
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  EXPECT_EQ(tail.size(), tv::kOutputTailBytes);
  // The 22 bytes are the newline plus "Error: the last words". Everything before them in the tail
  // must be x.
  EXPECT_EQ(tail.substr(tail.size() - 22), "\nError: the last words");
  EXPECT_EQ(tail.find_first_not_of('x'), tail.size() - 22);

  command.arguments = {"-c", "echo out; echo err >&2"};
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  // The tail is replaced by each run rather than added to, and it holds stderr as well as stdout.
  EXPECT_EQ(tail, "out\nerr\n");
}

// The address-space limit holds in the program, and an allocation past it
// fails there.
TEST_F(FastPolls, TheAddressSpaceLimitHoldsInTheProgram) {
  std::string tail;
  tv::ProcessCommand command{"/bin/sh", {"-c", "ulimit -v"}, "", ""};
  command.outputTail = &tail;
  command.addressSpaceBytes = std::int64_t{300} << 20;
  ASSERT_EQ(tv::ShellAndWait(command), 0);
  // 300 MiB is 307200 KiB, the unit ulimit -v reports.
  EXPECT_EQ(tail, "307200\n");

  command.addressSpaceBytes = std::int64_t{64} << 20;
  // Capturing 400 MB into a shell variable cannot fit in 64 MiB of address space. The run fails
  // before "done" is printed.
  command.arguments = {"-c", "x=$(head -c 400000000 /dev/zero | tr '\\0' a); echo done"};
  EXPECT_NE(tv::ShellAndWait(command), 0);
  EXPECT_EQ(tail.find("done"), std::string::npos) << tail;
}

}  // namespace

