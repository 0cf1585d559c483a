// trimvane-cli --max-megapixels and --max-document-mib.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "jpeg_fixtures.h"
#include "cli_run.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using tvtest::Cli;
using tvtest::Contains;

// Bad option values must stop the run with exit code 2, while a well-formed limit that the photo
// passes returns 1 with a message naming the limit. Both failures must leave the output directory
// empty, and only limits that hold the photo produce an output file.
TEST(CliLimits, OptionsAreCheckedAndApplied) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  const std::string photo = (dir / "photo.jpg").string();
  tvtest::WriteJpeg(photo, tvtest::MakeGradient(1500, 1000, 3));  // 1.5 megapixels, 4.3 MiB as RGB

  // The cases are zero, a fraction, a missing value, a negative number, a non-number and a number
  // too large to accept.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--max-megapixels", "0"}, {"--max-megapixels", "1.5"}, {"--max-megapixels"},
        {"--max-document-mib", "-3"}, {"--max-document-mib", "x"}, {"--max-megapixels", "99999999999999"}}) {
    std::vector<std::string> args = bad;
    // The photo is added only when the option has a value, so the lone "--max-megapixels" stays
    // the last argument.
    args.insert(args.begin(), {"-o", out});
    if (bad.size() > 1) args.push_back(photo);
    SCOPED_TRACE(bad[0] + (bad.size() > 1 ? " " + bad[1] : ""));
    EXPECT_EQ(Cli(args).exitCode, 2);
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  tvtest::ProgramResult r = Cli({"-o", out, "--max-megapixels", "1", photo});
  // Exit code 1 marks a file refused by a limit, apart from the 2 given for a bad option.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "1500 x 1000 pixels is more than the limit of 1 megapixels")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  // 4.3 MiB of RGB, 4.3 MiB of the encoder's coefficient buffer and 1.1 MiB
  // for its output.
  r = Cli({"-o", out, "--max-document-mib", "9", photo});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "would take 10 MiB, more than the limit of 9 MiB")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  // 1.5 megapixels is within 2, and the roughly 9.7 MiB is within 10, so the photo is written.
  r = Cli({"-o", out, "--max-megapixels", "2", "--max-document-mib", "10", photo});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "photo.jpg"));
}

}  // namespace

namespace {

// GIF files under --max-document-mib: a file whose frames pass the limit
// is refused with the usual message, and passes a limit that holds it;
// with -j 2, two files that each fit the limit alone but not together are
// both reduced (one waits for the other to finish).
TEST(CliLimits, GifFilesShareTheDocumentBudget) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  // Frames of 300 x 300 told in a few bytes each: about 100 KiB apiece
  // once decoded.
  auto gif = [](int frames, int seed) {
    std::vector<tvtest::GifFrameSpec> specs;
    for (int i = 0; i < frames; ++i) specs.push_back({0, 0, 300, 300, 10, 5, static_cast<std::uint8_t>(seed + i)});
    return tvtest::MakeGif(300, 300, specs);
  };
  const std::string twelve = (dir / "twelve.gif").string();
  tvtest::WriteAll(twelve, gif(12, 0));
  // Twelve frames of about 100 KiB each come to about 1.2 MiB, above the 1 MiB limit; the message
  // reports this as 2 MiB.
  tvtest::ProgramResult r = Cli({"-o", out, "--max-document-mib", "1", twelve});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "Image too large: the decoded picture would take 2 MiB, more than the limit of 1 MiB"))
      << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  r = Cli({"-o", out, "--max-document-mib", "2", twelve});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "twelve.gif"));

  const std::string first = (dir / "first.gif").string();
  const std::string second = (dir / "second.gif").string();
  tvtest::WriteAll(first, gif(7, 0));
  tvtest::WriteAll(second, gif(7, 1));
  // Seven frames come to about 700 KiB, so each file alone fits 1 MiB, but the two together, about
  // 1.4 MiB, do not.
  for (const std::string& one : {first, second}) {
    r = Cli({"-o", out, "--max-document-mib", "1", one});
    EXPECT_EQ(r.exitCode, 0) << "alone: " << r.out << r.err;
  }
  // Clearing the outputs of the single runs means the files checked below must come from the -j 2
  // run.
  fs::remove(dir / "out" / "first.gif");
  fs::remove(dir / "out" / "second.gif");
  r = Cli({"-o", out, "-j", "2", "--max-document-mib", "1", first, second});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "first.gif"));
  EXPECT_TRUE(fs::exists(dir / "out" / "second.gif"));
}

TEST(CliLimits, MaxScansIsCheckedAndApplied) {
  tvtest::TempDir dir;
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  const std::string scans = (dir / "scans.jpg").string();
  const auto file = tvtest::EncodeProgressive444(tvtest::MakeGradient(64, 48, 3), 150);
  ASSERT_FALSE(file.empty());
  tvtest::WriteAll(scans, file);

  // Zero, a negative number, a non-number and a fraction are usage errors, giving exit code 2.
  for (const char* bad : {"0", "-1", "x", "1.5"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Cli({"-o", out, "--max-scans", bad, scans}).exitCode, 2);
  }
  // Without the option the default of 100 scans refuses this file, and a limit of 150 admits it.
  tvtest::ProgramResult r = Cli({"-o", out, scans});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.out, "Too many scans: the JPEG file has more than 100 scans")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  r = Cli({"-o", out, "--max-scans", "150", scans});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "scans.jpg"));
}

}  // namespace
