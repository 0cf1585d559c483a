// The memory a GIF file holds against what it reserved. The budget shared
// by parallel workers (base/limits.h) only holds when every file reserves,
// before it allocates, at least what it then holds at its peak. Measured
// with a counting operator new (tests/imaging/alloc_probe.cpp, in this
// program only).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "alloc_probe.h"
#include "app/engine/engine.h"
#include "app/engine/gif_path.h"
#include "base/limits.h"
#include "fake_front_end.h"
#include "fixtures.h"
#include "gif/gif_document.h"
#include "support/gif_builder.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using tvtest::GifBuild;
using tvtest::GifBuildFrame;
using tvtest::GifFrameSpec;
using tvtest::MakeFrame;
using tvtest::Rgb;

// What the path's own objects take besides the file (the document's fixed
// tables, names, messages): no part of any file's reservation. Results go
// to new names; replacing a file would add the safe writer's buffers for
// carrying its attributes over.
constexpr std::int64_t kSlackBytes = 16 << 10;

struct Held {
  std::int64_t reserved = 0;
  std::int64_t peak = 0;
  bool done = false;
};

// One file through the GIF path on this thread, as the engine runs it.
Held ThroughGifPath(const fs::path& source, const fs::path& output, bool thorough) {
  Held h;
  tvtest::AllocationProbe probe;
  FileMemory memory;
  {
    GifPath gif;
    if (gif.LoadFromFile(source.string(), thorough)) {
      ThoroughResult outcome;
      h.done = thorough ? gif.SaveThorough(output.string(), true, outcome) : gif.SaveOptimized(output.string());
    }
  }
  h.reserved = memory.bytes();
  h.peak = probe.PeakLiveBytes();
  return h;
}

std::vector<Rgb> Palette(int entries, int seed) {
  std::vector<Rgb> p;
  for (int i = 0; i < entries; ++i)
    p.push_back({static_cast<std::uint8_t>(i * 7 + seed), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(255 - i)});
  return p;
}

struct MemoryCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

std::vector<MemoryCase> MemoryCases() {
  std::vector<MemoryCase> cases;
  {
    // Whole frames of which only a square moves: the passes cut them.
    GifBuild g;
    g.width = 160;
    g.height = 120;
    g.globalPalette = Palette(4, 0);
    g.loops = 0;
    for (int i = 0; i < 6; ++i)
      g.frames.push_back(MakeFrame(0, 0, 160, 120, [&](int x, int y) {
        return static_cast<std::uint8_t>(x >= 10 + 20 * i && x < 40 + 20 * i && y >= 30 && y < 70 ? 1 : 2);
      }));
    cases.push_back({"frames cut to their changes", tvtest::EncodeGif(g)});
  }
  {
    // Noise in 256 colours: the coded frame is larger than its surface.
    GifBuild g;
    g.width = 200;
    g.height = 150;
    std::mt19937 rng(5);
    for (int i = 0; i < 2; ++i) {
      GifBuildFrame f = MakeFrame(0, 0, 200, 150, [&](int, int) { return static_cast<std::uint8_t>(rng()); });
      f.localPalette = Palette(256, i);
      g.frames.push_back(f);
    }
    cases.push_back({"noise in 256 colours", tvtest::EncodeGif(g)});
  }
  {
    // A small sprite on a large transparent screen: the thorough mode's
    // canvases are most of it.
    GifBuild g;
    g.width = 400;
    g.height = 300;
    g.globalPalette = Palette(4, 1);
    g.loops = 0;
    for (int i = 0; i < 5; ++i) {
      GifBuildFrame f = MakeFrame(30 * i, 20 * i, 40, 40, [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 3); });
      f.transparent = true;
      f.transparentIndex = 0;
      f.disposal = 2;
      g.frames.push_back(f);
    }
    cases.push_back({"sprite with disposals on a large screen", tvtest::EncodeGif(g)});
  }
  {
    // Many small frames, each with a comment.
    GifBuild g;
    g.width = g.height = 8;
    g.globalPalette = Palette(4, 2);
    for (int i = 0; i < 300; ++i) {
      GifBuildFrame f = MakeFrame(0, 0, 8, 8, [&](int x, int y) { return static_cast<std::uint8_t>((x + y + i) % 4); });
      f.comments = {std::string(100, static_cast<char>('a' + i % 26))};
      g.frames.push_back(f);
    }
    cases.push_back({"300 small frames with comments", tvtest::EncodeGif(g)});
  }
  {
    GifBuild g;
    g.width = 300;
    g.height = 200;
    g.globalPalette = Palette(16, 3);
    GifBuildFrame f = MakeFrame(0, 0, 300, 200, [](int x, int y) { return static_cast<std::uint8_t>((x / 7 + y / 5) % 16); });
    f.interlaced = true;
    g.frames.push_back(f);
    cases.push_back({"interlaced still", tvtest::EncodeGif(g)});
  }
  // Frames that claim far more pixels than their data holds.
  std::vector<GifFrameSpec> claims;
  for (int i = 0; i < 5; ++i) claims.push_back({0, 0, 300, 300, 10, 5, static_cast<std::uint8_t>(i)});
  cases.push_back({"frames larger than their data", tvtest::MakeGif(300, 300, claims)});
  return cases;
}

class GifMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thorough coder's tables belong to the thread (made once, kept
    // for its later files), not to a file.
    const fs::path warm = dir_ / "warm.gif";
    tvtest::WriteAll(warm, MemoryCases()[0].bytes);
    ThroughGifPath(warm, dir_ / "warm-out.gif", true);
  }
  tvtest::TempDir dir_;
};

// Both ways of writing a GIF, on one file: what it held at its peak is
// within what it reserved, and all is given back.
void ExpectWithinReservation(const fs::path& path, const fs::path& outputFolder) {
  for (bool thorough : {false, true}) {
    SCOPED_TRACE(path.filename().string() + (thorough ? " (thorough)" : ""));
    const fs::path output = outputFolder / ((thorough ? "thorough-" : "standard-") + path.filename().string());
    const Held h = ThroughGifPath(path, output, thorough);
    EXPECT_TRUE(h.done);
    EXPECT_GT(h.reserved, 0);
    EXPECT_LE(h.peak, h.reserved + kSlackBytes) << "held " << h.peak << " bytes, reserved " << h.reserved;
    EXPECT_EQ(ReservedDocumentBytes(), 0);
  }
}

TEST_F(GifMemory, GeneratedFilesHoldNoMoreThanTheyReserved) {
  for (const MemoryCase& c : MemoryCases()) {
    const fs::path path = dir_ / (std::string(c.name) + ".gif");
    tvtest::WriteAll(path, c.bytes);
    ExpectWithinReservation(path, dir_.path());
  }
}

TEST_F(GifMemory, CorpusFilesHoldNoMoreThanTheyReserved) {
  TV_REQUIRE_CORPUS();
  for (const char* folder : {"animations", "large-static"})
    for (const fs::path& path : tvtest::FilesUnder(tvtest::CorpusDir() / "gif" / folder, ".gif"))
      ExpectWithinReservation(path, dir_.path());
}

// A load that has to wait for room has made nothing yet: one that
// reserved frame by frame would hold its first frames while waiting, their
// reservation given back, beside the file it waits for.
TEST_F(GifMemory, ALoadThatWaitsHasMadeNoFrame) {
  std::vector<GifFrameSpec> frames;
  for (int i = 0; i < 6; ++i) frames.push_back({0, 0, 200, 200, 10, 5, static_cast<std::uint8_t>(i)});
  const std::vector<std::uint8_t> bytes = tvtest::MakeGif(200, 200, frames);
  const GifLoadMeasure m = cGIF().MeasureLoad(bytes);
  ASSERT_EQ(m.frames, 6);
  ScopedLimits limits(MaxFramePixels(), m.LoadBytes() * 3 / 2);  // room for one load, not two
  auto first = std::make_unique<FileMemory>();
  ASSERT_TRUE(ReserveDocumentBytes(m.LoadBytes()));

  tvtest::AllocationProbe probe;
  std::atomic<bool> loaded{false};
  std::atomic<bool> finished{false};
  std::thread second([&] {
    FileMemory mine;
    cGIF gif;
    loaded = gif.LoadFromStream(bytes) && gif.FramesCount() == 6;
    finished = true;
  });
  while (DocumentMemoryWaiters() == 0 && !finished.load()) std::this_thread::yield();
  EXPECT_FALSE(finished.load()) << "the load did not wait for room";
  EXPECT_LT(probe.LiveBytes(), m.largestFrameBytes);
  EXPECT_EQ(ReservedDocumentBytes(), m.LoadBytes());
  first.reset();
  second.join();
  EXPECT_TRUE(loaded.load());
  EXPECT_EQ(ReservedDocumentBytes(), 0);
}

// Three GIF files that each fit the budget alone but no two together,
// reduced by three workers: all are reduced (each waits for the one
// before), and the run never holds more than the budget.
TEST_F(GifMemory, ParallelFilesStayWithinTheBudget) {
  std::vector<std::string> items;
  for (int n = 0; n < 3; ++n) {
    std::vector<GifFrameSpec> frames;
    for (int i = 0; i < 20; ++i) frames.push_back({0, 0, 400, 300, 10, 5, static_cast<std::uint8_t>(i + n)});
    const fs::path path = dir_ / ("claims" + std::to_string(n) + ".gif");
    tvtest::WriteAll(path, tvtest::MakeGif(400, 300, frames));
    items.push_back(path.string());
  }
  fs::create_directory(dir_ / "out");
  const Held alone = ThroughGifPath(items[0], dir_ / "out" / "alone.gif", false);
  ASSERT_TRUE(alone.done);
  fs::remove(dir_ / "out" / "alone.gif");
  const std::int64_t budget = alone.reserved * 3 / 2;
  ScopedLimits limits(MaxFramePixels(), budget);

  tvtest::FakeFrontEnd ui;
  ui.choices.saveToFolder = true;
  ui.choices.outputFolder = (dir_ / "out").string();
  tvtest::VectorList list(items);
  ReductionEngine engine;
  std::int64_t peak = 0;
  {
    tvtest::AllocationProbe probe;
    engine.RunParallel(ui, list, 3);
    peak = probe.PeakLiveBytes();
  }
  ASSERT_EQ(ui.reports.size(), 3u);
  for (const FileReport& r : ui.reports) {
    EXPECT_TRUE(r.status == FileStatus::Reduced || r.status == FileStatus::Larger) << r.source << ": " << r.message;
    EXPECT_TRUE(fs::exists(r.output)) << r.output;
  }
  EXPECT_EQ(ReservedDocumentBytes(), 0);
  EXPECT_GT(2 * alone.reserved, budget);
  // The run's own bookkeeping (three workers, their front ends and reports)
  // besides the files.
  EXPECT_LE(peak, budget + 4 * kSlackBytes) << "one file alone reserves " << alone.reserved;
}

}  // namespace
}  // namespace tv
