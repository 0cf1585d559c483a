// The thorough GIF mode's own promises: its choices keep the look (checked
// by the giflib reference renderer, not by the program's screen model), a
// result that is not smaller is replaced by the source's bytes, and a
// planned file that fails the program's check is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "gif/gif_document.h"
#include "gif/screen_model.h"
#include "gifopt/fidelity_support.h"
#include "gifopt/optimized_save.h"
#include "gifopt/thorough/thorough_gif.h"
#include "support/gif_builder.h"
#include "support/test_support.h"

namespace {

using tvtest::GifBuild;
using tvtest::GifBuildFrame;
using tvtest::MakeFrame;
using tvtest::Rgb;

const std::vector<Rgb> kColours = {{255, 255, 255}, {200, 0, 0}, {0, 0, 200}, {0, 160, 0}};

GifBuildFrame Square(int screen, int x0, int y0, int size, std::uint8_t fg, std::uint8_t bg) {
  return MakeFrame(0, 0, screen, screen, [&](int x, int y) {
    return x >= x0 && x < x0 + size && y >= y0 && y < y0 + size ? fg : bg;
  });
}

tvtest::FidelityResult Thorough(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& work) {
  return tvtest::OptimiseAndCompare(bytes, work, 0, false, tvtest::GifWriteMode::Thorough);
}

// Images in a file, by the reference renderer.
int Images(const std::vector<std::uint8_t>& bytes) { return tvtest::RenderGif(bytes, {}).imageCount; }

bool HasControlBlock(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0x21 && bytes[i + 1] == 0xF9) return true;
  return false;
}

struct PlanCase {
  const char* name;
  GifBuild gif;
  // What the planned file must look like beyond showing the same.
  std::function<std::string(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& result)> check;
  // The standard result may be as small (the check then looks at the plan).
  bool standardMayWin = false;
};

std::vector<PlanCase> PlanCases() {
  std::vector<PlanCase> cases;
  {
    // A sprite moving over a transparent screen: the old place must be
    // cleared (keeping it would leave a trail), and only the moved part
    // drawn.
    GifBuild g;
    g.width = g.height = 24;
    g.globalPalette = kColours;
    g.loops = 0;
    for (int i = 0; i < 6; ++i) {
      GifBuildFrame f = Square(24, 2 + 3 * i, 4, 6, 1, 0);
      f.transparent = true;
      f.transparentIndex = 0;
      f.disposal = 1;
      g.frames.push_back(f);
    }
    cases.push_back({"sprite over transparency", g, [](const auto&, const auto& r) {
                       return Images(r) == 6 ? std::string() : "expected six images";
                     }});
  }
  {
    // Frames that become transparent where the one before was opaque,
    // then opaque again: each must be reachable from the screen left.
    GifBuild g;
    g.width = g.height = 8;
    g.globalPalette = kColours;
    g.loops = 2;
    for (int i = 0; i < 4; ++i) {
      GifBuildFrame f = Square(8, 0, 0, 8 - 2 * i, 2, 0);
      f.transparent = i % 2 == 1;
      f.transparentIndex = 0;
      f.disposal = i % 2 == 1 ? 2 : 0;
      f.delayCs = i;  // 0 and 1 show as 10
      g.frames.push_back(f);
    }
    cases.push_back({"opaque, transparent and back", g, {}});
  }
  {
    // Equal pictures in a row become one frame shown for their summed
    // time (two zero-delay frames show for 20).
    GifBuild g;
    g.width = g.height = 16;
    g.globalPalette = kColours;
    g.loops = 0;
    for (int i = 0; i < 4; ++i) {
      GifBuildFrame f = Square(16, i < 3 ? 2 : 8, 2, 4, 3, 0);
      f.delayCs = 5;
      g.frames.push_back(f);
    }
    cases.push_back({"equal pictures merged", g,
                     [](const auto&, const auto& r) {
                       return Images(r) == 2 ? std::string() : "expected two images";
                     },
                     true});
    // Delays of 0 play differently in browsers (10 each) and in players
    // that take them as written: such pictures stay frames of their own.
    for (std::size_t i = 0; i < 3; ++i) g.frames[i].delayCs = i == 2 ? 10 : 0;
    cases.push_back({"equal pictures of delay 0 kept apart", g, [](const auto&, const auto& r) {
                       return Images(r) == 4 ? std::string() : "expected four images";
                     }});
  }
  {
    // A still without transparency needs no 89a feature.
    GifBuild g;
    g.width = g.height = 20;
    g.globalPalette = kColours;
    GifBuildFrame f = Square(20, 5, 5, 8, 2, 0);
    f.controlBlock = true;
    f.delayCs = 50;
    g.frames.push_back(f);
    cases.push_back({"plain still", g, [](const auto&, const auto& r) {
                       if (std::memcmp(r.data(), "GIF87a", 6) != 0) return std::string("not written as GIF87a");
                       if (HasControlBlock(r)) return std::string("a graphic control block nobody needs");
                       return std::string();
                     }});
  }
  {
    // More than 255 colours over the animation: local palettes, each
    // frame's colours within its own 256.
    GifBuild g;
    g.width = g.height = 16;
    g.loops = 0;
    for (int i = 0; i < 3; ++i) {
      GifBuildFrame f = MakeFrame(0, 0, 16, 16, [](int x, int y) { return static_cast<std::uint8_t>(y * 16 + x); });
      for (int c = 0; c < 256; ++c)
        f.localPalette.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(i * 80),
                                  static_cast<std::uint8_t>(255 - c)});
      g.frames.push_back(f);
    }
    cases.push_back({"local palettes", g, [](const auto&, const auto& r) {
                       return Images(r) == 3 ? std::string() : "expected three images";
                     }});
  }
  return cases;
}

TEST(ThoroughGif, PlannedFilesShowTheSameAnimationAndAreSmaller) {
  tvtest::TempDir work;
  for (const PlanCase& c : PlanCases()) {
    SCOPED_TRACE(c.name);
    const auto bytes = tvtest::EncodeGif(c.gif);
    if (const char* dump = std::getenv("TV_GIFOPT_DUMP")) tvtest::WriteAll(std::string(dump) + "-" + c.name + ".gif", bytes);
    const auto r = Thorough(bytes, work.path());
    ASSERT_TRUE(r.source.info.Unambiguous());
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(tvtest::ThoroughPromises(r), "");
    if (c.standardMayWin) EXPECT_NE(r.choice, tv::ThoroughChoice::Source);
    else EXPECT_EQ(r.choice, tv::ThoroughChoice::Thorough);
    EXPECT_LT(r.resultBytes, r.sourceBytes);
    if (c.check) {
      const tv::ThoroughPlan plan = tv::PlanThoroughGif(bytes);
      ASSERT_TRUE(plan.bytes.has_value()) << plan.why;
      EXPECT_EQ(c.check(bytes, *plan.bytes), "");
    }
  }
}

// A planned file fed back in cannot be planned smaller: the source's own
// bytes are the result.
TEST(ThoroughGif, AResultNotSmallerThanItsSourceKeepsTheSource) {
  for (const PlanCase& c : PlanCases()) {
    SCOPED_TRACE(c.name);
    const tv::ThoroughPlan first = tv::PlanThoroughGif(tvtest::EncodeGif(c.gif));
    ASSERT_TRUE(first.bytes.has_value()) << first.why;
    const tv::ThoroughResult again = tv::ChooseThoroughResult(*first.bytes, nullptr);
    EXPECT_EQ(again.choice, tv::ThoroughChoice::Source);
    EXPECT_EQ(again.bytes, *first.bytes);
    EXPECT_FALSE(again.checkFailed);
  }
}

// The standard result and the plan are made only up to the source's size
// (what the memory budget reserves for them). One given up there chooses
// as the whole one would have: the same bytes, note and check.
TEST(ThoroughGif, ResultsGivenUpAtTheSourcesSizeChooseAsWholeOnes) {
  int compared = 0;
  for (const PlanCase& c : PlanCases()) {
    SCOPED_TRACE(c.name);
    const auto original = tvtest::EncodeGif(c.gif);
    const tv::ThoroughPlan first = tv::PlanThoroughGif(original);
    ASSERT_TRUE(first.bytes.has_value()) << first.why;
    // Planned again, a planned file is not smaller: the plan stops at its size.
    const tv::ThoroughPlan again = tv::PlanThoroughGif(*first.bytes);
    EXPECT_TRUE(again.notSmaller || (again.bytes && again.bytes->size() >= first.bytes->size())) << again.why;
    for (const std::vector<std::uint8_t>& source : {original, *first.bytes}) {
      tv::cGIF doc;
      ASSERT_TRUE(doc.LoadFromStream(source));
      std::vector<std::uint8_t> standard;
      ASSERT_TRUE(tv::OptimizeGifDocument(doc, 0, false, true, true) && doc.SaveToStream(standard));
      if (standard.size() < source.size()) continue;
      bool reached = false;
      std::vector<std::uint8_t> cut;
      ASSERT_TRUE(!doc.SaveToStream(cut, source.size(), reached) && reached);
      const tv::ThoroughResult whole = tv::ChooseThoroughResult(source, &standard);
      const tv::ThoroughResult givenUp = tv::ChooseThoroughResult(source, nullptr, true);
      EXPECT_EQ(givenUp.choice, whole.choice);
      EXPECT_EQ(givenUp.bytes, whole.bytes);
      EXPECT_EQ(givenUp.note, whole.note);
      EXPECT_EQ(givenUp.checked, whole.checked);
      EXPECT_EQ(givenUp.checkFailed, whole.checkFailed);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0) << "no case had a standard result as large as its source";
}

// Small changes far apart on a large screen, where the planner works on
// the changed areas only, and large frames among them, which are written
// on a helper thread while the next picture is planned; every disposal.
// The plan shows what the source shows, by the reference renderer.
TEST(ThoroughGif, SparseChangesOnALargeScreenShowTheSame) {
  constexpr int W = 1600, H = 1200;
  struct Spot {
    int x, y, w, h;
    std::uint8_t colour;
    int disposal;
  };
  const Spot spots[] = {
      {0, 0, 1, 1, 1, 1},              // opposite corners
      {W - 1, H - 1, 1, 1, 2, 1},
      {W - 2, 0, 2, 2, 3, 2},          // cleared after it
      {0, H - 1, 1, 1, 1, 3},          // restored after it
      {200, 100, 400, 300, 2, 1},      // large
      {W - 1, H - 1, 1, 1, 1, 2},      // a corner turns transparent
      {0, 0, 1, 1, 3, 1},
      {700, 500, 400, 300, 3, 3},      // large, restored after it
      {W / 2, H / 2, 3, 1, 2, 1},
      {W - 3, H - 3, 3, 3, 1, 1},
  };
  GifBuild g;
  g.width = W;
  g.height = H;
  g.globalPalette = kColours;
  g.loops = 0;
  for (const Spot& s : spots) {
    GifBuildFrame f = MakeFrame(s.x, s.y, s.w, s.h, [&](int x, int y) {
      return static_cast<std::uint8_t>((x + y) % 3 == 2 ? 0 : (x / 7 + y / 5) % 2 ? 1 : s.colour);
    });
    f.transparent = true;
    f.transparentIndex = 0;
    f.disposal = s.disposal;
    f.delayCs = 5;
    g.frames.push_back(f);
  }
  // A comment the plan leaves out: room for it to be smaller whatever the
  // coder makes of the pictures.
  g.frames[0].comments.push_back(std::string(4000, 'c'));
  const auto bytes = tvtest::EncodeGif(g);
  const tv::ThoroughPlan plan = tv::PlanThoroughGif(bytes);
  ASSERT_TRUE(plan.bytes.has_value()) << plan.why;
  EXPECT_EQ(tvtest::CompareTimelines(tvtest::BuildTimeline(bytes), tvtest::BuildTimeline(*plan.bytes)), "");
  EXPECT_EQ(tv::CompareScreenTimelines(plan.source, tv::BuildScreenTimeline(*plan.bytes)), "");
  EXPECT_EQ(plan.source.entries.size(), std::size(spots));
}

void RecolourFirstEntry(std::vector<std::uint8_t>& bytes) {
  // Colour 1 of the global table (entry 0 is the transparent one).
  if (bytes.size() > 18 && (bytes[10] & 0x80)) bytes[16] ^= 0x40;
}

void CutShort(std::vector<std::uint8_t>& bytes) { bytes.resize(bytes.size() / 2); }

TEST(ThoroughGif, APlanThatFailsTheCheckIsNeverWritten) {
  GifBuild g = PlanCases()[0].gif;
  const auto source = tvtest::EncodeGif(g);
  tv::cGIF doc;
  ASSERT_TRUE(doc.LoadFromStream(source));
  std::vector<std::uint8_t> standard;
  ASSERT_TRUE(tv::OptimizeGifDocument(doc, 0, false, true, true) && doc.SaveToStream(standard));
  ASSERT_LT(standard.size(), source.size());
  const tv::ScreenTimeline shown = tv::BuildScreenTimeline(source);
  for (tv::ThoroughFault fault : {&RecolourFirstEntry, &CutShort}) {
    tv::SetThoroughFaultForTesting(fault);
    const tv::ThoroughResult withStandard = tv::ChooseThoroughResult(source, &standard);
    const tv::ThoroughResult alone = tv::ChooseThoroughResult(source, nullptr);
    tv::SetThoroughFaultForTesting(nullptr);
    EXPECT_TRUE(withStandard.checkFailed);
    EXPECT_EQ(withStandard.choice, tv::ThoroughChoice::Standard);
    EXPECT_EQ(withStandard.bytes, standard);
    EXPECT_NE(withStandard.note.find("did not show the same animation"), std::string::npos) << withStandard.note;
    EXPECT_TRUE(alone.checkFailed);
    EXPECT_EQ(alone.choice, tv::ThoroughChoice::Source);
    EXPECT_EQ(alone.bytes, source);
  }
  // Without the fault the plan is used.
  const tv::ThoroughResult clean = tv::ChooseThoroughResult(source, &standard);
  EXPECT_FALSE(clean.checkFailed);
  EXPECT_EQ(clean.choice, tv::ThoroughChoice::Thorough);
  EXPECT_EQ(tv::CompareScreenTimelines(shown, tv::BuildScreenTimeline(clean.bytes)), "");
}

// The program's screen model against the giflib reference renderer on the
// corpus: the same pictures pixel for pixel, times and loop counts, and the
// same judgement of which files are ambiguous.
TEST(ScreenModel, AgreesWithTheReferenceRendererOnTheCorpus) {
  TV_REQUIRE_CORPUS();
  int compared = 0;
  for (const auto& file : tvtest::FilesUnder(tvtest::CorpusDir(), ".gif")) {
    SCOPED_TRACE(file.string());
    const auto bytes = tvtest::ReadAll(file);
    const tvtest::GifTimeline reference = tvtest::BuildTimeline(bytes);
    if (reference.info.failed) continue;
    std::vector<std::vector<std::uint32_t>> pictures;
    std::vector<std::int64_t> times;
    const tv::ScreenModelInfo info = tv::ComposeScreens(bytes, [&](const tv::ScreenFrame& f) {
      if (pictures.empty() || !std::equal(f.screen.begin(), f.screen.end(), pictures.back().begin())) {
        pictures.emplace_back(f.screen.begin(), f.screen.end());
        times.push_back(0);
      }
      times.back() += tv::EffectiveDelayCs(f.delayCs);
      return true;
    });
    EXPECT_EQ(info.Unambiguous(), reference.info.Unambiguous());
    if (!reference.info.Unambiguous()) continue;
    ASSERT_EQ(pictures.size(), reference.entries.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(times[i], reference.entries[i].durationCs) << "picture " << i;
      const auto& rgba = reference.entries[i].rgba;
      if (rgba.empty()) continue;  // past what the reference keeps: compared by time only
      ASSERT_EQ(rgba.size(), pictures[i].size() * 4);
      EXPECT_EQ(std::memcmp(rgba.data(), pictures[i].data(), rgba.size()), 0) << "picture " << i;
    }
    EXPECT_EQ(info.loopCount, reference.info.loopCount);
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
