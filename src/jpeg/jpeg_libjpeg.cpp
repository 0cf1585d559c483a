// libjpeg reports fatal errors by calling error_exit, which must not
// return; the classic answer is setjmp/longjmp. A longjmp skips C++
// destructors, so the two functions that call setjmp (RunDecode, RunEncode)
// use only trivially destructible state, kept in a context struct owned by
// the caller rather than in their own locals (locals changed after setjmp
// are indeterminate after the jump). RunTranscode does the same. The sink
// is called only from here, never from inside libjpeg, and its methods
// are noexcept.
#include "jpeg/jpeg_libjpeg.h"

#include <climits>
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
  bool rowsDone;       // every row has been handed to the sink
  int maxScans;        // 0: no limit
  Failure failure;
  char message[JMSG_LENGTH_MAX];
};

ErrorState& StateOf(j_common_ptr cinfo) { return *reinterpret_cast<ErrorState*>(cinfo->err); }

Failure Classify(int code) {
  switch (code) {
    case JERR_BAD_PRECISION: return Failure::UnsupportedPrecision;
    case JERR_OUT_OF_MEMORY: return Failure::OutOfMemory;
    // The memory cap set from our own count was reached; with no backing
    // store libjpeg can only give up.
    case JERR_NO_BACKING_STORE: return Failure::TooLarge;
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

// Stray bytes after the data of the last scan, which cameras and phones
// write before the end marker: libjpeg meets them only once every scan has
// been decoded (before the end marker itself, or after the last row), so
// no pixel depends on them.
bool StrayBytesAfterTheScans(const ErrorState& st, const jpeg_error_mgr& err) {
  return st.inScans && err.msg_code == JWRN_EXTRANEOUS_DATA && (st.rowsDone || err.msg_parm.i[1] == JPEG_EOI);
}

extern "C" void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output, not a warning
  ErrorState& st = StateOf(cinfo);
  cinfo->err->num_warnings++;
  if (!st.inScans && HarmlessHeaderWarning(cinfo->err->msg_code)) return;
  if (StrayBytesAfterTheScans(st, *cinfo->err)) return;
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
  st.rowsDone = false;
  st.maxScans = 0;
  st.failure = Failure::None;
  st.message[0] = '\0';
}

void CopyMessage(char* to, std::size_t size, const char* from) {
  std::snprintf(to, size, "%s", from);
}

// libjpeg's small allocations beside the whole-picture buffers: Huffman
// and quantisation tables and a few rows per component. Measured at 35 KB
// for a 300-pixel-wide picture and 200 KB for a 5000-pixel-wide one.
std::uint64_t RowAllowance(std::uint64_t width, int components) {
  return (std::uint64_t{256} << 10) + width * static_cast<std::uint64_t>(components) * 32;
}

// Caps libjpeg's memory manager at what was counted. Without a backing
// store, libjpeg fails (JERR_NO_BACKING_STORE) instead of taking more for
// its whole-picture buffers.
void CapCodecMemory(j_common_ptr cinfo, std::uint64_t counted, std::uint64_t width, int components) {
  const std::uint64_t cap = counted + RowAllowance(width, components);
  cinfo->mem->max_memory_to_use = cap > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(cap);
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

// The coefficient buffers a decompressor keeps for a file with several
// scans: each component's blocks, rounded up to whole MCUs, 128 bytes each
// (jdcoefct.c allocates them so).
std::uint64_t WholeCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  std::uint64_t bytes = 0;
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    const jpeg_component_info& c = cinfo.comp_info[ci];
    bytes += RoundUp(c.width_in_blocks, static_cast<std::uint64_t>(c.h_samp_factor)) *
             RoundUp(c.height_in_blocks, static_cast<std::uint64_t>(c.v_samp_factor)) * sizeof(JBLOCK);
  }
  return bytes;
}

// A single-scan file is decoded a row of blocks at a time; the others are
// held whole (jpeg_read_coefficients holds every file whole).
std::uint64_t DecoderCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
  return WholeCoefficientBytes(cinfo);
}

// The table of a component as the headers so far define it.
bool CopyTable(const jpeg_decompress_struct& cinfo, int component, std::uint16_t out[64]) {
  if (component >= cinfo.num_components) return false;
  const int slot = cinfo.comp_info[component].quant_tbl_no;
  if (slot < 0 || slot >= NUM_QUANT_TBLS || !cinfo.quant_tbl_ptrs[slot]) return false;
  for (int i = 0; i < DCTSIZE2; ++i) out[i] = cinfo.quant_tbl_ptrs[slot]->quantval[i];
  return true;
}

bool IsMetadataMarker(int code) { return code == JPEG_APP0 + 1 || code == JPEG_APP0 + 13 || code == JPEG_COM; }

// What the header says beyond the picture's size: the tables, whether the
// coefficients can be written again as they are, and the saved details.
void DescribeSource(const jpeg_decompress_struct& cinfo, bool saveMetadata, HeaderInfo& header) {
  header.hasLumaTable = CopyTable(cinfo, 0, header.lumaTable);
  header.hasChromaTable = CopyTable(cinfo, 1, header.chromaTable);
  header.transcodable =
      cinfo.data_precision == 8 && ((cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3) ||
                                    (cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1));
  header.transcodeCoefficientBytes = WholeCoefficientBytes(cinfo);
  if (!saveMetadata) return;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (IsMetadataMarker(m->marker)) header.metadataBytes += m->data_length;
}

// The number of the scan libjpeg is reading, checked as it goes: the
// progress monitor is called before each piece of input is consumed.
extern "C" void CheckScanCount(j_common_ptr cinfo) {
  ErrorState& st = StateOf(cinfo);
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (st.maxScans <= 0 || d->input_scan_number <= st.maxScans) return;
  st.failure = Failure::TooManyScans;
  std::snprintf(st.message, sizeof st.message, "more than %d scans", st.maxScans);
  std::longjmp(st.jump, 1);
}

// ---------------------------------------------------------------- decoding

struct DecodeContext {
  jpeg_decompress_struct cinfo;
  ErrorState err;
  jpeg_progress_mgr progress;
  bool created;
  bool saveMetadata;
  JOCTET* icc;  // malloc'd by jpeg_read_icc_profile
  unsigned int iccSize;
};

void RunDecode(DecodeContext& c, const std::uint8_t* data, std::size_t size, DecodeSink& sink) {
  c.cinfo.err = &c.err.pub;
  if (setjmp(c.err.jump)) return;  // the failure is recorded in c.err
  jpeg_create_decompress(&c.cinfo);
  c.created = true;
  c.progress.progress_monitor = CheckScanCount;
  c.cinfo.progress = &c.progress;
  jpeg_mem_src(&c.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&c.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&c.cinfo, JPEG_APP0 + 2, 0xFFFF);
  if (c.saveMetadata) {
    jpeg_save_markers(&c.cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_save_markers(&c.cinfo, JPEG_COM, 0xFFFF);
  }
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
  header.coefficientBytes = DecoderCoefficientBytes(c.cinfo);
  DescribeSource(c.cinfo, c.saveMetadata, header);
  if (!sink.Begin(header, c.err.message, sizeof c.err.message)) {
    c.err.failure = Failure::Refused;
    return;
  }
  if (c.saveMetadata)
    for (jpeg_saved_marker_ptr m = c.cinfo.marker_list; m; m = m->next)
      if (IsMetadataMarker(m->marker)) sink.KeepMarker(m->marker, m->data, m->data_length);
  // The saved APP1 and APP2 markers sit in libjpeg's pools too.
  std::uint64_t markerBytes = 0;
  for (jpeg_saved_marker_ptr m = c.cinfo.marker_list; m; m = m->next) markerBytes += m->data_length + 64;
  CapCodecMemory(reinterpret_cast<j_common_ptr>(&c.cinfo), header.coefficientBytes + markerBytes,
                 c.cinfo.image_width, c.cinfo.num_components);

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
  c.err.rowsDone = true;
  jpeg_finish_decompress(&c.cinfo);
}

// ---------------------------------------------------------------- encoding

// The whole-picture coefficient buffer of the compressor (needed for the
// optimised Huffman tables): 4:2:0 for colour, so the luma blocks are
// rounded up to pairs in both directions and each chroma component has a
// quarter as many.
std::uint64_t EncoderCoefficientBytes(std::uint64_t width, std::uint64_t height, int components) {
  const std::uint64_t lumaBlocks =
      components == 1 ? RoundUp(width, 8) / 8 * (RoundUp(height, 8) / 8)
                      : RoundUp(RoundUp(width, 8) / 8, 2) * RoundUp(RoundUp(height, 8) / 8, 2);
  const std::uint64_t chromaBlocks = components == 1 ? 0 : 2 * (RoundUp(width, 16) / 16) * (RoundUp(height, 16) / 16);
  return (lumaBlocks + chromaBlocks) * sizeof(JBLOCK);
}

// The first size of the output buffer: a bit per sample and room for the
// headers and an ICC profile.
std::size_t FirstOutputGuess(std::uint64_t width, std::uint64_t height, int components) {
  return 65536 + static_cast<std::size_t>(width * height * static_cast<std::uint64_t>(components) / 8);
}

// Output grows in one malloc'd buffer that this file owns, so that it can
// be freed after a longjmp (jpeg_mem_dest's own buffer could not be).
struct Destination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  std::size_t capacity;
  std::size_t size;
  std::size_t limit;  // largest capacity counted for it; 0: none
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
  if (d->limit != 0 && grown > d->limit) {
    ErrorState& st = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    st.failure = Failure::TooLarge;
    CopyMessage(st.message, sizeof st.message, "the output needed more memory than was counted");
    std::longjmp(st.jump, 1);
  }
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

// The markers asked for, where readers expect them: the APP markers
// (EXIF first among them) right after the JFIF header, then the ICC
// profile, then the comments.
void WriteMarkers(j_compress_ptr cinfo, const MarkerView* markers, std::size_t count, const std::uint8_t* icc,
                  std::size_t iccSize) {
  for (std::size_t i = 0; i < count; ++i)
    if (markers[i].code != JPEG_COM && markers[i].size <= 65533)
      jpeg_write_marker(cinfo, markers[i].code, markers[i].data, static_cast<unsigned int>(markers[i].size));
  if (icc && iccSize > 0) jpeg_write_icc_profile(cinfo, icc, static_cast<unsigned int>(iccSize));
  for (std::size_t i = 0; i < count; ++i)
    if (markers[i].code == JPEG_COM && markers[i].size <= 65533)
      jpeg_write_marker(cinfo, JPEG_COM, markers[i].data, static_cast<unsigned int>(markers[i].size));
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
  CapCodecMemory(reinterpret_cast<j_common_ptr>(&c.cinfo), EncoderCoefficientBytes(r.width, r.height, r.components),
                 r.width, r.components);
  jpeg_start_compress(&c.cinfo, TRUE);
  WriteMarkers(&c.cinfo, r.markers, r.markerCount, r.icc, r.iccSize);

  const std::size_t stride = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.components);
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(r.pixels + stride * c.cinfo.next_scanline);
    jpeg_write_scanlines(&c.cinfo, &row, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  c.finished = true;
}

// ------------------------------------------------------------- transcoding

struct TranscodeContext {
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  ErrorState err;  // shared by both, as jpegtran shares one
  jpeg_progress_mgr progress;
  Destination dest;
  bool srcCreated;
  bool dstCreated;
  bool finished;
};

void RunTranscode(TranscodeContext& c, const TranscodeRequest& r) {
  c.src.err = &c.err.pub;
  c.dst.err = &c.err.pub;
  if (setjmp(c.err.jump)) return;
  jpeg_create_decompress(&c.src);
  c.srcCreated = true;
  c.progress.progress_monitor = CheckScanCount;
  c.src.progress = &c.progress;
  jpeg_mem_src(&c.src, r.data, static_cast<unsigned long>(r.size));
  jpeg_read_header(&c.src, TRUE);
  const std::uint64_t coefficients = WholeCoefficientBytes(c.src);
  if (coefficients > r.allowedBytes || c.dest.limit > r.allowedBytes - coefficients) {
    c.err.failure = Failure::TooLarge;
    CopyMessage(c.err.message, sizeof c.err.message, "the coefficients need more memory than was counted");
    return;
  }
  CapCodecMemory(reinterpret_cast<j_common_ptr>(&c.src), coefficients, c.src.image_width, c.src.num_components);
  c.err.inScans = true;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&c.src);
  c.err.rowsDone = true;

  jpeg_create_compress(&c.dst);
  c.dstCreated = true;
  c.dest.pub.init_destination = InitDestination;
  c.dest.pub.empty_output_buffer = GrowDestination;
  c.dest.pub.term_destination = TermDestination;
  c.dst.dest = &c.dest.pub;
  jpeg_copy_critical_parameters(&c.src, &c.dst);
  c.dst.optimize_coding = TRUE;
  if (r.progressive) jpeg_simple_progression(&c.dst);
  // The arrays belong to the decompressor; the compressor only reads them.
  CapCodecMemory(reinterpret_cast<j_common_ptr>(&c.dst), 0, c.src.image_width, c.src.num_components);
  jpeg_write_coefficients(&c.dst, arrays);
  WriteMarkers(&c.dst, r.markers, r.markerCount, r.icc, r.iccSize);
  jpeg_finish_compress(&c.dst);
  jpeg_finish_decompress(&c.src);
  c.finished = true;
}

}  // namespace

Outcome Decode(const std::uint8_t* data, std::size_t size, DecodeSink& sink, int maxScans, bool saveMetadata) noexcept {
  Outcome outcome;
  if (!data || size == 0) {
    outcome.failure = Failure::InvalidArgument;
    CopyMessage(outcome.message, sizeof outcome.message, "the file is empty");
    return outcome;
  }
  DecodeContext c;
  std::memset(&c, 0, sizeof c);
  InitErrors(c.err);
  c.err.maxScans = maxScans;
  c.saveMetadata = saveMetadata;
  RunDecode(c, data, size, sink);
  if (c.created) jpeg_destroy_decompress(&c.cinfo);
  std::free(c.icc);
  outcome.failure = c.err.failure;
  CopyMessage(outcome.message, sizeof outcome.message, c.err.message);
  return outcome;
}

namespace {

// The first output buffer of an encode; false, with the outcome set, when
// there is no memory for it.
bool StartOutput(Destination& dest, std::size_t size, Outcome& outcome) noexcept {
  dest.buffer = static_cast<JOCTET*>(std::malloc(size));
  if (!dest.buffer) {
    outcome.failure = Failure::OutOfMemory;
    CopyMessage(outcome.message, sizeof outcome.message, "out of memory");
    return false;
  }
  dest.capacity = size;
  return true;
}

// Hands a finished encode's bytes to `out`, or frees them and says why the
// encode failed.
void FinishOutput(bool finished, const ErrorState& err, Destination& dest, Outcome& outcome,
                  EncodedBytes& out) noexcept {
  if (!finished) {
    std::free(dest.buffer);
    outcome.failure = err.failure == Failure::None ? Failure::Corrupt : err.failure;
    CopyMessage(outcome.message, sizeof outcome.message, err.message);
    return;
  }
  out.data = dest.buffer;
  out.size = dest.size;
}

}  // namespace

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
  if (!StartOutput(c.dest, FirstOutputGuess(request.width, request.height, request.components), outcome))
    return outcome;
  RunEncode(c, request);
  if (c.created) jpeg_destroy_compress(&c.cinfo);
  FinishOutput(c.finished, c.err, c.dest, outcome, out);
  return outcome;
}

std::uint64_t EncodeWorkBytes(std::uint32_t width, std::uint32_t height, int components) noexcept {
  const std::uint64_t samples = std::uint64_t{width} * height * static_cast<std::uint64_t>(components);
  return EncoderCoefficientBytes(width, height, components) + 2 * (samples / 8);
}

Outcome Transcode(const TranscodeRequest& request, EncodedBytes& out) noexcept {
  Outcome outcome;
  out = {};
  if (!request.data || request.size == 0) {
    outcome.failure = Failure::InvalidArgument;
    CopyMessage(outcome.message, sizeof outcome.message, "the file is empty");
    return outcome;
  }
  TranscodeContext c;
  std::memset(&c, 0, sizeof c);
  InitErrors(c.err);
  c.err.maxScans = request.maxScans;
  // The output is about as large as the input: a first size a little
  // larger, and one doubling at most.
  const std::size_t guess = request.size + 65536;
  c.dest.limit = 2 * guess;
  if (c.dest.limit > request.allowedBytes) {
    outcome.failure = Failure::TooLarge;
    CopyMessage(outcome.message, sizeof outcome.message, "the output needs more memory than was counted");
    return outcome;
  }
  if (!StartOutput(c.dest, guess, outcome)) return outcome;
  RunTranscode(c, request);
  if (c.dstCreated) jpeg_destroy_compress(&c.dst);
  if (c.srcCreated) jpeg_destroy_decompress(&c.src);
  FinishOutput(c.finished, c.err, c.dest, outcome, out);
  return outcome;
}

std::uint64_t TranscodeWorkBytes(std::uint64_t coefficientBytes, std::size_t inputSize) noexcept {
  return coefficientBytes + 2 * (std::uint64_t{inputSize} + 65536);
}

std::uint64_t EncodedCoefficientBytes(std::uint32_t width, std::uint32_t height, int components) noexcept {
  return EncoderCoefficientBytes(width, height, components);
}

}  // namespace tv::jpegio
