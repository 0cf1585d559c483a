// The lossless check of the PNG path (WhyNotSamePng) on files whose
// ancillary chunks would cost a reader far more than their picture: text
// that inflates to megabytes, colour profiles compressed another way or
// inflating without end. The verdicts stay those of what is compared, and
// the check never holds an inflated text or profile: it runs in a child
// process whose peak resident size shows every block taken, by us, libpng
// or zlib alike.
#include "png/png_check.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "process/checked_program.h"
#include "app/engine/engine.h"
#include "png_test_support.h"
#include "support/png_fixtures.h"

namespace fs = std::filesystem;
using pngtest::PngChunk;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each compressed text chunk inflates to this (libpng would keep up to
// 8,000,000 bytes of one); the check must grow by less than one of them.
constexpr std::size_t kInflatedText = std::size_t{6} << 20;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Deflated(const Bytes& data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Three zTXt and a compressed iTXt chunk of kInflatedText spaces each
// (about 6 KiB each in the file), and a plain tEXt chunk.
std::vector<PngChunk> TextChunks(const std::string& key) {
  const Bytes spaces = Deflated(Bytes(kInflatedText, ' '), 9);
  std::vector<PngChunk> chunks;
  for (const char* n : {"1", "2", "3"}) chunks.push_back({"zTXt", Concat({Text(key + n), {0, 0}, spaces})});
  chunks.push_back({"iTXt", Concat({Text(key + "4"), {0, 1, 0}, Text("en"), {0, 0}, spaces})});
  chunks.push_back({"tEXt", Text(key + "5" + std::string(1, '\0') + "plain")});
  return chunks;
}

Bytes Picture(int variant = 0, bool interlaced = false, int level = 6) {
  tvtest::PngFixture png = tvtest::PatternPng(40, 30);
  if (variant > 0) png.pixels[static_cast<std::size_t>(variant)] ^= 0x5a;
  png.interlaced = interlaced;
  png.compressionLevel = level;
  return tvtest::EncodePng(png);
}

// The file with the CRC broken of the chunk whose type and data start so.
Bytes WithBadCrc(Bytes png, const std::string& typeAndKey) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (at + 4 + typeAndKey.size() <= png.size() &&
        std::equal(typeAndKey.begin(), typeAndKey.end(), png.begin() + static_cast<long>(at + 4))) {
      png[at + 8 + length] ^= 0xff;
      break;
    }
    at += 12 + length;
  }
  return png;
}

// The tEXt, zTXt and iTXt chunks of a file, type and data, in file order.
std::vector<std::string> TextChunksOf(const Bytes& png) {
  std::vector<std::string> found;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    const std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
    if (type == "tEXt" || type == "zTXt" || type == "iTXt")
      found.push_back(type + std::string(png.begin() + static_cast<long>(at + 8),
                                         png.begin() + static_cast<long>(at + 8 + length)));
    at += 12 + length;
  }
  return found;
}

// The check run in a child process: its verdict, and how far the child's
// peak resident size grew while it ran.
struct Checked {
  std::string why;
  long grownKiB = -1;
};

Checked CheckInChild(const fs::path& source, const fs::path& result) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // A child starts with the high-water mark at what it has in memory.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const std::string why = tv::WhyNotSamePng(source.string(), result.string());
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    std::string report(reinterpret_cast<const char*>(&grown), sizeof grown);
    report += why;
    for (std::size_t at = 0; at < report.size();) {
      const ssize_t n = ::write(fds[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  Checked checked;
  if (report.size() < sizeof checked.grownKiB) return {"no report from the child", -1};
  std::memcpy(&checked.grownKiB, report.data(), sizeof checked.grownKiB);
  checked.why = report.substr(sizeof checked.grownKiB);
  return checked;
}

struct Case {
  const char* what;
  Bytes source;
  Bytes result;
  const char* says;  // "": the same picture
};

void ExpectVerdicts(const std::vector<Case>& cases) {
  tvtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::WriteAll(dir / "source.png", c.source);
    tvtest::WriteAll(dir / "result.png", c.result);
    const Checked checked = CheckInChild(dir / "source.png", dir / "result.png");
    if (*c.says == '\0') EXPECT_EQ(checked.why, "");
    else EXPECT_TRUE(Contains(checked.why, c.says)) << checked.why;
    EXPECT_GE(checked.grownKiB, 0);
    EXPECT_LT(checked.grownKiB, static_cast<long>(kInflatedText >> 10)) << "KiB taken by the check";
  }
}

// Text is not compared (it changes nothing shown) and so not inflated;
// a damaged text chunk still fails the file, and the pixels are still
// compared beside it.
TEST(PngCheck, TextChunksAreNeitherInflatedNorCompared) {
  const auto before = TextChunks("Before");
  const auto after = TextChunks("After");
  const Bytes source = pngtest::WithChunks(Picture(), before, after);
  ExpectVerdicts({
      {"the same text, the picture coded anew and interlaced", source,
       pngtest::WithChunks(Picture(0, true, 9), before, after), ""},
      {"the text dropped", source, Picture(0, false, 9), ""},
      {"text added", Picture(), source, ""},
      {"text that is not zlib data", source,
       pngtest::WithChunks(Picture(), {{"zTXt", Concat({Text("Bad"), {0, 0}, Text("not zlib")})}}), ""},
      {"other pixels, the same text", source, pngtest::WithChunks(Picture(7), before, after), "its pixels differ"},
      {"a text chunk damaged before the image data", source, WithBadCrc(source, "zTXtBefore1"),
       "the result could not be decoded (zTXt: CRC error)"},
      {"a text chunk damaged after the image data", source, WithBadCrc(source, "iTXtAfter4"),
       "the result could not be decoded (iTXt: CRC error)"},
  });
}

// A profile is compared by what it inflates to, not by its compression or
// name, a block at a time: one that inflates beyond what is compared
// counts as different, without being held.
TEST(PngCheck, ColourProfilesAreComparedInflatedABlockAtATime) {
  Bytes profile(40000);
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7 % 251);
  Bytes changed = profile;
  changed[33333] ^= 1;
  auto icc = [](const std::string& name, const Bytes& data, int level, std::uint8_t method = 0) {
    return std::vector<PngChunk>{{"iCCP", Concat({Text(name), {0, method}, Deflated(data, level)})}};
  };
  const Bytes source = pngtest::WithChunks(Picture(), icc("sRGB IEC61966-2.1", profile, 9));
  Bytes cutShort = Deflated(profile, 1);
  cutShort.resize(cutShort.size() / 2);
  const Bytes endless(std::size_t{65} << 20, 0);  // past the 64 MiB compared
  ExpectVerdicts({
      {"compressed another way", source, pngtest::WithChunks(Picture(), icc("sRGB IEC61966-2.1", profile, 1)), ""},
      {"another name", source, pngtest::WithChunks(Picture(), icc("Display", profile, 9)), ""},
      {"one byte changed", source, pngtest::WithChunks(Picture(), icc("sRGB IEC61966-2.1", changed, 1)), "iCCP"},
      {"cut short", source, pngtest::WithChunks(Picture(), {{"iCCP", Concat({Text("p"), {0, 0}, cutShort})}}), "iCCP"},
      {"another method", source, pngtest::WithChunks(Picture(), icc("sRGB IEC61966-2.1", profile, 1, 1)), "iCCP"},
      {"inflating beyond what is compared", pngtest::WithChunks(Picture(), icc("big", endless, 9)),
       pngtest::WithChunks(Picture(), icc("big", endless, 1)), "iCCP"},
  });
}

// Through the whole run with OptiPNG itself: a file of a few KiB whose
// text would inflate to tens of MiB is reduced, and its text comes out as
// it went in, chunk for chunk.
TEST(PngCheck, TextHeavyFilesAreReducedWithTheirTextKept) {
  const std::string optipng = tv::FindProgramOnPath("optipng");
  if (optipng.empty()) GTEST_SKIP() << "optipng not installed; skipped";
  tvtest::TempDir dir;
  pngtest::PrivateSystemTemp systemTemp;
  // Stored without compression, so that OptiPNG has something to shrink.
  const Bytes source = pngtest::WithChunks(Picture(0, false, 0), TextChunks("Before"), TextChunks("After"));
  fs::create_directory(dir / "out");
  tvtest::WriteAll(dir / "text.png", source);

  pngtest::RecordingFrontEnd ui;
  ui.choices.saveToFolder = true;
  ui.choices.saveInPlace = false;
  ui.choices.outputFolder = (dir / "out").string();
  tv::EngineOptions options;
  options.png.optipng = optipng;
  tv::ReductionEngine engine(options);
  pngtest::VectorList list({(dir / "text.png").string()});
  engine.Run(ui, list);
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].status, tv::FileStatus::Reduced) << ui.reports[0].message;
  const Bytes output = tvtest::ReadAll(dir / "out" / "text.png");
  EXPECT_LT(output.size(), source.size());
  EXPECT_EQ(TextChunksOf(output), TextChunksOf(source));
  const auto shown = pngtest::DecodePng(dir / "text.png");
  const auto after = pngtest::DecodePng(dir / "out" / "text.png");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_TRUE(after.rgba16 == shown.rgba16);
}

}  // namespace
