#include "imaging/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "base/error.h"
#include "imaging/dib.h"
#include "imaging/picture_loader.h"
#include "alloc_probe.h"
#include "png_reference.h"
#include "support/test_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

fs::path SuiteDir() { return tvtest::CorpusDir() / "bmp" / "bmpsuite"; }

// reference-map.tsv: BMP file -> reference renderings (first = primary).
std::map<std::string, std::vector<std::string>> ReferenceMap() {
  std::map<std::string, std::vector<std::string>> refs;
  std::ifstream in(SuiteDir() / "reference-map.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string bmp, names;
    std::getline(fields, bmp, '\t');
    std::getline(fields, names);
    std::istringstream list(names);
    std::string name;
    while (list >> name)
      if (name != "-") refs[bmp].push_back(name);
  }
  return refs;
}

// Largest channel difference between the picture (made 32-bit the way
// the BMP path does it) and the reference; -1 when the sizes differ.
int MaxDifference(const StdPicture& pic, const tvtest::RgbaImage& ref) {
  cDIB d;
  if (d.CreateFromStdPicture(pic, true) == 0) return -2;
  if (ref.width != d.Width() || ref.height != d.Height()) return -1;
  int worst = 0;
  for (int y = 0; y < d.Height(); ++y) {
    const std::uint8_t* row = d.Row(d.Height() - 1 - y);
    for (int x = 0; x < d.Width(); ++x) {
      const std::uint8_t* want = &ref.rgba[4 * (static_cast<std::size_t>(y) * ref.width + x)];
      worst = std::max({worst, std::abs(row[4 * x + 2] - want[0]), std::abs(row[4 * x + 1] - want[1]),
                        std::abs(row[4 * x] - want[2])});
    }
  }
  return worst;
}

TEST(BmpSuite, EveryGoodFileMatchesItsReference) {
  TV_REQUIRE_CORPUS();
  const auto refs = ReferenceMap();
  const auto files = tvtest::FilesUnder(SuiteDir() / "g", ".bmp");
  ASSERT_EQ(files.size(), 27u);
  for (const fs::path& file : files) {
    const std::string key = "g/" + file.filename().string();
    SCOPED_TRACE(key);
    StdPicture pic;
    ASSERT_NO_THROW(pic = LoadPicture(file.string()));
    auto it = refs.find(key);
    ASSERT_NE(it, refs.end());
    int best = -1;
    for (const std::string& name : it->second) {
      const auto ref = tvtest::ReadPngRgba((SuiteDir() / "html" / name).string());
      ASSERT_GT(ref.width, 0) << name;
      const int diff = MaxDifference(pic, ref);
      if (diff >= 0 && (best < 0 || diff < best)) best = diff;
    }
    EXPECT_EQ(best, 0);
  }
}

// Files whose only fault is in a field the decoder does not use (file
// size, image size, resolution): their pixels are sound and they load.
const char* const kHarmlessBadFiles[] = {"badbitssize.bmp", "baddens1.bmp", "baddens2.bmp", "badfilesize.bmp"};

TEST(BmpSuite, BadFilesAreRefusedWithAReason) {
  TV_REQUIRE_CORPUS();
  const auto files = tvtest::FilesUnder(SuiteDir() / "b", ".bmp");
  ASSERT_EQ(files.size(), 20u);
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const bool harmless = std::find(std::begin(kHarmlessBadFiles), std::end(kHarmlessBadFiles), name) !=
                          std::end(kHarmlessBadFiles);
    tvtest::AllocationProbe probe;
    try {
      StdPicture pic = LoadPicture(file.string());
      EXPECT_TRUE(harmless) << "loaded";
      EXPECT_EQ(pic.width, 127);
      std::printf("  b/%-22s loaded (fault only in an unused field)\n", name.c_str());
    } catch (const Error& e) {
      std::printf("  b/%-22s refused: %s\n", name.c_str(), e.what());
      EXPECT_FALSE(harmless) << e.what();
      EXPECT_TRUE(e.number() == static_cast<int>(ErrorNumber::InvalidPicture) ||
                  e.number() == static_cast<int>(ErrorNumber::OutOfMemory))
          << e.number();
      EXPECT_GT(std::string(e.what()).size(), 20u);
    }
    // No bad file may cost more than a few times its real picture.
    EXPECT_LT(probe.Largest(), 1u << 20) << "largest allocation";
  }
}

TEST(BmpSuite, QuestionableFilesLoadOrFailCleanly) {
  TV_REQUIRE_CORPUS();
  const auto refs = ReferenceMap();
  std::vector<fs::path> files = tvtest::FilesUnder(SuiteDir() / "q", ".bmp");
  for (const auto& f : tvtest::FilesUnder(SuiteDir() / "x", ".bmp")) files.push_back(f);
  int loaded = 0;
  for (const fs::path& file : files) {
    const std::string key = file.parent_path().filename().string() + "/" + file.filename().string();
    std::string result;
    try {
      StdPicture pic = LoadPicture(file.string());
      ++loaded;
      result = "loaded " + std::to_string(pic.width) + "x" + std::to_string(pic.height) + "@" +
               std::to_string(pic.sourceBpp);
      auto it = refs.find(key);
      if (it != refs.end()) {
        int best = -1;
        for (const std::string& name : it->second) {
          const auto ref = tvtest::ReadPngRgba((SuiteDir() / "html" / name).string());
          const int diff = ref.width ? MaxDifference(pic, ref) : -1;
          if (diff >= 0 && (best < 0 || diff < best)) best = diff;
        }
        result += best == 0 ? ", matches reference" : ", max difference " + std::to_string(best);
      }
    } catch (const Error& e) {
      result = std::string("refused: ") + e.what();
    }
    std::printf("  %-24s %s\n", key.c_str(), result.c_str());
  }
  EXPECT_GT(loaded, 20);
}

// Small hand-made files.
std::vector<std::uint8_t> Header(std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression,
                                 std::uint32_t paletteEntries, std::uint32_t dataBytes) {
  std::vector<std::uint8_t> f(54 + 4 * paletteEntries + dataBytes, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(f.size()));
  put32(10, 54 + 4 * paletteEntries);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  f[26] = 1;
  f[28] = static_cast<std::uint8_t>(bpp);
  put32(30, compression);
  put32(46, paletteEntries);
  return f;
}

std::string Refusal(const std::vector<std::uint8_t>& file) {
  try {
    DecodeBmp(file);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(BmpDecode, RefusesBrokenHeadersAndData) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* expect;  // part of the message
  };
  std::vector<Case> cases;
  cases.push_back({"zero width", Header(0, 4, 24, 0, 0, 16), "width"});
  cases.push_back({"zero height", Header(4, 0, 24, 0, 0, 16), "height is 0"});
  cases.push_back({"negative width", Header(-4, 4, 24, 0, 0, 64), "width"});
  // 20000 x 20000 claimed in a 60-byte file: refused before allocating.
  {
    auto f = Header(20000, 20000, 24, 0, 0, 6);
    cases.push_back({"huge plain", f, "truncated"});
    auto r = Header(20000, 20000, 8, 1, 1, 2);
    cases.push_back({"huge rle", r, "RLE data is far too short"});
    auto t = Header(50000, 50000, 24, 0, 0, 0);
    cases.push_back({"over pixel limit", t, "Image too large"});
  }
  {
    auto f = Header(2, 2, 8, 0, 0, 8);
    f[46] = 0xFF;  // 255 colours stated, none present
    f[47] = 0xFF;
    cases.push_back({"palette past end", f, "palette"});
  }
  {
    auto f = Header(2, 1, 8, 1, 2, 6);  // end of line, then a run below the picture
    f[62] = 0;
    f[63] = 0;
    f[64] = 1;
    f[65] = 1;
    cases.push_back({"rle past image", f, "past the last row"});
  }
  {
    auto f = Header(2, 2, 8, 1, 2, 2);  // a run, then the data just stops
    f[62] = 2;
    f[63] = 1;
    cases.push_back({"rle without end", f, "ends before"});
  }
  {
    auto f = Header(2, 2, 8, 1, 2, 4);  // delta far outside
    f[62] = 0;
    f[63] = 2;
    f[64] = 200;
    f[65] = 0;
    cases.push_back({"rle delta", f, "delta"});
  }
  {
    auto f = Header(2, 2, 24, 0, 0, 16);
    f[10] = 10;  // pixel data offset inside the header
    cases.push_back({"offset in header", f, "offset"});
  }
  {
    auto f = Header(2, 2, 16, 3, 0, 12 + 8);
    // Masks: red 0x7C00, green 0x0000, blue 0x001F.
    f[54] = 0x00;
    f[55] = 0x7C;
    f[62] = 0x1F;
    cases.push_back({"empty mask", f, "green"});
  }
  cases.push_back({"text", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, "not a BMP"});
  cases.push_back({"jpeg", std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, "not a BMP"});
  cases.push_back({"empty", std::vector<std::uint8_t>{}, "not a BMP"});
  cases.push_back({"header only", std::vector<std::uint8_t>{'B', 'M', 0, 0}, "truncated"});

  for (const Case& c : cases) {
    tvtest::AllocationProbe probe;
    const std::string why = Refusal(c.file);
    EXPECT_NE(why.find(c.expect), std::string::npos) << c.what << ": \"" << why << "\"";
    EXPECT_LT(probe.Largest(), 1u << 20) << c.what;
  }
}

TEST(BmpDecode, TwoBitTopDownAndRleDeltaHandMade) {
  // 2 bits per pixel, top-down, 3 x 2, palette of 4 grey levels.
  auto f = Header(3, -2, 2, 0, 4, 8);
  for (int i = 0; i < 4; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<std::uint8_t>(85 * i);
  f[70] = 0b00011011;  // top row: 0 1 2
  f[74] = 0b11100100;  // bottom row: 3 2 1
  StdPicture pic = DecodeBmp(f);
  cDIB d;
  ASSERT_EQ(d.CreateFromStdPicture(pic, true), 2);
  auto grey = [&](int x, int y) { return d.Row(d.Height() - 1 - y)[4 * x]; };
  EXPECT_EQ(grey(0, 0), 0);
  EXPECT_EQ(grey(2, 0), 170);
  EXPECT_EQ(grey(0, 1), 255);
  EXPECT_EQ(grey(2, 1), 85);

  // RLE4 4 x 2: a run of 4 alternating 1,2 on the bottom row, end of
  // line, a delta of one pixel, an absolute run of 3 (3,4,5), end of bitmap.
  auto r = Header(4, 2, 4, 2, 16, 14);
  std::uint8_t codes[] = {4, 0x12, 0, 0, 0, 2, 1, 0, 0, 3, 0x34, 0x50, 0, 1};
  std::copy(std::begin(codes), std::end(codes), r.begin() + 54 + 64);
  StdPicture rle = DecodeBmp(r);
  ASSERT_EQ(rle.bpp, 4);
  EXPECT_EQ(rle.bits[0], 0x12);
  EXPECT_EQ(rle.bits[1], 0x12);
  EXPECT_EQ(rle.bits[4], 0x03);  // skipped pixel 0 stays index 0
  EXPECT_EQ(rle.bits[5], 0x45);
}

// A run that reaches past the end of its row is cut at the row's end, for
// runs of one colour and absolute runs, in RLE8 and RLE4; the next row
// starts where the end-of-line code puts it.
TEST(BmpDecode, RleRunsPastTheRowEndAreCut) {
  struct Case {
    const char* what;
    int bpp;
    std::vector<std::uint8_t> codes;  // for a 3 x 2 picture
    std::uint8_t bottom[3], top[3];   // expected indices, left to right
  } cases[] = {
      {"rle8 run", 8, {5, 7, 0, 0, 2, 1, 1, 2, 0, 1}, {7, 7, 7}, {1, 1, 2}},
      {"rle8 absolute", 8, {0, 4, 3, 4, 5, 6, 0, 0, 3, 9, 0, 1}, {3, 4, 5}, {9, 9, 9}},
      {"rle8 after a run", 8, {2, 1, 4, 2, 0, 0, 3, 3, 0, 1}, {1, 1, 2}, {3, 3, 3}},
      {"rle4 run", 4, {6, 0x12, 0, 0, 3, 0x33, 0, 1}, {1, 2, 1}, {3, 3, 3}},
      {"rle4 absolute", 4, {0, 5, 0x45, 0x67, 0x80, 0, 0, 0, 3, 0x11, 0, 1}, {4, 5, 6}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = Header(3, 2, c.bpp, c.bpp == 8 ? 1 : 2, 16, static_cast<std::uint32_t>(c.codes.size()));
    std::copy(c.codes.begin(), c.codes.end(), f.begin() + 54 + 64);
    StdPicture pic;
    ASSERT_NO_THROW(pic = DecodeBmp(f));
    auto index = [&](int x, int row) -> int {
      const std::uint8_t* r = pic.bits.data() + static_cast<std::size_t>(row) * pic.strideBytes;
      return c.bpp == 8 ? r[x] : ((x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4));
    };
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(index(x, 0), c.bottom[x]) << "bottom row, x " << x;
      EXPECT_EQ(index(x, 1), c.top[x]) << "top row, x " << x;
    }
  }
}

// ImageMagick pads each odd-width row of its RLE8 files with a run into the
// padding; such a file decodes to the pixels ImageMagick itself reads.
TEST(BmpDecode, ImageMagicksPaddedRle8MatchesImageMagick) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert not installed";
  tvtest::TempDir dir;
  const std::string bmp = dir.str() + "/padded.bmp", rgb = dir.str() + "/padded.rgb";
  for (int width : {5, 7, 9}) {
    SCOPED_TRACE(width);
    const std::string make = "convert -size " + std::to_string(width) +
                             "x3 gradient:red-blue -colors 8 -type Palette -compress RLE BMP3:'" + bmp + "' && " +
                             "convert '" + bmp + "' -depth 8 rgb:'" + rgb + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::vector<std::uint8_t> file = tvtest::ReadAll(bmp), expected = tvtest::ReadAll(rgb);
    ASSERT_EQ(file[30], 1) << "ImageMagick no longer writes RLE8 here";
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(width * 3 * 3));
    cDIB d;
    ASSERT_EQ(d.CreateFromStdPicture(DecodeBmp(file), true), 8);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* bgra = d.Row(d.Height() - 1 - y) + 4 * x;
        const std::uint8_t* want = &expected[static_cast<std::size_t>(3 * (y * width + x))];
        EXPECT_EQ(bgra[2], want[0]) << x << "," << y;
        EXPECT_EQ(bgra[1], want[1]) << x << "," << y;
        EXPECT_EQ(bgra[0], want[2]) << x << "," << y;
      }
  }
}

// Cut and damaged copies of a good file are refused with a reason or
// decoded, never crash, and never allocate more than the file can explain.
// Counts what was loaded and refused.
void ExpectDamagedCopiesFailCleanly(const std::string& name, const std::vector<std::uint8_t>& original,
                                    std::mt19937& rng, int& loaded, int& refused) {
  SCOPED_TRACE(name);
  // Every truncation of the headers and a spread of lengths after them.
  for (std::size_t len = 0; len < original.size(); len += (len < 1200 ? 1 : 97)) {
    std::vector<std::uint8_t> cut(original.begin(), original.begin() + static_cast<long>(len));
    Refusal(cut).empty() ? ++loaded : ++refused;
  }
  for (int round = 0; round < 300; ++round) {
    auto damaged = original;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly the headers, sometimes the data.
      const std::size_t span = (rng() % 4) ? std::min<std::size_t>(damaged.size(), 160) : damaged.size();
      damaged[rng() % span] = static_cast<std::uint8_t>(rng());
    }
    tvtest::AllocationProbe probe;
    Refusal(damaged).empty() ? ++loaded : ++refused;
    ASSERT_LT(probe.Largest(), 64u << 20) << " round " << round;
  }
}

void Put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Small good files, one for each way of storing pixels, as seeds for the
// damage test.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> HandMadeSeeds() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  auto greyPalette = [](std::vector<std::uint8_t>& f, int entries, int entryBytes, std::size_t at) {
    for (int i = 0; i < entries; ++i)
      for (int k = 0; k < 3; ++k) f[at + entryBytes * i + k] = static_cast<std::uint8_t>(i * 255 / (entries - 1));
  };
  {
    // RLE8 16 x 6: per row a run, an absolute run, a run, end of line; a
    // delta on the last row; end of bitmap.
    std::vector<std::uint8_t> codes;
    for (int y = 0; y < 5; ++y) {
      const std::uint8_t row[] = {5, static_cast<std::uint8_t>(y), 0, 4, 1, 2, 3, 4, 7, 9, 0, 0};
      codes.insert(codes.end(), std::begin(row), std::end(row));
    }
    const std::uint8_t last[] = {3, 8, 0, 2, 4, 0, 9, 200, 0, 1};
    codes.insert(codes.end(), std::begin(last), std::end(last));
    auto f = Header(16, 6, 8, 1, 256, static_cast<std::uint32_t>(codes.size()));
    greyPalette(f, 256, 4, 54);
    std::copy(codes.begin(), codes.end(), f.begin() + 54 + 1024);
    seeds.emplace_back("rle8", f);
  }
  {
    // RLE4 12 x 4: runs of two alternating colours, an absolute run of 5.
    std::vector<std::uint8_t> codes;
    for (int y = 0; y < 4; ++y) {
      const std::uint8_t row[] = {4, static_cast<std::uint8_t>(0x10 * y + 5), 0, 5, 0x12, 0x34, 0x50, 0, 3, 0xEF, 0, 0};
      codes.insert(codes.end(), std::begin(row), std::end(row));
    }
    codes.push_back(0);
    codes.push_back(1);
    auto f = Header(12, 4, 4, 2, 16, static_cast<std::uint32_t>(codes.size()));
    greyPalette(f, 16, 4, 54);
    std::copy(codes.begin(), codes.end(), f.begin() + 54 + 64);
    seeds.emplace_back("rle4", f);
  }
  {
    // 16 bits 5-6-5 with bit-field masks after the header, 7 x 4.
    auto f = Header(7, 4, 16, 3, 0, 12 + 16 * 4);
    Put32(f, 10, 66);
    Put32(f, 54, 0xF800);
    Put32(f, 58, 0x07E0);
    Put32(f, 62, 0x001F);
    for (std::size_t i = 66; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 37);
    seeds.emplace_back("rgb16-565", f);
  }
  {
    // OS/2 1.x header (12 bytes, 3-byte palette entries), 8 bits, 9 x 3.
    const std::size_t offset = 14 + 12 + 3 * 256, stride = 12;
    std::vector<std::uint8_t> f(offset + stride * 3, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<std::uint32_t>(f.size()));
    Put32(f, 10, static_cast<std::uint32_t>(offset));
    Put32(f, 14, 12);
    f[18] = 9;
    f[20] = 3;
    f[22] = 1;
    f[24] = 8;
    greyPalette(f, 256, 3, 26);
    for (std::size_t i = offset; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 11);
    seeds.emplace_back("pal8os2", f);
  }
  {
    // Plain 24 bits, 5 x 3 (rows padded to 16 bytes), and 1 bit, 10 x 2.
    auto f = Header(5, 3, 24, 0, 0, 16 * 3);
    for (std::size_t i = 54; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 13);
    seeds.emplace_back("rgb24", f);
    auto b = Header(10, 2, 1, 0, 2, 8);
    greyPalette(b, 2, 4, 54);
    b[62] = 0xA5;
    b[66] = 0x3C;
    seeds.emplace_back("pal1", b);
  }
  return seeds;
}

TEST(BmpDecode, DamagedFilesNeverCrash) {
  std::mt19937 rng(12345);
  int refused = 0, loaded = 0;
  for (const auto& [name, seed] : HandMadeSeeds()) {
    ASSERT_EQ(Refusal(seed), "") << name << " is a good file";
    ExpectDamagedCopiesFailCleanly(name, seed, rng, loaded, refused);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

TEST(BmpSuite, DamagedSuiteFilesNeverCrash) {
  TV_REQUIRE_CORPUS();
  const char* seeds[] = {"g/pal4rle.bmp", "g/pal8rle.bmp", "g/rgb16-565.bmp", "g/pal8os2.bmp", "g/pal8v5.bmp",
                         "q/rgb24rle24.bmp"};
  std::mt19937 rng(12345);
  int refused = 0, loaded = 0;
  for (const char* seed : seeds)
    ExpectDamagedCopiesFailCleanly(seed, tvtest::ReadAll(SuiteDir() / seed), rng, loaded, refused);
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

TEST(PictureLoader, RefusesOtherFormatsAndMissingFiles) {
  tvtest::TempDir dir;
  tvtest::WriteText(dir / "text.bmp", "this is not a picture\n");
  EXPECT_THROW(LoadPicture((dir / "text.bmp").string()), Error);
  EXPECT_THROW(LoadPicture((dir / "missing.bmp").string()), Error);
  EXPECT_THROW(LoadPicture(dir.str()), Error);  // a folder
  tvtest::WriteAll(dir / "tiny.bmp", Header(20000, 20000, 8, 1, 1, 2));
  tvtest::AllocationProbe probe;
  EXPECT_THROW(LoadPicture((dir / "tiny.bmp").string()), Error);
  EXPECT_LT(probe.Largest(), 1u << 20);
}

TEST(PictureLoader, LoadsThePhotoCorpus) {
  TV_REQUIRE_CORPUS();
  for (const fs::path& file : tvtest::FilesUnder(tvtest::CorpusDir() / "bmp" / "photos", ".bmp")) {
    SCOPED_TRACE(file.filename().string());
    StdPicture pic;
    ASSERT_NO_THROW(pic = LoadPicture(file.string()));
    EXPECT_GT(pic.width, 10);
    EXPECT_TRUE(pic.sourceBpp == 24 || pic.sourceBpp == 32);
  }
}

}  // namespace
}  // namespace tv
