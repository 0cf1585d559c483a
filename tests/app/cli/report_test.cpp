// The report formats, without running a program.
#include "app/cli/report.h"

#include <gtest/gtest.h>

namespace tv::cli {
namespace {

TEST(ReportTest, JsonEscapesControlCharactersAndStrayBytes) {
  FileReport r;
  r.index = 1;
  r.source = std::string("a\"b\\c\n\x01 caf\xC3\xA9 \xFF\xC3 \xED\xA0\x80.jpg");
  r.status = FileStatus::Failed;
  r.message = "tab\there";
  std::string json = FormatJsonReport({r}, {"Done."});
  EXPECT_NE(json.find(R"("source": "a\"b\\c\n\u0001 café \ufffd\ufffd \ufffd\ufffd\ufffd.jpg")"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("message": "tab\there")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("messages": ["Done."])"), std::string::npos) << json;
}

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
  EXPECT_NE(text.find("reduced jpg          1000 ->          250    75.0%  a.jpg\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FAILED  jpg  b.jpg  (Invalid picture: Premature end of JPEG file)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("skipped -    c.tif  (not a jpg, bmp, gif or png file)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("total: 1 reduced, 1 skipped, 1 failed; 1000 -> 250 bytes (75.0% saved)\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace tv::cli
