// SavePictureAsJPG: libjpeg-turbo encodes the picture into memory; the
// bytes reach the output path only through the safe-write helper, so a
// failed save leaves any existing file (the source itself, when results
// replace the originals) exactly as it was.
#include <cstdlib>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/safe_write.h"
#include "jpeg/jpeg_libjpeg.h"
#include "jpeg/jpeg_codec.h"

namespace tv {
namespace {

// Baseline or progressive. Measured on the corpus photos at quality 75
// with optimised Huffman tables (cjpeg -optimize vs -optimize -progressive,
// libjpeg-turbo 2.1.5): progressive files were 0.3% to 4.4% smaller
// (9.1 MP phone photo -1.6%, 3 MP camera photo -2.9%, 1165x859 painting
// -4.4%), but encoding took about 2.3 times as long (0.11 s against
// 0.25 s for the 9.1 MP photo), which would make a run over large photos
// nearly twice as slow as djpeg | cjpeg. Baseline it is.
constexpr bool kProgressive = false;

// Status numbers of the save error, in the numbering the error box has
// always shown: 1 generic failure, 2 invalid parameter, 3 out of memory,
// 7 the file could not be written.
constexpr int kStatusGeneric = 1;
constexpr int kStatusInvalidParameter = 2;
constexpr int kStatusOutOfMemory = 3;
constexpr int kStatusFileError = 7;

[[noreturn]] void RaiseSaveError(int status, const std::string& detail) {
  std::string text = "Cannot save the image. GDI+ Error:" + std::to_string(status);
  if (!detail.empty()) text += " (" + detail + ")";
  Raise(ErrorNumber::InvalidProcedureCall, text);
}

}  // namespace

void SavePictureAsJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality) {
  const std::uint64_t expected =
      static_cast<std::uint64_t>(picture.width > 0 ? picture.width : 0) *
      static_cast<std::uint64_t>(picture.height > 0 ? picture.height : 0) *
      static_cast<std::uint64_t>(picture.components > 0 ? picture.components : 0);
  if (picture.width <= 0 || picture.height <= 0 || (picture.components != 1 && picture.components != 3) ||
      picture.pixels.size() != expected)
    RaiseSaveError(kStatusInvalidParameter, "no picture to encode");
  if (quality < 1 || quality > 100) RaiseSaveError(kStatusInvalidParameter, "quality must be 1 to 100");

  jpegio::EncodeRequest request;
  request.pixels = picture.pixels.data();
  request.width = static_cast<std::uint32_t>(picture.width);
  request.height = static_cast<std::uint32_t>(picture.height);
  request.components = picture.components;
  request.quality = quality;
  request.progressive = kProgressive;
  request.icc = picture.iccProfile.empty() ? nullptr : picture.iccProfile.data();
  request.iccSize = picture.iccProfile.size();

  jpegio::EncodedBytes encoded;
  jpegio::Outcome outcome = jpegio::Encode(request, encoded);
  if (!outcome.ok()) {
    int status = outcome.failure == jpegio::Failure::OutOfMemory       ? kStatusOutOfMemory
                 : outcome.failure == jpegio::Failure::InvalidArgument ? kStatusInvalidParameter
                                                                       : kStatusGeneric;
    RaiseSaveError(status, outcome.message);
  }
  std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(encoded.data, &std::free);
  try {
    AtomicFile file(FileName);
    file.Write(encoded.data, encoded.size);
    file.Commit();
  } catch (const Error& e) {
    RaiseSaveError(kStatusFileError, e.description());
  }
}

}  // namespace tv
