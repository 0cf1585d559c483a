// Resource limits: a picture or GIF frame over the pixel limit, or a file
// whose decoded surfaces would pass the per-file memory limit, is refused
// with a clear message before the memory is taken, and the run goes on.
#include "base/limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/error.h"
#include "app/engine/engine.h"
#include "fake_front_end.h"
#include "fixtures.h"
#include "imaging/dib.h"
#include "jpeg_fixtures.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using tvtest::FakeFrontEnd;
using tvtest::GifFrameSpec;
using tvtest::TempDir;
using tvtest::VectorList;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool CheckDocumentBytesThrows(std::int64_t bytes) {
  try {
    CheckDocumentBytes(bytes);
    return false;
  } catch (const Error&) {
    return true;
  }
}

TEST(Limits, DefaultsSettersAndTexts) {
  EXPECT_EQ(MaxFramePixels(), 400'000'000);
  EXPECT_EQ(MaxDocumentBytes(), std::int64_t{2} << 30);
  {
    ScopedLimits limits(1'000'000, 5 << 20);
    EXPECT_EQ(cDIB::MaxPixels(), 1'000'000) << "the surface uses the same limit";
    EXPECT_TRUE(FrameWithinLimit(1000, 1000));
    EXPECT_FALSE(FrameWithinLimit(1001, 1000));
    EXPECT_TRUE(FrameWithinLimit(0, 1 << 30)) << "empty sizes are for the decoders to refuse";
    EXPECT_FALSE(FrameWithinLimit(std::int64_t{1} << 40, std::int64_t{1} << 40)) << "no wrap-around";
    EXPECT_EQ(FrameTooLargeText(2000, 1000), "Image too large: 2000 x 1000 pixels is more than the limit of 1 megapixels");
    EXPECT_EQ(DocumentTooLargeText(6 << 20),
              "Image too large: the decoded picture would take 6 MiB, more than the limit of 5 MiB");
    try {
      CheckDocumentBytes((5 << 20) + 1);
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::OutOfMemory));
    }
    EXPECT_NO_THROW(CheckDocumentBytes(5 << 20));
    SetMaxFramePixels(-5);
    EXPECT_EQ(MaxFramePixels(), 1) << "a limit below one pixel is one pixel";
  }
  EXPECT_EQ(MaxFramePixels(), 400'000'000);
  EXPECT_EQ(MaxDocumentBytes(), std::int64_t{2} << 30);
}

TEST(Limits, ReadAndSetFromManyThreads) {
  // The limits are read by every worker of a parallel run while the main
  // thread may set them; each read sees one of the values set, never a
  // torn one (run under ThreadSanitizer or ASan to see more).
  const std::int64_t initial = MaxFramePixels();
  ScopedLimits restore(initial, MaxDocumentBytes());
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::int64_t v = MaxFramePixels();
        if (v != 1000 && v != 2000 && v != initial) ++bad;
        (void)FrameWithinLimit(40, 40);
      }
    });
  for (int i = 0; i < 20000; ++i) SetMaxFramePixels(i % 2 ? 1000 : 2000);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// The budget shared by the threads of a parallel run: a reservation above
// the whole limit is refused at once; one that does not fit beside the
// others waits until they give theirs back; a smaller total keeps what is
// held; everything goes back when the file's FileMemory ends.
TEST(MemoryBudget, ReservationsFitTheLimitOrWait) {
  ScopedLimits limits(MaxFramePixels(), 1000);
  auto file = std::make_unique<FileMemory>();
  EXPECT_FALSE(ReserveDocumentBytes(1001));
  EXPECT_EQ(ReservedDocumentBytes(), 0);
  EXPECT_TRUE(ReserveDocumentBytes(600));
  EXPECT_TRUE(ReserveDocumentBytes(100)) << "a smaller total keeps the reservation";
  EXPECT_EQ(file->bytes(), 600);
  EXPECT_EQ(ReservedDocumentBytes(), 600);

  std::atomic<bool> got{false};
  std::atomic<std::int64_t> reservedWhenGot{0};
  std::thread other([&] {
    FileMemory mine;
    got = ReserveDocumentBytes(600);
    reservedWhenGot = ReservedDocumentBytes();
  });
  while (DocumentMemoryWaiters() == 0) std::this_thread::yield();
  EXPECT_FALSE(got.load()) << "600 + 600 would pass the limit of 1000";
  EXPECT_EQ(ReservedDocumentBytes(), 600);
  file.reset();  // the first file is done: the waiting one goes on
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(reservedWhenGot.load(), 600);
  EXPECT_EQ(ReservedDocumentBytes(), 0);
  EXPECT_TRUE(ReserveDocumentBytes(1000)) << "without a FileMemory it only checks";
  EXPECT_FALSE(CheckDocumentBytesThrows(1000));
  EXPECT_TRUE(CheckDocumentBytesThrows(1001));
}

// Two files that each hold part of the budget and then need more than
// fits beside the other: neither waits for ever.
TEST(MemoryBudget, GrowingReservationsNeverWaitForEachOther) {
  ScopedLimits limits(MaxFramePixels(), 1000);
  std::atomic<int> holding{0};
  std::atomic<int> finished{0};
  auto work = [&] {
    FileMemory file;
    ASSERT_TRUE(ReserveDocumentBytes(400));
    ++holding;
    while (holding.load() < 2) std::this_thread::yield();
    ASSERT_TRUE(ReserveDocumentBytes(700));
    EXPECT_LE(ReservedDocumentBytes(), 1000);
    ++finished;
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(finished.load(), 2);
  EXPECT_EQ(ReservedDocumentBytes(), 0);
}

class LimitsRunTest : public tvtest::RunFixture<> {};

// A progressive JPEG makes libjpeg keep every coefficient of the picture
// (components x blocks x 128 bytes) besides the decoded rows: that counts
// against the limit, so a file that fits as a baseline JPEG is refused as
// a progressive one without chroma subsampling.
TEST_F(LimitsRunTest, ProgressiveJpegCoefficientBuffersCountAgainstTheLimit) {
  const JpegPicture picture = tvtest::MakeGradient(200, 200, 3);
  tvtest::WriteJpeg(In("baseline.jpg"), picture);
  const auto progressive = tvtest::EncodeProgressive444(picture, 10);
  ASSERT_FALSE(progressive.empty());
  tvtest::WriteAll(In("progressive.jpg"), progressive);

  // Baseline: 120000 bytes of RGB, then the encoder's 129792-byte
  // coefficient buffer and 30000 for its output: 279792. Progressive:
  // 120000, then the file and 3 x 625 blocks of 128 bytes (240000).
  ScopedLimits limits(MaxFramePixels(), 320000);
  Run({In("baseline.jpg"), In("progressive.jpg")});
  ASSERT_EQ(ui_.reports.size(), 2u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Reduced) << ui_.reports[0].message;
  EXPECT_EQ(ui_.reports[1].status, FileStatus::Failed);
  EXPECT_TRUE(Contains(ui_.reports[1].message, "Image too large: the decoded picture would take 36")) << ui_.reports[1].message;
  EXPECT_FALSE(fs::exists(Out("progressive.jpg")));
}

// The work per pixel grows with the scans of a progressive file: more than
// the scan limit is refused before those scans are decoded; a raised limit
// lets the same file through.
TEST_F(LimitsRunTest, JpegScansAreLimited) {
  const JpegPicture picture = tvtest::MakeGradient(64, 48, 3);
  const int defaultScans = MaxJpegScans();
  struct Case {
    int scans;
    int limit;
    bool reduced;
  } cases[] = {{10, kDefaultMaxJpegScans, true},
               {kDefaultMaxJpegScans, kDefaultMaxJpegScans, true},
               {kDefaultMaxJpegScans + 1, kDefaultMaxJpegScans, false},
               {150, kDefaultMaxJpegScans, false},
               {150, 150, true},
               {3, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans, limit " + std::to_string(c.limit));
    const auto file = tvtest::EncodeProgressive444(picture, c.scans);
    ASSERT_FALSE(file.empty());
    tvtest::WriteAll(In("scans.jpg"), file);
    fs::remove(Out("scans.jpg"));
    ui_ = FakeFrontEnd();
    ui_.choices.outputFolder = (dir_ / "out").string();
    SetMaxJpegScans(c.limit);
    Run({In("scans.jpg")});
    SetMaxJpegScans(defaultScans);
    ASSERT_EQ(ui_.reports.size(), 1u);
    if (c.reduced) {
      EXPECT_EQ(ui_.reports[0].status, FileStatus::Reduced) << ui_.reports[0].message;
    } else {
      EXPECT_EQ(ui_.reports[0].status, FileStatus::Failed);
      EXPECT_TRUE(Contains(ui_.reports[0].message, "Too many scans: the JPEG file has more than " +
                                                       std::to_string(c.limit) + " scans"))
          << ui_.reports[0].message;
      EXPECT_FALSE(fs::exists(Out("scans.jpg")));
    }
  }
}

// Each kind of file over one of the two limits is refused with the reason,
// nothing is written for it, its source is unchanged, and the good file
// after it in the list is still reduced.
TEST_F(LimitsRunTest, EachTypeOverALimitIsRefusedAndTheRunGoesOn) {
  tvtest::WriteJpeg(In("photo.jpg"), tvtest::MakeGradient(80, 60, 3));            // 4800 pixels
  tvtest::WriteAll(In("picture.bmp"), tvtest::MakeBmp24(80, 60));                 // 4800 pixels
  tvtest::WriteAll(In("still.gif"), tvtest::MakeGif(80, 60, {{0, 0, 80, 60}}));  // 4800 pixels
  std::vector<GifFrameSpec> many;
  for (int i = 0; i < 20; ++i) many.push_back({0, 0, 40, 40, -1, 5, static_cast<std::uint8_t>(i)});
  tvtest::WriteAll(In("many.gif"), tvtest::MakeGif(40, 40, many));  // 20 frames of 1600 pixels
  tvtest::WriteJpeg(In("good.jpg"), tvtest::MakeGradient(20, 20, 3));

  struct Case {
    const char* name;
    std::int64_t maxPixels;
    std::int64_t maxBytes;
    const char* says;
  } cases[] = {
      {"photo.jpg", 4000, 1 << 30, "80 x 60 pixels is more than the limit of 4000 pixels"},
      // 14400 bytes of RGB, 15360 of the encoder's coefficient buffer
      // (120 blocks), 3600 for its output.
      {"photo.jpg", 1 << 20, 10000, "would take 33360 bytes, more than the limit of 10000 bytes"},
      {"picture.bmp", 4000, 1 << 30, "80 x 60 pixels is more than the limit of 4000 pixels"},
      {"picture.bmp", 1 << 20, 20000, "more than the limit of 20000 bytes"},
      {"still.gif", 4000, 1 << 30, "80 x 60 pixels is more than the limit of 4000 pixels"},
      {"many.gif", 1 << 20, 20000, "more than the limit of 20000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.says);
    ScopedLimits limits(c.maxPixels, c.maxBytes);
    for (const auto& e : fs::directory_iterator(dir_ / "out")) fs::remove(e.path());
    const auto sourceBefore = tvtest::ReadAll(In(c.name));
    ui_ = FakeFrontEnd();
    ui_.choices.outputFolder = (dir_ / "out").string();
    VectorList list({In(c.name), In("good.jpg")});
    engine_.Run(ui_, list);

    ASSERT_EQ(ui_.reports.size(), 2u);
    EXPECT_EQ(ui_.reports[0].status, FileStatus::Failed);
    EXPECT_TRUE(Contains(ui_.reports[0].message, "Image too large: ")) << ui_.reports[0].message;
    EXPECT_TRUE(Contains(ui_.ErrorTexts(), c.says)) << ui_.ErrorTexts();
    EXPECT_FALSE(fs::exists(Out(c.name))) << "nothing is written for a refused file";
    EXPECT_EQ(tvtest::ReadAll(In(c.name)), sourceBefore);
    EXPECT_EQ(ui_.reports[1].status, FileStatus::Reduced) << ui_.reports[1].message;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 1)
        << "only the good file's result, no temporary file";
    EXPECT_EQ(ui_.messages.back(), "Done.");
  }
  // Under the default limits every one of them is reduced.
  ui_ = FakeFrontEnd();
  ui_.choices.outputFolder = (dir_ / "out").string();
  VectorList all({In("photo.jpg"), In("picture.bmp"), In("still.gif"), In("many.gif")});
  engine_.Run(ui_, all);
  for (const auto& r : ui_.reports) EXPECT_EQ(r.status, FileStatus::Reduced) << r.source << ": " << r.message;
}

// Files that claim enormous pictures in a few bytes: refused by the default
// limits, quickly, without taking the memory they claim.
TEST_F(LimitsRunTest, FilesClaimingHugePicturesAreRefusedUnderTheDefaults) {
  // A GIF frame of 65535 x 65535 (4.3 gigapixels) with a few bytes of data.
  tvtest::WriteAll(In("claims.gif"), tvtest::MakeGif(65535, 65535, {{0, 0, 65535, 65535, 4}}));
  // 30 000 x 20 000 = 600 megapixels: under 16-bit sizes, over the limit.
  tvtest::WriteAll(In("claims2.gif"), tvtest::MakeGif(30000, 20000, {{0, 0, 30000, 20000, 4}}));
  // A BMP header claiming 50 000 x 50 000 pixels in a short file.
  auto bmp = tvtest::MakeBmp24(4, 4);
  for (int i = 0; i < 4; ++i) bmp[18 + i] = bmp[22 + i] = static_cast<std::uint8_t>((50000 >> (8 * i)) & 0xFF);
  tvtest::WriteAll(In("claims.bmp"), bmp);

  VectorList list({In("claims.gif"), In("claims2.gif"), In("claims.bmp")});
  engine_.Run(ui_, list);
  ASSERT_EQ(ui_.reports.size(), 3u);
  const char* says[] = {"65535 x 65535 pixels is more than the limit of 400 megapixels",
                        "30000 x 20000 pixels is more than the limit of 400 megapixels",
                        "50000 x 50000 pixels is more than the limit of 400 megapixels"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(ui_.reports[i].source);
    EXPECT_EQ(ui_.reports[i].status, FileStatus::Failed);
    EXPECT_TRUE(Contains(ui_.reports[i].message, says[i])) << ui_.reports[i].message;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// Tiny frames in great number: the 16-bit frame count is the bound. A file
// with more images than that is refused whole instead of being written
// back without its last frames.
TEST_F(LimitsRunTest, HugeFrameCountsAreBoundedAndNeverTruncated) {
  std::vector<GifFrameSpec> frames;
  for (int i = 0; i < 32768; ++i) frames.push_back({0, 0, 1, 1, -1, 0, static_cast<std::uint8_t>(i)});
  tvtest::WriteAll(In("over.gif"), tvtest::MakeGif(1, 1, frames));
  frames.resize(30000);
  tvtest::WriteAll(In("many.gif"), tvtest::MakeGif(1, 1, frames));
  VectorList list({In("over.gif"), In("many.gif")});
  engine_.Run(ui_, list);
  ASSERT_EQ(ui_.reports.size(), 2u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Failed);
  EXPECT_TRUE(Contains(ui_.reports[0].message, "more than 32767 images")) << ui_.reports[0].message;
  EXPECT_FALSE(fs::exists(Out("over.gif")));
  EXPECT_EQ(ui_.reports[1].status, FileStatus::SameSize) << ui_.reports[1].message;
}

// Records what the file being finished still holds of the budget.
class ReservationFrontEnd : public tvtest::FakeFrontEnd {
 public:
  std::vector<std::int64_t> reservedAtFinish;
  void FileFinished(const FileReport& report) override {
    reservedAtFinish.push_back(FileReservedBytes());
    FakeFrontEnd::FileFinished(report);
  }
};

class GifBudgetRunTest : public tvtest::RunFixture<ReservationFrontEnd> {
 protected:
  void RunOne(const std::string& name, bool thorough) {
    ui_ = ReservationFrontEnd();
    ui_.choices.outputFolder = (dir_ / "out").string();
    ui_.choices.thorough = thorough;
    fs::remove(Out(name));
    Run({In(name)});
    ASSERT_EQ(ui_.reports.size(), 1u);
    ASSERT_EQ(ui_.reservedAtFinish.size(), 1u);
  }
};

// A GIF file reserves all it will hold before its frames are made, and
// holds it until the file is finished; then all is given back. One byte
// less of budget refuses it with the usual message and writes nothing;
// exactly that much lets it through. Frames that claim more pixels than
// their data holds keep the file small and its need large.
TEST_F(GifBudgetRunTest, AGifHoldsItsWholeNeedUntilItIsDone) {
  std::vector<GifFrameSpec> frames;
  for (int i = 0; i < 60; ++i) frames.push_back({0, 0, 60, 60, 20, 5, static_cast<std::uint8_t>(i)});
  tvtest::WriteAll(In("many.gif"), tvtest::MakeGif(60, 60, frames));
  const std::int64_t surfaces = 60 * (60 * 60 + 8 * 60);  // index surfaces and masks
  for (bool thorough : {false, true}) {
    SCOPED_TRACE(thorough ? "thorough" : "standard");
    RunOne("many.gif", thorough);
    EXPECT_NE(ui_.reports[0].status, FileStatus::Failed) << ui_.reports[0].message;
    std::int64_t need = ui_.reservedAtFinish[0];
    EXPECT_GT(need, surfaces);
    EXPECT_EQ(ReservedDocumentBytes(), 0);
    if (thorough) {
      // With less room the standard result is made before the plan rather
      // than beside it, and with less still the plan declines: each time
      // the file holds less, and still gets its result.
      for (int step = 0; step < 4; ++step) {
        ScopedLimits limits(MaxFramePixels(), need - 1);
        RunOne("many.gif", thorough);
        if (ui_.reports[0].status == FileStatus::Failed) break;
        EXPECT_LT(ui_.reservedAtFinish[0], need);
        need = ui_.reservedAtFinish[0];
      }
    }
    {
      ScopedLimits limits(MaxFramePixels(), need - 1);
      RunOne("many.gif", thorough);
      EXPECT_EQ(ui_.reports[0].status, FileStatus::Failed);
      EXPECT_TRUE(Contains(ui_.reports[0].message, DocumentTooLargeText(need))) << ui_.reports[0].message;
      EXPECT_FALSE(fs::exists(Out("many.gif")));
    }
    {
      ScopedLimits limits(MaxFramePixels(), need);
      RunOne("many.gif", thorough);
      EXPECT_NE(ui_.reports[0].status, FileStatus::Failed) << ui_.reports[0].message;
      EXPECT_EQ(ui_.reservedAtFinish[0], need);
      EXPECT_TRUE(fs::exists(Out("many.gif")));
    }
    EXPECT_EQ(ReservedDocumentBytes(), 0);
  }
}

// The thorough plan's canvases count too: a screen whose plan passes the
// limit is still reduced, the standard way, and the report says why.
TEST_F(GifBudgetRunTest, AThoroughPlanOverTheLimitFallsBackToTheStandardResult) {
  tvtest::WriteAll(In("wide.gif"), tvtest::MakeGif(1000, 1000, {{0, 0, 8, 8}}));
  RunOne("wide.gif", true);
  EXPECT_NE(ui_.reports[0].status, FileStatus::Failed) << ui_.reports[0].message;
  EXPECT_GT(ui_.reservedAtFinish[0], 1000 * 1000 * 4 * 3) << "at least three screens of 4 bytes a pixel";

  ScopedLimits limits(MaxFramePixels(), ui_.reservedAtFinish[0] / 2);
  RunOne("wide.gif", true);
  EXPECT_NE(ui_.reports[0].status, FileStatus::Failed) << ui_.reports[0].message;
  EXPECT_TRUE(Contains(ui_.reports[0].message, "too large for the thorough mode's memory")) << ui_.reports[0].message;
  EXPECT_LE(ui_.reservedAtFinish[0], MaxDocumentBytes());
  EXPECT_TRUE(fs::exists(Out("wide.gif")));
  EXPECT_EQ(ReservedDocumentBytes(), 0);
}

}  // namespace
}  // namespace tv
