// The descriptive details of a photo that a result may keep when asked:
// EXIF, XMP, IPTC (in Photoshop's APP13) and comments. The pixels of a
// result are upright and carry no thumbnail, so the kept details are made
// to say so: EXIF's Orientation becomes 1 and its thumbnail is removed.
// Every block comes from the file being reduced, which anyone may have
// written: every offset is checked, and a block that does not hold
// together is dropped rather than copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

// The marker codes the blocks are written under.
inline constexpr int kJpegApp1 = 0xE1;
inline constexpr int kJpegApp13 = 0xED;
inline constexpr int kJpegComment = 0xFE;

// Most bytes of details kept for one file; blocks past it are dropped.
inline constexpr std::size_t kMaxKeptMetadataBytes = std::size_t{1} << 20;

struct JpegMarker {
  int code = 0;                    // kJpegApp1, kJpegApp13 or kJpegComment
  std::vector<std::uint8_t> data;  // the segment's payload, as written
};

// The blocks to write into a result, in the order to write them: EXIF
// first (readers look for it right after the start), then XMP, IPTC and
// comments. Empty unless the details were asked for.
struct JpegMetadata {
  std::vector<JpegMarker> markers;
  std::size_t bytes() const;
};

// Collects the details of a file as its markers are read, in file order.
// width and height are those of the upright picture that will be written.
class JpegMetadataCollector {
 public:
  JpegMetadataCollector(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  // One saved marker of the source; the ones not kept are passed over.
  void Add(int code, const std::uint8_t* data, std::size_t size);
  // The blocks in writing order.
  JpegMetadata Take();

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  bool haveExif_ = false;
  bool haveXmp_ = false;
  std::size_t bytes_ = 0;
  std::vector<JpegMarker> exif_, xmp_, iptc_, comments_;
  std::vector<std::uint8_t> photoshop_;  // the APP13 resource lists, joined
};

// The EXIF APP1 payload ("Exif\0\0" and a TIFF structure) made fit for an
// upright picture of width x height without a thumbnail: Orientation set
// to 1, the pixel dimensions of the EXIF directory set to the picture's,
// the link to the thumbnail's directory (IFD1) cut and the bytes only it
// used cleared or cut off. Empty when the payload is not a well-formed
// EXIF block (an offset or a count leading outside it, an unknown value
// type, an Orientation that is not a SHORT).
std::vector<std::uint8_t> CleanExifForUprightPicture(const std::uint8_t* app1, std::size_t size, std::uint32_t width,
                                                     std::uint32_t height);

// Sets every tiff:Orientation of an XMP packet to 1 (in place, the same
// length), as attribute or element.
void SetXmpOrientationUpright(std::vector<std::uint8_t>& xmp);

// The Photoshop APP13 payload without its thumbnail resources (IDs 0x0409
// and 0x040C); the IPTC record and the other resources stay. Empty when
// the resource list does not hold together. (The collector joins a list
// split over several segments first, and splits the result again.)
std::vector<std::uint8_t> PhotoshopWithoutThumbnail(const std::uint8_t* app13, std::size_t size);

}  // namespace tv
