#include "app/engine/bmp_path.h"

#include "app/base/error.h"

namespace tv {

// The BMP path lands with the bitmap surface work; until then BMP files
// are reported as not supported instead of pretending to reduce them.
std::string loadBMPImage(FrontEnd&, const std::string&) {
  Raise(ErrorNumber::InvalidProcedureCall, "Reducing BMP files is not supported yet");
}
std::string reduceImageSize(FrontEnd&) { return kMsgNothingToDither; }
std::string saveBMPImage(FrontEnd&, const std::string&) { return kMsgNothingToSave; }

}  // namespace tv
