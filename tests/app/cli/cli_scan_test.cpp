// trimvane-cli over folder trees whose names hold any bytes: every regular
// file is found and reduced, everything the scan passes over is reported
// skipped with its reason, names are shown escaped in the text report and
// exactly (base64) in the JSON report, and the run's own output folder
// inside the tree is left out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "jpeg_fixtures.h"
#include "hardening/cli_run.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramResult;

using tvtest::Cli;
using tvtest::Contains;

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Standard base64 back to bytes, written here on its own so the report's
// encoder is checked against something else; "?" for anything malformed.
std::string DecodeBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return "?";
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned group = 0;
    int pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      unsigned value = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pads;
      } else {
        const auto at = alphabet.find(c);
        if (at == std::string::npos || pads > 0) return "?";
        value = static_cast<unsigned>(at);
      }
      group = group << 6 | value;
    }
    for (int k = 0; k < 3 - pads; ++k) out.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
  }
  return out;
}

// Each value of a JSON string field ("key": "value") in order, as written
// (only the base64 fields are read this way: they hold no escapes).
std::vector<std::string> FieldValues(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  const std::string open = "\"" + key + "\": \"";
  for (std::size_t at = 0; (at = json.find(open, at)) != std::string::npos;) {
    at += open.size();
    const std::size_t end = json.find('"', at);
    values.push_back(json.substr(at, end - at));
    at = end;
  }
  return values;
}

class CliScan : public ::testing::Test {
 protected:
  // Raw bytes, made with mkdir and open on the byte string.
  void RawFolder(const std::string& relative) const {
    ASSERT_EQ(::mkdir(In(relative).c_str(), 0700), 0) << relative;
  }
  void Jpeg(const std::string& relative) const {
    const auto bytes = tvtest::EncodeJpeg(tvtest::MakeGradient(96, 72, 3), 95);
    const int fd = ::open(In(relative).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::string In(const std::string& relative = {}) const {
    return relative.empty() ? (dir_ / "in").string() : (dir_ / "in").string() + "/" + relative;
  }
  std::string Out() const { return (dir_ / "out").string(); }

  void SetUp() override {
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
  }

  tvtest::TempDir dir_;
};

// Folders and files of every kind of name; what the scan passes over.
// Nothing is silently dropped: five pictures reduced, four entries skipped
// with their reasons, the text file left to the -e filter.
TEST_F(CliScan, EveryRegularFileWhateverItsNameIsReducedAndTheRestReportedSkipped) {
  const struct {
    std::string folder;  // made first when not empty
    std::string file;
    std::string shown;   // the path in the text report, below in/
  } pictures[] = {
      {"", "plain.jpg", "plain.jpg"},
      {"q?", "q?/a.jpg", "q?/a.jpg"},
      {"ctl\x01" "dir", "ctl\x01" "dir/b.jpg", "ctl\\x01dir/b.jpg"},
      {"latin\xE9", "latin\xE9/c.jpg", "latin\\xe9/c.jpg"},
      {"", "caf\xE9.jpg", "caf\\xe9.jpg"},
  };
  for (const auto& p : pictures) {
    if (!p.folder.empty()) RawFolder(p.folder);
    Jpeg(p.file);
  }
  Jpeg(".hidden.jpg");
  RawFolder(".git");
  Jpeg(".git/d.jpg");
  Jpeg("~lock.jpg");
  ASSERT_EQ(::mkfifo(In("pipe.jpg").c_str(), 0600), 0);
  tvtest::WriteText(In("notes.txt"), "not a picture");

  const ProgramResult text = Cli({"-o", Out(), "-e", "jpg", "-j", "1", In()});
  EXPECT_EQ(text.exitCode, 0) << text.out << text.err;
  const std::string root = In() + "/";
  for (const auto& p : pictures) {
    EXPECT_TRUE(Contains(text.out, "%  " + root + p.shown + "\n")) << p.shown << "\n" << text.out;
    const std::string result = Out() + "/" + p.file.substr(p.file.rfind('/') + 1);
    ASSERT_TRUE(fs::exists(result)) << result;
    EXPECT_LT(fs::file_size(result), fs::file_size(In(p.file))) << result;
  }
  for (const char* skipped : {".git  (a hidden folder)", ".hidden.jpg  (a hidden file)", "pipe.jpg  (a FIFO)",
                              "~lock.jpg  (a name beginning with \"~\", taken for a temporary or lock file)"})
    EXPECT_TRUE(Contains(text.out, "skipped -    " + root + skipped + "\n")) << skipped << "\n" << text.out;
  EXPECT_TRUE(Contains(text.out, "total: 5 reduced, 4 skipped, 0 failed")) << text.out;
  EXPECT_FALSE(Contains(text.out, "notes.txt")) << text.out;
  EXPECT_FALSE(Contains(text.out, "d.jpg")) << text.out;
  // No raw control character or stray byte reaches the terminal.
  EXPECT_FALSE(Contains(text.out, "\x01")) << text.out;
  EXPECT_FALSE(Contains(text.out, "\xE9")) << text.out;
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 10) << text.out;

  // Two at a time: the same report lines, in the order the files end,
  // and the total last.
  const ProgramResult two = Cli({"-o", Out(), "-e", "jpg", "-j", "2", In()});
  EXPECT_EQ(two.exitCode, 0);
  EXPECT_EQ(SortedLines(two.out), SortedLines(text.out));
  EXPECT_EQ(two.out.substr(two.out.rfind("total:")), text.out.substr(text.out.rfind("total:")));

  const ProgramResult json = Cli({"-o", Out(), "-e", "jpg", "-j", "1", "--json", In()});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(Cli({"-o", Out(), "-e", "jpg", "-j", "2", "--json", In()}).out, json.out);
  // The exact bytes of each path that is not UTF-8, and only of those.
  std::vector<std::string> sources, outputs;
  for (const auto& b : FieldValues(json.out, "source_bytes")) sources.push_back(DecodeBase64(b));
  for (const auto& b : FieldValues(json.out, "output_bytes")) outputs.push_back(DecodeBase64(b));
  EXPECT_EQ(sources, (std::vector<std::string>{root + "caf\xE9.jpg", root + "latin\xE9/c.jpg"})) << json.out;
  EXPECT_EQ(outputs, std::vector<std::string>{Out() + "/caf\xE9.jpg"}) << json.out;
  // The readable fields: U+FFFD for the stray byte, \u0001 for the control.
  EXPECT_TRUE(Contains(json.out, "\"source\": \"" + root + "caf\\ufffd.jpg\", \"source_bytes\": ")) << json.out;
  EXPECT_TRUE(Contains(json.out, "\"source\": \"" + root + "ctl\\u0001dir/b.jpg\", \"type\"")) << json.out;
  EXPECT_FALSE(Contains(json.out, "\xE9")) << "the JSON is not UTF-8\n" << json.out;
  EXPECT_TRUE(Contains(json.out, "\"message\": \"a FIFO\"")) << json.out;
}

// The JSON report stays valid for a parser (when python3 is there), and
// its base64 fields decode to the names on disk.
TEST_F(CliScan, JsonWithRawNamesParsesAndItsBytesNameTheFiles) {
  const std::string python = TV_PYTHON3;
  if (python.empty() || ::access(python.c_str(), X_OK) != 0) GTEST_SKIP() << "python3 not found; skipped";
  RawFolder("n\xFF\xFE");
  Jpeg("n\xFF\xFE/p\x80q.jpg");
  Jpeg(".x\xC3.jpg");
  const ProgramResult r = Cli({"-o", Out(), "--json", In()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  tvtest::WriteText(dir_ / "report.json", r.out);
  const std::string check = R"(
import base64, json, os, sys
with open(sys.argv[1], 'rb') as f:
    report = json.loads(f.read().decode('utf-8'))
for f in report['files']:
    raw = base64.b64decode(f['source_bytes'], validate=True)
    print(f['status'], f['message'] or '-', os.path.lexists(raw), raw == f['source'].encode('utf-8', 'surrogateescape'))
)";
  const ProgramResult parsed = tvtest::RunProgram({python, "-c", check, (dir_ / "report.json").string()});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << r.out;
  EXPECT_EQ(parsed.out, "skipped a hidden file True False\nreduced - True False\n");
}

// trimvane-cli -o in/out in, twice: the output folder is left out of the
// scan (known by device and inode, whatever the spelling) and reported
// once; the second run reduces only the sources again.
TEST_F(CliScan, TheOutputFolderInsideTheScannedTreeIsLeftOut) {
  fs::create_directories(In("sub"));
  fs::create_directories(In("out"));
  Jpeg("a.jpg");
  Jpeg("sub/s.jpg");
  const std::string root = In() + "/";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const ProgramResult r = Cli({"-o", In() + "/./out/", In()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Occurrences(r.out, "(the output folder of this run)"), 1u) << r.out;
    EXPECT_TRUE(Contains(r.out, "skipped -    " + root + "out  (the output folder of this run)\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, root + "out/")) << r.out;
    EXPECT_TRUE(Contains(r.out, "total: 2 reduced, 1 skipped, 0 failed")) << r.out;
    std::set<std::string> results;
    for (const auto& e : fs::directory_iterator(In("out"))) results.insert(e.path().filename().string());
    EXPECT_EQ(results, (std::set<std::string>{"a.jpg", "s.jpg"}));
  }
  // In place there is no output folder: a folder named "out" is just a
  // folder of the tree.
  const ProgramResult inPlace = Cli({"--in-place", In()});
  EXPECT_EQ(inPlace.exitCode, 0) << inPlace.out;
  EXPECT_TRUE(Contains(inPlace.out, root + "out/a.jpg")) << inPlace.out;
  EXPECT_FALSE(Contains(inPlace.out, "output folder")) << inPlace.out;
}

}  // namespace
