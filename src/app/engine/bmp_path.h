// The BMP path: load into the source preview at 32 bits, dither into the
// target preview at 8 bits with the optimal palette, save the target. Each
// step is Done, or Failed with the message the run shows.
#pragma once

#include <string>

#include "app/engine/front_end.h"
#include "app/engine/path_result.h"

namespace tv {

inline constexpr const char* kMsgUnexpectedErrorLoading = "Unexpected error loading image..";
inline constexpr const char* kMsgNothingToDither = "Nothing to dither..";
inline constexpr const char* kMsgNothingToSave = "Nothing to save.";

PathResult loadBMPImage(FrontEnd& ui, const std::string& pImageFilename);
PathResult reduceImageSize(FrontEnd& ui);
PathResult saveBMPImage(FrontEnd& ui, const std::string& pImageNewFilename);

}  // namespace tv
