// The report formats, without running a program.
#include "app/cli/report.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv::cli {
namespace {

TEST(ReportTest, JsonEscapesControlCharactersAndStrayBytes) {
  FileReport r;
  r.index = 1;
  r.source = std::string("a\"b\\c\n\x01 caf\xC3\xA9 \xFF\xC3 \xED\xA0\x80.jpg");
  r.status = FileStatus::Failed;
  r.message = "tab\there";
  // The second argument is the run's message list, which the JSON puts in a "messages" array.
  std::string json = FormatJsonReport({r}, {"Done."});
  EXPECT_NE(json.find(R"("source": "a\"b\\c\n\u0001 café \ufffd\ufffd \ufffd\ufffd\ufffd.jpg")"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("message": "tab\there")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("messages": ["Done."])"), std::string::npos) << json;
}

// Each input length modulo 3 is covered: a remainder of 1 gives "==" padding, 2 gives "=", and 0
// gives none.
TEST(ReportTest, Base64IsTheStandardEncoding) {
  // The test vectors of RFC 4648, and bytes of every high value.
  const struct {
    // For "\0\x3E\x3F" the 24 bits split into the 6-bit values 0, 3, 56 and 63, giving "AD4/", so
    // the last alphabet character '/' is checked.
    std::string bytes, encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFD\xE9", "//796Q=="},
      {std::string("\0\x3E\x3F", 3), "AD4/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64(c.bytes), c.encoded) << c.encoded;
}

// A path that is not UTF-8 gets its exact bytes beside its readable
// form; a path that is (control characters included) does not.
TEST(ReportTest, JsonGivesTheExactBytesOfPathsThatAreNotUtf8) {
  // A case where a byte field is expected names the exact key-and-value text to find; otherwise
  // the key must not appear in the JSON at all.
  const struct {
    std::string source, output;
    const char* sourceBytes;  // nullptr: no such field
    const char* outputBytes;
  } cases[] = {
      {"/in/caf\xE9.jpg", "/out/caf\xE9.jpg", R"("source_bytes": "L2luL2NhZukuanBn")",
       R"("output_bytes": "L291dC9jYWbpLmpwZw==")"},
      {"/in/\xE9t\xE9/a.jpg", "/out/a.jpg", R"("source_bytes": "L2luL+l06S9hLmpwZw==")", nullptr},
      {"/in/ctl\x01\n.jpg", "/out/ctl\x01\n.jpg", nullptr, nullptr},
      {"/in/caf\xC3\xA9 \xC2\x85.jpg", "", nullptr, nullptr},  // UTF-8, a C1 control included
  };
  // A path that is not UTF-8 gets a bytes field even when the other path is UTF-8, as the second
  // case shows; an empty output adds no field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    FileReport r;
    r.index = 1;
    r.source = c.source;
    r.output = c.output;
    r.status = FileStatus::Reduced;
    // An empty message list is enough because only the per-file fields are checked.
    const std::string json = FormatJsonReport({r}, {});
    if (c.sourceBytes) EXPECT_NE(json.find(c.sourceBytes), std::string::npos) << json;
    else EXPECT_EQ(json.find("source_bytes"), std::string::npos) << json;
    if (c.outputBytes) EXPECT_NE(json.find(c.outputBytes), std::string::npos) << json;
    else EXPECT_EQ(json.find("output_bytes"), std::string::npos) << json;
  }
}

// A name can neither start a report line of its own nor send the terminal
// commands; what is printable, UTF-8 included, stays as it is.
TEST(ReportTest, TextEscapesControlCharactersInNamesAndMessages) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"a\nb.jpg", "a\\nb.jpg"},
      {"a\rb\tc.jpg", "a\\rb\\tc.jpg"},
      {std::string("nul\0x.jpg", 9), "nul\\x00x.jpg"},
      {"esc\x1b[2J.jpg", "esc\\x1b[2J.jpg"},
      {"del\x7f.jpg", "del\\x7f.jpg"},
      {"csi\xc2\x9b" "31m.jpg", "csi\\xc2\\x9b" "31m.jpg"},  // U+009B, a C1 control
      {"stray\xff\xc3.jpg", "stray\\xff\\xc3.jpg"},
      {"back\\slash.jpg", "back\\\\slash.jpg"},
      {"caf\xc3\xa9 \xe2\x82\xac.jpg", "caf\xc3\xa9 \xe2\x82\xac.jpg"},
  };
  // Each name goes through the escaper directly and through both a reduced line and a failed line,
  // where it appears twice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeControlCharacters(c.raw), c.shown);
    FileReport reduced;
    reduced.source = c.raw;
    reduced.type = "jpg";
    reduced.status = FileStatus::Reduced;
    FileReport failed;
    failed.source = c.raw;
    failed.type = "jpg";
    failed.status = FileStatus::Failed;
    failed.message = "File not found: " + c.raw;
    const std::string text = FormatTextReport({reduced, failed});
    // Two file lines and the total line make exactly three newlines, so no escaped name can add a
    // line of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    // In a reduced line the escaped name directly follows the percentage column and its two
    // spaces.
    EXPECT_NE(text.find("%  " + c.shown + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FAILED  jpg  " + c.shown + "  (File not found: " + c.shown + ")\n"), std::string::npos)
        << text;
  }
}

// Only b, the failed file, has a non-zero bytesBefore besides a, so the totals show whether failed
// sizes are added.
TEST(ReportTest, TextTotalsCountOnlyReducedFilesInTheSizes) {
  FileReport a;
  a.source = "a.jpg";
  a.type = "jpg";
  a.status = FileStatus::Reduced;
  a.bytesBefore = 1000;
  a.bytesAfter = 250;
  FileReport b;
  b.source = "b.jpg";
  b.type = "jpg";
  b.status = FileStatus::Failed;
  b.bytesBefore = 5000;
  b.message = "Invalid picture: Premature end of JPEG file (b.jpg)";
  FileReport c;
  c.source = "c.tif";
  c.status = FileStatus::Skipped;
  c.message = "not a jpg, bmp, gif or png file";
  std::string text = FormatTextReport({a, b, c});
  // The saving is (1000 - 250) / 1000 = 75.0%, shown to one decimal place.
  EXPECT_NE(text.find("reduced jpg          1000 ->          250    75.0%  a.jpg\n"), std::string::npos) << text;
  // The message ends with "(b.jpg)", but the expected line has no such suffix, so the text report
  // is expected to drop the file name from the end of the message.
  EXPECT_NE(text.find("FAILED  jpg  b.jpg  (Invalid picture: Premature end of JPEG file)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("skipped -    c.tif  (not a jpg, bmp, gif or png file)\n"), std::string::npos) << text;
  // Only a's 1000 -> 250 appears; b's 5000 bytes are left out of the sum.
  EXPECT_NE(text.find("total: 1 reduced, 1 skipped, 1 failed; 1000 -> 250 bytes (75.0% saved)\n"), std::string::npos)
      << text;
}

// Builds a report in one call; index is left at its default, which the text format does not show.
FileReport Made(FileStatus status, const std::string& source, const std::string& type, std::uintmax_t before,
                std::uintmax_t after, const std::string& message = {}) {
  FileReport r;
  r.status = status;
  r.source = source;
  r.type = type;
  r.bytesBefore = before;
  r.bytesAfter = after;
  r.message = message;
  return r;
}

TEST(ReportTest, LargerSameSizeKeptAndNotDoneFilesHaveTheirOwnStatus) {
  // A larger result is not "reduced" with a negative saving, nor one of
  // exactly the source's size "reduced" by 0%; a kept file counts as
  // unchanged in the total; a file not done adds nothing.
  const FileReport grown = Made(FileStatus::Larger, "flat.bmp", "bmp", 1000, 4000);
  const FileReport kept = Made(FileStatus::Kept, "photo.jpg", "jpg", 2000, 2100,
                               "the result was not smaller; the original is kept");
  const FileReport reduced = Made(FileStatus::Reduced, "a.gif", "gif", 1000, 500);
  const FileReport stopped = Made(FileStatus::NotDone, "b.png", "", 0, 0, "not done: the run was stopped");
  const FileReport same = Made(FileStatus::SameSize, "s.gif", "gif", 700, 700);
  const std::vector<FileReport> reports{grown, kept, reduced, stopped, same};

  const std::string text = FormatTextReport(reports);
  // The saving is (1000 - 4000) / 1000 = -300.0%, so a larger result shows a negative percentage
  // under its own status.
  EXPECT_NE(text.find("larger  bmp          1000 ->         4000  -300.0%  flat.bmp\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kept    jpg          2000 ->         2100    -5.0%  photo.jpg  (the result was not smaller; "
                      "the original is kept)\n"),
            std::string::npos)
      << text;
  // A file that was not done shows "-" for its type, like a skipped file, and no sizes.
  EXPECT_NE(text.find("not done -    b.png  (not done: the run was stopped)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("same size gif           700 ->          700     0.0%  s.gif\n"), std::string::npos) << text;
  // The before total is 1000 + 2000 + 1000 + 700 = 4700; the after total is 4000 + 2000 + 500 +
  // 700 = 7200, since the kept file counts as its original 2000 and the not-done file adds
  // nothing; (4700 - 7200) / 4700 = -53.2%.
  EXPECT_NE(text.find("total: 1 reduced, 0 skipped, 0 failed, 1 same size, 1 larger, 1 kept, 1 not done; "
                      "4700 -> 7200 bytes (-53.2% saved)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("reduced bmp"), std::string::npos) << text;

  const std::string json = FormatJsonReport(reports, {});
  for (const char* status : {"larger", "kept", "reduced", "not done", "same size"})
    EXPECT_NE(json.find(std::string("\"status\": \"") + status + "\""), std::string::npos) << json;
  // The JSON totals spell two-word statuses with underscores, such as same_size and not_done,
  // while the per-file status keeps the space.
  EXPECT_NE(json.find(R"("total": {"reduced": 1, "skipped": 0, "failed": 0, "same_size": 1, "larger": 1, "kept": 1, )"
                      R"("not_done": 1, "bytes_before": 4700, "bytes_after": 7200})"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace tv::cli
