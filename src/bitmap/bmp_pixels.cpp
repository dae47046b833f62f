#include "bitmap/bmp_pixels.h"

#include <algorithm>
#include <bit>

namespace mozaikator::bmp {

namespace {

constexpr std::size_t kMaxPixelBytes = sizeof(std::uint32_t);

}  // namespace

std::optional<ChannelField> FieldOf(std::uint32_t mask) {
  ChannelField field;
  if (mask == 0) return field;
  const unsigned low = static_cast<unsigned>(std::countr_zero(mask));
  const unsigned bits = static_cast<unsigned>(std::popcount(mask));
  if (std::countr_one(mask >> low) != static_cast<int>(bits)) return std::nullopt;
  const unsigned kept = std::min(bits, kChannelBits);
  field.mask = mask;
  field.shift = low + (bits - kept);
  const std::uint32_t max = (1u << kept) - 1;
  for (std::uint32_t value = 0; value <= max; ++value) {
    field.widen[value] = static_cast<std::uint8_t>((2 * value * kChannelMax + max) / (2 * max));
  }
  return field;
}

void StoredPixels::ReadCutRow(std::uint64_t rowOffset, std::uint64_t first,
                              std::span<PixelColor> out) const {
  // The bytes of the row that the file supplied.
  const std::uint64_t available =
      byteCount > rowOffset ? std::min(byteCount - rowOffset, stride) : 0;
  // Pixel i of the row is supplied whole when the file holds all of its bits.
  const unsigned bitCount = format.bitCount;
  const std::uint64_t supplied = available * kBitsPerByte / bitCount;
  const std::size_t count =
      supplied > first
          ? static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), supplied - first))
          : 0;
  if (count > 0) DecodePixels(format, bytes + rowOffset, first, out.first(count));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), PixelColor{});
  // The first pixel not supplied whole may still have some of its bytes (those up to the last
  // byte the file supplied): it reads from them with the rest as zero.
  if (supplied < first || supplied - first >= out.size()) return;
  const std::uint64_t at = supplied * bitCount / kBitsPerByte;
  if (at >= available) return;
  std::array<std::uint8_t, kMaxPixelBytes> padded{};
  std::copy(bytes + rowOffset + at, bytes + rowOffset + available, padded.begin());
  DecodePixels(format, padded.data(), 0,
               out.subspan(static_cast<std::size_t>(supplied - first), 1));
}

}  // namespace mozaikator::bmp
