/*
 * Refuses every JPEG file: loading raises an invalid-procedure-call error saying reduction is
 * unsupported, and saving raises the same error number.
 */
#include "app/engine/jpeg_path.h"

#include "app/base/error.h"

namespace tv {

// Replaced by the libjpeg-turbo codec.
JpegPicture LoadJpegPicture(const std::string&) {
  Raise(ErrorNumber::InvalidProcedureCall, "Reducing JPEG files is not supported yet");
}
void SavePictureAsJPG(const JpegPicture&, const std::string&, std::uint8_t) {
  Raise(ErrorNumber::InvalidProcedureCall, "Cannot save the image. GDI+ Error:1");
}

}  // namespace tv
