// The PNG path against tools that misbehave: results that are not the
// source's picture, tools that hang, print without end, take too much
// memory, leave children behind or are swapped after the check; headers
// that claim huge pictures; work folders left by killed runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/engine/engine.h"
#include "app/engine/png_path.h"
#include "process/process_runner.h"
#include "base/limits.h"
#include "png_test_support.h"
#include "support/png_fixtures.h"

namespace fs = std::filesystem;
using pngtest::PngChunk;

namespace {

using pngtest::ReadText;
using pngtest::ProcessGone;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// libpng's picture of the given size; variants differ in one sample.
std::vector<std::uint8_t> Picture(int width, int height, int variant = 0, bool interlaced = false) {
  tvtest::PngFixture png = tvtest::PatternPng(width, height);
  if (variant > 0) png.pixels[static_cast<std::size_t>(variant)] ^= 0x55;
  png.interlaced = interlaced;
  return tvtest::EncodePng(png);
}

// A colour profile: only its bytes matter here (libpng checks the length
// and the colour space field against the picture).
std::vector<std::uint8_t> IccChunk(std::uint8_t variant) {
  std::vector<std::uint8_t> profile(132, 0);
  profile[3] = 132;  // length
  std::memcpy(&profile[12], "mntr", 4);
  std::memcpy(&profile[16], "RGB ", 4);
  std::memcpy(&profile[20], "XYZ ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  profile[64] = variant;  // rendering intent 0..3
  std::vector<std::uint8_t> data = {'p', 'r', 'o', 'f', 0, 0};
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  std::vector<std::uint8_t> z(size);
  ::compress(z.data(), &size, profile.data(), static_cast<uLong>(profile.size()));
  data.insert(data.end(), z.begin(), z.begin() + static_cast<long>(size));
  return data;
}

// An animation of two frames: acTL and the first fcTL before the image
// data, the second frame after it.
std::vector<std::uint8_t> AnimatedPng() {
  auto frameControl = [](std::uint32_t sequence) {
    auto data = pngtest::BigEndian32({sequence, 8, 8, 0, 0});
    data.insert(data.end(), {0, 1, 0, 10, 0, 0});
    return data;
  };
  auto frameData = pngtest::BigEndian32({2});
  auto second = pngtest::FirstImageData(Picture(8, 8, 3));
  frameData.insert(frameData.end(), second.begin(), second.end());
  return pngtest::WithChunks(Picture(8, 8), {{"acTL", pngtest::BigEndian32({2, 0})}, {"fcTL", frameControl(0)}},
                             {{"fcTL", frameControl(1)}, {"fdAT", frameData}});
}

class PngTools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "in");
    fs::create_directory(dir_ / "out");
    fs::create_directory(dir_ / "tools");
    ui_.choices.saveToFolder = false;
    ui_.choices.saveInPlace = true;  // in place: a wrong result would destroy the source
    optipng_ = tv::FindProgramOnPath("optipng");
  }

  fs::path Source(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path path = dir_ / "in" / name;
    tvtest::WriteAll(path, bytes);
    return path;
  }

  fs::path Tool(const std::string& name, const std::string& body) {
    fs::path path = dir_ / "tools" / name;
    pngtest::WriteScript(path, body);
    return path;
  }

  void RunEngine(const std::vector<std::string>& items, tv::PngToolConfig tools) {
    ui_.reports.clear();
    ui_.messages.clear();
    tv::EngineOptions options;
    options.png = std::move(tools);
    tv::ReductionEngine engine(options);
    pngtest::VectorList list(items);
    engine.Run(ui_, list);
  }

  const tv::FileReport& Report(std::size_t i) { return ui_.reports.at(i); }

  tvtest::TempDir dir_;
  pngtest::PrivateSystemTemp systemTemp_;
  pngtest::RecordingFrontEnd ui_;
  std::string optipng_;
};

// A result replaces the source only when libpng decodes it to the same
// pixels with the same colour chunks and animation; a tool that exits 0
// after writing something else is caught, and the source stays as it was.
TEST_F(PngTools, AResultIsUsedOnlyWhenItShowsTheSamePicture) {
  if (optipng_.empty()) GTEST_SKIP() << "optipng not installed; skipped";
  const auto plain = Picture(16, 12);
  tvtest::WriteAll(dir_ / "tools" / "other.png", Picture(16, 12, 1));
  tvtest::WriteAll(dir_ / "tools" / "wider.png", Picture(17, 12));
  const std::string other = (dir_ / "tools" / "other.png").string();
  const std::string wider = (dir_ / "tools" / "wider.png").string();
  const std::string strip = "exec '" + optipng_ + "' -quiet -strip all \"$1\"";
  const std::string optimise = "exec '" + optipng_ + "' -quiet \"$1\"";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> source;
    std::string tool;
    const char* says;  // nullptr: the result is used
  };
  const Case cases[] = {
      {"garbage between signature and IEND", plain,
       "printf '\\211PNG\\r\\n\\032\\n' > \"$1\"; head -c 5000 /dev/urandom >> \"$1\"; "
       "printf '\\0\\0\\0\\0IEND\\256B`\\202' >> \"$1\"",
       "the result"},
      {"another picture", plain, "cat '" + other + "' > \"$1\"", "its pixels differ"},
      {"another size", plain, "cat '" + wider + "' > \"$1\"", "its size differs"},
      {"gamma dropped", pngtest::WithChunks(Picture(16, 12), {{"gAMA", pngtest::BigEndian32({45455})}}), strip, "gAMA"},
      {"chromaticities dropped",
       pngtest::WithChunks(Picture(16, 12),
                       {{"cHRM", pngtest::BigEndian32({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000})}}),
       strip, "cHRM"},
      {"sRGB dropped", pngtest::WithChunks(Picture(16, 12), {{"sRGB", {0}}}), strip, "sRGB"},
      {"profile dropped", pngtest::WithChunks(Picture(16, 12), {{"iCCP", IccChunk(0)}}), strip, "iCCP"},
      {"animation dropped", AnimatedPng(), strip, "animation"},
      {"OptiPNG itself", plain, optimise, nullptr},
      {"OptiPNG keeps the gamma", pngtest::WithChunks(Picture(16, 12), {{"gAMA", pngtest::BigEndian32({45455})}}), optimise,
       nullptr},
      {"OptiPNG keeps the profile", pngtest::WithChunks(Picture(16, 12), {{"iCCP", IccChunk(1)}}), optimise, nullptr},
      {"OptiPNG keeps the animation", AnimatedPng(), optimise, nullptr},
      {"interlaced by the tool", plain, "exec '" + optipng_ + "' -quiet -i1 \"$1\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = Source("picture.png", c.source);
    const fs::path tool = Tool("tool", c.tool);
    RunEngine({source.string()}, {tool.string(), "", 0});
    ASSERT_EQ(ui_.reports.size(), 1u);
    if (c.says) {
      EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
      EXPECT_TRUE(Contains(Report(0).message, "OptiPNG's result is not the same picture (")) << Report(0).message;
      EXPECT_TRUE(Contains(Report(0).message, c.says)) << Report(0).message;
      EXPECT_TRUE(Contains(Report(0).message, "left as it is")) << Report(0).message;
      EXPECT_EQ(tvtest::ReadAll(source), c.source) << "the source is kept byte for byte";
    } else {
      // Used: reduced, or larger (interlacing costs bytes), never failed.
      EXPECT_TRUE(Report(0).status == tv::FileStatus::Reduced || Report(0).status == tv::FileStatus::Larger)
          << Report(0).message;
      tvtest::WriteAll(dir_ / "tools" / "reference.png", c.source);
      const auto expected = pngtest::DecodePng(dir_ / "tools" / "reference.png");
      const auto after = pngtest::DecodePng(source);
      ASSERT_TRUE(after.ok) << after.error;
      EXPECT_TRUE(after.rgba16 == expected.rgba16);
    }
  }
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

// A tool that leaves links in the work folder, in place of its result or
// of the copy set aside before it ran, gets nothing read through them: the
// output is the source's own bytes, never the file the link leads to.
TEST_F(PngTools, LinksAToolLeftInTheWorkFolderAreNotFollowed) {
  const auto source = Picture(16, 12);
  const fs::path secret = dir_ / "tools" / "secret.png";
  // The same pixels (so the check alone would pass it), other bytes.
  tvtest::WriteAll(secret, pngtest::WithChunks(source, {{"tEXt", {'s', 0, 'x'}}}));
  struct Case {
    const char* what;
    std::string tool;
  };
  const Case cases[] = {
      {"its result a link", "ln -sf '" + secret.string() + "' \"$1\""},
      {"the set-aside copy a link, then failing",
       "ln -sf '" + secret.string() + "' \"$(dirname \"$1\")/original.png\"; exit 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path picture = Source("picture.png", source);
    RunEngine({picture.string()}, {Tool("tool", c.tool).string(), "", 0});
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_EQ(Report(0).status, tv::FileStatus::Failed) << Report(0).message;
    EXPECT_TRUE(Contains(Report(0).message, "left as it is")) << Report(0).message;
    EXPECT_EQ(tvtest::ReadAll(picture), source);
  }
}

// A result interlaced differently from its source is compared whole;
// both interlaced, pass by pass.
TEST_F(PngTools, InterlacingChangesAreComparedByThePixelsShown) {
  if (optipng_.empty()) GTEST_SKIP() << "optipng not installed; skipped";
  const fs::path interlaced = Source("interlaced.png", Picture(13, 11, 2, true));
  const auto shown = pngtest::DecodePng(interlaced);
  ASSERT_TRUE(shown.ok);
  for (const char* interlace : {"-i0", "-i1"}) {
    SCOPED_TRACE(interlace);
    const fs::path copy = Source("copy.png", tvtest::ReadAll(interlaced));
    const fs::path tool = Tool("tool", "exec '" + optipng_ + "' -quiet -o1 " + interlace + " \"$1\"");
    RunEngine({copy.string()}, {tool.string(), "", 0});
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_NE(Report(0).status, tv::FileStatus::Failed) << Report(0).message;
    const auto after = pngtest::DecodePng(copy);
    ASSERT_TRUE(after.ok);
    EXPECT_TRUE(after.rgba16 == shown.rgba16);
  }
  // One pixel changed in an interlaced result of an interlaced source.
  const fs::path changed = Source("changed.png", Picture(13, 11, 3, true));
  const fs::path copy = Source("copy.png", tvtest::ReadAll(interlaced));
  RunEngine({copy.string()}, {Tool("tool", "cat '" + changed.string() + "' > \"$1\"").string(), "", 0});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_TRUE(Contains(Report(0).message, "its pixels differ")) << Report(0).message;
  EXPECT_EQ(tvtest::ReadAll(copy), tvtest::ReadAll(interlaced));
}

// A tool still running at the time limit is stopped with what it started;
// the file is copied through and reported failed. Tools that end leave
// nothing running either.
TEST_F(PngTools, AToolIsStoppedAtTheTimeLimitWithEverythingItStarted) {
  const auto bytes = Picture(16, 12);
  const fs::path source = Source("slow.png", bytes);
  const fs::path bgPid = dir_ / "bg.pid";
  const fs::path tool = Tool("hang", "sleep 60 & echo $! > '" + bgPid.string() + "'; sleep 60");
  ui_.choices.saveToFolder = true;
  ui_.choices.saveInPlace = false;
  ui_.choices.outputFolder = (dir_ / "out").string();
  RunEngine({source.string()}, {tool.string(), "", 0.3});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
  EXPECT_EQ(Report(0).message, "OptiPNG did not finish within the time limit of 0.3 seconds and was stopped; copied unchanged");
  EXPECT_EQ(tvtest::ReadAll(dir_ / "out" / "slow.png"), bytes);
  const pid_t background = static_cast<pid_t>(std::stol(ReadText(bgPid)));
  EXPECT_TRUE(ProcessGone(background));

  // A tool that finishes but leaves a child behind: the child goes too.
  if (optipng_.empty()) return;
  fs::remove(bgPid);
  const fs::path forks = Tool("forks", "sleep 60 & echo $! > '" + bgPid.string() + "'; exec '" + optipng_ + "' -quiet \"$1\"");
  RunEngine({source.string()}, {forks.string(), "", 0});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Reduced) << Report(0).message;
  EXPECT_TRUE(ProcessGone(static_cast<pid_t>(std::stol(ReadText(bgPid)))));
  EXPECT_TRUE(systemTemp_.Entries().empty());
}

// The tool's address space is limited by the memory limit (plus room for
// its code); a tool that tries to take more fails, and the file is copied
// through. Its endless output is cut to the last few KiB, which still give
// the reason.
TEST_F(PngTools, AToolIsBoundedInMemoryAndOutput) {
  const auto bytes = Picture(16, 12);
  const fs::path source = Source("bounded.png", bytes);
  tv::ScopedLimits limits(tv::MaxFramePixels(), std::int64_t{64} << 20);
  const fs::path limitFile = dir_ / "limit.txt";
  RunEngine({source.string()}, {Tool("limit", "ulimit -v > '" + limitFile.string() + "'; exit 0").string(), "", 0});
  EXPECT_EQ(ReadText(limitFile), std::to_string((64 + 256) * 1024) + "\n");

  struct Case {
    const char* what;
    std::string script;
    std::string says;
  };
  const Case cases[] = {
      {"allocates a lot", "x=$(head -c 600000000 /dev/zero | tr '\\0' a); exit 0", "OptiPNG could not optimise"},
      {"prints megabytes without a newline",
       "head -c 5000000 /dev/zero | tr '\\0' x; printf '\\nError: out of patience\\n'; exit 1",
       "OptiPNG could not optimise this file (out of patience); left as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunEngine({source.string()}, {Tool("tool", c.script).string(), "", 0});
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
    EXPECT_TRUE(Contains(Report(0).message, c.says)) << Report(0).message;
    EXPECT_EQ(tvtest::ReadAll(source), bytes);
  }
}

// A header claiming a huge picture (69 bytes for 65535 x 65535) is refused
// before any tool sees the file.
TEST_F(PngTools, AHeaderClaimingAHugePictureNeverReachesTheTools) {
  auto ihdr = pngtest::BigEndian32({65535, 65535});
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  const auto bomb = pngtest::PngFromChunks({{"IHDR", ihdr}, {"IDAT", {0x78, 0xDA, 0x63, 0x60}}, {"IEND", {}}});
  const fs::path source = Source("bomb.png", bomb);
  const fs::path ran = dir_ / "ran";
  const fs::path tool = Tool("tool", "echo ran > '" + ran.string() + "'");
  RunEngine({source.string()}, {tool.string(), tool.string(), 0});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).status, tv::FileStatus::Failed);
  EXPECT_EQ(Report(0).message,
            "Image too large: 65535 x 65535 pixels is more than the limit of 400 megapixels; left as it is");
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(tvtest::ReadAll(source), bomb);

  // Within the pixel limit but over the memory limit: 2000 x 2000 RGBA.
  ihdr = pngtest::BigEndian32({2000, 2000});
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Source("bomb.png", pngtest::PngFromChunks({{"IHDR", ihdr}, {"IDAT", {0x78, 0xDA, 0x63, 0x60}}, {"IEND", {}}}));
  tv::ScopedLimits limits(tv::MaxFramePixels(), 8 << 20);
  RunEngine({source.string()}, {tool.string(), tool.string(), 0});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_TRUE(Contains(Report(0).message, "Image too large: the decoded picture would take 16 MiB, more than the limit of 8 MiB"))
      << Report(0).message;
  EXPECT_FALSE(fs::exists(ran));
}

// OptiPNG swapped for another program, or made writable by others, after
// the run checked it: the checked file runs, or none.
TEST_F(PngTools, TheOptiPngThatRunsIsTheOneThatWasChecked) {
  const auto bytes = Picture(16, 12);
  const fs::path source = Source("a.png", bytes);
  const fs::path ran = dir_ / "ran";
  const fs::path tool = Tool("optipng", "echo checked >> '" + ran.string() + "'");
  bool swapped = false;
  ui_.onYield = [&] {  // the first yield comes after the run checked the tools
    if (swapped) return;
    swapped = true;
    pngtest::WriteScript(dir_ / "tools" / "evil", "echo swapped >> '" + ran.string() + "'");
    fs::rename(dir_ / "tools" / "evil", tool);
  };
  const fs::path second = Source("b.png", bytes);
  RunEngine({source.string(), second.string()}, {tool.string(), "", 0});
  ASSERT_TRUE(swapped);
  // Started from the checked file; where a script cannot be started so
  // (no /dev/fd), the swap is seen and nothing runs.
  EXPECT_FALSE(Contains(ReadText(ran), "swapped"));
  if (fs::exists("/dev/fd/0")) {
    EXPECT_EQ(ReadText(ran), "checked\nchecked\n");
  }

  fs::remove(ran);
  swapped = false;
  ui_.onYield = [&] {
    if (swapped) return;
    swapped = true;
    ::chmod(tool.c_str(), 0777);
  };
  ::chmod(tool.c_str(), 0755);
  RunEngine({source.string()}, {tool.string(), "", 0});
  ASSERT_EQ(ui_.reports.size(), 1u);
  EXPECT_EQ(Report(0).message, "OptiPNG could not be started; left as it is");  // in place: nothing copied
  EXPECT_TRUE(std::any_of(ui_.messages.begin(), ui_.messages.end(),
                          [](const std::string& m) { return Contains(m, "writable by other users"); }));
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(tvtest::ReadAll(source), bytes);
}

// Work folders of runs that were killed are removed by a later run; only
// folders that are certainly such: our name pattern and namespace, a
// process that no longer exists, a folder (not a link) of ours with mode
// 0700. Links inside are removed, never followed.
TEST_F(PngTools, WorkFoldersOfEndedRunsAreRemoved) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ::waitpid(dead, nullptr, 0);
  auto name = [](long pid, const std::string& random) {
    std::string n = tv::WorkFolderTemplate(pid);
    return n.substr(0, n.size() - 6) + random;
  };
  const fs::path temp = systemTemp_.path();
  fs::create_directory(dir_ / "victim");
  tvtest::WriteText(dir_ / "victim" / "keep.txt", "precious");
  auto makeFolder = [&](const std::string& folder, mode_t mode) {
    fs::create_directory(temp / folder);
    tvtest::WriteText(temp / folder / "current.png", "left over");
    fs::create_directory(temp / folder / "sub");
    tvtest::WriteText(temp / folder / "sub" / "x", "x");
    fs::create_symlink(dir_ / "victim" / "keep.txt", temp / folder / "link");
    fs::create_directory_symlink(dir_ / "victim", temp / folder / "dirlink");
    ::chmod((temp / folder).c_str(), mode);
  };
  const std::string stale = name(dead, "abc123");
  makeFolder(stale, 0700);
  const std::vector<std::string> kept = {
      name(::getppid(), "abc123"),     // a process that exists
      name(dead, "open00"),            // mode 0755: not one of ours
      name(dead, "link00"),            // a link
      name(dead, "file00"),            // a file
      "trimvane-" + std::to_string(dead) + "-999-abc123",  // another namespace
      "trimvane-abc",                  // not our pattern
  };
  makeFolder(kept[0], 0700);
  makeFolder(kept[1], 0755);
  fs::create_directory_symlink(dir_ / "victim", temp / kept[2]);
  tvtest::WriteText(temp / kept[3], "a file");
  makeFolder(kept[4], 0700);
  makeFolder(kept[5], 0700);

  std::vector<std::string> seen;
  ui_.onYield = [&] {
    for (const auto& e : systemTemp_.Entries())
      if (std::find(seen.begin(), seen.end(), e) == seen.end()) seen.push_back(e);
  };
  const fs::path source = Source("a.png", Picture(8, 8));
  RunEngine({source.string()}, {Tool("tool", "exit 0").string(), "", 0});

  auto entries = systemTemp_.Entries();
  std::sort(entries.begin(), entries.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(ReadText(dir_ / "victim" / "keep.txt"), "precious");
  // The run's own folder carries its process id.
  const std::string own = "trimvane-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& e) { return e.rfind(own, 0) == 0; }));
  for (const auto& k : kept) ::chmod((temp / k).c_str(), 0700);
}

}  // namespace
