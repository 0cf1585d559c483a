// libjpeg reports fatal errors by calling error_exit, which must not
// return; the classic answer is setjmp/longjmp. A longjmp skips C++
// destructors, so the two functions that call setjmp (RunDecode, RunEncode)
// use only trivially destructible state, kept in a context struct owned by
// the caller rather than in their own locals (locals changed after setjmp
// are indeterminate after the jump). The sink is called only from here,
// never from inside libjpeg, and its methods are noexcept.
#include "app/engine/jpeg_libjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace tv::jpegio {
namespace {

struct ErrorState {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf jump;
  bool inScans;        // past the headers: every warning means damaged pixels
  Failure failure;
  char message[JMSG_LENGTH_MAX];
};

ErrorState& StateOf(j_common_ptr cinfo) { return *reinterpret_cast<ErrorState*>(cinfo->err); }

Failure Classify(int code) {
  switch (code) {
    case JERR_BAD_PRECISION: return Failure::UnsupportedPrecision;
    case JERR_OUT_OF_MEMORY: return Failure::OutOfMemory;
    case JERR_CONVERSION_NOTIMPL:
    case JERR_BAD_J_COLORSPACE:
    case JERR_BAD_IN_COLORSPACE: return Failure::UnsupportedColour;
    default: return Failure::Corrupt;
  }
}

extern "C" void OnError(j_common_ptr cinfo) {
  ErrorState& st = StateOf(cinfo);
  (*cinfo->err->format_message)(cinfo, st.message);
  st.failure = Classify(cinfo->err->msg_code);
  std::longjmp(st.jump, 1);
}

// Header damage that libjpeg repairs without any effect on the pixels.
bool HarmlessHeaderWarning(int code) {
  return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
         code == JWRN_BOGUS_ICC;
}

extern "C" void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output, not a warning
  ErrorState& st = StateOf(cinfo);
  cinfo->err->num_warnings++;
  if (!st.inScans && HarmlessHeaderWarning(cinfo->err->msg_code)) return;
  // A warning in the scan data means libjpeg is guessing at pixels (it pads
  // a truncated file with grey). Stop at once, as TurboJPEG does when asked
  // to stop on warnings, so a damaged file is never written as a result.
  (*cinfo->err->format_message)(cinfo, st.message);
  st.failure = Failure::Corrupt;
  std::longjmp(st.jump, 1);
}

void InitErrors(ErrorState& st) {
  jpeg_std_error(&st.pub);
  st.pub.error_exit = OnError;
  st.pub.emit_message = OnMessage;
  st.inScans = false;
  st.failure = Failure::None;
  st.message[0] = '\0';
}

void CopyMessage(char* to, std::size_t size, const char* from) {
  std::snprintf(to, size, "%s", from);
}

// ---------------------------------------------------------------- decoding

struct DecodeContext {
  jpeg_decompress_struct cinfo;
  ErrorState err;
  bool created;
  JOCTET* icc;  // malloc'd by jpeg_read_icc_profile
  unsigned int iccSize;
};

void RunDecode(DecodeContext& c, const std::uint8_t* data, std::size_t size, DecodeSink& sink) {
  c.cinfo.err = &c.err.pub;
  if (setjmp(c.err.jump)) return;  // the failure is recorded in c.err
  jpeg_create_decompress(&c.cinfo);
  c.created = true;
  jpeg_mem_src(&c.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&c.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&c.cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&c.cinfo, TRUE);

  HeaderInfo header;
  switch (c.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      c.cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      c.cinfo.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // libjpeg turns YCCK into CMYK; CMYK to RGB is done by the caller.
      c.cinfo.out_color_space = JCS_CMYK;
      header.cmyk = true;
      header.invertedCmyk = c.cinfo.saw_Adobe_marker;
      break;
    default:
      c.err.failure = Failure::UnsupportedColour;
      std::snprintf(c.err.message, sizeof c.err.message, "unsupported colour space with %d components",
                    c.cinfo.num_components);
      return;
  }
  if (!jpeg_read_icc_profile(&c.cinfo, &c.icc, &c.iccSize)) {
    c.icc = nullptr;
    c.iccSize = 0;
  }
  jpeg_calc_output_dimensions(&c.cinfo);

  header.width = c.cinfo.output_width;
  header.height = c.cinfo.output_height;
  header.components = c.cinfo.output_components;
  for (jpeg_saved_marker_ptr m = c.cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      header.exif = m->data;
      header.exifSize = m->data_length;
      break;
    }
  }
  header.icc = c.icc;
  header.iccSize = c.iccSize;
  if (!sink.Begin(header, c.err.message, sizeof c.err.message)) {
    c.err.failure = Failure::Refused;
    return;
  }

  c.err.inScans = true;
  jpeg_start_decompress(&c.cinfo);
  while (c.cinfo.output_scanline < c.cinfo.output_height) {
    const std::uint32_t y = c.cinfo.output_scanline;
    JSAMPROW row = sink.RowBuffer(y);
    if (jpeg_read_scanlines(&c.cinfo, &row, 1) != 1) {
      // Cannot happen with an in-memory source; never spin if it does.
      c.err.failure = Failure::Corrupt;
      CopyMessage(c.err.message, sizeof c.err.message, "the decoder stopped before the last row");
      return;
    }
    sink.RowDone(y);
  }
  jpeg_finish_decompress(&c.cinfo);
}

// ---------------------------------------------------------------- encoding

// Output grows in one malloc'd buffer that this file owns, so that it can
// be freed after a longjmp (jpeg_mem_dest's own buffer could not be).
struct Destination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  std::size_t capacity;
  std::size_t size;
};

extern "C" void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = d->capacity;
}

extern "C" boolean GrowDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  std::size_t used = d->capacity;  // called only when the buffer is full
  std::size_t grown = d->capacity * 2;
  auto* bigger = static_cast<JOCTET*>(std::realloc(d->buffer, grown));
  if (!bigger) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 99);
  d->buffer = bigger;
  d->capacity = grown;
  d->pub.next_output_byte = bigger + used;
  d->pub.free_in_buffer = grown - used;
  return TRUE;
}

extern "C" void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->size = d->capacity - d->pub.free_in_buffer;
}

struct EncodeContext {
  jpeg_compress_struct cinfo;
  ErrorState err;
  Destination dest;
  bool created;
  bool finished;
};

void RunEncode(EncodeContext& c, const EncodeRequest& r) {
  c.cinfo.err = &c.err.pub;
  if (setjmp(c.err.jump)) return;
  jpeg_create_compress(&c.cinfo);
  c.created = true;
  c.dest.pub.init_destination = InitDestination;
  c.dest.pub.empty_output_buffer = GrowDestination;
  c.dest.pub.term_destination = TermDestination;
  c.cinfo.dest = &c.dest.pub;

  c.cinfo.image_width = r.width;
  c.cinfo.image_height = r.height;
  c.cinfo.input_components = r.components;
  c.cinfo.in_color_space = r.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  // Baseline tables (entries clamped to 255) keep low qualities readable by
  // every decoder; it only matters below quality 25.
  jpeg_set_quality(&c.cinfo, r.quality, TRUE);
  c.cinfo.optimize_coding = TRUE;
  if (r.progressive) jpeg_simple_progression(&c.cinfo);
  jpeg_start_compress(&c.cinfo, TRUE);
  if (r.icc && r.iccSize > 0) jpeg_write_icc_profile(&c.cinfo, r.icc, static_cast<unsigned int>(r.iccSize));

  const std::size_t stride = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.components);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(r.pixels + stride * c.cinfo.next_scanline);
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  c.finished = true;
}

}  // namespace

Outcome Decode(const std::uint8_t* data, std::size_t size, DecodeSink& sink) noexcept {
  Outcome outcome;
  if (!data || size == 0) {
    outcome.failure = Failure::InvalidArgument;
    CopyMessage(outcome.message, sizeof outcome.message, "the file is empty");
    return outcome;
  }
  DecodeContext c;
  std::memset(&c, 0, sizeof c);
  InitErrors(c.err);
  RunDecode(c, data, size, sink);
  if (c.created) jpeg_destroy_decompress(&c.cinfo);
  std::free(c.icc);
  outcome.failure = c.err.failure;
  CopyMessage(outcome.message, sizeof outcome.message, c.err.message);
  return outcome;
}

Outcome Encode(const EncodeRequest& request, EncodedBytes& out) noexcept {
  Outcome outcome;
  out = {};
  if (!request.pixels || request.width == 0 || request.height == 0 || request.width > JPEG_MAX_DIMENSION ||
      request.height > JPEG_MAX_DIMENSION || (request.components != 1 && request.components != 3) ||
      request.quality < 1 || request.quality > 100) {
    outcome.failure = Failure::InvalidArgument;
    CopyMessage(outcome.message, sizeof outcome.message, "invalid picture or quality");
    return outcome;
  }
  EncodeContext c;
  std::memset(&c, 0, sizeof c);
  InitErrors(c.err);
  // A first guess of the output size; the buffer doubles when it is short.
  std::size_t guess = 65536 + static_cast<std::size_t>(request.width) * request.height * request.components / 8;
  c.dest.buffer = static_cast<JOCTET*>(std::malloc(guess));
  if (!c.dest.buffer) {
    outcome.failure = Failure::OutOfMemory;
    CopyMessage(outcome.message, sizeof outcome.message, "out of memory");
    return outcome;
  }
  c.dest.capacity = guess;
  RunEncode(c, request);
  if (c.created) jpeg_destroy_compress(&c.cinfo);
  if (!c.finished) {
    std::free(c.dest.buffer);
    outcome.failure = c.err.failure == Failure::None ? Failure::Corrupt : c.err.failure;
    CopyMessage(outcome.message, sizeof outcome.message, c.err.message);
    return outcome;
  }
  out.data = c.dest.buffer;
  out.size = c.dest.size;
  return outcome;
}

}  // namespace tv::jpegio
