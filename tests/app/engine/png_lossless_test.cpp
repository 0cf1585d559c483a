// The public PNG corpus through the whole run: every valid file comes out
// with the same pixels (checked by libpng, not by anything of ours), never
// larger, and byte for byte the same when OptiPNG could not shrink it; the
// corrupt files are copied through and reported; nothing is left in the
// temporary folder.
#include <gtest/gtest.h>

#include "app/engine/engine.h"
#include "png_test_support.h"

namespace fs = std::filesystem;

namespace {

// One engine run over a list of files, with the results saved into dir/out. systemTemp gives the
// run a temporary folder of its own, so the tests can check that nothing is left in it, and ui
// records every report, message and error for the checks made afterwards.
struct CorpusRun {
  tvtest::TempDir dir;
  pngtest::PrivateSystemTemp systemTemp;
  pngtest::RecordingFrontEnd ui;

  // Results are saved to a separate folder, not in place, so every source stays untouched and each
  // report's source and output can be compared.
  void Run(const std::vector<fs::path>& files) {
    fs::create_directory(dir / "out");
    ui.choices.saveToFolder = true;
    ui.choices.saveInPlace = false;
    ui.choices.outputFolder = (dir / "out").string();
    std::vector<std::string> items;
    for (const auto& f : files) items.push_back(f.string());
    tv::ReductionEngine engine;
    pngtest::VectorList list(items);
    engine.Run(ui, list);
  }
};

// Both files are decoded by pngtest::DecodePng to 16-bit RGBA, so equal samples mean the same
// picture whatever colour type or depth OptiPNG chose. A result of equal size must also match byte
// for byte, so a file that did not shrink is the source copied through rather than a rewrite of
// the same length.
void ExpectReducedLosslessly(const tv::FileReport& report) {
  SCOPED_TRACE(report.source);
  EXPECT_TRUE(report.status == tv::FileStatus::Reduced || report.status == tv::FileStatus::SameSize)
      << report.message;
  auto before = pngtest::DecodePng(report.source);
  auto after = pngtest::DecodePng(report.output);
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  // Compared with == inside EXPECT_TRUE rather than with EXPECT_EQ, so a failure prints one line
  // instead of both sample buffers.
  EXPECT_TRUE(after.rgba16 == before.rgba16) << "decoded pixels differ";
  auto sizeBefore = fs::file_size(report.source);
  auto sizeAfter = fs::file_size(report.output);
  EXPECT_LE(sizeAfter, sizeBefore);
  if (sizeAfter == sizeBefore) {
    EXPECT_TRUE(tvtest::ReadAll(report.output) == tvtest::ReadAll(report.source));
  }
}

// Splits the corpus by the first letter of each file name: names starting with 'x' are the corrupt
// set and all others the valid one, and corrupt chooses which set is returned.
std::vector<fs::path> PngSuite(bool corrupt) {
  std::vector<fs::path> picked;
  for (const auto& f : tvtest::FilesUnder(pngtest::CorpusPng("pngsuite"), ".png"))
    if ((f.filename().string()[0] == 'x') == corrupt) picked.push_back(f);
  return picked;
}

TEST(PngCorpus, PngSuiteIsReducedLosslessly) {
  TV_REQUIRE_CORPUS();
  auto files = PngSuite(false);
  // A floor of 160 files, so a corpus that lost most of its files fails here instead of passing on
  // a few.
  ASSERT_GE(files.size(), 160u);
  CorpusRun run;
  run.Run(files);
  ASSERT_EQ(run.ui.reports.size(), files.size());
  int shrunk = 0;
  for (const auto& r : run.ui.reports) {
    ExpectReducedLosslessly(r);
    if (fs::file_size(r.output) < fs::file_size(r.source)) ++shrunk;
  }
  EXPECT_GT(shrunk, 50);  // OptiPNG really ran
  EXPECT_TRUE(run.ui.errors.empty());
  // The end-of-run message is the only one, so no note about a missing tool or anything else was
  // given.
  EXPECT_EQ(run.ui.messages, std::vector<std::string>{tv::kMsgDone});
  EXPECT_TRUE(run.systemTemp.Entries().empty());
}

TEST(PngCorpus, CorruptPngSuiteFilesAreCopiedThroughAndReported) {
  TV_REQUIRE_CORPUS();
  auto files = PngSuite(true);
  ASSERT_EQ(files.size(), 14u);
  CorpusRun run;
  run.Run(files);
  ASSERT_EQ(run.ui.reports.size(), files.size());
  for (const auto& r : run.ui.reports) {
    SCOPED_TRACE(r.source);
    EXPECT_EQ(r.status, tv::FileStatus::Failed);
    // rfind(text, 0) == 0 means the message starts with this text; OptiPNG's own reason follows
    // the parenthesis.
    EXPECT_EQ(r.message.rfind("OptiPNG could not optimise this file (", 0), 0u) << r.message;
    EXPECT_TRUE(tvtest::ReadAll(r.output) == tvtest::ReadAll(r.source));
  }
  EXPECT_TRUE(run.ui.errors.empty());
  EXPECT_TRUE(run.systemTemp.Entries().empty());
}

// Each parameter is a file name under the corpus folder large/, and each file is reduced in a run
// of its own.
class LargePng : public ::testing::TestWithParam<const char*> {};

TEST_P(LargePng, IsReducedLosslessly) {
  TV_REQUIRE_CORPUS();
  fs::path file = pngtest::CorpusPng(std::string("large/") + GetParam());
  ASSERT_TRUE(fs::exists(file)) << file;
  CorpusRun run;
  run.Run({file});
  ASSERT_EQ(run.ui.reports.size(), 1u);
  ExpectReducedLosslessly(run.ui.reports[0]);
  EXPECT_TRUE(run.systemTemp.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(PngCorpus, LargePng,
                         ::testing::Values("image-png-Exoplanet_Phase_Curve_(Diagram).png",
                                           "image-png-Exoplanet_Phase_Curve_(Diagram)_indexed_gimp.png",
                                           "image-png-Transparency.png", "image-png-kodim23.png",
                                           "image-png-lorem_ipsum_oxipng.png", "image-png-lorem_ipsum_screenshot.png",
                                           "image-png-paletted-zune.png",
                                           "image-png-tango-icon-address-book-new-128-rsvg-convert.png",
                                           "libjpeg-turbo-monkey16.png", "libjpeg-turbo-vgl_5674_0098.png",
                                           "wuffs-hibiscus.regular.png"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_' and the walk stops where only ".png"
                           // remains. For example, "wuffs-hibiscus.regular.png" gives
                           // "wuffs_hibiscus_regular": its first '.' is not followed by "png"
                           // alone, so it is turned into '_'.
                           std::string name;
                           for (const char* p = info.param; *p && std::string(p) != ".png"; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
