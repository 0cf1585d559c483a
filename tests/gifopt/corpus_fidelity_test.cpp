// Every GIF of the public corpus goes through the GIF path and must show
// the same animation as its source. TV_GIF_FIDELITY_DIR names another
// folder to check the same way (GIFs collected elsewhere, read in place).
#include <gtest/gtest.h>

#include <cstdlib>

#include "gifopt/fidelity_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

class CorpusFidelity : public ::testing::TestWithParam<tvtest::GifWriteMode> {};

TEST_P(CorpusFidelity, EveryCorpusGifShowsTheSameAnimationAfterOptimising) {
  const char* other = std::getenv("TV_GIF_FIDELITY_DIR");
  if (!other) {
    TV_REQUIRE_CORPUS();
  }
  const tvtest::GifWriteMode mode = GetParam();
  tvtest::TempDir work;
  const auto files = tvtest::FilesUnder(other ? fs::path(other) : tvtest::CorpusDir(), ".gif");
  if (!other) {
    ASSERT_GT(files.size(), 100u);
  }
  int compared = 0, ambiguous = 0, refused = 0, notWritten = 0, planned = 0, standard = 0, kept = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto bytes = tvtest::ReadAll(file);
    const tvtest::FidelityResult r = tvtest::OptimiseAndCompare(bytes, work.path(), 0, false, mode);
    if (!r.loaded) {
      ++refused;
      continue;
    }
    if (r.saved && mode == tvtest::GifWriteMode::Thorough) {
      // Never larger, and never a plan that fails the program's check,
      // damaged sources included.
      EXPECT_EQ(tvtest::ThoroughPromises(r), "");
      planned += r.choice == tv::ThoroughChoice::Thorough;
      standard += r.choice == tv::ThoroughChoice::Standard;
      kept += r.choice == tv::ThoroughChoice::Source;
    }
    if (!r.source.info.Unambiguous()) {
      // Decoders disagree on what the source shows: only "no crash, and
      // anything written renders".
      ++ambiguous;
      // (The thorough mode may write the source's own bytes back.)
      // A source the reference cannot compose at all (a screen past its
      // limits) leaves nothing to render the result against.
      if (r.saved && !r.source.info.failed &&
          !(mode == tvtest::GifWriteMode::Thorough && r.choice == tv::ThoroughChoice::Source)) {
        EXPECT_FALSE(r.result.info.failed);
      }
      continue;
    }
    if (!r.saved) {
      ++notWritten;
      continue;
    }
    ++compared;
    EXPECT_EQ(r.difference, "");
  }
  std::printf("corpus (%s): %zu files, %d compared, %d ambiguous sources, %d refused by the reader, %d not written\n",
              tvtest::ModeName(mode), files.size(), compared, ambiguous, refused, notWritten);
  if (mode == tvtest::GifWriteMode::Thorough)
    std::printf("thorough: %d planned files, %d standard results, %d originals kept\n", planned, standard, kept);
  if (!other) {
    EXPECT_GT(compared, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CorpusFidelity, ::testing::ValuesIn(tvtest::kGifWriteModes),
                         [](const auto& test) { return std::string(tvtest::ModeName(test.param)); });

}  // namespace

namespace {

// The options the run does not use (difference mode 1, a second palette
// pass) keep the promise too, on the real animations.
TEST(CorpusFidelity, AnimationsKeepTheirLookInModeOneWithASecondPalettePass) {
  TV_REQUIRE_CORPUS();
  tvtest::TempDir work;
  int compared = 0;
  for (const char* folder : {"gif/animations", "gif/conformance/peterdn-gif-test-suite"}) {
    for (const fs::path& file : tvtest::FilesUnder(tvtest::CorpusDir() / folder, ".gif")) {
      if (fs::file_size(file) > 400'000) continue;  // the large ones are covered in mode 0
      SCOPED_TRACE(file.string());
      const tvtest::FidelityResult r = tvtest::OptimiseAndCompare(tvtest::ReadAll(file), work.path(), 1, true);
      if (!r.loaded || !r.saved || !r.source.info.Unambiguous()) continue;
      ++compared;
      EXPECT_EQ(r.difference, "");
    }
  }
  EXPECT_GT(compared, 20);
}

}  // namespace
