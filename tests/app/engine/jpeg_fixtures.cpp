/*
 * Builds JPEG inputs for the engine tests. It makes synthetic pictures (a rippled gradient and
 * four solid quadrants), encodes baseline files with the app's own SavePictureAsJPG, and makes
 * special encodings straight with libjpeg: progressive 4:4:4 with a chosen scan count, and CMYK
 * with or without an Adobe marker. Those libjpeg encoders keep their state in a calloc'd job
 * struct and turn fatal errors into a longjmp back to the run function, so destroy and free run
 * after each run and the done flag tells whether the bytes are complete. Further helpers splice an
 * Exif orientation segment into a JPEG, compare pictures, write PNM and find the djpeg/cjpeg
 * tools.
 */
#include "jpeg_fixtures.h"

#include <jpeglib.h>
#include <unistd.h>

#include <csetjmp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>

#include "support/test_support.h"

namespace tvtest {

// Each channel ramps along its own axis: channel 0 across x, channel 1 down y, and every later
// channel along the diagonal. A shared sine-cosine ripple of up to ±20 is added and the sum is
// clamped to 0..255. For example, at x=20 of width 40, channel 0 is 127.5 plus the ripple. Samples
// are stored row by row, interleaved by channel.
tv::JpegPicture MakeGradient(int width, int height, int components) {
  tv::JpegPicture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.pixels.resize(static_cast<std::size_t>(width) * height * components);
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double ripple = 20.0 * std::sin(x * 0.15) * std::cos(y * 0.11);
      for (int c = 0; c < components; ++c) {
        double v = (c == 0 ? 255.0 * x / width : c == 1 ? 255.0 * y / height : 255.0 * (x + y) / (width + height));
        v = std::clamp(v + ripple, 0.0, 255.0);
        p.pixels[i++] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return p;
}

tv::JpegPicture MakeQuadrants(int width, int height) {
  tv::JpegPicture p;
  p.width = width;
  p.height = height;
  p.components = 3;
  p.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // q adds 2 for the bottom half and 1 for the right half, giving red top-left, green
      // top-right, blue bottom-left and white bottom-right. Because halves round down, for odd
      // sizes the middle row or column belongs to the bottom or right block.
      const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      for (int c = 0; c < 3; ++c) p.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = colours[q][c];
    }
  return p;
}

// Encodes through the app's own JPEG writer into a file in a temporary folder, then reads the
// bytes back. The quality is narrowed to uint8_t, so a value above 255 wraps modulo 256.
std::vector<std::uint8_t> EncodeJpeg(const tv::JpegPicture& picture, int quality) {
  TempDir dir;
  auto path = dir / "fixture.jpg";
  tv::SavePictureAsJPG(picture, path.string(), static_cast<std::uint8_t>(quality));
  return ReadAll(path);
}

void WriteJpeg(const std::filesystem::path& path, const tv::JpegPicture& picture, int quality) {
  WriteAll(path, EncodeJpeg(picture, quality));
}

namespace {

// pub must stay the first member: FixtureErrorExit casts the jpeg_error_mgr pointer held by
// libjpeg back to FixtureErrors, which only works because both share one address.
struct FixtureErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg calls error_exit on a fatal error and expects it not to return. This jumps back to the
// setjmp in the run function, which then returns with done still false.
extern "C" void FixtureErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<FixtureErrors*>(cinfo->err)->jump, 1); }

// Only trivially destructible state lives across the setjmp.
struct ProgressiveJob {
  jpeg_compress_struct cinfo;
  FixtureErrors err;
  // Room for up to 190 scans, the upper limit that EncodeProgressive444 accepts.
  jpeg_scan_info script[190];
  // The buffer from jpeg_mem_dest, which the caller frees. Because the job is calloc'd, out starts
  // null and done starts false, so an early jump leaves nothing to copy.
  unsigned char* out;
  unsigned long outSize;
  bool done;
};

// Builds the scan script. Scan 0 carries the DC coefficients of all three components. Each later
// scan i carries the single AC coefficient 1+(i-1)/3 of component (i-1)%3, with no successive
// approximation. With 4 scans, coefficient 1 goes out for components 0, 1 and 2; with 190, the
// last scan carries coefficient 63.
void RunProgressive(ProgressiveJob& job, const tv::JpegPicture& picture, int scans) {
  job.cinfo.err = jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = FixtureErrorExit;
  // setjmp returns nonzero only when FixtureErrorExit jumps back here, and then the run stops with
  // done unset.
  if (setjmp(job.err.jump)) return;
  jpeg_create_compress(&job.cinfo);
  jpeg_mem_dest(&job.cinfo, &job.out, &job.outSize);
  job.cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  job.cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  job.cinfo.input_components = 3;
  job.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job.cinfo);
  // Sampling factors of 1 for every component mean no chroma subsampling, which is what makes the
  // result 4:4:4.
  for (int c = 0; c < 3; ++c) job.cinfo.comp_info[c].h_samp_factor = job.cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_scan_info& dc = job.script[0];
  dc.comps_in_scan = 3;
  for (int c = 0; c < 3; ++c) dc.component_index[c] = c;
  dc.Ss = dc.Se = dc.Ah = dc.Al = 0;
  for (int i = 1; i < scans; ++i) {
    jpeg_scan_info& ac = job.script[i];
    ac.comps_in_scan = 1;
    ac.component_index[0] = (i - 1) % 3;
    ac.Ss = ac.Se = 1 + (i - 1) / 3;
    ac.Ah = ac.Al = 0;
  }
  job.cinfo.scan_info = job.script;
  job.cinfo.num_scans = scans;
  jpeg_start_compress(&job.cinfo, TRUE);
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    // Points at the current row of the interleaved RGB pixels, three bytes per pixel;
    // jpeg_write_scanlines takes a non-const row, hence the const_cast.
    JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() +
                                        std::size_t{job.cinfo.next_scanline} * static_cast<std::size_t>(picture.width) * 3);
    jpeg_write_scanlines(&job.cinfo, &row, 1);
  }
  jpeg_finish_compress(&job.cinfo);
  job.done = true;
}


struct CmykJob {
  jpeg_compress_struct cinfo;
  FixtureErrors err;
  unsigned char* out;
  unsigned long outSize;
  bool done;
};

// Follows the same error pattern as RunProgressive. Input and output colour spaces are both CMYK,
// so libjpeg converts nothing, and the samples go in as given. The Adobe marker is written only
// when asked for, at quality 95 with baseline tables.
void RunCmyk(CmykJob& job, const std::uint8_t* cmyk, int width, int height, bool adobe) {
  job.cinfo.err = jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = FixtureErrorExit;
  if (setjmp(job.err.jump)) return;
  jpeg_create_compress(&job.cinfo);
  jpeg_mem_dest(&job.cinfo, &job.out, &job.outSize);
  job.cinfo.image_width = static_cast<JDIMENSION>(width);
  job.cinfo.image_height = static_cast<JDIMENSION>(height);
  job.cinfo.input_components = 4;
  job.cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&job.cinfo);
  jpeg_set_colorspace(&job.cinfo, JCS_CMYK);
  job.cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&job.cinfo, 95, TRUE);
  jpeg_start_compress(&job.cinfo, TRUE);
  while (job.cinfo.next_scanline < job.cinfo.image_height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    JSAMPROW row = const_cast<JSAMPROW>(cmyk + std::size_t{job.cinfo.next_scanline} * stride);
    jpeg_write_scanlines(&job.cinfo, &row, 1);
  }
  jpeg_finish_compress(&job.cinfo);
  job.done = true;
}

}  // namespace

std::vector<std::uint8_t> EncodeProgressive444(const tv::JpegPicture& picture, int scans) {
  // Rejects non-RGB pictures and scan counts outside 2..190, since the script needs the DC scan
  // plus at least one AC scan and the array holds 190.
  if (picture.components != 3 || scans < 2 || scans > 190) return {};
  // Allocated with calloc because the job holds only C structs that must start zeroed across the
  // setjmp.
  auto* job = static_cast<ProgressiveJob*>(std::calloc(1, sizeof(ProgressiveJob)));
  if (!job) return {};
  RunProgressive(*job, picture, scans);
  jpeg_destroy_compress(&job->cinfo);
  std::vector<std::uint8_t> bytes;
  // Bytes are copied only from a run that reached jpeg_finish_compress; after an error the result
  // stays empty.
  if (job->done) bytes.assign(job->out, job->out + job->outSize);
  std::free(job->out);
  std::free(job);
  return bytes;
}

// Turns RGB into inverted CMY inks plus a constant black. With the Adobe marker each sample is
// stored inverted once more. For example, pure red with blackInk 0 gives inks 0,255,255,0, stored
// as 255,0,0,255. Unlike the progressive encoder, failures throw instead of returning empty bytes.
std::vector<std::uint8_t> EncodeCmykJpeg(const tv::JpegPicture& rgb, int blackInk, bool adobe) {
  if (rgb.components != 3) throw std::invalid_argument("EncodeCmykJpeg needs an RGB picture");
  std::vector<std::uint8_t> cmyk;
  for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
    const int inks[4] = {255 - rgb.pixels[i], 255 - rgb.pixels[i + 1], 255 - rgb.pixels[i + 2], blackInk};
    for (int ink : inks) cmyk.push_back(static_cast<std::uint8_t>(adobe ? 255 - ink : ink));
  }
  auto* job = static_cast<CmykJob*>(std::calloc(1, sizeof(CmykJob)));
  if (!job) throw std::bad_alloc();
  RunCmyk(*job, cmyk.data(), rgb.width, rgb.height, adobe);
  jpeg_destroy_compress(&job->cinfo);
  std::vector<std::uint8_t> bytes;
  if (job->done) bytes.assign(job->out, job->out + job->outSize);
  std::free(job->out);
  std::free(job);
  if (bytes.empty()) throw std::runtime_error("libjpeg could not write the CMYK fixture");
  return bytes;
}

// Builds a small TIFF in the chosen byte order: "II" or "MM", 42, then the first IFD at offset 8.
// That IFD has an XResolution entry followed by an Orientation SHORT. The TIFF comes to 8+2+24+4 =
// 38 bytes, so the segment length, which counts its own 2 bytes and the 6-byte "Exif\0\0", is 46.
// The segment goes right after the 2-byte start marker, so the input must hold at least 2 bytes.
std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation,
                                              bool bigEndian) {
  auto u16 = [&](std::vector<std::uint8_t>& v, unsigned x) {
    if (bigEndian) v.insert(v.end(), {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
    else v.insert(v.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
  };
  // A 32-bit value is written as two 16-bit halves, the high half first for big-endian.
  auto u32 = [&](std::vector<std::uint8_t>& v, unsigned x) {
    if (bigEndian) {
      u16(v, x >> 16);
      u16(v, x & 0xFFFF);
    } else {
      u16(v, x & 0xFFFF);
      u16(v, x >> 16);
    }
  };
  std::vector<std::uint8_t> tiff;
  tiff.insert(tiff.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                    : std::initializer_list<std::uint8_t>{'I', 'I'});
  u16(tiff, 42);
  u32(tiff, 8);  // IFD0 right after the header
  u16(tiff, 2);  // two entries: a harmless one first, then Orientation
  u16(tiff, 0x011A);  // XResolution (RATIONAL), value elsewhere; not read
  u16(tiff, 5);
  u32(tiff, 1);
  u32(tiff, 0);
  u16(tiff, 0x0112);
  u16(tiff, 3);
  u32(tiff, 1);
  // Orientation fills the first half of the four-byte value field, and the zero that follows pads
  // it to full width.
  u16(tiff, static_cast<unsigned>(orientation));
  u16(tiff, 0);
  u32(tiff, 0);  // no next IFD
  std::vector<std::uint8_t> segment = {0xFF, 0xE1};
  const std::size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<std::uint8_t>(length >> 8));
  segment.push_back(static_cast<std::uint8_t>(length));
  segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void WritePnm(const std::filesystem::path& path, const tv::JpegPicture& picture) {
  std::ofstream out(path, std::ios::binary);
  // Binary PNM with a maximum value of 255: P5 (grey) for one component, P6 otherwise.
  out << (picture.components == 1 ? "P5" : "P6") << "\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
}

double MeanAbsDiff(const tv::JpegPicture& a, const tv::JpegPicture& b) {
  // Differing shapes or empty pixels give 255, the largest possible mean, so any threshold check
  // fails.
  if (a.width != b.width || a.height != b.height || a.components != b.components || a.pixels.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  return sum / static_cast<double>(a.pixels.size());
}

// Returns the channel values of one pixel, one entry per component, read from the row-major
// interleaved buffer.
std::vector<int> PixelAt(const tv::JpegPicture& picture, int x, int y) {
  std::vector<int> px;
  for (int c = 0; c < picture.components; ++c)
    px.push_back(picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * picture.components + c]);
  return px;
}

namespace {
// Gives back the configured path only when it is non-empty and access() reports it executable;
// otherwise it returns an empty string, so callers can test for the tool being absent.
std::string Which(const char* configured) {
  std::string path = configured;
  return !path.empty() && ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}
}  // namespace

// The tool paths come from the TV_DJPEG and TV_CJPEG build definitions.
std::string DjpegPath() { return Which(TV_DJPEG); }
std::string CjpegPath() { return Which(TV_CJPEG); }

}  // namespace tvtest
