// The PNG path of the picture load on arbitrary bytes: a load either fails with one of the
// documented failures and leaves the picture as it was, or gives a picture whose pixels are
// those of an independent reading of the same file: libspng's whole-image decode (its own
// deinterlacing) of the raw samples, turned into colours by a plain per-pixel reading.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/picture_testing.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/png_file.h"
#include "fuzz_support.h"
#include "platform/failure.h"

namespace mozaikator::fuzz {

namespace {

// The metadata libspng may keep in the reference decode (the load keeps none).
constexpr std::size_t kReferenceChunkCache = std::size_t{64} << 20;

// Pictures with more pixels than this are loaded but not compared.
constexpr std::uint64_t kComparedPixels = std::uint64_t{1} << 16;

std::string Describe(std::int32_t x, std::int32_t y, const PixelColor& color) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ") = " + std::to_string(color.red) +
         "," + std::to_string(color.green) + "," + std::to_string(color.blue);
}

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Sample `index` of a row of packed big-endian samples of `depth` bits.
std::uint32_t SampleAt(const std::uint8_t* row, std::size_t index, unsigned depth) {
  std::uint32_t value = 0;
  const std::size_t firstBit = index * depth;
  for (unsigned bit = 0; bit < depth; ++bit) {
    const std::size_t at = firstBit + bit;
    value = (value << 1) | ((row[at / 8] >> (7 - at % 8)) & 1u);
  }
  return value;
}

std::uint8_t To8(std::uint32_t sample, unsigned depth) {
  return static_cast<std::uint8_t>(std::lround(sample * 255.0 / (std::pow(2.0, depth) - 1)));
}

// The colours of a small PNG file as libspng decodes it whole, or nothing when that decode
// fails or the picture is too large to compare.
std::optional<std::vector<PixelColor>> ReferenceColors(const std::uint8_t* data, std::size_t size,
                                                       std::uint32_t& width,
                                                       std::uint32_t& height) {
  const std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
  spng_ctx* const png = context.get();
  spng_set_image_limits(png, kMaxPictureWidth, static_cast<std::uint32_t>(kMaxPicturePixels));
  spng_set_chunk_limits(png, kReferenceChunkCache, kReferenceChunkCache);
  if (spng_set_png_buffer(png, data, size) != 0) return std::nullopt;
  spng_ihdr header{};
  if (spng_get_ihdr(png, &header) != 0) return std::nullopt;
  width = header.width;
  height = header.height;
  if (std::uint64_t{width} * height > kComparedPixels) return std::nullopt;
  std::size_t bytes = 0;
  if (spng_decoded_image_size(png, SPNG_FMT_RAW, &bytes) != 0) return std::nullopt;
  std::vector<std::uint8_t> image(bytes);
  if (spng_decode_image(png, image.data(), image.size(), SPNG_FMT_RAW, 0) != 0) return std::nullopt;
  spng_plte palette{};
  spng_get_plte(png, &palette);

  const unsigned channels = header.color_type == 2   ? 3
                            : header.color_type == 4 ? 2
                            : header.color_type == 6 ? 4
                                                     : 1;
  const unsigned depth = header.bit_depth;
  const std::size_t rowBytes = bytes / height;
  std::vector<PixelColor> colours;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = image.data() + y * rowBytes;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t first = std::size_t{x} * channels;
      if (header.color_type == 3) {
        const std::uint32_t index = SampleAt(row, first, depth);
        colours.push_back(index < palette.n_entries
                              ? PixelColor{palette.entries[index].red, palette.entries[index].green,
                                           palette.entries[index].blue}
                              : PixelColor{});
      } else if (channels <= 2) {
        const std::uint8_t grey = To8(SampleAt(row, first, depth), depth);
        colours.push_back(PixelColor{grey, grey, grey});
      } else {
        colours.push_back(PixelColor{To8(SampleAt(row, first, depth), depth),
                                     To8(SampleAt(row, first + 1, depth), depth),
                                     To8(SampleAt(row, first + 2, depth), depth)});
      }
    }
  }
  return colours;
}

}  // namespace

void CheckPngInput(const std::uint8_t* data, std::size_t size) {
  // A 1 x 1 picture loaded first, to see that a failed load keeps it.
  BmpPicture picture;
  LoadBytes(picture, OnePixelBmp());
  try {
    LoadBytes(picture, std::span(data, size));
  } catch (...) {
    RequirePictureLoadFailure(PictureReaders::kEveryFormat);
    Require(picture.Width() == 1 && picture.Height() == 1 &&
                PixelAt(picture, 0, 0) == PixelColor{kOnePixelRed, kOnePixelGreen, kOnePixelBlue},
            "a failed load changed the picture");
    return;
  }
  const bool png =
      size >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), data);
  if (!png) return;  // the BMP reader's business, checked by the bitmap target
  RequireSameWithAlphas(picture, std::span(data, size), nullptr);
  RequireUprightOfStored(picture, std::span(data, size), nullptr);
  RequireShrunkLoad(picture, std::span(data, size), nullptr);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const auto reference = ReferenceColors(data, size, width, height);
  Require(picture.Width() == static_cast<std::int32_t>(width) &&
              picture.Height() == static_cast<std::int32_t>(height),
          "PNG picture of " + std::to_string(picture.Width()) + " x " +
              std::to_string(picture.Height()) + ", the header says " + std::to_string(width) +
              " x " + std::to_string(height));
  if (!reference) return;
  std::vector<PixelColor> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    RowAt(picture, 0, static_cast<std::int32_t>(y), row);
    for (std::uint32_t x = 0; x < width; ++x) {
      const PixelColor expected = (*reference)[std::size_t{y} * width + x];
      const auto px = static_cast<std::int32_t>(x);
      const auto py = static_cast<std::int32_t>(y);
      if (PixelAt(picture, px, py) != expected || row[x] != expected) {
        Broken("pixel " + Describe(px, py, PixelAt(picture, px, py)) + ", libspng's decode says " +
               Describe(px, py, expected));
      }
    }
  }
}

}  // namespace mozaikator::fuzz
