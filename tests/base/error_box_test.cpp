/*
 * Checks three things. FormatErrorBox turns an ErrorBoxInfo into the text the error box shows. The
 * checked narrowing and rounding helpers raise Error when a value does not fit.
 * RunGuardedStatement catches a failing statement's std::exception, hands exactly one ErrorBoxInfo
 * to its show callback and returns false. Anything not derived from std::exception passes through
 * untouched.
 */
#include "base/error_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/error.h"
#include "base/guarded_statement.h"

namespace tv {
namespace {

TEST(ErrorBoxTest, TextNamesProcedureAndStatement) {
  ErrorBoxInfo info;
  info.description = "Cannot save the image. GDI+ Error:7";
  info.procedure = "PushButton2_Click";
  info.line = 160;
  // With prefix and module left unset, their default values still appear in the "in
  // prefix.module.procedure at line n" part. The expected text is the description, a CRLF, that
  // part, two bare carriage returns, then the support address constant.
  EXPECT_EQ(FormatErrorBox(info),
            std::string("Cannot save the image. GDI+ Error:7\r\nin Lessbyte2021/08/31.Form1.PushButton2_Click at line "
                        "160\r\rPlease email screenshot of this message to ") +
                kSupportEmail);
  // Only the location part changes here, so find checks for that substring rather than comparing
  // the whole text.
  info.prefix = kAddFolderPrefix;
  info.module = "AddFolder";
  info.procedure = "GetSubDirectories2016";
  EXPECT_NE(FormatErrorBox(info).find("in Pellmont2021/08/31.AddFolder.GetSubDirectories2016 at line"),
            std::string::npos);
}

TEST(ErrorTest, CheckedNarrowingRaisesOverflow) {
  EXPECT_EQ(ToInt16(32767), 32767);
  // 32768 is one past the largest 16-bit value, 32767.
  EXPECT_THROW(ToInt16(32768), Error);
  EXPECT_THROW(ToByte(-1), Error);
  // 65536 × 32768 = 2^31, one past the largest 32-bit signed value, so the product must raise
  // rather than wrap.
  EXPECT_THROW(MulInt32(65536, 32768), Error);
  // Ties round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

// Each kind of failure a guarded statement meets, and what its error box
// says of it: the window's handlers, the run and the folder scan all show
// these texts.
TEST(GuardedStatementTest, EachKindOfFailureShowsItsDescription) {
  struct Case {
    const char* kind;
    std::function<void()> fail;
    std::string shown;
  };
  // std::bad_array_new_length derives from std::bad_alloc, so both show "Out of memory". Other std
  // exceptions show their what() text. Raise without its own text shows the standard text for the
  // number.
  const std::vector<Case> cases = {
      {"error with its own text", [] { Raise(ErrorNumber::FileNotFound, "File not found: /x/a.jpg"); },
       "File not found: /x/a.jpg"},
      {"error with the standard text", [] { Raise(ErrorNumber::Overflow); }, "Overflow"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"array too long", [] { throw std::bad_array_new_length(); }, "Out of memory"},
      {"other exception", [] { throw std::runtime_error("libjpeg: Premature end of JPEG file"); },
       "libjpeg: Premature end of JPEG file"},
      {"logic error", [] { throw std::out_of_range("vector::_M_range_check"); }, "vector::_M_range_check"},
  };
  ErrorBoxInfo where;
  where.prefix = kAddFolderPrefix;
  where.module = "AddFolder";
  where.procedure = "GetSubDirectories2016";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<ErrorBoxInfo> shown;
    EXPECT_FALSE(RunGuardedStatement(where, 116, c.fail, [&](const ErrorBoxInfo& info) { shown.push_back(info); }));
    // ASSERT stops this case before shown[0] is read if the callback was never called.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].description, c.shown);
    EXPECT_EQ(shown[0].line, 116);
    EXPECT_EQ(shown[0].prefix, kAddFolderPrefix);
    EXPECT_EQ(shown[0].module, "AddFolder");
    EXPECT_EQ(shown[0].procedure, "GetSubDirectories2016");
  }
}

TEST(GuardedStatementTest, ASucceedingStatementShowsNothingAndOthersPassThrough) {
  ErrorBoxInfo where;
  where.procedure = "Form_Load";
  int shown = 0;
  int ran = 0;
  // On success the callback is not called and the result is true.
  EXPECT_TRUE(RunGuardedStatement(where, 100, [&] { ++ran; }, [&](const ErrorBoxInfo&) { ++shown; }));
  EXPECT_EQ(ran, 1);
  // Only std::exception and what derives from it is the error box's.
  EXPECT_THROW(RunGuardedStatement(where, 102, [] { throw 42; }, [&](const ErrorBoxInfo&) { ++shown; }), int);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace tv
