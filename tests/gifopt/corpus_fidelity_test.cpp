// Every GIF of the public corpus goes through the GIF path and must show
// the same animation as its source.
#include <gtest/gtest.h>

#include "gifopt/fidelity_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(CorpusFidelity, EveryCorpusGifShowsTheSameAnimationAfterOptimising) {
  TV_REQUIRE_CORPUS();
  tvtest::TempDir work;
  const auto files = tvtest::FilesUnder(tvtest::CorpusDir(), ".gif");
  ASSERT_GT(files.size(), 100u);
  int compared = 0, ambiguous = 0, refused = 0, notWritten = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto bytes = tvtest::ReadAll(file);
    const tvtest::FidelityResult r = tvtest::OptimiseAndCompare(bytes, work.path());
    if (!r.loaded) {
      ++refused;
      continue;
    }
    if (!r.source.info.Unambiguous()) {
      // Decoders disagree on what the source shows: only "no crash, and
      // anything written renders".
      ++ambiguous;
      if (r.saved) {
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
  std::printf("corpus: %zu files, %d compared, %d ambiguous sources, %d refused by the reader, %d not written\n",
              files.size(), compared, ambiguous, refused, notWritten);
  EXPECT_GT(compared, 100);
}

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
