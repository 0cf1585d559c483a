// trimvane-cli over photo folders as people have them: the same names in
// several folders, names that differ in letter case, links beside their
// targets, .jpeg files, files still being copied in. No result of a run
// replaces another of its results or sources, a picture is encoded once,
// and a file the run could not improve is left exactly as it was. Every
// case runs with one worker and with two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hardening/cli_run.h"
#include "jpeg_fixtures.h"
#include "support/png_fixtures.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tvtest::ProgramResult;

using tvtest::Contains;
using tvtest::WriteScript;

// The JSON line of one file in the report.
std::string JsonLineOf(const std::string& json, const std::string& source) {
  const std::size_t at = json.find("\"source\": \"" + source + "\"");
  if (at == std::string::npos) return {};
  const std::size_t start = json.rfind('\n', at);
  return json.substr(start + 1, json.find('\n', at) - start - 1);
}

class PhotoLibrary : public ::testing::TestWithParam<int> {
 protected:
  PhotoLibrary() : in_(dir_ / "in"), out_(dir_ / "out") {
    fs::create_directories(in_);
    fs::create_directories(out_);
  }

  ProgramResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"-j", std::to_string(GetParam())});
    return tvtest::Cli(std::move(args));
  }

  // What the program makes of one file alone: the oracle for a file's
  // result in a run with others.
  std::vector<std::uint8_t> AloneResult(const fs::path& source, const std::string& resultName) {
    const fs::path alone = dir_ / ("alone-" + std::to_string(alones_++));
    fs::create_directories(alone);
    const ProgramResult r = tvtest::Cli({"-o", alone.string(), source.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return tvtest::ReadAll(alone / resultName);
  }

  tvtest::TempDir dir_;
  fs::path in_;
  fs::path out_;
  int alones_ = 0;
};

TEST_P(PhotoLibrary, ResultsOfOneNameFromSeveralFoldersNeverOverwriteEachOther) {
  fs::create_directories(in_ / "2023");
  fs::create_directories(in_ / "2024");
  tvtest::WriteJpeg(in_ / "2023" / "photo.jpg", tvtest::MakeGradient(64, 48, 3), 95);
  tvtest::WriteJpeg(in_ / "2024" / "photo.jpg", tvtest::MakeQuadrants(40, 40), 95);
  ::chmod((in_ / "2023").c_str(), 0750);
  ::chmod((in_ / "2024").c_str(), 0705);
  const auto first = AloneResult(in_ / "2023" / "photo.jpg", "photo.jpg");
  const auto second = AloneResult(in_ / "2024" / "photo.jpg", "photo.jpg");
  ASSERT_NE(first, second);

  // Flat: the first keeps the name, the later one fails and says why.
  ProgramResult r = Cli({"-o", out_.string(), in_.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAILED  jpg  " + (in_ / "2024" / "photo.jpg").string() + "  (" +
                                  (out_ / "photo.jpg").string() + " was already written by this run from " +
                                  (in_ / "2023" / "photo.jpg").string() + ")"))
      << r.out;
  EXPECT_EQ(tvtest::ReadAll(out_ / "photo.jpg"), first);
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);

  // With the sub-folders kept, each goes to its own folder, made with the
  // mode of the folder it came from.
  const fs::path tree = dir_ / "tree";
  fs::create_directories(tree);
  r = Cli({"--keep-tree", "-o", tree.string(), in_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(tvtest::ReadAll(tree / "2023" / "photo.jpg"), first);
  EXPECT_EQ(tvtest::ReadAll(tree / "2024" / "photo.jpg"), second);
  struct stat st {};
  ASSERT_EQ(::stat((tree / "2023").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat((tree / "2024").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0705u);

  // A file named directly goes to the top of the tree; the same path given
  // twice is reduced once.
  const std::string named = (in_ / "2024" / "photo.jpg").string();
  const fs::path top = dir_ / "top";
  fs::create_directories(top);
  r = Cli({"--keep-tree", "-o", top.string(), named, named});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(tvtest::ReadAll(top / "photo.jpg"), second);
  EXPECT_TRUE(Contains(r.out, "skipped -    " + named + "  (the same file as " + named + ")")) << r.out;
}

TEST_P(PhotoLibrary, AnOutputFolderThatIsTheSourceFolderNeverTakesAnotherPicturesName) {
  // Two pictures whose names differ only in letter case: photo.JPG's
  // result would be named photo.jpg, which is the other picture.
  tvtest::WriteJpeg(in_ / "photo.JPG", tvtest::MakeGradient(48, 36, 3), 95);
  tvtest::WriteJpeg(in_ / "photo.jpg", tvtest::MakeQuadrants(16, 16), 95);
  const auto upper = tvtest::ReadAll(in_ / "photo.JPG");
  const auto lowerResult = AloneResult(in_ / "photo.jpg", "photo.jpg");
  const auto lowerSize = fs::file_size(in_ / "photo.jpg");

  const ProgramResult r = Cli({"--json", "-o", in_.string(), in_.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(tvtest::ReadAll(in_ / "photo.JPG"), upper);
  EXPECT_EQ(tvtest::ReadAll(in_ / "photo.jpg"), lowerResult);
  const std::string upperLine = JsonLineOf(r.out, (in_ / "photo.JPG").string());
  EXPECT_TRUE(Contains(upperLine, "\"status\": \"failed\"")) << upperLine;
  EXPECT_TRUE(Contains(upperLine, "is another file of this run")) << upperLine;
  EXPECT_TRUE(Contains(upperLine, "\"output\": \"\"")) << upperLine;
  const std::string lowerLine = JsonLineOf(r.out, (in_ / "photo.jpg").string());
  EXPECT_TRUE(Contains(lowerLine, "\"bytes_before\": " + std::to_string(lowerSize) + ",")) << lowerLine;
}

TEST_P(PhotoLibrary, APictureReachedByALinkAndByItsNameIsEncodedOnce) {
  tvtest::WriteJpeg(in_ / "photo.jpg", tvtest::MakeGradient(64, 48, 3), 95);
  fs::create_symlink("photo.jpg", in_ / "latest.jpg");
  const auto once = AloneResult(in_ / "photo.jpg", "photo.jpg");

  const ProgramResult r = Cli({"--in-place", in_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "total: 1 reduced, 1 skipped, 0 failed")) << r.out;
  EXPECT_TRUE(Contains(r.out, "(the same file as " + (in_ / "latest.jpg").string() + ")")) << r.out;
  EXPECT_EQ(tvtest::ReadAll(in_ / "photo.jpg"), once) << "a second generation of loss";
  EXPECT_TRUE(fs::is_symlink(in_ / "latest.jpg"));
}

TEST_P(PhotoLibrary, APngTheToolCannotImproveIsLeftExactlyAsItWasInPlace) {
  const fs::path source = in_ / "a.png";
  tvtest::WritePng(source, tvtest::PatternPng(24, 16));
  const auto bytes = tvtest::ReadAll(source);
  fs::create_directories(dir_ / "elsewhere");
  fs::create_hard_link(source, dir_ / "elsewhere" / "same.png");
  const bool attributes = ::setxattr(source.c_str(), "user.tag", "kept", 4, 0) == 0;
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  const fs::path tool = dir_ / "failing-optipng";
  WriteScript(tool, "echo 'Error: cannot do it' >&2; exit 1");

  ProgramResult r = Cli({"--json", "--optipng", tool.string(), "--in-place", source.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::string line = JsonLineOf(r.out, source.string());
  EXPECT_TRUE(Contains(line, "left as it is")) << line;
  EXPECT_TRUE(Contains(line, "\"output\": \"\"")) << line;
  struct stat after {};
  ASSERT_EQ(::stat(source.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "nothing at all was done to the file";
  if (attributes) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(source.c_str(), "user.tag", value, sizeof value), 4);
  }
  EXPECT_EQ(tvtest::ReadAll(source), bytes);

  // To a chosen folder the copy-through writes the bytes read, and says so.
  r = Cli({"--json", "--optipng", tool.string(), "-o", out_.string(), source.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(tvtest::ReadAll(out_ / "a.png"), bytes);
  const std::string copied = JsonLineOf(r.out, source.string());
  EXPECT_TRUE(Contains(copied, "copied unchanged")) << copied;
  EXPECT_TRUE(Contains(copied, "\"output\": \"" + (out_ / "a.png").string() + "\"")) << copied;
  EXPECT_TRUE(Contains(copied, "\"bytes_after\": " + std::to_string(bytes.size()) + ",")) << copied;
}

TEST_P(PhotoLibrary, AFileThatChangesWhileItIsReadIsNeverReplaced) {
  // The converter runs while the file is worked on; here it plays the
  // camera's copy still writing the file.
  const fs::path source = in_ / "growing.png";
  tvtest::WritePng(source, tvtest::PatternPng(32, 32));
  const fs::path converter = dir_ / "still-copying";
  WriteScript(converter, "printf 'more bytes' >> '" + source.string() + "'");
  const auto whole = [&] {
    auto bytes = tvtest::ReadAll(source);
    const std::string more = "more bytes";
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };

  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "to a folder");
    const auto expected = whole();
    const ProgramResult r =
        inPlace ? Cli({"--json", "--converter", converter.string(), "--in-place", source.string()})
                : Cli({"--json", "--converter", converter.string(), "-o", out_.string(), source.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string line = JsonLineOf(r.out, source.string());
    EXPECT_TRUE(Contains(line, "\"message\": \"changed while being read; left as it is\"")) << line;
    EXPECT_TRUE(Contains(line, "\"output\": \"\"")) << line;
    EXPECT_EQ(tvtest::ReadAll(source), expected);
    EXPECT_FALSE(fs::exists(out_ / "growing.png"));
  }
}

TEST_P(PhotoLibrary, JpegFilesByEveryCommonNameWhenAsked) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a.jpeg", "a.jpeg"}, {"b.JPEG", "b.jpeg"}, {"c.jpe", "c.jpe"}, {"d.JFIF", "d.jfif"}};
  for (const auto& [name, result] : names) tvtest::WriteJpeg(in_ / name, tvtest::MakeGradient(32, 24, 3), 95);

  ProgramResult r = Cli({"-o", out_.string(), in_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "total: 0 reduced, 4 skipped")) << r.out;
  EXPECT_TRUE(Contains(r.out, "(not a jpg, bmp, gif or png file (.JPEG files are reduced with --all-jpeg-names))") ||
              Contains(r.out, "(.jpeg files are reduced with --all-jpeg-names)"))
      << r.out;
  EXPECT_TRUE(fs::is_empty(out_));

  r = Cli({"--all-jpeg-names", "-o", out_.string(), in_.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "total: 4 reduced, 0 skipped")) << r.out;
  for (const auto& [name, result] : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(out_ / result));
    EXPECT_LT(fs::file_size(out_ / result), fs::file_size(in_ / name));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, PhotoLibrary, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& test) { return "j" + std::to_string(test.param); });

}  // namespace
