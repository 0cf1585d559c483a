#include "base/error_box.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace tv {
namespace {

TEST(ErrorBoxTest, TextNamesProcedureAndStatement) {
  ErrorBoxInfo info;
  info.description = "Cannot save the image. GDI+ Error:7";
  info.procedure = "PushButton2_Click";
  info.line = 160;
  EXPECT_EQ(FormatErrorBox(info),
            std::string("Cannot save the image. GDI+ Error:7\r\nin Lessbyte2021/08/31.Form1.PushButton2_Click at line "
                        "160\r\rPlease email screenshot of this message to ") +
                kSupportEmail);
  info.prefix = kAddFolderPrefix;
  info.module = "AddFolder";
  info.procedure = "GetSubDirectories2016";
  EXPECT_NE(FormatErrorBox(info).find("in Pellmont2021/08/31.AddFolder.GetSubDirectories2016 at line"),
            std::string::npos);
}

TEST(ErrorTest, CheckedNarrowingRaisesOverflow) {
  EXPECT_EQ(ToInt16(32767), 32767);
  EXPECT_THROW(ToInt16(32768), Error);
  EXPECT_THROW(ToByte(-1), Error);
  EXPECT_THROW(MulInt32(65536, 32768), Error);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

}  // namespace
}  // namespace tv
