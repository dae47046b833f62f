#include "bitmap/picture_orientation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

// The side of a tile of orientations 5 to 8: 64 x 64 colours are 12 KiB, and the 64 rows it
// writes into take a cache line each.
constexpr std::size_t kTile = 64;

struct Turn {
  bool swapsAxes;  // rows become columns (5 to 8)
  // Without swapped axes: the row's pixels reversed, the rows in reverse order.  With them:
  // the stored rows in reverse order across (6, 7), the stored columns in reverse order down
  // (7, 8).
  bool mirrorsAcross;
  bool mirrorsDown;
};

constexpr std::array<Turn, 9> kTurns = {{
    {false, false, false},  // (no orientation 0)
    {false, false, false},  // 1
    {false, true, false},   // 2 mirrored
    {false, true, true},    // 3 turned 180 degrees
    {false, false, true},   // 4 flipped
    {true, false, false},   // 5 transposed
    {true, true, false},    // 6 turned 90 degrees clockwise
    {true, true, true},     // 7 transposed across the other diagonal
    {true, false, true},    // 8 turned 90 degrees anticlockwise
}};

// Writes the stored `width` x `height` pixels that `read(x, y, run)` gives into `out`, turned as
// `turn` says.
template <class Pixel, class Read>
void TurnPixels(const Read& read, std::size_t width, std::size_t height, const Turn& turn,
                Pixel* out) {
  if (!turn.swapsAxes) {
    for (std::size_t y = 0; y < height; ++y) {
      Pixel* row = out + (turn.mirrorsDown ? height - 1 - y : y) * width;
      read(0, y, std::span(row, width));
      if (turn.mirrorsAcross) std::reverse(row, row + width);
    }
    return;
  }
  // Stored pixel (x, y) goes to column y (or height - 1 - y) of row x (or width - 1 - x) of the
  // upright picture, which is `height` wide.
  std::array<Pixel, kTile * kTile> tile{};
  for (std::size_t y0 = 0; y0 < height; y0 += kTile) {
    const std::size_t rows = std::min(kTile, height - y0);
    for (std::size_t x0 = 0; x0 < width; x0 += kTile) {
      const std::size_t columns = std::min(kTile, width - x0);
      for (std::size_t y = 0; y < rows; ++y) {
        read(x0, y0 + y, std::span(tile.data() + y * kTile, columns));
      }
      for (std::size_t x = 0; x < columns; ++x) {
        const std::size_t outY = turn.mirrorsDown ? width - 1 - (x0 + x) : x0 + x;
        Pixel* const outRow = out + outY * height;
        const Pixel* in = tile.data() + x;
        if (turn.mirrorsAcross) {
          Pixel* to = outRow + (height - 1 - y0);
          for (std::size_t y = 0; y < rows; ++y, in += kTile) *to-- = *in;
        } else {
          Pixel* to = outRow + y0;
          for (std::size_t y = 0; y < rows; ++y, in += kTile) *to++ = *in;
        }
      }
    }
  }
}

}  // namespace

std::unique_ptr<const PictureRows> Upright(std::unique_ptr<const PictureRows> stored,
                                           std::uint8_t orientation) {
  if (orientation < 2 || orientation >= kTurns.size()) return stored;
  const Turn& turn = kTurns[orientation];
  const auto width = static_cast<std::size_t>(stored->Width());
  const auto height = static_cast<std::size_t>(stored->Height());
  const std::size_t pixels = width * height;
  auto colors = std::make_shared<PageBuffer>(pixels * kBytesPerPixel);
  const PictureRows& rows = *stored;
  TurnPixels(
      [&rows](std::size_t x, std::size_t y, std::span<PixelColor> run) {
        rows.ReadRow(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), run);
      },
      width, height, turn, reinterpret_cast<PixelColor*>(colors->Data()));
  std::shared_ptr<PageBuffer> alphas;
  if (height > 0 && rows.AlphaRow(0) != nullptr) {
    alphas = std::make_shared<PageBuffer>(pixels);
    TurnPixels(
        [&rows](std::size_t x, std::size_t y, std::span<std::uint8_t> run) {
          std::memcpy(run.data(), rows.AlphaRow(static_cast<std::int32_t>(y)) + x, run.size());
        },
        width, height, turn, reinterpret_cast<std::uint8_t*>(alphas->Data()));
  }
  const auto outWidth = static_cast<std::int32_t>(turn.swapsAxes ? height : width);
  const auto outHeight = static_cast<std::int32_t>(turn.swapsAxes ? width : height);
  stored.reset();
  return std::make_unique<RgbRows>(outWidth, outHeight, std::move(colors), std::move(alphas));
}

}  // namespace mozaikator
