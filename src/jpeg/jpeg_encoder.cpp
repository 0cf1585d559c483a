// SavePictureAsJPG: libjpeg-turbo encodes the picture into memory; the
// bytes reach the output path only through the safe-write helper, so a
// failed save leaves any existing file (the source itself, when results
// replace the originals) exactly as it was.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/limits.h"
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

using OwnedBytes = std::unique_ptr<std::uint8_t, decltype(&std::free)>;

// One encoded file held in memory.
struct Candidate {
  OwnedBytes bytes{nullptr, &std::free};
  std::size_t size = 0;
  JpegThoroughChoice choice = JpegThoroughChoice::Baseline;
};

std::vector<jpegio::MarkerView> MarkerViews(const JpegMetadata& metadata) {
  std::vector<jpegio::MarkerView> views;
  for (const JpegMarker& m : metadata.markers) views.push_back({m.code, m.data.data(), m.data.size()});
  return views;
}

void CheckPicture(const JpegPicture& picture, std::uint8_t quality) {
  const std::uint64_t expected =
      static_cast<std::uint64_t>(picture.width > 0 ? picture.width : 0) *
      static_cast<std::uint64_t>(picture.height > 0 ? picture.height : 0) *
      static_cast<std::uint64_t>(picture.components > 0 ? picture.components : 0);
  if (picture.width <= 0 || picture.height <= 0 || (picture.components != 1 && picture.components != 3) ||
      picture.pixels.size() != expected)
    RaiseSaveError(kStatusInvalidParameter, "no picture to encode");
  if (quality < 1 || quality > 100) RaiseSaveError(kStatusInvalidParameter, "quality must be 1 to 100");
}

// The result as SavePictureAsJPG writes it, in memory.
Candidate EncodeBaseline(const JpegPicture& picture, std::uint8_t quality,
                         const std::vector<jpegio::MarkerView>& markers) {
  jpegio::EncodeRequest request;
  request.pixels = picture.pixels.data();
  request.width = static_cast<std::uint32_t>(picture.width);
  request.height = static_cast<std::uint32_t>(picture.height);
  request.components = picture.components;
  request.quality = quality;
  request.progressive = kProgressive;
  request.icc = picture.iccProfile.empty() ? nullptr : picture.iccProfile.data();
  request.iccSize = picture.iccProfile.size();
  request.markers = markers.empty() ? nullptr : markers.data();
  request.markerCount = markers.size();

  jpegio::EncodedBytes encoded;
  jpegio::Outcome outcome = jpegio::Encode(request, encoded);
  if (!outcome.ok()) {
    int status = outcome.failure == jpegio::Failure::OutOfMemory       ? kStatusOutOfMemory
                 : outcome.failure == jpegio::Failure::InvalidArgument ? kStatusInvalidParameter
                                                                       : kStatusGeneric;
    RaiseSaveError(status, outcome.message);
  }
  Candidate c;
  c.bytes.reset(encoded.data);
  c.size = encoded.size;
  return c;
}

void WriteCandidate(const Candidate& c, const std::string& FileName) {
  try {
    AtomicFile file(FileName);
    file.Write(c.bytes.get(), c.size);
    file.Commit();
  } catch (const Error& e) {
    RaiseSaveError(kStatusFileError, e.description());
  }
}

// A JPEG file's coefficients written again, within the file's memory
// reservation grown by what the transcode takes (`held` is what the file
// holds meanwhile). Nothing when it does not fit or libjpeg fails: the
// candidates already made stand.
bool TryTranscode(const std::uint8_t* data, std::size_t size, std::uint64_t coefficientBytes, bool progressive,
                  const JpegPicture& picture, const std::vector<jpegio::MarkerView>& markers, std::uint64_t held,
                  JpegThoroughChoice choice, Candidate& out, bool& overLimit) {
  jpegio::TranscodeRequest request;
  request.data = data;
  request.size = size;
  request.progressive = progressive;
  request.icc = picture.iccProfile.empty() ? nullptr : picture.iccProfile.data();
  request.iccSize = picture.iccProfile.size();
  request.markers = markers.empty() ? nullptr : markers.data();
  request.markerCount = markers.size();
  request.maxScans = MaxJpegScans();
  request.allowedBytes = jpegio::TranscodeWorkBytes(coefficientBytes, size);
  if (!ReserveDocumentBytes(static_cast<std::int64_t>(held + request.allowedBytes))) {
    overLimit = true;
    return false;
  }
  jpegio::EncodedBytes encoded;
  if (!jpegio::Transcode(request, encoded).ok()) return false;
  out.bytes.reset(encoded.data);
  out.size = encoded.size;
  out.choice = choice;
  return true;
}

std::string NoteFor(const JpegPicture& picture, JpegThoroughChoice choice, bool overLimit) {
  std::string note;
  if (choice == JpegThoroughChoice::Progressive) note = "written progressive";
  if (choice == JpegThoroughChoice::SourceSequential || choice == JpegThoroughChoice::SourceProgressive)
    note = "the original's own data (quality about " + std::to_string(picture.sourceQuality) +
           "), recompressed without loss";
  if (overLimit) note += std::string(note.empty() ? "" : "; ") + "some thorough candidates skipped: memory limit";
  return note;
}

}  // namespace

void SavePictureAsJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality) {
  CheckPicture(picture, quality);
  WriteCandidate(EncodeBaseline(picture, quality, MarkerViews(picture.metadata)), FileName);
}

JpegThoroughResult SaveThoroughJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality) {
  CheckPicture(picture, quality);
  const std::vector<jpegio::MarkerView> markers = MarkerViews(picture.metadata);
  Candidate best = EncodeBaseline(picture, quality, markers);
  // Held throughout: the picture, the kept source and details.
  const std::uint64_t base =
      picture.pixels.size() + picture.source.size() + picture.iccProfile.size() + picture.metadata.bytes();
  bool overLimit = false;
  Candidate next;
  // The baseline result's own coefficients, progressive: the same pixels.
  if (TryTranscode(best.bytes.get(), best.size,
                   jpegio::EncodedCoefficientBytes(static_cast<std::uint32_t>(picture.width),
                                                   static_cast<std::uint32_t>(picture.height), picture.components),
                   true, picture, markers, base + best.size, JpegThoroughChoice::Progressive, next, overLimit) &&
      next.size < best.size)
    best = std::move(next);
  // The source's own coefficients add no loss; on a tie they win.
  if (!picture.source.empty() && picture.sourceQuality > 0 && picture.sourceQuality <= quality) {
    for (bool progressive : {false, true}) {
      const auto choice = progressive ? JpegThoroughChoice::SourceProgressive : JpegThoroughChoice::SourceSequential;
      if (TryTranscode(picture.source.data(), picture.source.size(), picture.sourceCoefficientBytes, progressive,
                       picture, markers, base + best.size, choice, next, overLimit) &&
          next.size <= best.size)
        best = std::move(next);
    }
  }
  WriteCandidate(best, FileName);
  JpegThoroughResult result;
  result.choice = best.choice;
  result.note = NoteFor(picture, best.choice, overLimit);
  return result;
}

}  // namespace tv
