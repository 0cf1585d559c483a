// LoadJpegPicture: the whole file is read and decoded by libjpeg-turbo,
// upright, into RGB or greyscale rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/limits.h"
#include "base/source_file.h"
#include "jpeg/exif_orientation.h"
#include "jpeg/jpeg_libjpeg.h"
#include "jpeg/jpeg_codec.h"
#include "jpeg/jpeg_quality.h"

namespace tv {
namespace {

// The whole file: a regular file only (a FIFO or a device is refused
// before it is opened), no larger than the per-file memory limit.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadSourceFile(path);
  if (bytes.empty()) Raise(ErrorNumber::InvalidPicture, "Invalid picture: the file is empty (" + path + ")");
  return bytes;
}

// An ICC profile describes one colour space (header bytes 16..19). Kept only
// when it describes the pixels written: a CMYK profile on the RGB pixels
// made from CMYK, or any profile of the wrong kind, would make viewers
// show wrong colours, so it is dropped.
bool IccProfileFits(const std::uint8_t* icc, std::size_t size, int components) {
  if (!icc || size < 128) return false;  // shorter than the fixed ICC header
  const char* expected = components == 1 ? "GRAY" : "RGB ";
  return std::memcmp(icc + 16, expected, 4) == 0;
}

// Receives libjpeg's rows and puts them, as RGB or grey, where they belong
// in the upright picture. Upright CMYK-free pictures are decoded straight
// into place; the rest go through a one-row scratch buffer.
class PictureSink : public jpegio::DecodeSink {
 public:
  PictureSink(JpegPicture& picture, std::uint64_t fileBytes, const JpegLoadOptions& options)
      : picture_(picture), fileBytes_(fileBytes), options_(options) {}

  // The source's bytes are to be kept for a transcode (see Begin).
  bool keepSource() const { return keepSource_; }
  JpegMetadata TakeMetadata() { return collector_ ? collector_->Take() : JpegMetadata{}; }

  bool Begin(const jpegio::HeaderInfo& header, char* why, std::size_t whySize) noexcept override {
    header_ = header;
    orientation_ = ReadExifOrientation(header.exif, header.exifSize);
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    const int components = header.cmyk ? 3 : header.components;
    // Refuse, before anything is allocated, a picture over the size limits:
    // a 2 KB file may claim 65500 x 65500 pixels (12 GB of RGB), and a
    // progressive one makes libjpeg keep every coefficient of the picture
    // besides. Counted: the picture, plus the larger of what decoding
    // holds beside it (the file and libjpeg's coefficient buffers) and
    // what the encoder will (its own coefficient buffer and output); the
    // details kept, and a source kept for the thorough save, besides.
    try {
      if (!FrameWithinLimit(header.width, header.height)) {
        std::snprintf(why, whySize, "%s", FrameTooLargeText(header.width, header.height).c_str());
        return false;
      }
      const std::uint64_t decoding = fileBytes_ + header.coefficientBytes;
      const std::uint64_t encoding = jpegio::EncodeWorkBytes(header.width, header.height, components);
      const std::uint64_t details =
          options_.keepMetadata ? std::min<std::uint64_t>(header.metadataBytes, kMaxKeptMetadataBytes) : 0;
      const auto total = static_cast<std::int64_t>(pixels * static_cast<std::uint64_t>(components) +
                                                   (decoding > encoding ? decoding : encoding) + details);
      if (options_.thorough) JudgeSource(header);
      // Without room for the kept source the thorough save does without
      // the transcode; the standard need decides whether the file is done.
      if (keepSource_ && !ReserveDocumentBytes(total + static_cast<std::int64_t>(fileBytes_))) keepSource_ = false;
      // With several files at once this may wait for the others to finish.
      if (!keepSource_ && !ReserveDocumentBytes(total)) {
        std::snprintf(why, whySize, "%s", DocumentTooLargeText(total).c_str());
        return false;
      }
    } catch (const std::bad_alloc&) {
      std::snprintf(why, whySize, "not enough memory for %u x %u pixels", header.width, header.height);
      return false;
    }
    const bool swap = OrientationSwapsAxes(orientation_);
    direct_ = orientation_ == kOrientationUpright && !header.cmyk;
    try {
      picture_.width = static_cast<std::int32_t>(swap ? header.height : header.width);
      picture_.height = static_cast<std::int32_t>(swap ? header.width : header.height);
      picture_.components = components;
      picture_.pixels.resize(pixels * static_cast<std::uint64_t>(components));
      if (IccProfileFits(header.icc, header.iccSize, components))
        picture_.iccProfile.assign(header.icc, header.icc + header.iccSize);
      if (!direct_) scratch_.resize(std::size_t{header.width} * static_cast<std::size_t>(header.components));
      if (header.cmyk) rgbRow_.resize(std::size_t{header.width} * 3);
      if (options_.keepMetadata)
        collector_.emplace(static_cast<std::uint32_t>(picture_.width), static_cast<std::uint32_t>(picture_.height));
    } catch (const std::bad_alloc&) {
      std::snprintf(why, whySize, "not enough memory for %u x %u pixels", header.width, header.height);
      return false;
    }
    return true;
  }

  std::uint8_t* RowBuffer(std::uint32_t y) noexcept override {
    if (direct_) return picture_.pixels.data() + std::size_t{y} * header_.width * static_cast<std::size_t>(header_.components);
    return scratch_.data();
  }

  void RowDone(std::uint32_t y) noexcept override {
    if (direct_) return;
    const std::uint8_t* row = scratch_.data();
    if (header_.cmyk) {
      CmykToRgb(scratch_.data(), rgbRow_.data(), header_.width, header_.invertedCmyk);
      row = rgbRow_.data();
    }
    PlaceOrientedRow(orientation_, header_.width, header_.height, picture_.components, y, row, picture_.pixels.data());
  }

  void KeepMarker(int code, const std::uint8_t* data, std::size_t size) noexcept override {
    if (!collector_) return;
    try {
      collector_->Add(code, data, size);
    } catch (const std::bad_alloc&) {
      // A detail that does not fit in memory is left out.
    }
  }

 private:
  // Whether the thorough save may write the source's own coefficients: not
  // for a file whose pixels are turned (its coefficients are stored
  // turned) or converted (CMYK, YCCK and RGB-coded files become YCbCr),
  // nor for one saved at a better quality than the chosen one, whose
  // coefficients would keep more than the user asked for.
  void JudgeSource(const jpegio::HeaderInfo& header) {
    if (!header.hasLumaTable || (header.components == 3 && !header.hasChromaTable)) return;
    picture_.sourceQuality =
        EstimateJpegQuality(header.lumaTable, header.components == 3 ? header.chromaTable : nullptr);
    keepSource_ =
        header.transcodable && orientation_ == kOrientationUpright && picture_.sourceQuality <= options_.quality;
    if (keepSource_) picture_.sourceCoefficientBytes = header.transcodeCoefficientBytes;
  }

  // Without a colour profile for the inks, the plain complement formula:
  // each of C, M, Y is darkened by K. Adobe applications store the values
  // inverted (255 = no ink), and libjpeg hands them over as stored.
  static void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
      unsigned c = cmyk[0], m = cmyk[1], yl = cmyk[2], k = cmyk[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yl = 255 - yl;
        k = 255 - k;
      }
      rgb[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
      rgb[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      rgb[2] = static_cast<std::uint8_t>((yl * k + 127) / 255);
    }
  }

  JpegPicture& picture_;
  std::uint64_t fileBytes_;
  JpegLoadOptions options_;
  bool keepSource_ = false;
  std::optional<JpegMetadataCollector> collector_;
  jpegio::HeaderInfo header_;
  int orientation_ = kOrientationUpright;
  bool direct_ = true;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> rgbRow_;
};

}  // namespace

JpegPicture LoadJpegPicture(const std::string& path) { return LoadJpegPicture(path, JpegLoadOptions{}); }

JpegPicture LoadJpegPicture(const std::string& path, const JpegLoadOptions& options) {
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  JpegPicture picture;
  PictureSink sink(picture, bytes.size(), options);
  jpegio::Outcome outcome = jpegio::Decode(bytes.data(), bytes.size(), sink, MaxJpegScans(), options.keepMetadata);
  const std::string where = " (" + path + ")";
  switch (outcome.failure) {
    case jpegio::Failure::None:
      picture.metadata = sink.TakeMetadata();
      if (sink.keepSource()) picture.source = std::move(bytes);
      return picture;
    case jpegio::Failure::UnsupportedPrecision:
      Raise(ErrorNumber::InvalidPicture,
            "Invalid picture: " + std::string(outcome.message) + "; only 8-bit JPEG files can be re-encoded" + where);
    case jpegio::Failure::OutOfMemory:
      Raise(ErrorNumber::OutOfMemory, "Out of memory decoding" + where);
    case jpegio::Failure::TooManyScans:
      Raise(ErrorNumber::OutOfMemory, TooManyScansText() + where);
    case jpegio::Failure::TooLarge:
      Raise(ErrorNumber::OutOfMemory,
            "Image too large: the decoder needed more memory than was counted against the limit" + where);
    default:
      Raise(ErrorNumber::InvalidPicture, "Invalid picture: " + std::string(outcome.message) + where);
  }
}

}  // namespace tv
