// A palette picture's sample form: which form its colours call for, and
// the pictures whose chunks do not hold together, which keep their
// palette.
#include "png/png_palette_forms.h"

#include <gtest/gtest.h>

namespace {

// A 4 x 1 picture of 8-bit indexes.
struct Case {
  const char* name;
  std::vector<std::uint8_t> indexes;  // four
  std::vector<std::uint8_t> plte, trns, bkgd, sbit;
  bool usable;
  int colourType;
  std::vector<std::uint8_t> trnsOut;
};

class PaletteForms : public testing::TestWithParam<Case> {};

TEST_P(PaletteForms, FormFollowsTheColoursUsed) {
  const Case& c = GetParam();
  std::vector<std::uint8_t> rows{0};
  rows.insert(rows.end(), c.indexes.begin(), c.indexes.end());
  tv::PalettePicture picture{4, 1, 8, &rows, c.plte, c.trns, c.bkgd, c.sbit};
  tv::SampleForm form;
  ASSERT_EQ(tv::PaletteAsSamples(picture, form), c.usable);
  if (!c.usable) return;
  EXPECT_EQ(form.colourType, c.colourType);
  EXPECT_EQ(form.trns, c.trnsOut);
}

const std::vector<std::uint8_t> kRedGreenBlue{255, 0, 0, 0, 255, 0, 0, 0, 255};

INSTANTIATE_TEST_SUITE_P(
    Table, PaletteForms,
    testing::Values(
        Case{"IndexPastThePalette", {0, 1, 3, 2}, kRedGreenBlue, {}, {}, {}, false, 0, {}},
        Case{"BackgroundPastThePalette", {0, 1, 2, 2}, kRedGreenBlue, {}, {3}, {}, false, 0, {}},
        Case{"SignificantBitsOfTheWrongSize", {0, 1, 2, 2}, kRedGreenBlue, {}, {}, {8, 8}, false, 0, {}},
        Case{"LongerTransparencyThanPalette", {0, 1, 2, 2}, kRedGreenBlue, {0, 0, 0, 0}, {}, {}, false, 0, {}},
        // Unused entries do not count: entry 2 is blue and see-through,
        // but no pixel uses it.
        Case{"UnusedEntriesDoNotCount", {0, 0, 1, 1}, kRedGreenBlue, {255, 255, 7}, {}, {}, true, 2, {}},
        Case{"OneClearColourIsAKey", {0, 1, 2, 2}, kRedGreenBlue, {255, 0}, {}, {}, true, 2, {0, 0, 0, 255, 0, 0}},
        // The clear colour's RGB is also drawn opaque: a key would hide
        // that pixel too, so alpha is needed.
        Case{"KeyColourAlsoOpaque", {0, 1, 1, 2}, {255, 0, 0, 0, 255, 0, 0, 255, 0}, {255, 0}, {}, {}, true, 6, {}},
        Case{"HalfClearNeedsAlpha", {0, 1, 2, 2}, kRedGreenBlue, {255, 128}, {}, {}, true, 6, {}},
        // Greys, but the background is red: RGB keeps it.
        Case{
            "ColouredBackgroundKeepsRgb", {0, 1, 1, 0}, {0, 0, 0, 255, 255, 255, 255, 0, 0}, {}, {2}, {}, true, 2, {}}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
