// trimvane-cli -j: several files at a time give the same report lines
// (in the order the files end), messages and output bytes as one at a
// time; files that share a path are done in list order; the run-level
// messages come once; a termination signal leaves no tool running,
// whatever the workers were doing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/engine/parallel_batch.h"
#include "hardening/fixtures.h"
#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramResult;

ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TV_CLI_PROGRAM);
  return tvtest::RunProgram(args);
}

std::map<std::string, std::vector<std::uint8_t>> Tree(const fs::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = tvtest::ReadAll(e.path());
  return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The lines of a report or of stderr, sorted: with -j N the files end in
// any order, and each file's line (and its messages) comes as it ends.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The JSON report's files and total (in list order whatever -j is), and
// its messages sorted.
std::pair<std::string, std::vector<std::string>> JsonParts(const std::string& json) {
  const std::string key = "\"messages\": [";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return {json, {}};
  std::string messages = json.substr(at + key.size());
  std::vector<std::string> each;
  std::size_t start = 0;
  for (std::size_t end; (end = messages.find("\", \"", start)) != std::string::npos; start = end + 3)
    if (messages[end - 1] != '\\') each.push_back(messages.substr(start, end - start));
  each.push_back(messages.substr(start));
  std::sort(each.begin(), each.end());
  return {json.substr(0, at), each};
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// A mixed batch: photos of several sizes, bitmaps, animations, PNG images,
// broken and skipped files.
void WriteMixedBatch(const fs::path& dir) {
  fs::create_directories(dir);
  for (int i = 0; i < 12; ++i)
    tvtest::WriteJpeg(dir / ("photo" + std::to_string(i) + ".jpg"), tvtest::MakeGradient(40 + 23 * i, 30 + 17 * i, i % 4 ? 3 : 1), 90);
  for (int i = 0; i < 8; ++i)
    tvtest::WriteAll(dir / ("bitmap" + std::to_string(i) + ".bmp"), tvtest::MakeBmp24(30 + 11 * i, 20 + 9 * i));
  for (int i = 0; i < 8; ++i) {
    std::vector<tvtest::GifFrameSpec> frames;
    for (int f = 0; f <= i; ++f) frames.push_back({f, f, 20 + i, 12 + i, -1, 5, static_cast<std::uint8_t>(f + i)});
    tvtest::WriteAll(dir / ("anim" + std::to_string(i) + ".gif"), tvtest::MakeGif(40, 30, frames));
  }
  for (int i = 0; i < 4; ++i)
    tvtest::WriteAll(dir / ("image" + std::to_string(i) + ".png"), tvtest::MakePng(24 + 9 * i, 16 + 5 * i));
  tvtest::WriteText(dir / "broken.jpg", "not a picture");
  tvtest::WriteText(dir / "broken.bmp", "BM not a bitmap");
  tvtest::WriteText(dir / "broken.gif", "GIF89a");
  tvtest::WriteText(dir / "notes.txt", "skipped by rule");
}

TEST(ParallelCli, SameReportMessagesAndBytesAsOneAtATime) {
  tvtest::TempDir dir;
  WriteMixedBatch(dir / "in");
  fs::create_directory(dir / "one");
  fs::create_directory(dir / "four");
  const ProgramResult one = Cli({"-j", "1", "-o", (dir / "one").string(), (dir / "in").string()});
  const ProgramResult four = Cli({"-j", "4", "-o", (dir / "four").string(), (dir / "in").string()});
  EXPECT_EQ(one.exitCode, 1) << "the broken files fail";
  EXPECT_EQ(four.exitCode, one.exitCode);
  EXPECT_EQ(SortedLines(Replace(four.out, (dir / "four").string(), "OUT")),
            SortedLines(Replace(one.out, (dir / "one").string(), "OUT")));
  EXPECT_EQ(four.out.substr(four.out.rfind("total:")), one.out.substr(one.out.rfind("total:")))
      << "the total comes last";
  EXPECT_EQ(SortedLines(four.err), SortedLines(one.err)) << "the same messages and error boxes";
  const auto a = Tree(dir / "one"), b = Tree(dir / "four");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(a == b) << "outputs differ between -j 1 and -j 4";
  EXPECT_EQ(Occurrences(four.err, "Done."), 1u);

  // The JSON report too.
  const ProgramResult json1 = Cli({"-j", "1", "--json", "-o", (dir / "one").string(), (dir / "in").string()});
  const ProgramResult json4 = Cli({"-j", "4", "--json", "-o", (dir / "one").string(), (dir / "in").string()});
  EXPECT_EQ(JsonParts(json4.out), JsonParts(json1.out));
}

TEST(ParallelCli, FilesSharingAPathAreDoneInListOrder) {
  // Ten folders each hold a.jpg; all ten results go to out/a.jpg, so the
  // last one listed must win as in a one-at-a-time run. In place, x.JPG
  // becomes x.jpg, which the next item then reduces again.
  tvtest::TempDir dir;
  std::vector<std::string> args = {"-o", (dir / "out").string()};
  fs::create_directory(dir / "out");
  for (int i = 0; i < 10; ++i) {
    const fs::path folder = dir / ("d" + std::to_string(i));
    fs::create_directory(folder);
    tvtest::WriteJpeg(folder / (i % 2 ? "a.JPG" : "a.jpg"), tvtest::MakeGradient(50 + 10 * i, 40, 3), 95);
    args.push_back((folder / (i % 2 ? "a.JPG" : "a.jpg")).string());
    tvtest::WriteJpeg(folder / "other.jpg", tvtest::MakeGradient(30, 30 + i, 3), 95);
    args.push_back((folder / "other.jpg").string());
  }
  std::vector<std::string> serial = args, parallel = args;
  serial.insert(serial.begin(), {"-j", "1"});
  parallel.insert(parallel.begin(), {"-j", "4"});
  const ProgramResult one = Cli(serial);
  const auto expected = Tree(dir / "out");
  fs::remove_all(dir / "out");
  fs::create_directory(dir / "out");
  for (int round = 0; round < 3; ++round) {
    const ProgramResult four = Cli(parallel);
    EXPECT_EQ(SortedLines(four.out), SortedLines(one.out));
    EXPECT_TRUE(Tree(dir / "out") == expected) << "round " << round;
  }
  EXPECT_EQ(tvtest::ReadAll(dir / "out" / "a.jpg"), expected.at("a.jpg"));

  // In place: each folder holds b.JPG and b.jpg; b.JPG's result replaces
  // b.jpg, which the next item then reduces again.
  auto inPlaceRun = [&](const std::string& jobs) {
    std::vector<std::string> list = {"-j", jobs, "--in-place", "-q", "50"};
    for (int i = 0; i < 8; ++i) {
      const fs::path folder = dir / ("p" + jobs + std::to_string(i));
      fs::create_directory(folder);
      tvtest::WriteJpeg(folder / "b.JPG", tvtest::MakeGradient(60 + 8 * i, 50, 3), 95);
      tvtest::WriteJpeg(folder / "b.jpg", tvtest::MakeQuadrants(20, 20), 95);
      list.push_back((folder / "b.JPG").string());
      list.push_back((folder / "b.jpg").string());
    }
    EXPECT_EQ(Cli(list).exitCode, 0);
    std::vector<std::vector<std::uint8_t>> results;
    for (int i = 0; i < 8; ++i) results.push_back(tvtest::ReadAll(dir / ("p" + jobs + std::to_string(i)) / "b.jpg"));
    return results;
  };
  EXPECT_EQ(inPlaceRun("4"), inPlaceRun("1"));
}

TEST(ParallelCli, RunLevelMessagesComeOnce) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "empty");
  ProgramResult r = Cli({"-j", "4", "-o", (dir / "out-missing").string(), (dir / "empty").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Occurrences(r.err, "No files added."), 1u) << r.err;
  EXPECT_EQ(Occurrences(r.err, "Done."), 0u);

  tvtest::WriteJpeg(dir / "a.jpg", tvtest::MakeGradient(20, 20, 3));
  tvtest::WriteJpeg(dir / "b.jpg", tvtest::MakeGradient(20, 30, 3));
  r = Cli({"-j", "4", "-o", (dir / "out-missing").string(), (dir / "a.jpg").string(), (dir / "b.jpg").string()});
  EXPECT_EQ(Occurrences(r.err, "Folder does not exist. Please select another folder."), 1u) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out-missing"));

  for (const char* bad : {"0", "x", "2000"}) EXPECT_EQ(Cli({"-j", bad, "--in-place", (dir / "a.jpg").string()}).exitCode, 2);
}

TEST(ParallelGroups, ItemsSharingAnyPathShareAGroupInListOrder) {
  tvtest::TempDir dir;
  const std::string d = dir.str();
  const std::vector<std::vector<std::string>> paths = {
      {d + "/a.JPG", d + "/out/a.jpg"},     // 0
      {d + "/b.jpg", d + "/out/b.jpg"},     // 1
      {d + "/c/../a.jpg", d + "/out/a.jpg"},  // 2: same output as 0
      {d + "/out/b.jpg", d + "/out/b.jpg"},   // 3: reads what 1 writes
      {},                                     // 4: an item that could not be read
      {d + "/e.txt"},                         // 5
      {d + "/./e.txt"},                       // 6: the same file as 5
  };
  const auto groups = tv::parallel::GroupBySharedPaths(paths);
  const std::vector<std::vector<std::int32_t>> expected = {{0, 2}, {1, 3}, {4}, {5, 6}};
  EXPECT_EQ(groups, expected);
}

}  // namespace

// ---- A termination signal during a -j run ------------------------------------

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Process ids written one a line; a line still being written is left out.
std::vector<pid_t> PidLines(const fs::path& path) {
  std::vector<pid_t> pids;
  const std::string text = ReadFile(path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) pids.push_back(static_cast<pid_t>(std::stol(text.substr(start, end - start))));
  return pids;
}

// Running (not a zombie waiting to be reaped).
bool Running(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Every running process whose environment holds this entry: whatever the
// program started inherits it, recorded or not.
std::set<pid_t> ProcessesWithEnvironment(const std::string& entry) {
  std::set<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string env = ReadFile(fs::path("/proc") / e->d_name / "environ");
    std::size_t start = 0;
    for (std::size_t stop; (stop = env.find('\0', start)) != std::string::npos; start = stop + 1) {
      if (env.compare(start, stop - start, entry) == 0) {
        found.insert(static_cast<pid_t>(pid));
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

// What is still running of the run: recorded tools and their children, and
// anything else that carries the run's environment entry. Polled for a
// while, since a killed process takes a moment to go.
std::set<pid_t> LeftRunning(const fs::path& pidFile, const std::string& entry) {
  std::set<pid_t> left;
  for (int i = 0; i < 500; ++i) {
    left = ProcessesWithEnvironment(entry);
    for (pid_t pid : PidLines(pidFile))
      if (Running(pid)) left.insert(pid);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return left;
}

TEST(ParallelCli, ATerminationSignalLeavesNoToolRunningWhileWorkersStartTools) {
  // The workers keep starting the fake OptiPNG: each records itself and a
  // child it leaves in the background, and ends soon, until the signal is
  // on its way; a tool that starts after that stays (with its child) for
  // half a minute, so one the run left behind is seen.
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  std::mt19937 random(20261213);
  for (const auto& sig : signals) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(sig.name) + " round " + std::to_string(round));
      tvtest::TempDir dir;
      fs::create_directories(dir / "in");
      fs::create_directories(dir / "out");
      fs::create_directories(dir / "tmp");
      const fs::path pids = dir / "pids", signalled = dir / "signalled", tool = dir / "optipng";
      tvtest::WriteText(tool, "#!/bin/sh\necho $$ >> '" + pids.string() + "'\nsleep 30 &\necho $! >> '" +
                                  pids.string() + "'\nif [ -e '" + signalled.string() +
                                  "' ]; then wait; else sleep 0.01; fi\nexit 1\n");
      fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      const char* jobs[] = {"2", "4", "3", "4"};
      std::vector<std::string> args = {TV_CLI_PROGRAM, "-j", jobs[round], "--optipng", tool.string(),
                                       "-o", (dir / "out").string(), "--"};
      for (int i = 0; i < 80; ++i) {
        const fs::path file = dir / "in" / ("p" + std::to_string(i) + ".png");
        tvtest::WriteAll(file, tvtest::MakePng(8 + i % 5, 8));
        args.push_back(file.string());
      }
      // The entry every process of the run inherits; the work folders go
      // to a temporary folder of the test's own.
      const std::string entry = "TRIMVANE_STOP_TEST=" + dir.str();
      std::vector<std::string> env = {entry, "TMPDIR=" + (dir / "tmp").string()};
      for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
      const pid_t cli = tvtest::StartProgram(args, env);
      ASSERT_GT(cli, 0);

      // Once several tools have come and gone, at a varying moment.
      for (int i = 0; i < 1000 && PidLines(pids).size() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
      tvtest::WriteText(signalled, "");
      const bool sent = ::kill(cli, sig.number) == 0;
      int status = 0;
      const bool ended = tvtest::WaitOrKill(cli, status);
      EXPECT_TRUE(sent);
      EXPECT_TRUE(ended) << "trimvane-cli did not end";
      EXPECT_GE(PidLines(pids).size(), 8u) << "the tools never ran";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig.number) << "status " << status;

      const std::set<pid_t> left = LeftRunning(pids, entry);
      std::string leftText;
      for (pid_t pid : left) leftText += " " + std::to_string(pid);
      EXPECT_TRUE(left.empty()) << "still running:" << leftText;
      for (pid_t pid : left) ::kill(pid, SIGKILL);
      std::string leftFiles;
      for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
        leftFiles += " " + fs::relative(e.path(), dir / "tmp").string();
      EXPECT_EQ(leftFiles, "") << "left in the temporary folder";
    }
  }
}
