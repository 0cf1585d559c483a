// The details a result keeps: EXIF made fit for an upright picture without
// a thumbnail, XMP's orientation, Photoshop's thumbnails left out; and
// hostile EXIF blocks dropped or kept well-formed, never read past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg/exif_orientation.h"
#include "jpeg/jpeg_metadata.h"

namespace tv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes TIFF numbers in either byte order.
struct Writer {
  bool big;
  Bytes b;
  void U16(unsigned v) {
    if (big) b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    else b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  }
  void U32(unsigned v) {
    if (big) {
      U16(v >> 16);
      U16(v & 0xFFFF);
    } else {
      U16(v & 0xFFFF);
      U16(v >> 16);
    }
  }
  void Entry(unsigned tag, unsigned type, unsigned count, unsigned value) {
    U16(tag);
    U16(type);
    U32(count);
    if (type == 3 && count == 1) {
      U16(value);
      U16(0);
    } else U32(value);
  }
  unsigned Get32(std::size_t at) const {
    return big ? (unsigned{b[at]} << 24 | unsigned{b[at + 1]} << 16 | unsigned{b[at + 2]} << 8 | b[at + 3])
               : (unsigned{b[at + 3]} << 24 | unsigned{b[at + 2]} << 16 | unsigned{b[at + 1]} << 8 | b[at]);
  }
};

// Where the parts of the camera-like block below sit (TIFF offsets).
constexpr unsigned kIfd0 = 8;                          // 4 entries
constexpr unsigned kMake = kIfd0 + 2 + 4 * 12 + 4;     // "Camera maker\0", 13 bytes (+1 pad)
constexpr unsigned kExifIfd = kMake + 14;              // 3 entries
constexpr unsigned kDate = kExifIfd + 2 + 3 * 12 + 4;  // 20 bytes
constexpr unsigned kIfd1 = kDate + 20;                 // 2 entries
constexpr unsigned kThumb = kIfd1 + 2 + 2 * 12 + 4;    // 100 bytes of "thumbnail"
constexpr unsigned kEnd = kThumb + 100;

// An APP1 payload as cameras write it: IFD0 (Make, Orientation 6, a link
// to the EXIF directory), the EXIF directory (pixel dimensions of the
// stored picture, DateTimeOriginal), then IFD1 and its JPEG thumbnail.
Bytes CameraExif(bool big) {
  Writer w{big, {}};
  w.b.insert(w.b.end(),
             big ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
  w.U16(42);
  w.U32(kIfd0);
  w.U16(4);
  w.Entry(0x010F, 2, 13, kMake);      // Make
  w.Entry(0x0112, 3, 1, 6);           // Orientation
  w.Entry(0x013B, 2, 4, 0x00636261);  // Artist "abc\0", held in the entry
  w.Entry(0x8769, 4, 1, kExifIfd);
  w.U32(kIfd1);
  const char make[14] = "Camera maker";
  w.b.insert(w.b.end(), make, make + 14);
  w.U16(3);
  w.Entry(0x9003, 2, 20, kDate);  // DateTimeOriginal
  w.Entry(0xA002, 4, 1, 1200);    // PixelXDimension
  w.Entry(0xA003, 3, 1, 1800);    // PixelYDimension
  w.U32(0);
  const char date[20] = "2024:05:06 07:08:09";
  w.b.insert(w.b.end(), date, date + 20);
  w.U16(2);
  w.Entry(0x0201, 4, 1, kThumb);
  w.Entry(0x0202, 4, 1, 100);
  w.U32(0);
  w.b.insert(w.b.end(), 100, 0xAB);
  EXPECT_EQ(w.b.size(), kEnd);
  Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), w.b.begin(), w.b.end());
  return app1;
}

Bytes Clean(const Bytes& app1) { return CleanExifForUprightPicture(app1.data(), app1.size(), 1800, 1200); }

TEST(JpegMetadataTest, ExifIsMadeUprightAndLosesItsThumbnail) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    const Bytes source = CameraExif(big);
    ASSERT_EQ(ReadExifOrientation(source.data(), source.size()), 6);
    const Bytes cleaned = Clean(source);
    ASSERT_FALSE(cleaned.empty());
    EXPECT_EQ(ReadExifOrientation(cleaned.data(), cleaned.size()), 1);
    // Cut right after the date, the last thing kept; IFD0 links no IFD1.
    ASSERT_EQ(cleaned.size(), 6 + kIfd1);
    Writer tiff{big, Bytes(cleaned.begin() + 6, cleaned.end())};
    EXPECT_EQ(tiff.Get32(kIfd0 + 2 + 4 * 12), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tiff.b[kMake])), "Camera maker");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tiff.b[kDate])), "2024:05:06 07:08:09");
    // The pixel dimensions are the upright picture's, in their own types.
    EXPECT_EQ(tiff.Get32(kExifIfd + 2 + 12 + 8), 1800u);
    const std::size_t y = kExifIfd + 2 + 24 + 8;
    EXPECT_EQ(big ? (tiff.b[y] << 8 | tiff.b[y + 1]) : (tiff.b[y + 1] << 8 | tiff.b[y]), 1200);
    // Everything before the thumbnail is as it was, but for the patches.
    EXPECT_EQ(Clean(cleaned), cleaned);
  }
}

TEST(JpegMetadataTest, ThumbnailBetweenKeptPartsIsCleared) {
  // The thumbnail's directory and data moved before the date: they are
  // cleared in place, since the date after them is kept.
  Bytes app1 = CameraExif(false);
  Writer w{false, Bytes(app1.begin() + 6, app1.end())};
  // Swap: IFD1 and thumbnail go where they are; the date is put at the end.
  const unsigned newDate = kEnd;
  w.b.insert(w.b.end(), w.b.begin() + kDate, w.b.begin() + kDate + 20);
  std::memset(&w.b[kDate], 0x55, 20);
  w.b[kExifIfd + 2 + 8] = static_cast<std::uint8_t>(newDate);
  w.b[kExifIfd + 2 + 9] = static_cast<std::uint8_t>(newDate >> 8);
  app1.resize(6);
  app1.insert(app1.end(), w.b.begin(), w.b.end());
  const Bytes cleaned = Clean(app1);
  ASSERT_EQ(cleaned.size(), app1.size());
  for (unsigned i = kIfd1; i < kEnd; ++i) ASSERT_EQ(cleaned[6 + i], 0) << i;
  EXPECT_EQ(cleaned[6 + kDate], 0x55);  // not the thumbnail's: left alone
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cleaned[6 + newDate])), "2024:05:06 07:08:09");
}

// Hostile blocks: each is dropped, or comes out well-formed (cleaning it
// again changes nothing) and upright.
TEST(JpegMetadataTest, HostileExifIsDroppedOrKeptWellFormed) {
  struct Case {
    const char* what;
    std::size_t at;  // TIFF offset of the patched 32-bit value (little-endian)
    unsigned value;
    bool dropped;
  } cases[] = {
      {"IFD0 past the end", 4, 0xFFFFFFF0u, true},
      {"IFD0 count larger than the block", kIfd0, 0x0000FFFFu, true},
      {"value offset past the end", kIfd0 + 2 + 8, 0xFFFFFFF0u, true},
      {"value offset wrapping around", kIfd0 + 2 + 8, 0xFFFFFFFFu, true},
      {"value count overflowing", kIfd0 + 2 + 4, 0x7FFFFFFFu, true},
      {"unknown value type", kIfd0 + 2, 0x0077010Fu, true},
      {"Orientation as a LONG", kIfd0 + 2 + 12, 0x00040112u, true},
      {"EXIF directory past the end", kIfd0 + 2 + 36 + 8, 0x7FFFFFFFu, true},
      {"IFD1 links back to IFD0", kIfd0 + 2 + 48, kIfd0, false},
      {"IFD1 past the end", kIfd0 + 2 + 48, 0x7FFFFFFFu, false},
      {"EXIF directory is IFD0 (a loop)", kIfd0 + 2 + 36 + 8, kIfd0, false},
      {"thumbnail longer than the block", kIfd1 + 2 + 12 + 8, 0xFFFFFFFFu, false},
      {"thumbnail past the end", kIfd1 + 2 + 8, 0xFFFFFF00u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes app1 = CameraExif(false);
    for (int i = 0; i < 4; ++i) app1[6 + c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    const Bytes cleaned = Clean(app1);
    EXPECT_EQ(cleaned.empty(), c.dropped);
    if (cleaned.empty()) continue;
    EXPECT_EQ(ReadExifOrientation(cleaned.data(), cleaned.size()), 1);
    EXPECT_EQ(Clean(cleaned), cleaned);
    EXPECT_LE(cleaned.size(), app1.size());
  }
}

TEST(JpegMetadataTest, CutAndMutatedExifNeverReadsPastItsEnd) {
  const Bytes source = CameraExif(true);
  // Every length: the block cut anywhere. (Under the sanitizers a read past
  // the end is an error; each copy is exactly as long as the cut.)
  for (std::size_t n = 0; n <= source.size(); ++n) {
    const Bytes cut(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes cleaned = CleanExifForUprightPicture(cut.data(), cut.size(), 1, 1);
    if (!cleaned.empty()) {
      EXPECT_EQ(Clean(cleaned).size(), cleaned.size()) << n;
    }
  }
  std::mt19937 random(12345);
  int kept = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes mutated = source;
    for (int k = 0; k < 3; ++k) mutated[6 + random() % (mutated.size() - 6)] = static_cast<std::uint8_t>(random());
    const Bytes cleaned = Clean(mutated);
    if (cleaned.empty()) continue;
    ++kept;
    ASSERT_EQ(Clean(cleaned), cleaned) << round;
    ASSERT_EQ(ReadExifOrientation(cleaned.data(), cleaned.size()), 1) << round;
  }
  EXPECT_GT(kept, 100);  // most small changes leave a usable block
}

TEST(JpegMetadataTest, XmpOrientationBecomesUpright) {
  const struct {
    std::string in, out;
  } cases[] = {
      {R"(<x tiff:Orientation="6"/>)", R"(<x tiff:Orientation="1"/>)"},
      {"<x tiff:Orientation = '8' />", "<x tiff:Orientation = '1' />"},
      {"<tiff:Orientation>3</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
      {R"(a tiff:Orientation="5" b tiff:Orientation="7")", R"(a tiff:Orientation="1" b tiff:Orientation="1")"},
      {R"(<x tiff:Orientation="16"/>)", R"(<x tiff:Orientation="16"/>)"},  // not a valid value: left
      {R"(<x tiff:Orientation="x"/>)", R"(<x tiff:Orientation="x"/>)"},
      {"<x tiff:Orientation=\"6", "<x tiff:Orientation=\"6"},  // cut: no end to the value
      {"tiff:Orientation", "tiff:Orientation"},
  };
  for (const auto& c : cases) {
    Bytes xmp(c.in.begin(), c.in.end());
    SetXmpOrientationUpright(xmp);
    EXPECT_EQ(std::string(xmp.begin(), xmp.end()), c.out);
  }
}

Bytes Resource(unsigned id, const std::string& name, const Bytes& data) {
  Bytes r = {'8', 'B', 'I', 'M', static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
  r.push_back(static_cast<std::uint8_t>(name.size()));
  r.insert(r.end(), name.begin(), name.end());
  if (r.size() % 2 != 0) r.push_back(0);
  const std::size_t n = data.size();
  r.insert(r.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  r.insert(r.end(), data.begin(), data.end());
  if (n % 2 != 0) r.push_back(0);
  return r;
}

TEST(JpegMetadataTest, PhotoshopThumbnailsAreLeftOutAndIptcStays) {
  const Bytes head = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  const Bytes iptc = Resource(0x0404, "", {0x1C, 0x02, 0x19, 0x00, 0x03, 'c', 'a', 't'});
  const Bytes other = Resource(0x03ED, "ab", {1, 2, 3});
  const Bytes thumb = Resource(0x040C, "", Bytes(50, 0xCD));
  auto join = [&](std::initializer_list<Bytes> parts) {
    Bytes all = head;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes kept = join({iptc, other});
  EXPECT_EQ(PhotoshopWithoutThumbnail(join({iptc, thumb, other}).data(), join({iptc, thumb, other}).size()), kept);
  EXPECT_EQ(PhotoshopWithoutThumbnail(kept.data(), kept.size()), kept);
  Bytes padded = kept;
  padded.insert(padded.end(), 5, 0);  // zero padding after the last resource
  EXPECT_EQ(PhotoshopWithoutThumbnail(padded.data(), padded.size()), kept);
  EXPECT_TRUE(PhotoshopWithoutThumbnail(join({thumb}).data(), join({thumb}).size()).empty());  // nothing left
  Bytes lying = join({iptc});
  lying[head.size() + 8 + 3] = 0xFF;  // a size past the end
  EXPECT_TRUE(PhotoshopWithoutThumbnail(lying.data(), lying.size()).empty());
  for (std::size_t n = 0; n < kept.size(); ++n) {
    const Bytes cut(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n));
    PhotoshopWithoutThumbnail(cut.data(), cut.size());  // must not read past the cut
  }
}

// A resource list longer than one segment holds comes in several APP13
// segments, each under the same header: they are read as one list, and
// written again split where a segment is full.
TEST(JpegMetadataTest, PhotoshopListsOverSeveralSegmentsAreJoined) {
  const Bytes head = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  Bytes record(70000);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  const Bytes iptc = Resource(0x0404, "", record);
  const Bytes thumb = Resource(0x040C, "", Bytes(30, 0xCD));
  Bytes list = thumb;
  list.insert(list.end(), iptc.begin(), iptc.end());
  JpegMetadataCollector collector(1, 1);
  for (std::size_t at = 0; at < list.size(); at += 65000) {
    Bytes segment = head;
    segment.insert(segment.end(), list.begin() + static_cast<std::ptrdiff_t>(at),
                   list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), at + 65000)));
    collector.Add(kJpegApp13, segment.data(), segment.size());
  }
  const JpegMetadata m = collector.Take();
  ASSERT_EQ(m.markers.size(), 2u);
  Bytes joined;
  for (const JpegMarker& part : m.markers) {
    EXPECT_EQ(part.code, kJpegApp13);
    EXPECT_LE(part.data.size(), 65533u);
    ASSERT_TRUE(std::equal(head.begin(), head.end(), part.data.begin()));
    joined.insert(joined.end(), part.data.begin() + static_cast<std::ptrdiff_t>(head.size()), part.data.end());
  }
  EXPECT_EQ(joined, iptc);  // the thumbnail left out, the record whole
}

TEST(JpegMetadataTest, CollectorKeepsOneExifAndXmpInWritingOrder) {
  JpegMetadataCollector collector(1800, 1200);
  const std::string comment = "a comment";
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x tiff:Orientation=\"6\"/>";
  const Bytes exif = CameraExif(false);
  collector.Add(kJpegComment, reinterpret_cast<const std::uint8_t*>(comment.data()), comment.size());
  collector.Add(kJpegApp1, reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size());
  collector.Add(kJpegApp1, exif.data(), exif.size());
  collector.Add(kJpegApp1, exif.data(), exif.size());  // a second EXIF: readers take the first
  const Bytes other = {'O', 't', 'h', 'e', 'r'};
  collector.Add(kJpegApp1, other.data(), other.size());  // neither EXIF nor XMP
  collector.Add(0xE2, exif.data(), exif.size());         // not a kind kept
  const JpegMetadata m = collector.Take();
  ASSERT_EQ(m.markers.size(), 3u);
  EXPECT_EQ(m.markers[0].data, Clean(exif));
  const std::string keptXmp(m.markers[1].data.begin(), m.markers[1].data.end());
  EXPECT_NE(keptXmp.find("tiff:Orientation=\"1\""), std::string::npos);
  EXPECT_EQ(m.markers[2].code, kJpegComment);
}

TEST(JpegMetadataTest, CollectorStopsAtItsCap) {
  JpegMetadataCollector collector(1, 1);
  const Bytes comment(60000, 'c');
  for (int i = 0; i < 40; ++i) collector.Add(kJpegComment, comment.data(), comment.size());
  const JpegMetadata m = collector.Take();
  EXPECT_LE(m.bytes(), kMaxKeptMetadataBytes);
  EXPECT_EQ(m.markers.size(), kMaxKeptMetadataBytes / comment.size());
}

}  // namespace
}  // namespace tv
