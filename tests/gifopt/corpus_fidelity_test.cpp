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
