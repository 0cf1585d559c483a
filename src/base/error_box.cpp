/*
 * Builds the error box text from one ErrorBoxInfo, adding the description, location, statement
 * number and support line in order.
 */
#include "base/error_box.h"

namespace tv {

std::string FormatErrorBox(const ErrorBoxInfo& info) {
  std::string text = info.description;
  text += "\r\n";
  text += "in " + info.prefix + info.module + "." + info.procedure + " ";
  text += "at line " + std::to_string(info.line);
  text += "\r\r";
  text += "Please email screenshot of this message to ";
  text += kSupportEmail;
  return text;
}

}  // namespace tv
