// trimvane-cli --max-megapixels and --max-document-mib.
#include <gtest/gtest.h>

#include <filesystem>

#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

tvtest::ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TV_CLI_PROGRAM);
  return tvtest::RunProgram(args);
}

TEST(CliLimits, OptionsAreCheckedAndApplied) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  const std::string photo = (dir / "photo.jpg").string();
  tvtest::WriteJpeg(photo, tvtest::MakeGradient(1500, 1000, 3));  // 1.5 megapixels, 4.3 MiB as RGB

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--max-megapixels", "0"}, {"--max-megapixels", "1.5"}, {"--max-megapixels"},
        {"--max-document-mib", "-3"}, {"--max-document-mib", "x"}, {"--max-megapixels", "99999999999999"}}) {
    std::vector<std::string> args = bad;
    args.insert(args.begin(), {"-o", out});
    if (bad.size() > 1) args.push_back(photo);
    SCOPED_TRACE(bad[0] + (bad.size() > 1 ? " " + bad[1] : ""));
    EXPECT_EQ(Cli(args).exitCode, 2);
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  tvtest::ProgramResult r = Cli({"-o", out, "--max-megapixels", "1", photo});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "1500 x 1000 pixels is more than the limit of 1 megapixels")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  r = Cli({"-o", out, "--max-document-mib", "4", photo});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "would take 5 MiB, more than the limit of 4 MiB")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  r = Cli({"-o", out, "--max-megapixels", "2", "--max-document-mib", "5", photo});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "photo.jpg"));
}

}  // namespace
