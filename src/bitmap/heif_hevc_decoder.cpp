// libheif's HEVC decoder, over libde265 with worker threads.  What it gives libheif is what
// libheif 1.15's own libde265 decoder gives (the same pixels, the same colour profile, the same
// failures), so that the RGB colours libheif makes of it are the same: the NAL units of the
// data, each after its 4-byte length, pushed whole; the last picture libde265 puts out, its
// planes copied into a heif_image of its chroma format and bit depth; the colour primaries,
// transfer characteristics, matrix coefficients and full-range flag of its bitstream as its
// nclx colour profile (a value libheif does not know a warning, or the failure where libheif
// decodes strictly).  Unlike libheif's own it refuses a picture libde265 could decode only in
// part (below, Damage).

#include "bitmap/heif_hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "bitmap/late_library.h"
#include "platform/failure.h"

namespace mozaikator {

namespace {

constexpr std::string_view kFormat = "HEIF";
// libde265 is loaded with libheif, which Debian's links; this finds it where it already is.
constexpr LateLibrary kLibde265(MOZAIKATOR_LIBDE265_SONAME, "libde265", kFormat);
constexpr LateLibrary kLibheif(MOZAIKATOR_LIBHEIF_SONAME, "libheif", kFormat);

namespace libde265 {
#define MOZAIKATOR_LIBDE265_FUNCTIONS(X)      \
  X(de265_decode)                             \
  X(de265_flush_data)                         \
  X(de265_free)                               \
  X(de265_free_decoder)                       \
  X(de265_get_bits_per_pixel)                 \
  X(de265_get_chroma_format)                  \
  X(de265_get_image_colour_primaries)         \
  X(de265_get_image_full_range_flag)          \
  X(de265_get_image_height)                   \
  X(de265_get_image_matrix_coefficients)      \
  X(de265_get_image_plane)                    \
  X(de265_get_image_transfer_characteristics) \
  X(de265_get_image_width)                    \
  X(de265_get_error_text)                     \
  X(de265_get_next_picture)                   \
  X(de265_get_warning)                        \
  X(de265_init)                               \
  X(de265_new_decoder)                        \
  X(de265_push_NAL)                           \
  X(de265_release_next_picture)               \
  X(de265_start_worker_threads)
#define MOZAIKATOR_LIBDE265_CALL(name) MOZAIKATOR_LATE_FUNCTION(kLibde265, name);
MOZAIKATOR_LIBDE265_FUNCTIONS(MOZAIKATOR_LIBDE265_CALL)
#undef MOZAIKATOR_LIBDE265_CALL
}  // namespace libde265

namespace libheif {
#define MOZAIKATOR_LIBHEIF_DECODER_FUNCTIONS(X)           \
  X(heif_image_add_decoding_warning)                      \
  X(heif_image_add_plane)                                 \
  X(heif_image_create)                                    \
  X(heif_image_get_plane)                                 \
  X(heif_image_release)                                   \
  X(heif_image_set_nclx_color_profile)                    \
  X(heif_nclx_color_profile_alloc)                        \
  X(heif_nclx_color_profile_free)                         \
  X(heif_nclx_color_profile_set_color_primaries)          \
  X(heif_nclx_color_profile_set_matrix_coefficients)      \
  X(heif_nclx_color_profile_set_transfer_characteristics) \
  X(heif_register_decoder_plugin)
#define MOZAIKATOR_LIBHEIF_CALL(name) MOZAIKATOR_LATE_FUNCTION(kLibheif, name);
MOZAIKATOR_LIBHEIF_DECODER_FUNCTIONS(MOZAIKATOR_LIBHEIF_CALL)
#undef MOZAIKATOR_LIBHEIF_CALL
}  // namespace libheif

// Above libheif's own (100): the decoder of the highest priority decodes.
constexpr int kPriority = 150;
constexpr std::size_t kLengthBytes = 4;

std::atomic<std::uint64_t> imagesDecoded{0};
// What the next decoders are told, under settingMutex.
std::mutex settingMutex;
HeifLayout fileLayout;
int workerThreads = 1;

// The texts libheif's own decoder gives with its failures.
constexpr const char* kSuccess = "Success";
constexpr const char* kNoText = "";

constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, kSuccess};

struct Decoder {
  de265_decoder_context* context = nullptr;
  bool strict = false;
  HeifLayout layout;
};

// Whether a picture of `width` x `height` may be pasted into a grid of the file without
// covering another tile's place: no larger than a tile, or of the size of an image that is no
// tile.
bool FitsTheGrids(const HeifLayout& layout, int width, int height) {
  if (layout.hevcTileSizes.empty() || !layout.allOtherSizes) return true;
  const HeifSize size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  return std::any_of(layout.hevcTileSizes.begin(), layout.hevcTileSizes.end(),
                     [size](HeifSize tile) {
                       return size.width <= tile.width && size.height <= tile.height;
                     }) ||
         std::find(layout.otherSizes.begin(), layout.otherSizes.end(), size) !=
             layout.otherSizes.end();
}

const char* Name() { return "libde265 HEVC decoder with worker threads"; }

void Initialise() { libde265::de265_init(); }
void Deinitialise() { libde265::de265_free(); }

int Supports(heif_compression_format format) {
  return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error NewDecoder(void** out) {
  auto* decoder = new (std::nothrow) Decoder;
  if (decoder == nullptr) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kNoText};
  }
  decoder->context = libde265::de265_new_decoder();
  if (decoder->context == nullptr) {
    delete decoder;
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kNoText};
  }
  int threads = 1;
  {
    const std::lock_guard lock(settingMutex);
    decoder->layout = fileLayout;
    threads = workerThreads;
  }
  libde265::de265_start_worker_threads(decoder->context, threads);
  *out = decoder;
  return kOk;
}

void FreeDecoder(void* raw) {
  auto* decoder = static_cast<Decoder*>(raw);
  libde265::de265_free_decoder(decoder->context);
  delete decoder;
}

void SetStrict(void* raw, int strict) { static_cast<Decoder*>(raw)->strict = strict != 0; }

heif_error PushData(void* raw, const void* data, std::size_t size) {
  auto* decoder = static_cast<Decoder*>(raw);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t at = 0;
  while (at < size) {
    if (size - at < kLengthBytes) {
      return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, kNoText};
    }
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) |
                                 (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    at += kLengthBytes;
    if (length > size - at) {
      return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, kNoText};
    }
    // The data is of a file of at most 1 GiB: a unit's length fits libde265's int.
    libde265::de265_push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr);
    at += length;
  }
  return kOk;
}

void Release(heif_image** image) {
  libheif::heif_image_release(*image);
  *image = nullptr;
}

// The planes of `picture` copied into a new heif_image, in `*image`.
heif_error CopyPicture(const de265_image* picture, heif_image** image) {
  const de265_chroma chroma = libde265::de265_get_chroma_format(picture);
  const bool mono = chroma == de265_chroma_mono;
  heif_error error = libheif::heif_image_create(
      libde265::de265_get_image_width(picture, 0), libde265::de265_get_image_height(picture, 0),
      mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, static_cast<heif_chroma>(chroma),
      image);
  if (error.code != heif_error_Ok) return error;
  constexpr heif_channel kChannels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  const int depth = libde265::de265_get_bits_per_pixel(picture, 0);
  const int planes = mono ? 1 : 3;
  for (int plane = 0; plane < planes; ++plane) {
    if (libde265::de265_get_bits_per_pixel(picture, plane) != depth) {
      Release(image);
      return {heif_error_Unsupported_feature, heif_suberror_Unsupported_color_conversion,
              "Channels with different number of bits per pixel are not supported"};
    }
    int stride = 0;
    const std::uint8_t* from = libde265::de265_get_image_plane(picture, plane, &stride);
    const int width = libde265::de265_get_image_width(picture, plane);
    const int height = libde265::de265_get_image_height(picture, plane);
    if (width <= 0 || height <= 0) {
      Release(image);
      return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size, kNoText};
    }
    error = libheif::heif_image_add_plane(*image, kChannels[plane], width, height, depth);
    if (error.code != heif_error_Ok) {
      Release(image);
      return error;
    }
    int toStride = 0;
    std::uint8_t* to = libheif::heif_image_get_plane(*image, kChannels[plane], &toStride);
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>((depth + 7) / 8);
    for (int y = 0; y < height; ++y) {
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                  from + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    }
  }
  return kOk;
}

// The bitstream's colour description as the image's nclx profile; a value libheif refuses is
// a warning of the image, or the failure where decoding is strict.
heif_error SetColourProfile(const Decoder& decoder, const de265_image* picture, heif_image* image) {
  heif_color_profile_nclx* nclx = libheif::heif_nclx_color_profile_alloc();
  if (nclx == nullptr) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kNoText};
  }
  const heif_error results[] = {
      libheif::heif_nclx_color_profile_set_color_primaries(
          nclx, static_cast<std::uint16_t>(libde265::de265_get_image_colour_primaries(picture))),
      libheif::heif_nclx_color_profile_set_transfer_characteristics(
          nclx,
          static_cast<std::uint16_t>(libde265::de265_get_image_transfer_characteristics(picture))),
      libheif::heif_nclx_color_profile_set_matrix_coefficients(
          nclx,
          static_cast<std::uint16_t>(libde265::de265_get_image_matrix_coefficients(picture)))};
  for (const heif_error& result : results) {
    if (result.code == heif_error_Ok) continue;
    if (decoder.strict) {
      libheif::heif_nclx_color_profile_free(nclx);
      return result;
    }
    libheif::heif_image_add_decoding_warning(image, result);
  }
  nclx->full_range_flag =
      static_cast<std::uint8_t>(libde265::de265_get_image_full_range_flag(picture) != 0);
  libheif::heif_image_set_nclx_color_profile(image, nclx);
  libheif::heif_nclx_color_profile_free(nclx);
  return kOk;
}

// The first of libde265's warnings that says the data is damaged, as a failure.  libde265
// decodes on past damage, and the blocks it could not decode are then made of memory it never
// cleared, different from run to run; such a picture is refused.  The warnings that say
// nothing of the data (a picture that cannot be decoded on several threads, too many of them)
// are passed over.
heif_error Damage(const Decoder& decoder) {
  for (de265_error warning = libde265::de265_get_warning(decoder.context); warning != DE265_OK;
       warning = libde265::de265_get_warning(decoder.context)) {
    switch (warning) {
      case DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING:
      case DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM:
      case DE265_WARNING_SPS_MISSING_CANNOT_DECODE_SEI:
        continue;
      default:
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified,
                libde265::de265_get_error_text(warning)};
    }
  }
  return kOk;
}

heif_error DecodeImage(void* raw, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(raw);
  libde265::de265_flush_data(decoder->context);
  *out = nullptr;
  heif_error result = kOk;
  int more = 0;
  do {
    more = 0;
    if (libde265::de265_decode(decoder->context, &more) != DE265_OK) break;
    const de265_image* picture = libde265::de265_get_next_picture(decoder->context);
    if (picture == nullptr) continue;
    if (!FitsTheGrids(decoder->layout, libde265::de265_get_image_width(picture, 0),
                      libde265::de265_get_image_height(picture, 0))) {
      if (*out != nullptr) Release(out);
      return {heif_error_Decoder_plugin_error, heif_suberror_Invalid_image_size,
              "the picture is larger than the tiles of its grid"};
    }
    // Of several pictures, the last is the image.
    if (*out != nullptr) Release(out);
    result = CopyPicture(picture, out);
    if (result.code != heif_error_Ok) return result;
    result = SetColourProfile(*decoder, picture, *out);
    if (result.code != heif_error_Ok) {
      Release(out);
      return result;
    }
    libde265::de265_release_next_picture(decoder->context);
  } while (more != 0);
  if (const heif_error damaged = Damage(*decoder); damaged.code != heif_error_Ok) {
    if (*out != nullptr) Release(out);
    return damaged;
  }
  if (*out != nullptr) ++imagesDecoded;
  return result;
}

constexpr heif_decoder_plugin kDecoder = {3,           Name,       Initialise,        Deinitialise,
                                          Supports,    NewDecoder, FreeDecoder,       PushData,
                                          DecodeImage, SetStrict,  "libde265-threads"};

// Every function the decoder calls, looked up now: its callbacks, called from within libheif,
// cannot fail to find one.
void FindFunctions() {
#define MOZAIKATOR_FIND(name) static_cast<void>(static_cast<decltype(&::name)>(libde265::name));
  MOZAIKATOR_LIBDE265_FUNCTIONS(MOZAIKATOR_FIND)
#undef MOZAIKATOR_FIND
#define MOZAIKATOR_FIND(name) static_cast<void>(static_cast<decltype(&::name)>(libheif::name));
  MOZAIKATOR_LIBHEIF_DECODER_FUNCTIONS(MOZAIKATOR_FIND)
#undef MOZAIKATOR_FIND
}
#undef MOZAIKATOR_LIBDE265_FUNCTIONS
#undef MOZAIKATOR_LIBHEIF_DECODER_FUNCTIONS

}  // namespace

bool RegisterHevcDecoder() {
  try {
    FindFunctions();
  } catch (const Failure&) {
    return false;
  }
  return libheif::heif_register_decoder_plugin(&kDecoder).code == heif_error_Ok;
}

void SetHevcDecoding(const HeifLayout& layout, int threads) {
  const std::lock_guard lock(settingMutex);
  fileLayout = layout;
  workerThreads = std::max(threads, 1);
}

std::uint64_t HevcImagesDecoded() { return imagesDecoded.load(); }

}  // namespace mozaikator
