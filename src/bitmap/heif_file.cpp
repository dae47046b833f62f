// The reader of HEIF files, HEIC (HEVC) and AVIF (AV1) pictures: ISO base media files whose
// first box, "ftyp", names one of their brands (heic, heix, hevc, heim, heis, hevm, hevs, mif1,
// msf1, avif, avis) as its major or a compatible brand; decoded by libheif (with libde265 and
// dav1d or libaom, as Debian builds it) into rows of red, green, blue bytes (RgbRows).
//
// The primary image is read, as libheif gives it in 8-bit RGB (10- and 12-bit pictures reduced
// to 8 bits by libheif's own rule).  Its transformations (clean aperture, rotation, mirror) are
// libheif's to apply: where the load wants the picture upright (the Orientation setting) libheif
// applies them all and the header's orientation stays 1; else the image is as stored (coded
// size, no crop, no turn).  Its alpha channel, where it has one and the load keeps alphas, is
// taken with the colours (RGBA); premultiplied colours are divided back by their alpha, whether
// or not the alphas are kept.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "HEIF image is not valid: its ftyp box names no HEIC or AVIF brand ("isom")", any other
//   ISO media file (an MP4 video, say), before the rest of the file is read;
// - "HEIF image is not valid: <libheif's message>", e.g. "Invalid input: No 'meta' box";
// - "HEIF image is larger than 1073741824 bytes", a file (or what a pipe brings) that the
//   reader will not hold, refused before it is read (from a pipe, once it has brought more);
// - "HEIF image has more than 4096 tiles", an image made of more tiles (or layers), each of
//   which libheif decodes apart, at a cost of its own, before any pixel memory is taken;
// - "HEIF image is not valid: the tiles of a grid are not all of one size", tiles that libheif
//   would place over one another (below, ReadHeader);
// - "HEIF image has more than 268435456 pixels", "HEIF image is wider than 2097152 pixels",
//   from the primary image's size in the file's header boxes (ispe), before any pixel memory
//   is taken; libheif refuses, in its own words, any image or tile more than 32768 pixels a
//   side.
// Memory: the file's bytes (libheif reads them from memory, where they are kept for the
// decoding), the decoded picture (3 bytes per pixel, and 1 for its alphas), and libheif's:
// the decoder's planes (1.5 to 3 bytes per pixel, twice that above 8 bits) and its RGB image
// (3 or 4 bytes per pixel), given back once the rows are copied.

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/heif_hevc_decoder.h"
#include "bitmap/heif_layout.h"
#include "bitmap/late_library.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/picture_failure.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"
#include "platform/failure.h"
#include "platform/processors.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOZAIKATOR_HEIF_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MOZAIKATOR_HEIF_LEAK_CHECKED 1
#endif

#ifdef MOZAIKATOR_HEIF_LEAK_CHECKED
// libheif 1.15's AV1 decoder plugin keeps the reference to the data it hands dav1d when dav1d
// refuses it (a damaged AV1 stream): 40 bytes once a load, which are the library's.  The leak
// checker of the sanitizer builds and the fuzz targets is told so here, for every program
// that reads HEIF: by the library's name, since its frames (without frame pointers) end the
// stack the checker sees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }
#endif

namespace mozaikator {

namespace {

constexpr std::string_view kFormat = "HEIF";
constexpr std::size_t kBoxHeader = 8;    // the size of the box and its four letters
constexpr std::size_t kBrandsFrom = 16;  // of the ftyp box: the compatible brands
constexpr std::size_t kBrand = 4;
// An ftyp box is a few dozen bytes; no more of a larger one is looked at for its brands.
constexpr std::size_t kLongestBrandList = 4096;
// The most bytes of a file, which is read whole: far beyond any photograph's (a 48-megapixel
// HEIC file holds a few dozen megabytes), and a bound to what a pipe may bring.
constexpr std::uint64_t kMostFileBytes = std::uint64_t{1} << 30;
// The most tiles of a grid (or layers of an overlay): a phone's photograph has a few dozen of
// 512 x 512 pixels, the largest picture the program takes 1024 of them, or 4096 of 256 x 256.
constexpr std::uint64_t kMostTiles = 4096;
// The most worker threads libde265 is given for one HEVC image: a 2048 x 2048 photograph decodes
// in 380 ms on one, 220 on 2, 130 on 4, 100 on 6 and 70-85 on 8 to 12 (x265's wavefront rows,
// 32 of them); more gain nothing.
constexpr std::size_t kMostHevcThreads = 8;
// libheif's own bound of every image and tile, a side (its default, said here so that it holds).
constexpr int kLibheifSideLimit = 32768;
constexpr std::array<std::string_view, 11> kBrands = {
    "heic", "heix", "hevc", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "avif", "avis"};

// libheif is loaded when the first HEIF file is read, not with the program: Debian's links its
// HEVC and AV1 codecs (libde265, dav1d, libaom, x265), whose set-up at a program's start would
// cost every run a few milliseconds, whatever its picture.  Its functions are called through
// the namespace libheif below.
constexpr LateLibrary kLibheif(MOZAIKATOR_LIBHEIF_SONAME, "libheif", kFormat);

namespace libheif {
#define MOZAIKATOR_LIBHEIF_FUNCTIONS(X)         \
  X(heif_context_alloc)                         \
  X(heif_context_free)                          \
  X(heif_context_get_primary_image_handle)      \
  X(heif_context_read_from_memory_without_copy) \
  X(heif_context_set_max_decoding_threads)      \
  X(heif_context_set_maximum_image_size_limit)  \
  X(heif_deinit)                                \
  X(heif_decode_image)                          \
  X(heif_decoding_options_alloc)                \
  X(heif_decoding_options_free)                 \
  X(heif_image_get_bits_per_pixel_range)        \
  X(heif_image_get_height)                      \
  X(heif_image_get_plane_readonly)              \
  X(heif_image_get_width)                       \
  X(heif_image_handle_get_height)               \
  X(heif_image_handle_get_ispe_height)          \
  X(heif_image_handle_get_ispe_width)           \
  X(heif_image_handle_get_width)                \
  X(heif_image_handle_has_alpha_channel)        \
  X(heif_image_handle_is_premultiplied_alpha)   \
  X(heif_image_handle_release)                  \
  X(heif_image_is_premultiplied_alpha)          \
  X(heif_image_release)                         \
  X(heif_init)
#define MOZAIKATOR_LIBHEIF_CALL(name) MOZAIKATOR_LATE_FUNCTION(kLibheif, name);
MOZAIKATOR_LIBHEIF_FUNCTIONS(MOZAIKATOR_LIBHEIF_CALL)
#undef MOZAIKATOR_LIBHEIF_CALL
#undef MOZAIKATOR_LIBHEIF_FUNCTIONS
}  // namespace libheif

// libheif registers its decoders once for the process, and frees them at its end; the HEVC
// decoder with worker threads goes ahead of its own.
class Library {
 public:
  // The function that frees them is looked up first, so that freeing them cannot fail.
  Library() : deinit_(libheif::heif_deinit) {
    libheif::heif_init(nullptr);
    RegisterHevcDecoder();
  }
  ~Library() { deinit_(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

 private:
  decltype(&::heif_deinit) deinit_;
};

void Initialise() { static const Library library; }

[[noreturn]] void ThrowInvalid(std::string_view reason) {
  throw InvalidPicture(kFormat, PictureFailure::kDecoder, reason);
}

// libheif's failure in its own words (without the line break some of them end in); memory
// it was refused, unless it refused to take it for an image above its limits.
[[noreturn]] void ThrowError(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error &&
      error.subcode != heif_suberror_Security_limit_exceeded) {
    throw Failure::OutOfMemory();
  }
  std::string_view message = error.message != nullptr ? error.message : "unknown error";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.remove_suffix(1);
  }
  ThrowInvalid(message);
}

void Check(const heif_error& error) {
  if (error.code != heif_error_Ok) ThrowError(error);
}

std::uint32_t ReadBe32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

bool IsHeifBrand(std::span<const std::uint8_t> brand) {
  const std::string_view name(reinterpret_cast<const char*>(brand.data()), brand.size());
  return std::find(kBrands.begin(), kBrands.end(), name) != kBrands.end();
}

// The major brand as a text says it, a byte that is no printable letter as "?".
std::string BrandText(std::span<const std::uint8_t> brand) {
  std::string text;
  for (const std::uint8_t byte : brand) {
    text += byte >= 0x20 && byte < 0x7F && byte != '"' ? static_cast<char>(byte) : '?';
  }
  return text;
}

struct ContextDeleter {
  void operator()(heif_context* context) const { libheif::heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { libheif::heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { libheif::heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const {
    libheif::heif_decoding_options_free(options);
  }
};

// A colour that was multiplied by its alpha, divided back (to the nearest, at most 255); a
// colour of no alpha at all is lost, and black.
std::uint8_t Unpremultiply(std::uint8_t colour, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  const unsigned value = (unsigned{colour} * 255 + alpha / 2U) / alpha;
  return static_cast<std::uint8_t>(std::min(value, 255U));
}

class HeifReader final : public PictureReader {
 public:
  explicit HeifReader(PictureBytes& in) : in_(in) {}

  void WantUpright(bool upright) override { upright_ = upright; }

  PictureHeader ReadHeader() override {
    ReadFile();
    Initialise();
    context_.reset(libheif::heif_context_alloc());
    if (!context_) throw Failure::OutOfMemory();
    libheif::heif_context_set_maximum_image_size_limit(context_.get(), kLibheifSideLimit);
    Check(libheif::heif_context_read_from_memory_without_copy(context_.get(), file_.data(),
                                                              file_.size(), nullptr));
    heif_image_handle* handle = nullptr;
    Check(libheif::heif_context_get_primary_image_handle(context_.get(), &handle));
    handle_.reset(handle);
    // Each tile costs libheif a decoder of its own, a millisecond or more however small the
    // tile: a small file of millions of them would take hours.
    const HeifLayout layout = ReadHeifLayout(file_);
    if (layout.mostDerivedFrom > kMostTiles) {
      throw InvalidPicture(kFormat, PictureFailure::kTooManyTiles, std::to_string(kMostTiles));
    }
    // libheif places a grid's tiles by their size, and decodes several at a time, each pasted
    // into the picture as it is done: tiles that overlap (sizes that differ, or a tile whose
    // picture is larger than its size) would give pixels of whichever came last, different from
    // run to run.  Tiles of different sizes are refused; the HEVC decoder refuses a picture
    // larger than the grid's tiles; the tiles of other codecs (AV1, whose decoder works on
    // several threads itself) and of other derived images (overlays), and every tile where the
    // header boxes are not sound (libheif may read them otherwise), are decoded one at a time.
    if (!layout.tilesOfOneSize) ThrowInvalid("the tiles of a grid are not all of one size");
    // HEVC tiles are decoded as many at a time as there are processors (libheif's own choice is
    // 4; a 2048 x 2048 grid of 16 tiles decodes in 210 ms so and in 165-170 on 8 or more), each
    // on one thread; one image on the processors there are.
    const int processors = static_cast<int>(std::min(UsableProcessors(), kMostHevcThreads));
    libheif::heif_context_set_max_decoding_threads(context_.get(),
                                                   layout.tilesOneAtATime ? 1 : processors);
    SetHevcDecoding(layout, layout.mostDerivedFrom > 0 ? 1 : processors);

    PictureHeader header;
    const int width = upright_ ? libheif::heif_image_handle_get_width(handle)
                               : libheif::heif_image_handle_get_ispe_width(handle);
    const int height = upright_ ? libheif::heif_image_handle_get_height(handle)
                                : libheif::heif_image_handle_get_ispe_height(handle);
    if (width <= 0 || height <= 0) {
      ThrowInvalid("no image size (ispe)");
    }
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.rowOrder = RowOrder::kWhole;
    header.transparency = libheif::heif_image_handle_has_alpha_channel(handle) != 0;
    premultiplied_ =
        header.transparency && libheif::heif_image_handle_is_premultiplied_alpha(handle) != 0;
    return header;
  }

  void DecodeRows(PictureHeader& header, RowTarget& target) override {
    // Premultiplied colours are divided back by their alphas whether or not those are kept.
    const bool keepAlpha = header.transparency && target.KeepAlpha();
    const bool alpha = keepAlpha || premultiplied_;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        libheif::heif_decoding_options_alloc());
    if (!options) throw Failure::OutOfMemory();
    options->ignore_transformations = upright_ ? 0 : 1;
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = libheif::heif_decode_image(
        handle_.get(), &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    Check(error);
    // The file's bytes are not read again: given back before the rows take their memory.
    handle_.reset();
    context_.reset();
    file_ = {};

    int stride = 0;
    const std::uint8_t* plane =
        libheif::heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const std::size_t pixelBytes = alpha ? 4 : kBytesPerPixel;
    if (plane == nullptr || stride <= 0 ||
        libheif::heif_image_get_width(image.get(), heif_channel_interleaved) !=
            static_cast<int>(header.width) ||
        libheif::heif_image_get_height(image.get(), heif_channel_interleaved) !=
            static_cast<int>(header.height) ||
        libheif::heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
        static_cast<std::size_t>(stride) < pixelBytes * header.width) {
      ThrowInvalid("the decoded image differs from its header");
    }
    const std::size_t width = header.width;
    std::uint8_t* out = target.Pixels();
    if (!alpha) {
      for (std::uint32_t y = 0; y < header.height; ++y, out += target.Stride()) {
        std::memcpy(out, plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    target.Stride());
      }
      return;
    }
    const bool premultiplied = libheif::heif_image_is_premultiplied_alpha(image.get()) != 0;
    std::uint8_t* outAlpha = keepAlpha ? target.Alpha() : nullptr;
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const std::uint8_t* in =
          plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      for (std::size_t x = 0; x < width; ++x, in += 4, out += kBytesPerPixel) {
        const std::uint8_t a = in[3];
        for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
          out[c] = premultiplied ? Unpremultiply(in[c], a) : in[c];
        }
        if (outAlpha != nullptr) *outAlpha++ = a;
      }
    }
  }

 private:
  // The whole file, into memory, for libheif; only the ftyp box first, so that a file of
  // another kind is refused before the rest of it is read.
  void ReadFile() {
    const std::size_t first = static_cast<std::size_t>(
        std::min<std::uint64_t>(in_.Remaining(), kBrandsFrom + kLongestBrandList));
    file_.resize(first);
    std::size_t got = in_.ReadUpTo(file_.data(), kBoxHeader <= first ? kBoxHeader : first);
    // The box's own size says how much of it to look at, where it is a plain 32-bit size.
    std::size_t box = first;
    if (got == kBoxHeader) {
      const std::uint32_t size = ReadBe32(file_.data());
      if (size >= kBoxHeader) box = std::min<std::size_t>(first, size);
    }
    got += in_.ReadUpTo(file_.data() + got, box - got);
    file_.resize(got);
    CheckBrands(box);
    // A file's size is known; a stream's bytes are read up to one past the bound.
    const std::uint64_t most = kMostFileBytes - got + 1;
    if (!in_.IsStream() && in_.Remaining() >= most) ThrowTooManyBytes();
    const std::size_t rest = in_.ReadUpTo(most, [this, got](std::size_t count) {
      if (count > file_.max_size() - got) throw Failure::OutOfMemory();
      file_.resize(got + count);
      return file_.data() + got;
    });
    file_.resize(got + rest);
    if (rest == most) ThrowTooManyBytes();
  }

  [[noreturn]] static void ThrowTooManyBytes() {
    throw InvalidPicture(kFormat, PictureFailure::kTooManyBytes, std::to_string(kMostFileBytes));
  }

  // Refuses a file whose ftyp box (its first `box` bytes, as far as the file holds them) names
  // none of the brands of HEIC and AVIF; one too short for its major brand is libheif's to word.
  void CheckBrands(std::size_t box) const {
    const std::size_t end = std::min(box, file_.size());
    if (end < kBoxHeader + kBrand) return;
    const std::span<const std::uint8_t> bytes(file_.data(), end);
    const std::span<const std::uint8_t> major = bytes.subspan(kBoxHeader, kBrand);
    if (IsHeifBrand(major)) return;
    for (std::size_t at = kBrandsFrom; at + kBrand <= end; at += kBrand) {
      if (IsHeifBrand(bytes.subspan(at, kBrand))) return;
    }
    throw InvalidPicture(kFormat, PictureFailure::kNoHeifBrand, BrandText(major));
  }

  PictureBytes& in_;
  bool upright_ = false;
  bool premultiplied_ = false;
  std::vector<std::uint8_t> file_;
  std::unique_ptr<heif_context, ContextDeleter> context_;
  std::unique_ptr<heif_image_handle, HandleDeleter> handle_;
};

}  // namespace

std::unique_ptr<PictureReader> OpenHeif(PictureBytes& in) {
  return std::make_unique<HeifReader>(in);
}

}  // namespace mozaikator
