// The common error box: one text naming the error, the procedure and the
// statement number where it happened. Every front end shows this text.
#pragma once

#include <string>

namespace tv {

inline constexpr const char* kErrorBoxCaption = "Application Error";
inline constexpr const char* kSupportEmail = "support@trimvane.org";

// Location prefixes of the guarded procedures.
inline constexpr const char* kFormPrefix = "Lessbyte2021/08/31.";
inline constexpr const char* kAddFolderPrefix = "Pellmont2021/08/31.";

struct ErrorBoxInfo {
  std::string description;  // the error's description
  std::string prefix = kFormPrefix;
  std::string module = "Form1";
  std::string procedure;   // e.g. "PushButton2_Click"
  int line = 0;            // statement number
};

// description CR LF "in " prefix module "." procedure " " "at line " N CR CR
// "Please email screenshot of this message to " address.
std::string FormatErrorBox(const ErrorBoxInfo& info);

}  // namespace tv
