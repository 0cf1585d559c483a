// The BMP path: a BMP file is loaded into the source preview at 32 bits,
// dithered into the target preview at 8 bits and saved; bad files end
// with a message or the error box, no output and the run going on.
#include "app/engine/bmp_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "app/engine/engine.h"
#include "fake_front_end.h"
#include "imaging/bmp_reader.h"
#include "imaging/dither8bpp.h"
#include "imaging/picture_loader.h"
#include "run_program.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using tvtest::FakeFrontEnd;
using tvtest::TempDir;
using tvtest::VectorList;

// Records what the BMP path does to the previews, in order.
class RecordingPreviews : public OwnedPreviews {
 public:
  std::vector<std::string> calls;
  FrontEnd* ui = nullptr;
  void Resize(Canvas c) override { calls.push_back(std::string("Resize ") + Name(c)); }
  void Repaint(Canvas c) override { calls.push_back(std::string("Repaint ") + Name(c) + Pointer()); }
  void CopyScrollPosition() override { calls.push_back("CopyScrollPosition"); }

 private:
  static const char* Name(Canvas c) { return c == Canvas::Source ? "source" : "target"; }
  std::string Pointer() const { return ui && ui->GetPointer() == Pointer::Hourglass ? " (busy)" : ""; }
};

class RecordingFrontEnd : public FakeFrontEnd {
 public:
  RecordingFrontEnd() { previews.ui = this; }
  Previews& BmpPreviews() override { return previews; }
  RecordingPreviews previews;
};

// A 24-bit BMP with a smooth colour field, written by the surface itself.
void MakeBmp24(const std::string& path, int w, int h) {
  cDIB d;
  ASSERT_TRUE(d.Create(w, h, 24));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = d.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(255 * x / w);
      p[1] = static_cast<std::uint8_t>(255 * y / h);
      p[2] = static_cast<std::uint8_t>(255 * (x + y) / (w + h));
    }
  d.Save(path);
}

std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Checks a written result: an uncompressed 8-bit BMP with a 256-entry
// table, 1078 bytes before the pixels, readable by our loader, and
// (when ImageMagick is there) by ImageMagick.
void ExpectValid8BitBmp(const std::string& path, int w, int h) {
  const auto f = tvtest::ReadAll(path);
  ASSERT_GE(f.size(), 1078u);
  EXPECT_EQ(LE32(f, 10), 1078u);
  EXPECT_EQ(LE32(f, 18), static_cast<std::uint32_t>(w));
  EXPECT_EQ(LE32(f, 22), static_cast<std::uint32_t>(h));
  EXPECT_EQ(f[28], 8);
  EXPECT_EQ(f.size(), 1078u + static_cast<std::size_t>(cDIB::StrideFor(w, 8)) * h);
  StdPicture pic = LoadPicture(path);
  EXPECT_EQ(pic.sourceBpp, 8);
  if (fs::exists("/usr/bin/identify")) {
    auto r = tvtest::RunProgram({"/usr/bin/identify", "-format", "%w %h %z", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(w) + " " + std::to_string(h) + " 8") << r.err;
  }
}

// Mean absolute channel difference between two pictures of equal size.
double MeanDifference(const StdPicture& a, const StdPicture& b) {
  cDIB da, db;
  da.CreateFromStdPicture(a, true);
  db.CreateFromStdPicture(b, true);
  EXPECT_EQ(da.Size(), db.Size());
  double total = 0;
  std::int64_t n = 0;
  for (int y = 0; y < da.Height(); ++y)
    for (int x = 0; x < da.Width(); ++x)
      for (int c = 0; c < 3; ++c, ++n) total += std::abs(da.Row(y)[4 * x + c] - db.Row(y)[4 * x + c]);
  return n ? total / n : 0;
}

class BmpPathTest : public tvtest::RunFixture<RecordingFrontEnd> {};

TEST_F(BmpPathTest, TwentyFourBitFileBecomesAnEightBitFileWithOptimalPalette) {
  MakeBmp24(In("photo.BMP"), 203, 97);
  SetDitherPaletteMode(0);
  Run({In("photo.BMP")});
  EXPECT_TRUE(ui_.errorBoxes.empty()) << ui_.ErrorTexts();
  ASSERT_EQ(ui_.messages, std::vector<std::string>{kMsgDone});
  ASSERT_TRUE(fs::exists(Out("photo.bmp")));
  ExpectValid8BitBmp(Out("photo.bmp"), 203, 97);
  EXPECT_EQ(GetDitherPaletteMode(), 1);  // the run chose the optimal palette
  // Dithering keeps the picture close to the original.
  EXPECT_LT(MeanDifference(LoadPicture(In("photo.BMP")), LoadPicture(Out("photo.bmp"))), 8.0);
  // The previews hold the 32-bit source and the 8-bit result.
  EXPECT_EQ(ui_.previews.DIB(Canvas::Source).BPP(), 32);
  EXPECT_EQ(ui_.previews.DIB(Canvas::Target).BPP(), 8);
  // The run shows the hourglass from the file's start; the reduction puts
  // the default pointer back before the last repaint.
  const std::vector<std::string> expected = {"Resize source",        "Repaint source (busy)", "Resize target",
                                             "Repaint target (busy)", "Resize target",         "CopyScrollPosition",
                                             "Repaint target"};
  EXPECT_EQ(ui_.previews.calls, expected);
  EXPECT_EQ(ui_.GetPointer(), Pointer::Default);
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(ui_.reports[0].status, FileStatus::Reduced);
}

TEST_F(BmpPathTest, EightBitFileIsReducedAgainInPlace) {
  cDIB d;
  ASSERT_TRUE(d.Create(16, 16, 8));
  std::vector<std::uint8_t> pal(1024);
  for (int i = 0; i < 256; ++i) pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<std::uint8_t>(i);
  d.SetPalette(pal);
  for (int i = 0; i < d.Size(); ++i) d.lpBits()[i] = static_cast<std::uint8_t>(i);
  d.Save(In("grey.bmp"));
  ui_.choices.saveToFolder = false;
  ui_.choices.saveInPlace = true;
  Run({In("grey.bmp")});
  EXPECT_TRUE(ui_.errorBoxes.empty()) << ui_.ErrorTexts();
  ExpectValid8BitBmp(In("grey.bmp"), 16, 16);
  EXPECT_EQ(fs::directory_iterator(dir_ / "in")->path().filename(), "grey.bmp");  // no temporary file left
}

TEST_F(BmpPathTest, BadFilesEndWithTheErrorBoxNoOutputAndTheRunGoesOn) {
  // Each bad file is followed by a good one; the good one must not be
  // written under the bad one's name.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bad;
  bad.push_back({"text.bmp", {'h', 'e', 'l', 'l', 'o', '\n'}});
  bad.push_back({"jpeg.bmp", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1}});
  bad.push_back({"empty.bmp", {}});
  {
    MakeBmp24(In("tmp.bmp"), 40, 40);
    auto whole = tvtest::ReadAll(In("tmp.bmp"));
    bad.push_back({"truncated.bmp", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 700)});
    auto zero = whole;
    zero[22] = zero[23] = zero[24] = zero[25] = 0;  // height 0
    bad.push_back({"zero.bmp", zero});
    auto huge = std::vector<std::uint8_t>(whole.begin(), whole.begin() + 60);
    huge[18] = 0x20, huge[19] = 0x4E, huge[20] = 0, huge[21] = 0;  // 20000 x 20000
    huge[22] = 0x20, huge[23] = 0x4E, huge[24] = 0, huge[25] = 0;
    bad.push_back({"huge.bmp", huge});
    auto negative = whole;
    negative[18] = negative[19] = negative[20] = negative[21] = 0xFF;  // width -1
    bad.push_back({"negative.bmp", negative});
    fs::remove(In("tmp.bmp"));
  }
  std::vector<std::string> items;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    tvtest::WriteAll(In(bad[i].first), bad[i].second);
    items.push_back(In(bad[i].first));
    MakeBmp24(In("good" + std::to_string(i) + ".bmp"), 8 + static_cast<int>(i), 8);
    items.push_back(In("good" + std::to_string(i) + ".bmp"));
  }
  Run(items);
  ASSERT_EQ(ui_.errorBoxes.size(), bad.size()) << ui_.ErrorTexts();
  for (const auto& box : ui_.errorBoxes) {
    EXPECT_EQ(box.line, 176);
    EXPECT_EQ(box.procedure, "PushButton2_Click");
  }
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(bad[i].first);
    EXPECT_FALSE(fs::exists(Out(bad[i].first)));
    EXPECT_EQ(tvtest::ReadAll(In(bad[i].first)), bad[i].second);  // source untouched
    ExpectValid8BitBmp(Out("good" + std::to_string(i) + ".bmp"), 8 + static_cast<int>(i), 8);
  }
  EXPECT_EQ(ui_.messages.back(), kMsgDone);
}

// A step's message as the run shows it: "" when the step did its work.
std::string Message(const PathResult& step) {
  EXPECT_EQ(step.outcome, step.note.empty() ? PathOutcome::Done : PathOutcome::Failed);
  return step.note;
}

TEST_F(BmpPathTest, StepsReportTheirMessages) {
  RecordingFrontEnd ui;
  EXPECT_EQ(Message(reduceImageSize(ui)), kMsgNothingToDither);
  EXPECT_EQ(Message(saveBMPImage(ui, Out("x.bmp"))), kMsgNothingToSave);
  EXPECT_FALSE(fs::exists(Out("x.bmp")));
  MakeBmp24(In("a.bmp"), 5, 5);
  EXPECT_EQ(Message(loadBMPImage(ui, In("a.bmp"))), "");
  EXPECT_EQ(Message(saveBMPImage(ui, Out("x.bmp"))), kMsgNothingToSave);  // loaded, not yet reduced
  EXPECT_EQ(Message(reduceImageSize(ui)), "");
  EXPECT_EQ(Message(saveBMPImage(ui, Out("x.bmp"))), "");
  ExpectValid8BitBmp(Out("x.bmp"), 5, 5);
  // A new load drops the old result.
  EXPECT_EQ(Message(loadBMPImage(ui, In("a.bmp"))), "");
  EXPECT_EQ(ui.previews.DIB(Canvas::Target).hDIB(), 0u);
  // An unwritable destination raises; nothing is left behind.
  EXPECT_EQ(Message(reduceImageSize(ui)), "");
  EXPECT_THROW(saveBMPImage(ui, (dir_ / "missing" / "x.bmp").string()), Error);
}

TEST_F(BmpPathTest, CorpusPicturesReduceToValidFiles) {
  TV_REQUIRE_CORPUS();
  std::vector<std::string> items;
  std::vector<fs::path> files = tvtest::FilesUnder(tvtest::CorpusDir() / "bmp" / "photos", ".bmp");
  for (const auto& f : tvtest::FilesUnder(tvtest::CorpusDir() / "bmp" / "bmpsuite" / "g", ".bmp")) files.push_back(f);
  for (const auto& f : files) {
    // Names repeat between folders: give each its own copy name.
    const std::string name = f.parent_path().filename().string() + "-" + f.filename().string();
    fs::copy_file(f, In(name));
    items.push_back(In(name));
  }
  Run(items);
  EXPECT_TRUE(ui_.errorBoxes.empty()) << ui_.ErrorTexts();
  for (const auto& item : items) {
    SCOPED_TRACE(item);
    const StdPicture source = LoadPicture(item);
    const std::string out = Out(fs::path(item).filename().string());
    ExpectValid8BitBmp(out, source.width, source.height);
    EXPECT_LT(MeanDifference(source, LoadPicture(out)), 12.0);
  }
}

}  // namespace
}  // namespace tv
