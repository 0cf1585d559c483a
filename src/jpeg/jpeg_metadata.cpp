#include "jpeg/jpeg_metadata.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tv {
namespace {

constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL: 29 bytes
constexpr char kPhotoshopId[] = "Photoshop 3.0";           // with its NUL: 14 bytes

constexpr std::uint16_t kTagStripOffsets = 0x0111;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagStripByteCounts = 0x0117;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
constexpr std::uint16_t kTagThumbnailLength = 0x0202;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagGpsIfd = 0x8825;
constexpr std::uint16_t kTagPixelXDimension = 0xA002;
constexpr std::uint16_t kTagPixelYDimension = 0xA003;
constexpr std::uint16_t kTagInteropIfd = 0xA005;

constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIfd = 13;

// Bytes of one value of a TIFF type; 0 for a type TIFF and EXIF do not
// define, whose values cannot be located.
std::uint64_t TypeSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8: return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

// A byte range of the TIFF structure, [begin, end).
struct Span {
  std::uint64_t begin;
  std::uint64_t end;
  bool Overlaps(const Span& o) const { return begin < o.end && o.begin < end; }
};

// The TIFF structure inside the APP1 payload, read and patched with every
// offset checked against its end.
class Tiff {
 public:
  Tiff(std::uint8_t* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
  std::uint64_t size() const { return size_; }
  bool Fits(std::uint64_t at, std::uint64_t bytes) const { return at <= size_ && bytes <= size_ - at; }
  bool Get16(std::uint64_t at, std::uint16_t& v) const {
    if (!Fits(at, 2)) return false;
    const std::uint8_t* p = data_ + at;
    v = big_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    return true;
  }
  bool Get32(std::uint64_t at, std::uint32_t& v) const {
    if (!Fits(at, 4)) return false;
    const std::uint8_t* p = data_ + at;
    v = big_ ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
             : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    return true;
  }
  void Put16(std::uint64_t at, std::uint16_t v) {
    if (!Fits(at, 2)) return;
    data_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    data_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
  }
  void Put32(std::uint64_t at, std::uint32_t v) {
    if (!Fits(at, 4)) return;
    for (int i = 0; i < 4; ++i) data_[at + (big_ ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void Clear(const Span& s) {
    if (s.begin < s.end && s.end <= size_) std::memset(data_ + s.begin, 0, s.end - s.begin);
  }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  bool big_;
};

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint64_t at;         // the entry's own offset
  std::uint64_t valueAt;    // where its value is: in the entry, or elsewhere
  std::uint64_t valueSize;  // count * type size
};

struct Ifd {
  std::vector<Entry> entries;
  Span self{0, 0};           // the count, the entries and the next link
  std::uint64_t nextAt = 0;  // where the link to the next directory is; 0 if none
  std::uint32_t next = 0;    // the next directory's offset (0: none)
  const Entry* Find(std::uint16_t tag) const {
    for (const Entry& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
};

// One directory, every value inside the block. The link to the next
// directory may be missing at the very end of the block (some writers
// leave it out of sub-directories).
bool ReadIfd(const Tiff& t, std::uint32_t offset, Ifd& ifd) {
  std::uint16_t count = 0;
  if (!t.Get16(offset, count)) return false;
  const std::uint64_t first = std::uint64_t{offset} + 2;
  if (!t.Fits(first, std::uint64_t{count} * 12)) return false;
  ifd.entries.clear();
  ifd.entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    Entry e{};
    e.at = first + i * 12;
    t.Get16(e.at, e.tag);
    t.Get16(e.at + 2, e.type);
    t.Get32(e.at + 4, e.count);
    const std::uint64_t size = TypeSize(e.type);
    if (size == 0) return false;
    e.valueSize = size * e.count;
    e.valueAt = e.at + 8;
    if (e.valueSize > 4) {
      std::uint32_t where = 0;
      t.Get32(e.at + 8, where);
      if (!t.Fits(where, e.valueSize)) return false;
      e.valueAt = where;
    }
    ifd.entries.push_back(e);
  }
  std::uint64_t end = first + std::uint64_t{count} * 12;
  if (t.Get32(end, ifd.next)) {
    ifd.nextAt = end;
    end += 4;
  }
  ifd.self = {offset, end};
  return true;
}

// The offset a directory link (a LONG or IFD entry of one value) holds.
bool LinkOf(const Tiff& t, const Entry* e, std::uint32_t& offset) {
  if (!e || (e->type != kTypeLong && e->type != kTypeIfd) || e->count != 1) return false;
  return t.Get32(e->valueAt, offset);
}

void NoteIfd(const Ifd& ifd, std::vector<Span>& spans) {
  spans.push_back(ifd.self);
  for (const Entry& e : ifd.entries)
    if (e.valueSize > 4) spans.push_back({e.valueAt, e.valueAt + e.valueSize});
}

// A dimension tag set to the picture's, where its type can hold it.
void SetDimension(Tiff& t, const Entry* e, std::uint32_t value) {
  if (!e || e->count != 1) return;
  if (e->type == kTypeShort && value <= 0xFFFF) t.Put16(e->valueAt, static_cast<std::uint16_t>(value));
  if (e->type == kTypeLong) t.Put32(e->valueAt, value);
}

// The spans only the thumbnail's directory uses: the directory, its
// values and the thumbnail itself (as one JPEG or as strips), each clipped
// to the block.
std::vector<Span> ThumbnailSpans(const Tiff& t, std::uint32_t offset) {
  std::vector<Span> spans;
  Ifd ifd;
  if (!ReadIfd(t, offset, ifd)) return spans;
  NoteIfd(ifd, spans);
  const auto clip = [&](std::uint64_t at, std::uint64_t bytes) {
    if (at < t.size()) spans.push_back({at, std::min<std::uint64_t>(t.size(), at + bytes)});
  };
  const Entry* start = ifd.Find(kTagThumbnailOffset);
  const Entry* length = ifd.Find(kTagThumbnailLength);
  std::uint32_t at = 0, bytes = 0;
  if (start && length && start->count == 1 && length->count == 1 && t.Get32(start->valueAt, at) &&
      t.Get32(length->valueAt, bytes) && start->type == kTypeLong && length->type == kTypeLong)
    clip(at, bytes);
  const Entry* strips = ifd.Find(kTagStripOffsets);
  const Entry* counts = ifd.Find(kTagStripByteCounts);
  if (strips && counts && strips->type == kTypeLong && counts->type == kTypeLong && strips->count == counts->count) {
    for (std::uint32_t i = 0; i < strips->count; ++i)
      if (t.Get32(strips->valueAt + 4ull * i, at) && t.Get32(counts->valueAt + 4ull * i, bytes)) clip(at, bytes);
  }
  return spans;
}

}  // namespace

std::vector<std::uint8_t> CleanExifForUprightPicture(const std::uint8_t* app1, std::size_t size, std::uint32_t width,
                                                     std::uint32_t height) {
  constexpr std::size_t kId = sizeof kExifId;
  if (!app1 || size < kId + 8 || std::memcmp(app1, kExifId, kId) != 0) return {};
  std::vector<std::uint8_t> out(app1, app1 + size);
  const std::uint8_t* order = out.data() + kId;
  bool big = false;
  if (order[0] == 'M' && order[1] == 'M') big = true;
  else if (order[0] != 'I' || order[1] != 'I') return {};
  Tiff t(out.data() + kId, size - kId, big);
  std::uint16_t magic = 0;
  std::uint32_t ifd0At = 0;
  Ifd ifd0;
  if (!t.Get16(2, magic) || magic != 42 || !t.Get32(4, ifd0At) || !ReadIfd(t, ifd0At, ifd0)) return {};

  std::vector<Span> kept{{0, 8}};
  NoteIfd(ifd0, kept);
  if (const Entry* o = ifd0.Find(kTagOrientation)) {
    if (o->type != kTypeShort || o->count < 1) return {};
    t.Put16(o->valueAt, 1);
  }
  std::uint32_t linked = 0;
  Ifd sub;
  if (LinkOf(t, ifd0.Find(kTagGpsIfd), linked)) {
    if (!ReadIfd(t, linked, sub)) return {};
    NoteIfd(sub, kept);
  } else if (ifd0.Find(kTagGpsIfd)) {
    return {};
  }
  if (LinkOf(t, ifd0.Find(kTagExifIfd), linked)) {
    if (!ReadIfd(t, linked, sub)) return {};
    NoteIfd(sub, kept);
    SetDimension(t, sub.Find(kTagPixelXDimension), width);
    SetDimension(t, sub.Find(kTagPixelYDimension), height);
    const Entry* interop = sub.Find(kTagInteropIfd);
    if (LinkOf(t, interop, linked)) {
      Ifd third;
      if (!ReadIfd(t, linked, third)) return {};
      NoteIfd(third, kept);
    } else if (interop) {
      return {};
    }
  } else if (ifd0.Find(kTagExifIfd)) {
    return {};
  }

  // The thumbnail goes: unlinked, its bytes cut off where they come after
  // everything kept, cleared where they sit between kept parts.
  std::vector<Span> thumbnail;
  if (ifd0.nextAt != 0 && ifd0.next != 0) {
    thumbnail = ThumbnailSpans(t, ifd0.next);
    t.Put32(ifd0.nextAt, 0);
  }
  std::uint64_t keptEnd = 0;
  for (const Span& s : kept) keptEnd = std::max(keptEnd, s.end);
  for (const Span& s : thumbnail) {
    const Span inside{s.begin, std::min(s.end, keptEnd)};
    if (inside.begin >= inside.end) continue;
    if (std::none_of(kept.begin(), kept.end(), [&](const Span& k) { return k.Overlaps(inside); })) t.Clear(inside);
  }
  out.resize(kId + keptEnd);
  return out;
}

void SetXmpOrientationUpright(std::vector<std::uint8_t>& xmp) {
  static constexpr char kName[] = "tiff:Orientation";
  const std::size_t nameSize = sizeof kName - 1;
  const auto isSpace = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto at = xmp.begin();
  while ((at = std::search(at, xmp.end(), kName, kName + nameSize)) != xmp.end()) {
    std::size_t i = static_cast<std::size_t>(at - xmp.begin()) + nameSize;
    at += static_cast<std::ptrdiff_t>(nameSize);
    while (i < xmp.size() && isSpace(xmp[i])) ++i;
    if (i >= xmp.size()) break;
    std::uint8_t close = '<';
    if (xmp[i] == '=') {
      ++i;
      while (i < xmp.size() && isSpace(xmp[i])) ++i;
      if (i >= xmp.size() || (xmp[i] != '"' && xmp[i] != '\'')) continue;
      close = xmp[i++];
    } else if (xmp[i] == '>') {
      ++i;
    } else {
      continue;
    }
    // One digit, then the end of the value: the only form of the values 1..8.
    if (i + 1 < xmp.size() && xmp[i] >= '1' && xmp[i] <= '8' && xmp[i + 1] == close) xmp[i] = '1';
  }
}

std::vector<std::uint8_t> PhotoshopWithoutThumbnail(const std::uint8_t* app13, std::size_t size) {
  constexpr std::size_t kId = sizeof kPhotoshopId;
  if (!app13 || size < kId || std::memcmp(app13, kPhotoshopId, kId) != 0) return {};
  std::vector<std::uint8_t> out(app13, app13 + kId);
  bool kept = false;
  std::size_t at = kId;
  while (at < size) {
    // Writers may pad the segment with zero bytes after the last resource.
    if (std::all_of(app13 + at, app13 + size, [](std::uint8_t b) { return b == 0; })) break;
    if (size - at < 4 + 2 + 1) return {};
    const std::uint16_t id = static_cast<std::uint16_t>(app13[at + 4] << 8 | app13[at + 5]);
    const std::size_t nameBytes = (std::size_t{app13[at + 6]} + 2) & ~std::size_t{1};  // length byte, padded even
    const std::size_t sizeAt = at + 6 + nameBytes;
    if (sizeAt > size || size - sizeAt < 4) return {};
    const std::size_t dataSize = std::size_t{app13[sizeAt]} << 24 | std::size_t{app13[sizeAt + 1]} << 16 |
                                 std::size_t{app13[sizeAt + 2]} << 8 | app13[sizeAt + 3];
    const std::size_t dataAt = sizeAt + 4;
    if (dataSize > size - dataAt) return {};
    // The data is padded to an even length; the pad may be missing at the end.
    const std::size_t end = std::min(size, dataAt + dataSize + (dataSize & 1));
    if (id != 0x0409 && id != 0x040C) {
      out.insert(out.end(), app13 + at, app13 + end);
      kept = true;
    }
    at = end;
  }
  if (!kept) return {};
  return out;
}

std::size_t JpegMetadata::bytes() const {
  std::size_t total = 0;
  for (const JpegMarker& m : markers) total += m.data.size();
  return total;
}

void JpegMetadataCollector::Add(int code, const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0 || size > kMaxKeptMetadataBytes - bytes_) return;
  std::vector<JpegMarker>* into = nullptr;
  std::vector<std::uint8_t> kept;
  if (code == kJpegApp1 && size >= sizeof kExifId && std::memcmp(data, kExifId, sizeof kExifId) == 0) {
    // Readers take the first EXIF block; a second one is not copied.
    if (haveExif_) return;
    haveExif_ = true;
    kept = CleanExifForUprightPicture(data, size, width_, height_);
    into = &exif_;
  } else if (code == kJpegApp1 && size >= sizeof kXmpId && std::memcmp(data, kXmpId, sizeof kXmpId) == 0) {
    if (haveXmp_) return;
    haveXmp_ = true;
    kept.assign(data, data + size);
    SetXmpOrientationUpright(kept);
    into = &xmp_;
  } else if (code == kJpegApp13 && size >= sizeof kPhotoshopId &&
             std::memcmp(data, kPhotoshopId, sizeof kPhotoshopId) == 0) {
    // Photoshop splits a long resource list over several segments, each
    // with the same header; they are joined and read as one list.
    photoshop_.insert(photoshop_.end(), data + sizeof kPhotoshopId, data + size);
    bytes_ += size;
    return;
  } else if (code == kJpegComment) {
    kept.assign(data, data + size);
    into = &comments_;
  }
  if (!into || kept.empty()) return;
  bytes_ += kept.size();
  into->push_back({code, std::move(kept)});
}

JpegMetadata JpegMetadataCollector::Take() {
  if (!photoshop_.empty()) {
    std::vector<std::uint8_t> joined(kPhotoshopId, kPhotoshopId + sizeof kPhotoshopId);
    joined.insert(joined.end(), photoshop_.begin(), photoshop_.end());
    const std::vector<std::uint8_t> kept = PhotoshopWithoutThumbnail(joined.data(), joined.size());
    // Split again where a segment is full, each part under the header.
    constexpr std::size_t kPart = 65533 - sizeof kPhotoshopId;
    for (std::size_t at = sizeof kPhotoshopId; at < kept.size(); at += kPart) {
      JpegMarker part{kJpegApp13, std::vector<std::uint8_t>(kPhotoshopId, kPhotoshopId + sizeof kPhotoshopId)};
      part.data.insert(part.data.end(), kept.begin() + static_cast<std::ptrdiff_t>(at),
                       kept.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), at + kPart)));
      iptc_.push_back(std::move(part));
    }
    photoshop_.clear();
  }
  JpegMetadata m;
  for (auto* part : {&exif_, &xmp_, &iptc_, &comments_})
    for (JpegMarker& marker : *part) m.markers.push_back(std::move(marker));
  exif_.clear();
  xmp_.clear();
  iptc_.clear();
  comments_.clear();
  bytes_ = 0;
  return m;
}

}  // namespace tv
