// The reader of TIFF files, which begin "II*\0" or "MM\0*" (BigTIFF: "II+\0", "MM\0+"):
// decoded by libtiff's RGBA interface (TIFFRGBAImage) into rows of red, green, blue bytes
// (RgbRows), or, where the file stores its rows as such (8-bit RGB in strips), by libtiff's
// reading of rows, which gives the same bytes.  The first image (directory) of the file is
// read, in every form that interface reads: bilevel, grey, palette, RGB, CMYK, YCbCr, CIE
// L*a*b* pictures of 1 to 16 bits a sample, in strips or tiles, contiguous or planar,
// uncompressed or compressed by any codec the library was built with (LZW, PackBits, Deflate
// and JPEG on every platform).
// - The rows are given as stored, the first stored row at the top: the Orientation tag is
//   reported (1 to 8; any other value is 1), not applied.
// - Alpha, the first extra sample where the file marks it as alpha: unassociated alpha with
//   the colours as stored, associated (premultiplied) alpha with the colours divided by it
//   (rounded down, at most 255, as Pillow reads them; a pixel of alpha 0 keeps its stored
//   colour).  An extra sample of unspecified meaning is no alpha (libtiff's RGBA interface
//   would take it for associated alpha): the colours as stored.
// - 16-bit samples are reduced to 8 bits by libtiff's own rule, palettes of 16-bit entries
//   likewise; colour profiles are not applied.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "TIFF image is not valid: <reason>", libtiff's own words for the first error of the step
//   that failed ("Cannot read TIFF header", "Sorry, can not handle images with 32-bit
//   samples", "Read error at scanline 4294967295; got 0 bytes, expected 8", "Using code not
//   yet in table", ...); libtiff's warnings are silent and not failures;
// - "TIFF image has more than 268435456 pixels", "TIFF image is wider than 2097152 pixels",
//   decided from the directory before any pixel memory is taken;
// - "TIFF image is larger than 1073741824 bytes" (kMaxTiffBytes): a pipe's bytes beyond it;
// - a file that cannot be read: EReadError "Stream read error", relayed from libtiff's read.
// Memory: libtiff reads a file where it likes.  A file is read where it lies, a piece at a
// time as libtiff asks for it, and so are bytes loaded into memory.  A pipe, which can only
// be read in order, is held in memory whole first, at most kMaxTiffBytes, and read there.
// Besides those bytes and the decoded picture (3 bytes a pixel): libtiff's buffers of one strip
// or tile (as stored, and decoded; an uncompressed picture in one strip is read in strips of
// about 8 KiB) and its tables (the directory's, the strips' places), no single allocation of
// libtiff's above kMaxTiffAllocation; and but for 8-bit RGB rows in strips, which libtiff
// decodes a row at a time where they go, a band of 4 bytes a pixel as tall as a strip or a
// row of tiles.
//
// The reader (OpenTiff, in the table of picture_file.cpp) reads the file, its signature
// included: its first directory, then its rows from the top down, 8-bit RGB rows in strips
// one at a time, others a strip or a row of tiles at a time.

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bitmap/late_library.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/picture_failure.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"
#include "platform/failure.h"

namespace mozaikator {

namespace {

constexpr std::string_view kFormat = "TIFF";
// The name libtiff knows the file by.
constexpr std::string_view kOpenName = "TIFF";
// The most a pipe's bytes may take: an uncompressed picture at the pixel limit of 3 bytes a
// pixel, with room for its tags.
constexpr std::uint64_t kMaxTiffBytes = std::uint64_t{1} << 30;
// The rows of a tall strip decoded first (DecodeRows), and the most the first rows of a plain
// RGB picture take before the picture's memory is (DecodePlainRgb).
constexpr std::uint32_t kFirstRows = 16;
constexpr std::size_t kFirstRowsBytes = std::size_t{1} << 20;
// The most libtiff may take at once (a decoded strip or tile, a tag's values).
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

// On Linux libtiff is loaded when the first TIFF file is read, not with the program: Debian's
// brings the libraries of its codecs (LZMA, ZSTD, JBIG, LERC, libdeflate, ...), whose loading
// would cost every run about a millisecond, whatever its picture.  Elsewhere it is compiled in.
// Its functions are called through the namespace libtiff below.
#if defined(MOZAIKATOR_LIBTIFF_SONAME)
constexpr LateLibrary kLibtiff(MOZAIKATOR_LIBTIFF_SONAME, "libtiff", kFormat);
#define MOZAIKATOR_LIBTIFF_CALL(name) MOZAIKATOR_LATE_FUNCTION(kLibtiff, name);
#else
#define MOZAIKATOR_LIBTIFF_CALL(name) using ::name;
#endif
namespace libtiff {
#define MOZAIKATOR_LIBTIFF_FUNCTIONS(X)   \
  X(TIFFClientOpenExt)                    \
  X(TIFFClose)                            \
  X(TIFFGetField)                         \
  X(TIFFGetFieldDefaulted)                \
  X(TIFFIsTiled)                          \
  X(TIFFOpenOptionsAlloc)                 \
  X(TIFFOpenOptionsFree)                  \
  X(TIFFOpenOptionsSetErrorHandlerExtR)   \
  X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
  X(TIFFOpenOptionsSetWarningHandlerExtR) \
  X(TIFFRGBAImageBegin)                   \
  X(TIFFRGBAImageEnd)                     \
  X(TIFFRGBAImageGet)                     \
  X(TIFFRGBAImageOK)                      \
  X(TIFFReadScanline)                     \
  X(TIFFScanlineSize64)                   \
  X(TIFFSetErrorHandler)                  \
  X(TIFFSetField)                         \
  X(TIFFSetWarningHandler)
MOZAIKATOR_LIBTIFF_FUNCTIONS(MOZAIKATOR_LIBTIFF_CALL)
#undef MOZAIKATOR_LIBTIFF_FUNCTIONS
#undef MOZAIKATOR_LIBTIFF_CALL
}  // namespace libtiff

// Where libtiff reads the file: where it lies (a file, ReadAt), or in memory (bytes loaded
// into memory, or a pipe's bytes held there), and where its reads stand.
struct TiffSource {
  PictureBytes* in = nullptr;
  std::span<const std::uint8_t> memory;  // else the file, read at its places
  std::vector<std::uint8_t> held;        // a pipe's bytes
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  HeldFailure readFailure;  // a failure of the file's own read
  // libtiff's first error of the step under way, in its words.
  std::string error;
  bool errorSeen = false;
};

TiffSource& SourceOf(thandle_t handle) { return *static_cast<TiffSource*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  TiffSource& source = SourceOf(handle);
  if (size <= 0 || source.position >= source.size) return 0;
  const auto count = static_cast<std::size_t>(
      std::min<std::uint64_t>(source.size - source.position, static_cast<std::uint64_t>(size)));
  std::size_t got = count;
  if (!source.memory.empty()) {
    std::memcpy(buffer, source.memory.data() + source.position, count);
  } else if (!source.readFailure.Run([&] {
               got = source.in->ReadAt(source.position, static_cast<std::uint8_t*>(buffer), count);
             })) {
    return -1;
  }
  source.position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  TiffSource& source = SourceOf(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source.position;
  if (whence == SEEK_END) base = source.size;
  // libtiff passes a negative offset as its two's complement.
  source.position = base + offset;
  return source.position;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return SourceOf(handle).size; }

// Nothing is mapped: libtiff reads every file, and bytes in memory, through ReadProc, and so
// words its faults alike for both (it tells a mapped file's faults in words of its own).
int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

int ErrorHandler(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto& source = *static_cast<TiffSource*>(user);
  if (!source.errorSeen) {
    std::array<char, 1024> text{};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    // Some messages begin with the name the file was opened under, as libtiff's tools show
    // it: the words are what follows.
    std::string_view words(text.data());
    if (words.starts_with(kOpenName) && words.substr(kOpenName.size()).starts_with(": ")) {
      words.remove_prefix(kOpenName.size() + 2);
    }
    source.error = words;
    source.errorSeen = true;
  }
  return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's process-wide handlers print on the standard error where a message has no file's
// handler to go to: there is nothing the program's output should carry of them.
void SilenceLibraryHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    libtiff::TIFFSetErrorHandler(nullptr);
    libtiff::TIFFSetWarningHandler(nullptr);
  });
}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { libtiff::TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
  void operator()(TIFF* tiff) const { libtiff::TIFFClose(tiff); }
};

// The alpha of a picture, as its first extra sample says.
enum class TiffAlpha : std::uint8_t { kNone, kAssociated, kUnassociated };

class TiffReader final : public PictureReader {
 public:
  explicit TiffReader(PictureBytes& in) : in_(in) {}
  ~TiffReader() override {
    if (imageBegun_) libtiff::TIFFRGBAImageEnd(&image_);
  }
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  PictureHeader ReadHeader() override {
    FindBytes();
    SilenceLibraryHandlers();
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(libtiff::TIFFOpenOptionsAlloc());
    if (!options) throw Failure::OutOfMemory();
    libtiff::TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
    libtiff::TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &ErrorHandler, &source_);
    libtiff::TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &WarningHandler, &source_);
    StartStep();
    tiff_.reset(libtiff::TIFFClientOpenExt(kOpenName.data(), "r", &source_, &ReadProc, &WriteProc,
                                           &SeekProc, &CloseProc, &SizeProc, &MapProc, &UnmapProc,
                                           options.get()));
    if (!tiff_) Throw();

    PictureHeader header;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (libtiff::TIFFGetField(tiff_.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        libtiff::TIFFGetField(tiff_.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
      Throw();
    }
    header.width = width;
    header.height = height;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    libtiff::TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ORIENTATION, &orientation);
    header.orientation = orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
                             ? static_cast<std::uint8_t>(orientation)
                             : std::uint8_t{1};
    alpha_ = AlphaOf(tiff_.get());
    header.transparency = alpha_ != TiffAlpha::kNone;
    return header;
  }

  void DecodeRows(PictureHeader& header, RowTarget& target) override {
    TIFF* const tiff = tiff_.get();
    // The RGBA interface premultiplies unassociated alpha: told it is associated, it leaves
    // the colours as stored.
    if (alpha_ == TiffAlpha::kUnassociated) MarkAlphaAssociated(tiff);
    std::array<char, 1024> reason{};
    StartStep();
    if (libtiff::TIFFRGBAImageOK(tiff, reason.data()) != 1) ThrowReason(reason.data());
    if (IsPlainRgb(tiff, header.width)) return DecodePlainRgb(header, target);
    StartStep();
    if (libtiff::TIFFRGBAImageBegin(&image_, tiff, 1, reason.data()) != 1)
      ThrowReason(reason.data());
    imageBegun_ = true;
    // The rows in their stored order: the orientation asked for is the file's own.
    image_.req_orientation = image_.orientation;

    const std::uint32_t width = header.width;
    const std::uint32_t height = header.height;
    const std::uint32_t band = std::clamp<std::uint32_t>(BandRows(tiff), 1, std::max(height, 1u));
    // A tall strip is first decoded for its top kFirstRows only, into a band of their size: a
    // file that claims a far larger picture than it holds fails for its data before the memory
    // of a whole strip's band and of the picture is taken.  Then the rest of the strip, and
    // each further strip whole.
    const std::uint32_t first = libtiff::TIFFIsTiled(tiff) == 0 ? std::min(band, kFirstRows) : band;
    std::unique_ptr<std::uint32_t[]> rgba;
    std::uint32_t rgbaRows = 0;
    const bool keepAlpha = alpha_ != TiffAlpha::kNone && target.KeepAlpha();
    std::uint8_t* pixels = nullptr;
    for (std::uint32_t top = 0; top < height;) {
      const std::uint32_t end = std::min(top == 0 ? first : (top / band + 1) * band, height);
      const std::uint32_t rows = end - top;
      if (rows > rgbaRows) {
        // Every pixel of a band is written before it is read.
        rgba.reset();
        rgba = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{width} * rows);
        rgbaRows = rows;
      }
      image_.row_offset = static_cast<int>(top);
      image_.col_offset = 0;
      StartStep();
      if (libtiff::TIFFRGBAImageGet(&image_, rgba.get(), width, rows) != 1) Throw();
      // The picture's memory once the file has given its first rows.
      if (pixels == nullptr) {
        pixels = target.Pixels();
        target.TopDownFromHere();
      }
      std::uint8_t* const alpha = keepAlpha ? target.Alpha() + std::size_t{top} * width : nullptr;
      PutRows(rgba.get(), std::size_t{width} * rows, pixels + std::size_t{top} * target.Stride(),
              alpha);
      target.RowsComplete(end);
      top = end;
    }
  }

 private:
  // Where the file's bytes are read: in memory, where they lie, or, from a pipe, in memory
  // once they have all arrived (or its refusal).
  void FindBytes() {
    source_.in = &in_;
    source_.size = in_.Remaining();
    source_.memory = in_.Memory();
    if (in_.RandomAccess()) return;
    const std::size_t got = in_.ReadUpTo(kMaxTiffBytes + 1, [&](std::size_t count) {
      source_.held.resize(count);
      return source_.held.data();
    });
    if (got > kMaxTiffBytes) ThrowTooLarge();
    source_.held.resize(got);
    source_.memory = source_.held;
    source_.size = got;
  }

  [[noreturn]] static void ThrowTooLarge() {
    throw InvalidPicture(kFormat, PictureFailure::kTooManyBytes, std::to_string(kMaxTiffBytes));
  }

  static TiffAlpha AlphaOf(TIFF* tiff) {
    std::uint16_t count = 0;
    const std::uint16_t* kinds = nullptr;
    if (libtiff::TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 ||
        kinds == nullptr) {
      return TiffAlpha::kNone;
    }
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA) return TiffAlpha::kAssociated;
    if (kinds[0] == EXTRASAMPLE_UNASSALPHA) return TiffAlpha::kUnassociated;
    return TiffAlpha::kNone;
  }

  static void MarkAlphaAssociated(TIFF* tiff) {
    std::uint16_t count = 0;
    const std::uint16_t* kinds = nullptr;
    if (libtiff::TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0)
      return;
    std::vector<std::uint16_t> marked(kinds, kinds + count);
    marked[0] = EXTRASAMPLE_ASSOCALPHA;
    libtiff::TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, marked.data());
  }

  // Whether the picture's rows are stored as they are given, red, green, blue bytes, in
  // strips that libtiff decodes a row at a time: read so, they come to the scan as they are
  // decoded, and a picture in one strip takes no band of its size.  (The RGBA interface gives
  // such rows the same bytes.)
  static bool IsPlainRgb(TIFF* tiff, std::uint32_t width) {
    const std::uint16_t compression = Field16(tiff, TIFFTAG_COMPRESSION);
    return libtiff::TIFFIsTiled(tiff) == 0 &&
           Field16(tiff, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_RGB &&
           Field16(tiff, TIFFTAG_BITSPERSAMPLE) == 8 &&
           Field16(tiff, TIFFTAG_SAMPLESPERPIXEL) == 3 &&
           Field16(tiff, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_CONTIG &&
           Field16(tiff, TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT &&
           compression != COMPRESSION_JPEG && compression != COMPRESSION_OJPEG &&
           static_cast<std::uint64_t>(libtiff::TIFFScanlineSize64(tiff)) ==
               std::uint64_t{width} * kBytesPerPixel;
  }

  // A 16-bit field, or its default; 0 for a field that has neither.
  static std::uint16_t Field16(TIFF* tiff, std::uint32_t tag) {
    std::uint16_t value = 0;
    if (libtiff::TIFFGetFieldDefaulted(tiff, tag, &value) != 1) return 0;
    return value;
  }

  // The rows of a plain RGB picture, each decoded where it goes; the first few aside, so that a
  // file that claims a far larger picture than it holds fails for its data before the picture's
  // memory is taken.
  void DecodePlainRgb(const PictureHeader& header, RowTarget& target) {
    TIFF* const tiff = tiff_.get();
    const std::size_t stride = target.Stride();
    // As many of the first rows as fit in kFirstRowsBytes, at least one.
    const auto fitting = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kFirstRowsBytes / std::max<std::size_t>(stride, 1), 1, kFirstRows));
    const std::uint32_t first = std::min(header.height, fitting);
    std::vector<std::uint8_t> firstRows(stride * first);
    std::uint8_t* pixels = nullptr;
    for (std::uint32_t y = 0; y < header.height; ++y) {
      std::uint8_t* const row =
          y < first ? firstRows.data() + y * stride : pixels + std::size_t{y} * stride;
      StartStep();
      if (libtiff::TIFFReadScanline(tiff, row, y, 0) != 1) Throw();
      if (y + 1 < first) continue;
      if (pixels == nullptr) {
        pixels = target.Pixels();
        if (!firstRows.empty()) std::memcpy(pixels, firstRows.data(), firstRows.size());
        target.TopDownFromHere();
      }
      target.RowsComplete(y + 1);
    }
  }

  // The rows decoded at once: a strip's, or a row of tiles'.
  static std::uint32_t BandRows(TIFF* tiff) {
    std::uint32_t rows = 0;
    if (libtiff::TIFFIsTiled(tiff) != 0) {
      libtiff::TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    } else {
      libtiff::TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return rows;
  }

  // `count` pixels of libtiff's packed form (red in the low byte, alpha in the high) into
  // colours and, where kept, alphas.
  void PutRows(const std::uint32_t* in, std::size_t count, std::uint8_t* out,
               std::uint8_t* alpha) const {
    const bool unpremultiply = alpha_ == TiffAlpha::kAssociated;
    for (std::size_t i = 0; i < count; ++i, out += kBytesPerPixel) {
      const std::uint32_t pixel = in[i];
      std::uint32_t red = TIFFGetR(pixel);
      std::uint32_t green = TIFFGetG(pixel);
      std::uint32_t blue = TIFFGetB(pixel);
      const std::uint32_t a = TIFFGetA(pixel);
      if (unpremultiply && a != 0 && a != 255) {
        red = std::min<std::uint32_t>(red * 255 / a, 255);
        green = std::min<std::uint32_t>(green * 255 / a, 255);
        blue = std::min<std::uint32_t>(blue * 255 / a, 255);
      }
      out[0] = static_cast<std::uint8_t>(red);
      out[1] = static_cast<std::uint8_t>(green);
      out[2] = static_cast<std::uint8_t>(blue);
      if (alpha != nullptr) alpha[i] = static_cast<std::uint8_t>(a);
    }
  }

  void StartStep() {
    source_.error.clear();
    source_.errorSeen = false;
  }

  // A failed read of the file, else libtiff's first error of the step.
  [[noreturn]] void Throw() const {
    source_.readFailure.RaiseIfHeld();
    ThrowReason(source_.errorSeen ? source_.error.c_str() : "unknown error");
  }

  // The reason libtiff gave in a text of its own (TIFFRGBAImageOK, TIFFRGBAImageBegin), else
  // its first error of the step.
  [[noreturn]] void ThrowReason(const char* reason) const {
    source_.readFailure.RaiseIfHeld();
    if (*reason == '\0') Throw();
    throw InvalidPicture(kFormat, PictureFailure::kDecoder, reason);
  }

  PictureBytes& in_;
  TiffSource source_;
  std::unique_ptr<TIFF, TiffDeleter> tiff_;
  TIFFRGBAImage image_{};
  bool imageBegun_ = false;
  TiffAlpha alpha_ = TiffAlpha::kNone;
};

}  // namespace

std::unique_ptr<PictureReader> OpenTiff(PictureBytes& in) {
  return std::make_unique<TiffReader>(in);
}

}  // namespace mozaikator
