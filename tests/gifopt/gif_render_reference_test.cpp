// The browser-rule renderer checked against the conformance suites that
// give fully drawn frames: pygif (raw RGBA) and peterdn (PNG).
#include "support/gif_builder.h"
#include "support/gif_render_reference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

Ini ReadIni(const fs::path& path) {
  Ini ini;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(" \r") + 1);
      return s;
    };
    ini[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return ini;
}

// Transparent pixels compare equal whatever colour they carry.
std::vector<std::uint8_t> Normalised(std::vector<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    if (rgba[i + 3] == 0) std::memset(&rgba[i], 0, 4);
  return rgba;
}

std::vector<std::uint8_t> ReadPngRgba(const fs::path& path, int& w, int& h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return out;
}

struct RawFrames {
  tvtest::GifRenderInfo info;
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<int> delays;
};

RawFrames RenderAll(const fs::path& path) {
  RawFrames raw;
  auto bytes = tvtest::ReadAll(path);
  raw.info = tvtest::RenderGif(bytes, [&](const tvtest::RenderedFrame& f) {
    raw.pictures.emplace_back(f.screen.begin(), f.screen.end());
    raw.delays.push_back(f.delayCs);
  });
  return raw;
}

TEST(GifRenderReference, MatchesPygifSuiteFrames) {
  TV_REQUIRE_CORPUS();
  const fs::path dir = tvtest::CorpusDir() / "gif/conformance/pygif-test-suite";
  std::ifstream list(dir / "TESTS");
  std::string name;
  int checked = 0;
  while (std::getline(list, name)) {
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    Ini conf = ReadIni(dir / (name + ".conf"));
    const auto& config = conf["config"];
    std::vector<std::string> expected;
    {
      std::stringstream ss(config.at("frames"));
      std::string f;
      while (std::getline(ss, f, ','))
        if (!f.empty()) expected.push_back(f);
    }
    RawFrames raw = RenderAll(dir / (name + ".gif"));
    if (expected.empty()) continue;  // undefined behaviour: only no crash
    ASSERT_FALSE(raw.info.failed) << raw.info.message;
    if (name == "max-codes") {
      // giflib rejects the code that follows a full code table without a
      // Clear code; the renderer must at least say the image is incomplete.
      EXPECT_TRUE(raw.info.incompleteImage);
      continue;
    }
    if (raw.pictures.empty()) {
      // No image at all: nothing is shown, which the suite draws as one
      // transparent frame.
      ASSERT_EQ(expected.size(), 1u);
      auto want = tvtest::ReadAll(dir / conf[expected[0]].at("pixels"));
      EXPECT_TRUE(std::all_of(want.begin(), want.end(), [](std::uint8_t b) { return b == 0; }));
      continue;
    }
    EXPECT_EQ(raw.info.screenWidth, std::stoi(config.at("width")));
    EXPECT_EQ(raw.info.screenHeight, std::stoi(config.at("height")));
    const std::string loops = config.at("loop-count");
    if (config.at("force-animation") == "yes")
      ;  // the suite plays these as animations whatever the file says
    else if (loops == "infinite")
      EXPECT_EQ(raw.info.loopCount, std::optional<int>(0));
    else if (loops == "0")
      EXPECT_FALSE(raw.info.loopCount.has_value());
    else
      EXPECT_EQ(raw.info.loopCount, std::optional<int>(std::stoi(loops)));

    // The suite joins images shown without delay into one displayed frame;
    // we show each image. Every expected frame must appear, in order, among
    // our pictures, the last one being our last picture.
    std::size_t next = 0;
    for (std::size_t e = 0; e < expected.size(); ++e) {
      const auto& frameConf = conf[expected[e]];
      auto want = Normalised(tvtest::ReadAll(dir / frameConf.at("pixels")));
      const int wantDelay = frameConf.count("delay") ? std::stoi(frameConf.at("delay")) : 0;
      bool found = false;
      for (; next < raw.pictures.size(); ++next) {
        if (e + 1 == expected.size() && next + 1 != raw.pictures.size()) continue;
        if (raw.pictures[next] == want && raw.delays[next] == wantDelay) {
          found = true;
          ++next;
          break;
        }
      }
      EXPECT_TRUE(found) << "expected frame " << e << " (" << frameConf.at("pixels") << ") not rendered";
    }
    ++checked;
  }
  EXPECT_GE(checked, 70);
}

TEST(GifRenderReference, MatchesPeterdnSuiteFrames) {
  TV_REQUIRE_CORPUS();
  const fs::path dir = tvtest::CorpusDir() / "gif/conformance/peterdn-gif-test-suite/gifs";
  int checked = 0;
  for (const auto& gif : tvtest::FilesUnder(dir, ".gif")) {
    const std::string stem = gif.stem().string();
    SCOPED_TRACE(stem);
    RawFrames raw = RenderAll(gif);
    ASSERT_TRUE(raw.info.Unambiguous()) << raw.info.message;
    std::vector<fs::path> refs;
    if (fs::exists(dir / "frames" / (stem + ".png"))) {
      refs.push_back(dir / "frames" / (stem + ".png"));
    } else {
      for (int n = 0; fs::exists(dir / "frames" / (stem + "-" + std::to_string(n) + ".png")); ++n)
        refs.push_back(dir / "frames" / (stem + "-" + std::to_string(n) + ".png"));
    }
    ASSERT_EQ(raw.pictures.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
      int w = 0, h = 0;
      auto want = Normalised(ReadPngRgba(refs[i], w, h));
      ASSERT_EQ(w, raw.info.screenWidth);
      ASSERT_EQ(h, raw.info.screenHeight);
      EXPECT_TRUE(raw.pictures[i] == want) << "frame " << i;
    }
    EXPECT_EQ(raw.info.loopCount.has_value(), stem.find("noloop") == std::string::npos && stem.find("static") != 0);
    ++checked;
  }
  EXPECT_EQ(checked, 13);
}

// giflib decodes an invalid LZW code into made-up pixels; the renderer must
// say that such an image is not one every decoder agrees on. Short data
// likewise.
TEST(GifRenderReference, FlagsInvalidAndShortCodeStreams) {
  tvtest::GifBuild g;
  g.width = g.height = 4;
  g.globalPalette = {{1, 1, 1}, {2, 2, 2}};
  auto frame = tvtest::MakeFrame(0, 0, 4, 4, [](int x, int) { return static_cast<std::uint8_t>(x % 2); });
  g.frames.push_back(frame);
  EXPECT_TRUE(tvtest::RenderGif(tvtest::EncodeGif(g), {}).Unambiguous());
  g.frames[0].truncateDataAfter = 3;
  EXPECT_TRUE(tvtest::RenderGif(tvtest::EncodeGif(g), {}).incompleteImage);
  // A 2 x 1 image whose 3-bit codes are Clear, 1, then 7 where only 6 may
  // come next, then End.
  const std::vector<std::uint8_t> invalid = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 1, 1, 1, 2, 2, 2,  // screen, 2 colours
      0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                                         // image descriptor
      2, 2, 0xCC, 0x0B, 0, 0x3B};                                              // data, trailer
  const auto info = tvtest::RenderGif(invalid, {});
  EXPECT_FALSE(info.failed);
  EXPECT_TRUE(info.incompleteImage);
}

// The same on the pygif suite's code-stream corner cases.
TEST(GifRenderReference, FlagsTheSuitesInvalidCodeStreamOnly) {
  TV_REQUIRE_CORPUS();
  const fs::path dir = tvtest::CorpusDir() / "gif/conformance/pygif-test-suite";
  EXPECT_TRUE(RenderAll(dir / "invalid-code.gif").info.incompleteImage);
  EXPECT_FALSE(RenderAll(dir / "no-clear.gif").info.incompleteImage);
  EXPECT_FALSE(RenderAll(dir / "4095-codes.gif").info.incompleteImage);
}

// Each image composes the whole screen; a cap on images x screen pixels
// stops composing before the image that would pass it.
TEST(GifRenderReference, StopsPastTheComposedPixelBudget) {
  tvtest::GifBuild g;
  g.width = g.height = 4;
  g.globalPalette = {{1, 1, 1}, {2, 2, 2}};
  for (int i = 0; i < 3; ++i)
    g.frames.push_back(tvtest::MakeFrame(i, 0, 1, 1, [](int, int) { return std::uint8_t{1}; }));
  const std::vector<std::uint8_t> bytes = tvtest::EncodeGif(g);
  int images = 0;
  const auto count = [&](const tvtest::RenderedFrame&) { ++images; };
  const tvtest::GifRenderInfo whole = tvtest::RenderGif(bytes, count, 16, 3 * 16);
  EXPECT_FALSE(whole.failed);
  EXPECT_EQ(images, 3);
  images = 0;
  const tvtest::GifRenderInfo cut = tvtest::RenderGif(bytes, count, 16, 3 * 16 - 1);
  EXPECT_TRUE(cut.failed);
  EXPECT_FALSE(cut.Unambiguous());
  EXPECT_EQ(images, 2);
  EXPECT_TRUE(tvtest::BuildTimeline(bytes, 0, 16, 3 * 16 - 1).info.failed);
}

// The timeline joins equal pictures and sums their effective delays; a
// delay of 0 or 1 is shown for 10.
TEST(GifRenderReference, TimelineOfBuiltAnimations) {
  auto animation = [](std::vector<std::pair<std::uint8_t, int>> colourAndDelay) {
    tvtest::GifBuild g;
    g.width = g.height = 2;
    g.loops = 0;
    g.globalPalette = {{0, 0, 0}, {9, 9, 9}, {90, 0, 0}, {0, 90, 0}};
    for (auto [colour, delay] : colourAndDelay) {
      auto f = tvtest::MakeFrame(0, 0, 2, 2, [c = colour](int, int) { return c; });
      f.delayCs = delay;
      g.frames.push_back(f);
    }
    return tvtest::BuildTimeline(tvtest::EncodeGif(g));
  };
  const auto speed = animation({{0, 25}, {1, 50}, {2, 100}, {3, 200}});
  ASSERT_EQ(speed.entries.size(), 4u);
  EXPECT_EQ(speed.entries[0].durationCs, 25);
  EXPECT_EQ(speed.TotalCs(), 25 + 50 + 100 + 200);
  const auto zero = animation({{0, 0}, {1, 1}, {2, 0}, {3, 1}});
  ASSERT_EQ(zero.entries.size(), 4u);
  EXPECT_EQ(zero.TotalCs(), 40);
  EXPECT_EQ(tvtest::CompareTimelines(speed, speed), "");
  EXPECT_NE(tvtest::CompareTimelines(speed, zero), "");
  // Equal pictures in a row are one entry showing for their summed time.
  const auto merged = animation({{1, 10}, {1, 20}, {2, 0}, {2, 5}});
  ASSERT_EQ(merged.entries.size(), 2u);
  EXPECT_EQ(merged.entries[0].durationCs, 30);
  EXPECT_EQ(merged.entries[0].imageCount, 2);
  EXPECT_EQ(merged.entries[1].durationCs, 15);
  EXPECT_EQ(merged.entries[1].writtenCs, 5);
  EXPECT_EQ(merged.entries[1].firstImage, 2);
  EXPECT_EQ(tvtest::CompareTimelines(merged, animation({{1, 30}, {2, 5}, {2, 0}})), "");
  EXPECT_NE(tvtest::CompareTimelines(merged, animation({{1, 30}, {2, 16}})), "");
  // The same in a browser, not where delays are taken as written.
  EXPECT_NE(tvtest::CompareTimelines(merged, animation({{1, 30}, {2, 15}})).find("delays of 5 cs"), std::string::npos);
}

// The timeline joins equal pictures and sums their effective delays; a
// delay of 0 or 1 is shown for 10.
TEST(GifRenderReference, TimelineMergesEqualPicturesAndUsesBrowserDelays) {
  TV_REQUIRE_CORPUS();
  const fs::path dir = tvtest::CorpusDir() / "gif/conformance/pygif-test-suite";
  auto speed = tvtest::BuildTimelineFromFile(dir / "animation-speed.gif");
  ASSERT_EQ(speed.entries.size(), 4u);
  EXPECT_EQ(speed.entries[0].durationCs, 25);
  EXPECT_EQ(speed.TotalCs(), 25 + 50 + 100 + 200);
  auto zero = tvtest::BuildTimelineFromFile(dir / "animation-zero-delays.gif");
  ASSERT_EQ(zero.entries.size(), 4u);
  EXPECT_EQ(zero.TotalCs(), 40);
  EXPECT_EQ(tvtest::CompareTimelines(speed, speed), "");
  EXPECT_NE(tvtest::CompareTimelines(speed, zero), "");
}

}  // namespace
