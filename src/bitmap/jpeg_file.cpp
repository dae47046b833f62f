// The reader of JPEG files, which begin FF D8 FF: decoded by libjpeg-turbo (its libjpeg API)
// into rows of red, green, blue bytes (RgbRows), with the library's defaults, so that every
// platform and build gives the same bytes: its accurate integer inverse DCT and its smooth
// ("fancy") upsampling of subsampled colour.  Baseline, extended, progressive and
// arithmetic-coded files of 8-bit samples are read:
// - grey g gives (g, g, g); YCbCr is converted by libjpeg-turbo; RGB is taken as stored;
// - CMYK and YCCK (YCCK converted to CMYK by libjpeg-turbo) are taken as Adobe programs store
//   them, inverted (a sample of 255 is no ink), and become red = C x K / 255, green =
//   M x K / 255, blue = Y x K / 255 of the stored samples, rounded to the nearest;
// - colour profiles (ICC) are not applied: pixels as stored.  The orientation is that of the
//   first APP1 marker that holds an Exif record (exif_orientation.h), the first kMaxExifKept
//   bytes of it kept while the header is read; every other marker is passed over unread.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "JPEG image is not valid: <reason>", the reason as libjpeg-turbo words it ("Premature
//   end of input file" for a file cut short, "Unsupported JPEG data precision 12", ...);
//   damage that libjpeg-turbo only warns about (a corrupt entropy-coded segment it resyncs
//   past) gives the pixels it decodes, as its own djpeg does;
// - image data that ends early, one rule with or without the end marker FF D9: a scan whose
//   data ends while its blocks still need bits, or a component that no scan holds, is refused
//   ("Premature end of input file" where the file ends, "Corrupt JPEG data: premature end of
//   data segment" where a marker comes first); complete image data converts, the end marker
//   missing or not, and a progressive file may end after any whole scan.  Arithmetic-coded
//   data may end at any marker by its own rule, so there only the end of the file before FF
//   D9 tells a cut (and is refused);
// - "JPEG image has more than 500 scans" (kMaxJpegScans), each scan being a pass over its
//   blocks however little data it holds;
// - "JPEG image has more than 268435456 pixels", "JPEG image is wider than 2097152 pixels",
//   decided from the frame header before any pixel memory is taken.
// Memory: the decoded picture (3 bytes per pixel), the library's working rows, and for a
// progressive or multi-scan file its coefficients (2 bytes per sample); at most
// kMaxJpegWorkMemory besides the picture and those coefficients, and kMaxExifKept bytes for the
// front of its Exif record.
//
// The reader (OpenJpeg, in the table of picture_file.cpp) reads the rest of a JPEG file, its
// signature included: its header, then its rows from the top down.

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// The message codes, after jpeglib.h.
#include <jerror.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "bitmap/exif_orientation.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"
#include "bitmap/picture_failure.h"
#include "platform/failure.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

constexpr std::string_view kFormat = "JPEG";
constexpr std::size_t kInputChunk = 64 * 1024;
// The most the library may allocate besides the coefficients of a multi-scan file.
constexpr std::uint64_t kMaxJpegWorkMemory = std::uint64_t{64} << 20;
// The most scans a multi-scan file may have.  Each scan costs a pass over every block of its
// components, however little data it holds, so a small file of empty scans would take without
// bound (libjpeg-turbo's advice for files from outside, as its own fuzzers and djpeg
// -maxscans do).  Encoders write a handful: libjpeg's progressive script 10 for colour, 6 for
// grey; even a scan for every coefficient of every component at every bit would be hundreds
// only by a deliberately odd script.  500 such scans of a 4096 x 4096 picture take about a
// second.
constexpr int kMaxJpegScans = 500;

// Everything the decoding steps below touch, in one plain object that outlives them: libjpeg
// reports a failure by a longjmp out of its own C code, and no object with a destructor may
// live in the frames that jump passes over.
struct JpegState {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  PictureBytes* in = nullptr;
  HeldFailure* readFailure = nullptr;  // a failure of the file's own read
  std::array<JOCTET, kInputChunk> buffer{};
  std::array<char, JMSG_LENGTH_MAX> message{};
  bool created = false;
  // The image data has begun (the first scan's header is read): an end of the file from here
  // on may be where the data ends, and is given to libjpeg as the end marker it lacks.
  bool imageDataBegun = false;
  bool endOfFile = false;  // the end marker put in place of the end of the file
  // The last bytes read were the end marker: a file that still ends where libjpeg wants more
  // was cut inside a segment, and a second end marker would only hide that.
  bool readEndMarker = false;
  JOCTET lastByte = 0;
  bool tooManyScans = false;
  unsigned scannedComponents = 0;  // a bit for each component some scan held
  // The front of the first APP1 marker's Exif record, its "Exif\0\0" included.
  std::array<JOCTET, kMaxExifKept> exif{};
  std::size_t exifLength = 0;
  bool exifFound = false;
};

JpegState& StateOf(j_common_ptr info) { return *static_cast<JpegState*>(info->client_data); }

// libjpeg's error exit: the message is kept and the decoding step left by a longjmp.
void ErrorExit(j_common_ptr info) {
  JpegState& state = StateOf(info);
  (*info->err->format_message)(info, state.message.data());
  std::longjmp(state.jump, 1);
}

// Warnings (data it resyncs past) are not failures; nothing is printed.
void OutputMessage(j_common_ptr) {}

// libjpeg's word on the way.  The entropy decoder warns with JWRN_HIT_MARKER when a scan's
// data ends, at a marker or at the end of the file, while its blocks still need bits: libjpeg
// would make up the rest of the scan, and the picture is refused instead.  A restart marker
// there is damage inside the scan, whose data goes on behind it: that, like every other
// warning, leaves the pixels as decoded.
void EmitMessage(j_common_ptr info, int level) {
  if (level >= 0 || info->err->msg_code != JWRN_HIT_MARKER) return;
  const int marker = reinterpret_cast<j_decompress_ptr>(info)->unread_marker;
  if (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7) return;
  JpegState& state = StateOf(info);
  // The end of the file is said as such, with or without an end marker in front of it.
  if (state.endOfFile) info->err->msg_code = JERR_INPUT_EOF;
  ErrorExit(info);
}

// Called before each piece of input a multi-scan file is decoded from: a new scan's header
// read, its scan number counts.
void ProgressMonitor(j_common_ptr common) {
  auto* const info = reinterpret_cast<j_decompress_ptr>(common);
  JpegState& state = StateOf(common);
  if (info->input_scan_number > kMaxJpegScans) {
    state.tooManyScans = true;
    std::longjmp(state.jump, 1);
  }
  for (int i = 0; i < info->comps_in_scan; ++i) {
    state.scannedComponents |= 1u << info->cur_comp_info[i]->component_index;
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(info));
  std::size_t got = 0;
  const bool failed = !state.readFailure->Run(
      [&] { got = state.in->ReadUpTo(state.buffer.data(), state.buffer.size()); });
  if (!failed && got != 0) {
    const JOCTET beforeLast = got >= 2 ? state.buffer[got - 2] : state.lastByte;
    state.lastByte = state.buffer[got - 1];
    state.readEndMarker = beforeLast == 0xFF && state.lastByte == JPEG_EOI;
  }
  if (!failed && got == 0 && state.imageDataBegun && !state.endOfFile && !state.readEndMarker) {
    // The image data may be complete and only the end marker missing: libjpeg gets one.  If
    // a scan still needs data, its decoder says so (EmitMessage); if libjpeg takes the marker
    // for data and asks for more, the file was cut elsewhere.
    static constexpr std::array<JOCTET, 2> kEndMarker = {0xFF, JPEG_EOI};
    state.endOfFile = true;
    info->src->next_input_byte = kEndMarker.data();
    info->src->bytes_in_buffer = kEndMarker.size();
    return TRUE;
  }
  if (failed || got == 0) {
    // A file cut short is damaged: libjpeg's own answer, a warning and grey rows, would make
    // up pixels.
    info->err->msg_code = JERR_INPUT_EOF;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
  }
  info->src->next_input_byte = state.buffer.data();
  info->src->bytes_in_buffer = got;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto left = static_cast<std::uint64_t>(count);
  while (left > info->src->bytes_in_buffer) {
    left -= info->src->bytes_in_buffer;
    info->src->bytes_in_buffer = 0;
    FillInputBuffer(info);
  }
  info->src->next_input_byte += left;
  info->src->bytes_in_buffer -= static_cast<std::size_t>(left);
}

// The next byte of the file, within a marker (libjpeg's own reads of markers do the same).
JOCTET NextByte(j_decompress_ptr info) {
  if (info->src->bytes_in_buffer == 0) (*info->src->fill_input_buffer)(info);
  --info->src->bytes_in_buffer;
  return *info->src->next_input_byte++;
}

// libjpeg's reader of APP1 markers: the first one that holds an Exif record has its front kept,
// every other one (XMP, a second Exif) is passed over, so that however many the file holds,
// one record's front is all the memory they take.
boolean ReadApp1(j_decompress_ptr info) {
  JpegState& state = StateOf(reinterpret_cast<j_common_ptr>(info));
  const unsigned high = NextByte(info);
  const unsigned length = (high << 8) | NextByte(info);
  std::size_t left = length >= 2 ? length - 2 : 0;
  static constexpr std::array<JOCTET, 6> kExif = {'E', 'x', 'i', 'f', 0, 0};
  if (!state.exifFound) {
    const std::size_t kept = std::min(left, state.exif.size());
    for (std::size_t i = 0; i < kept; ++i) state.exif[i] = NextByte(info);
    left -= kept;
    state.exifFound =
        kept >= kExif.size() && std::equal(kExif.begin(), kExif.end(), state.exif.begin());
    state.exifLength = state.exifFound ? kept : 0;
  }
  if (left > 0) (*info->src->skip_input_data)(info, static_cast<long>(left));
  return TRUE;
}

// The steps of the decoding that call libjpeg, each answering false when libjpeg failed
// (state.message says why).  Nothing in them has a destructor.
bool ReadJpegHeader(JpegState& state) {
  if (setjmp(state.jump) != 0) return false;
  jpeg_read_header(&state.info, TRUE);
  // Arithmetic-coded data may end at any marker by its own rule, with no word from the
  // decoder: there the end of the file before the end marker stays a cut.
  state.imageDataBegun = state.info.arith_code == FALSE;
  const bool cmyk =
      state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
  state.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  return true;
}

bool Start(JpegState& state, long memoryLimit) {
  if (setjmp(state.jump) != 0) return false;
  state.info.mem->max_memory_to_use = memoryLimit;
  jpeg_start_decompress(&state.info);
  return true;
}

// Decodes rows into `target`, one at a time; a CMYK picture goes through `cmykRow`.  `target`
// is told of each row once it is complete.
bool DecodeScanlines(JpegState& state, JSAMPLE* cmykRow, RowTarget& target) {
  if (setjmp(state.jump) != 0) return false;
  jpeg_decompress_struct& info = state.info;
  while (info.output_scanline < info.output_height) {
    std::uint8_t* const out = target.RowToWrite(info.output_scanline);
    JSAMPROW row = cmykRow != nullptr ? cmykRow : out;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) continue;
    if (cmykRow != nullptr) {
      for (std::size_t x = 0; x < info.output_width; ++x) {
        const unsigned k = cmykRow[4 * x + 3];
        for (std::size_t c = 0; c < 3; ++c) {
          out[3 * x + c] = static_cast<std::uint8_t>((cmykRow[4 * x + c] * k + 127) / 255);
        }
      }
    }
    target.RowsComplete(info.output_scanline);
  }
  jpeg_finish_decompress(&info);
  return true;
}

// Whether every component of a multi-scan file had a scan (a file that ends between scans
// may leave some without any data at all).  A single-scan file holds every component.
bool EveryComponentScanned(const JpegState& state) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&state.info))) return true;
  const unsigned every = (1u << state.info.num_components) - 1;
  return (state.scannedComponents & every) == every;
}

class JpegDecoder final : public PictureReader {
 public:
  explicit JpegDecoder(PictureBytes& in) : state_(std::make_unique<JpegState>()) {
    JpegState& state = *state_;
    state.in = &in;
    state.readFailure = &readFailure_;
    state.info.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = &ErrorExit;
    state.errors.output_message = &OutputMessage;
    state.errors.emit_message = &EmitMessage;
    state.info.client_data = &state;
    if (setjmp(state.jump) != 0) Throw();
    jpeg_create_decompress(&state.info);
    state.created = true;
    state.source.init_source = &InitSource;
    state.source.fill_input_buffer = &FillInputBuffer;
    state.source.skip_input_data = &SkipInputData;
    state.source.resync_to_restart = &jpeg_resync_to_restart;
    state.source.term_source = &TermSource;
    state.info.src = &state.source;
    state.progress.progress_monitor = &ProgressMonitor;
    state.info.progress = &state.progress;
    jpeg_set_marker_processor(&state.info, JPEG_APP0 + 1, &ReadApp1);
  }
  ~JpegDecoder() override {
    if (state_->created) jpeg_destroy_decompress(&state_->info);
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  PictureHeader ReadHeader() override {
    if (!ReadJpegHeader(*state_)) Throw();
    PictureHeader header;
    header.width = state_->info.image_width;
    header.height = state_->info.image_height;
    header.orientation = ExifOrientation(std::span(state_->exif.data(), state_->exifLength));
    return header;
  }

  void DecodeRows(PictureHeader& /*header*/, RowTarget& target) override {
    JpegState& state = *state_;
    jpeg_decompress_struct& info = state.info;
    // The coefficients of a multi-scan file, at 2 bytes a sample, rows and columns rounded up
    // to whole blocks of the largest sampling, and the library's working memory.
    const std::uint64_t coefficients = (std::uint64_t{info.image_width} + 32) *
                                       (std::uint64_t{info.image_height} + 32) *
                                       static_cast<std::uint64_t>(info.num_components) * 2;
    const std::uint64_t limit =
        std::min<std::uint64_t>(coefficients + kMaxJpegWorkMemory, LONG_MAX);
    std::vector<JSAMPLE> cmykRow;
    if (info.out_color_space == JCS_CMYK) cmykRow.resize(std::size_t{info.image_width} * 4);
    if (!Start(state, static_cast<long>(limit))) Throw();
    // A multi-scan file's scans are all read by now.
    if (!EveryComponentScanned(state)) {
      // As for a scan whose data ends early: the components without one would be made up.
      state.errors.msg_code = state.endOfFile ? JERR_INPUT_EOF : JWRN_HIT_MARKER;
      (*state.errors.format_message)(reinterpret_cast<j_common_ptr>(&state.info),
                                     state.message.data());
      Throw();
    }
    // The rows come out from the top down, a multi-scan file's once all its scans are read.
    target.TopDownFromHere();
    if (!DecodeScanlines(state, cmykRow.empty() ? nullptr : cmykRow.data(), target)) {
      Throw();
    }
  }

 private:
  [[noreturn]] void Throw() const {
    readFailure_.RaiseIfHeld();
    if (state_->tooManyScans) {
      throw InvalidPicture(kFormat, PictureFailure::kTooManyScans, std::to_string(kMaxJpegScans));
    }
    // Memory the system refuses, or more than the limit allows (libjpeg has no backing store).
    if (state_->errors.msg_code == JERR_OUT_OF_MEMORY ||
        state_->errors.msg_code == JERR_NO_BACKING_STORE) {
      throw Failure::OutOfMemory();
    }
    throw InvalidPicture(kFormat, PictureFailure::kDecoder, state_->message.data());
  }

  std::unique_ptr<JpegState> state_;
  HeldFailure readFailure_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenJpeg(PictureBytes& in) {
  return std::make_unique<JpegDecoder>(in);
}

}  // namespace mozaikator
