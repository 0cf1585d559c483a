// Which programs may be run: the program and every folder above it, the
// file that runs being the one checked, and the PATH search.
#include "process/checked_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "process/process_runner.h"
#include "png_test_support.h"

namespace fs = std::filesystem;

namespace {

using pngtest::ReadText;

constexpr uid_t kNobody = 65534;

// Each folder on the way to the program counts, not only its own: one that
// others may write lets them swap what is below it.
TEST(CheckedProgram, EveryFolderDownToTheProgramIsChecked) {
  tvtest::TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::string folder;   // made below dir, with the mode
    mode_t mode;
    uid_t owner;          // kNobody: chown (root only)
    gid_t group;          // kNobody: chgrp (root only)
    std::string program;  // relative to dir
    std::string expected;
  };
  const std::string open = "folder " + (dir / "open").string() + " is writable by other users";
  const Case cases[] = {
      {"writable by all", "open", 0777, 0, 0, "open/tool", open},
      {"below a folder writable by all", "open/sub", 0755, 0, 0, "open/sub/tool", open},
      {"reached through a link", "", 0, 0, 0, "link/tool", open},
      {"sticky, ours", "sticky", 01777, 0, 0, "sticky/tool",
       root ? "" : "folder " + (dir / "sticky").string() + " is writable by other users"},
      {"writable by our group", "ourgroup", 0775, 0, 0, "ourgroup/tool", ""},
      {"owned by another user", "theirs", 0755, kNobody, 0, "theirs/tool",
       "folder " + (dir / "theirs").string() + " is owned by another user"},
      {"writable by another group", "theirgroup", 0775, 0, kNobody, "theirgroup/tool",
       "folder " + (dir / "theirgroup").string() + " is writable by other users"},
      {"plain", "plain", 0755, 0, 0, "plain/tool", ""},
  };
  fs::create_directory_symlink(dir / "open", dir / "link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.owner == kNobody || c.group == kNobody) && !root) {
      std::cout << "[ SKIPPED  ] " << c.what << ": changing owners needs root\n";
      continue;
    }
    if (!c.folder.empty()) {
      fs::create_directories(dir / c.folder);
      ASSERT_EQ(::chmod((dir / c.folder).c_str(), c.mode), 0);
    }
    if (!fs::exists(dir / c.program)) pngtest::WriteScript(dir / c.program, "exit 0");
    if (c.owner == kNobody || c.group == kNobody) {
      ASSERT_EQ(::chown((dir / c.folder).c_str(), c.owner == kNobody ? kNobody : -1, c.group == kNobody ? kNobody : -1),
                0);
    }
    EXPECT_EQ(tv::WhyNotRunnable((dir / c.program).string()), c.expected);
  }
  if (root) {
    // The program itself owned by another user.
    pngtest::WriteScript(dir / "plain" / "foreign", "exit 0");
    ASSERT_EQ(::chown((dir / "plain" / "foreign").c_str(), kNobody, -1), 0);
    EXPECT_EQ(tv::WhyNotRunnable((dir / "plain" / "foreign").string()), "owned by another user");
  }
}

// What runs is the file that was checked: replacing it at its path after
// the check changes nothing, and a change of its mode is seen before the
// start.
TEST(CheckedProgram, TheFileThatRunsIsTheFileThatWasChecked) {
  tvtest::TempDir dir;
  const fs::path tool = dir / "tool";
  pngtest::WriteScript(tool, "echo checked >> '" + (dir / "ran").string() + "'");
  std::string why;
  tv::CheckedProgram program = tv::CheckedProgram::Open(tool.string(), why);
  ASSERT_TRUE(program.valid()) << why;
  EXPECT_EQ(why, "");

  pngtest::WriteScript(dir / "other", "echo swapped >> '" + (dir / "ran").string() + "'");
  fs::rename(dir / "other", tool);
  tv::ProcessCommand command{tool.string(), {}, "", ""};
  command.checked = &program;
  if (program.startByPath()) {
    // No /dev/fd for the interpreter: the path is checked again instead.
    EXPECT_EQ(program.WhyNotRunnableNow(), "replaced since it was checked");
    EXPECT_EQ(tv::ShellAndWait(command), tv::StartFailureResult(tv::ErrorNumber::PermissionDenied));
    return;
  }
  EXPECT_EQ(tv::ShellAndWait(command), 0);
  EXPECT_EQ(ReadText(dir / "ran"), "checked\n");

  tv::CheckedProgram again = tv::CheckedProgram::Open(tool.string(), why);
  ASSERT_TRUE(again.valid()) << why;
  ::chmod(tool.c_str(), 0777);
  EXPECT_EQ(again.WhyNotRunnableNow(), "writable by other users");
  command.checked = &again;
  EXPECT_EQ(tv::ShellAndWait(command), tv::StartFailureResult(tv::ErrorNumber::PermissionDenied));
  EXPECT_EQ(ReadText(dir / "ran"), "checked\n");
}

// Temporary folders on PATH are skipped however they are spelled.
TEST(CheckedProgram, PathSpellingsOfTemporaryFoldersAreSkipped) {
  tvtest::TempDir dir;  // under the temporary folder
  const std::string bin = (dir / "bin").string();
  fs::create_directory(bin);
  pngtest::WriteScript(dir / "bin" / "optipng", "exit 0");
  ASSERT_EQ(tv::WhyNotRunnable(bin + "/optipng"), "") << "the tool itself may run";
  const std::size_t second = bin.find('/', 1);
  ASSERT_NE(second, std::string::npos);
  const std::vector<std::string> spellings = {
      bin,
      "/" + bin,
      bin + "/",
      bin.substr(0, second) + "/." + bin.substr(second),
      bin.substr(0, second) + "//" + bin.substr(second + 1),
      bin + "/../bin",
      (dir / "bin" / ".").string(),
  };
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Restore {
    std::string path;
    ~Restore() { ::setenv("PATH", path.c_str(), 1); }
  } restore{oldPath};
  for (const auto& entry : spellings) {
    SCOPED_TRACE(entry);
    ::setenv("PATH", entry.c_str(), 1);
    EXPECT_EQ(tv::FindProgramOnPath("optipng"), "");
  }
  ::setenv("PATH", "/usr//bin/:/./bin", 1);
  EXPECT_EQ(tv::FindProgramOnPath("sh"), "/usr/bin/sh");
}

}  // namespace
