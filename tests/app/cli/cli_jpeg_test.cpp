// JPEG files through trimvane-cli with --thorough and --keep-metadata,
// checked with tools nobody here wrote: exiftool reads the details back,
// djpeg decodes the results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "run_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramResult;

tvtest::ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), TV_CLI_PROGRAM);
  return tvtest::RunProgram(args);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return {};
}

// The tags exiftool reads from a file, as "[Group] Name" (numbers as
// numbers).
std::map<std::string, std::string> ExifTool(const std::string& exiftool, const fs::path& file) {
  ProgramResult r = tvtest::RunProgram({exiftool, "-a", "-s", "-s", "-n", "-G", "-Make", "-Model", "-DateTimeOriginal",
                                        "-Artist", "-Orientation", "-Title", "-Comment", "-Keywords", "-ThumbnailImage",
                                        "-ImageWidth", "-ImageHeight", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> tags;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) tags.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  return tags;
}

// What exiftool's validation finds wrong with a file, one line each.
std::set<std::string> Warnings(const std::string& exiftool, const fs::path& file) {
  ProgramResult r = tvtest::RunProgram({exiftool, "-validate", "-warning", "-a", "-s", "-s", file.string()});
  EXPECT_TRUE(Contains(r.out, "Validate: ")) << r.out;
  std::set<std::string> found;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("Warning: ", 0) == 0) found.insert(line);
  return found;
}

class CliJpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    djpeg_ = tvtest::DjpegPath();
    cjpeg_ = tvtest::CjpegPath();
    exiftool_ = FindTool("exiftool");
    if (djpeg_.empty() || cjpeg_.empty()) GTEST_SKIP() << "djpeg/cjpeg (libjpeg-turbo-progs) not installed; skipped";
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
  }
  fs::path In(const std::string& name) const { return dir_ / "in" / name; }
  fs::path Out(const std::string& name) const { return dir_ / "out" / name; }
  std::string OutDir() const { return (dir_ / "out").string(); }

  // A photo-like picture saved by cjpeg at a quality.
  void MakeCjpeg(const fs::path& path, int quality, int width = 96, int height = 72) const {
    tvtest::WritePnm(dir_ / "src.ppm", tvtest::MakeGradient(width, height, 3));
    ASSERT_TRUE(tvtest::RunToFile({cjpeg_, "-quality", std::to_string(quality), (dir_ / "src.ppm").string()}, path));
  }
  std::vector<std::uint8_t> Decoded(const fs::path& jpeg) const {
    const fs::path out = dir_ / "decoded.pnm";
    std::string err;
    EXPECT_TRUE(tvtest::RunToFile({djpeg_, jpeg.string()}, out, &err)) << err;
    EXPECT_EQ(err, "");
    return tvtest::ReadAll(out);
  }

  tvtest::TempDir dir_;
  std::string djpeg_, cjpeg_, exiftool_;
};

// Saved at quality 50 and reduced at 75 with --thorough: the source's own
// coefficients are written again, showing exactly its pixels, no larger;
// the report says so. Without --thorough the standard result is written.
TEST_F(CliJpegTest, ThoroughWritesALowerQualitySourceWithoutLoss) {
  MakeCjpeg(In("q50.jpg"), 50, 300, 200);
  ProgramResult r = Cli({"-o", OutDir(), "-q", "75", "--thorough", "--json", In("q50.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "recompressed without loss")) << r.out;
  EXPECT_EQ(Decoded(Out("q50.jpg")), Decoded(In("q50.jpg")));
  EXPECT_LE(fs::file_size(Out("q50.jpg")), fs::file_size(In("q50.jpg")));

  r = Cli({"-o", OutDir(), "-q", "75", In("q50.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(Decoded(Out("q50.jpg")), Decoded(In("q50.jpg")));
}

// --keep-metadata, standard and thorough, re-encoded (a turned photo) and
// written again without loss (a quality-50 one): the details come back in
// exiftool, upright and without the thumbnail; without the option none of
// them is there. exiftool finds nothing wrong with what was written that
// was not wrong with the original.
TEST_F(CliJpegTest, KeepMetadataKeepsTheDetailsUprightWithoutThumbnail) {
  if (exiftool_.empty()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) not installed; skipped";
  tvtest::WriteJpeg(dir_ / "thumb.jpg", tvtest::MakeGradient(16, 12, 3), 80);
  tvtest::WriteJpeg(In("turned.jpg"), tvtest::MakeGradient(64, 48, 3), 95);
  MakeCjpeg(In("low.jpg"), 50);
  for (const char* name : {"turned.jpg", "low.jpg"}) {
    ProgramResult tag = tvtest::RunProgram(
        {exiftool_, "-q", "-overwrite_original", "-Make=Cam", "-Model=M1", "-DateTimeOriginal=2024:05:06 07:08:09",
         "-Artist=Someone", std::string("-Orientation#=") + (std::string(name) == "turned.jpg" ? "6" : "1"),
         "-XMP-dc:Title=Harbour", "-XMP-tiff:Orientation#=6", "-Comment=a comment", "-IPTC:Keywords=boats",
         "-ThumbnailImage<=" + (dir_ / "thumb.jpg").string(), In(name).string()});
    ASSERT_EQ(tag.exitCode, 0) << tag.err;
    ASSERT_EQ(ExifTool(exiftool_, In(name)).count("[EXIF] ThumbnailImage"), 1u);
  }
  const std::map<std::string, std::string> expected = {
      {"[EXIF] Make", "Cam"},       {"[EXIF] Model", "M1"},          {"[EXIF] DateTimeOriginal", "2024:05:06 07:08:09"},
      {"[EXIF] Artist", "Someone"}, {"[EXIF] Orientation", "1"},     {"[XMP] Orientation", "1"},
      {"[XMP] Title", "Harbour"},   {"[File] Comment", "a comment"}, {"[IPTC] Keywords", "boats"}};
  for (bool thorough : {false, true}) {
    for (bool keep : {true, false}) {
      std::vector<std::string> args = {"-o", OutDir(), "-q", "75", "--json"};
      if (thorough) args.push_back("--thorough");
      if (keep) args.push_back("--keep-metadata");
      args.push_back(In("turned.jpg").string());
      args.push_back(In("low.jpg").string());
      ProgramResult r = Cli(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Contains(r.out, "recompressed without loss"), thorough) << r.out;
      for (const char* name : {"turned.jpg", "low.jpg"}) {
        SCOPED_TRACE(testing::Message() << name << (thorough ? " thorough" : " standard")
                                        << (keep ? " keep" : " drop"));
        std::map<std::string, std::string> tags = ExifTool(exiftool_, Out(name));
        EXPECT_EQ(tags.count("[EXIF] ThumbnailImage"), 0u);
        if (std::string(name) == "turned.jpg") {
          EXPECT_EQ(tags["[File] ImageWidth"], "48");
          EXPECT_EQ(tags["[File] ImageHeight"], "64");
        }
        tags.erase("[File] ImageWidth");
        tags.erase("[File] ImageHeight");
        const std::map<std::string, std::string> none;
        EXPECT_EQ(tags, keep ? expected : none);
        // Nothing wrong that was not wrong with the original already.
        const std::set<std::string> before = Warnings(exiftool_, In(name));
        for (const std::string& w : Warnings(exiftool_, Out(name))) EXPECT_EQ(before.count(w), 1u) << w;
      }
    }
  }
}

// A file whose EXIF block does not hold together loses the block, keeps
// the rest and is reduced as any other.
TEST_F(CliJpegTest, MalformedExifIsDroppedNotCopied) {
  if (exiftool_.empty()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) not installed; skipped";
  MakeCjpeg(dir_ / "plain.jpg", 90);
  auto bytes = tvtest::WithExifOrientation(tvtest::ReadAll(dir_ / "plain.jpg"), 6, false);
  // The first entry's value (a RATIONAL elsewhere) now points far outside.
  const std::size_t firstValue = 2 + 4 + 6 + 8 + 2 + 8;
  for (int i = 0; i < 4; ++i) bytes[firstValue + i] = 0xF0;
  tvtest::WriteAll(In("bad-exif.jpg"), bytes);
  ProgramResult r = Cli({"-o", OutDir(), "--keep-metadata", In("bad-exif.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::map<std::string, std::string> tags = ExifTool(exiftool_, Out("bad-exif.jpg"));
  EXPECT_EQ(tags.count("[EXIF] Orientation"), 0u);
  EXPECT_EQ(tags.at("[File] ImageWidth"), "72");  // turned upright all the same
}

}  // namespace
