// The BMP path: load into the source preview at 32 bits, dither into the
// target preview at 8 bits with the optimal palette, save the target. Each
// step returns a message that is empty on success.
#pragma once

#include <string>

#include "app/engine/front_end.h"

namespace tv {

inline constexpr const char* kMsgUnexpectedErrorLoading = "Unexpected error loading image..";
inline constexpr const char* kMsgNothingToDither = "Nothing to dither..";
inline constexpr const char* kMsgNothingToSave = "Nothing to save.";

std::string loadBMPImage(FrontEnd& ui, const std::string& pImageFilename);
std::string reduceImageSize(FrontEnd& ui);
std::string saveBMPImage(FrontEnd& ui, const std::string& pImageNewFilename);

}  // namespace tv
