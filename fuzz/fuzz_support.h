// Shared pieces of the checks: reading structured values from the input bytes, and failing a
// check with a message that says which property broke.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/picture.h"
#include "bitmap/picture_file.h"
#include "fuzz_checks.h"

namespace mozaikator::fuzz {

[[noreturn]] inline void Broken(const std::string& what) { throw CheckFailure(what); }

inline void Require(bool holds, const std::string& what) {
  if (!holds) Broken(what);
}

// Calls `read(y)` for the rows a check reads of a picture `width` x `height`: every row, or on a
// picture of more than kRowsReadWhole rows or kPixelsReadWhole pixels (a few bytes may claim a
// canvas of millions of narrow rows, or of a quarter of a billion pixels) as many rows as fit
// both, spread evenly, the first and the last included, so that the check keeps to the fuzzer's
// time for one input.
inline constexpr std::int32_t kRowsReadWhole = std::int32_t{1} << 20;
inline constexpr std::int64_t kPixelsReadWhole = std::int64_t{1} << 23;
template <typename Read>
void ForRowsRead(std::int32_t width, std::int32_t height, Read&& read) {
  const std::int64_t rows = std::max<std::int64_t>(
      2, std::min<std::int64_t>(kRowsReadWhole, kPixelsReadWhole / std::max(width, 1)));
  if (height <= rows) {
    for (std::int32_t y = 0; y < height; ++y) read(y);
    return;
  }
  const std::int64_t last = height - 1;
  for (std::int64_t i = 0; i < rows; ++i) read(static_cast<std::int32_t>(i * last / (rows - 1)));
}

// The input bytes taken from the front; past the end every value reads as zero.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  void Bytes(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = Byte();
  }
  template <typename T>
  T Value() {
    T value{};
    Bytes(&value, sizeof value);
    return value;
  }
  // Everything not yet taken.
  std::string_view Rest() const {
    if (position_ >= size_) return {};
    return {reinterpret_cast<const char*>(data_) + position_, size_ - position_};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Inside a catch block after a failed picture load: the failure in flight must be one a load
// may raise ("Stream read error", "Bitmap image is not valid", with kEveryFormat also the
// "<format> image ..." text of a reader of the format table, or out of memory, refused memory
// included); another Failure breaks the check and any other exception goes on.
enum class PictureReaders { kBmp, kEveryFormat };

// A 1 x 1 BMP picture of colour (9, 8, 7): loaded before a load under test, to see that a
// failed load keeps the picture as it was.
const std::vector<std::uint8_t>& OnePixelBmp();
inline constexpr std::uint8_t kOnePixelRed = 9, kOnePixelGreen = 8, kOnePixelBlue = 7;
void RequirePictureLoadFailure(PictureReaders readers);

// The picture `loaded` from `bytes` (by `format`'s reader, or as the load chooses; `upright`
// as it was loaded) loaded again with its alphas kept: it loads as well, with the same size
// and colours, and where it has alphas every one of them is there to read.
void RequireSameWithAlphas(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                           const PictureFormat* format, bool upright = false);

// The picture `loaded` from `bytes` (as stored), of up to kMostTurnedPixelsCompared pixels,
// loaded again with the orientation its file records applied: it loads as well, of the upright
// size, each pixel the stored pixel that the orientation puts there.
void RequireUprightOfStored(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                            const PictureFormat* format);
inline constexpr std::uint64_t kMostTurnedPixelsCompared = std::uint64_t{1} << 22;

// The picture `loaded` from `bytes` (of at most 2^20 pixels) loaded again within small bounds,
// its alphas kept and a transparent colour set: it loads as well, as its mosaic of the size
// the bounds give (itself where it fits), and every pixel and alpha of it is there to read.
// `upright` as `loaded` was loaded.
void RequireShrunkLoad(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                       const PictureFormat* format, bool upright = false);

// A text in the checks' messages: printable bytes as they are, others as \xNN, cut long.
std::string Printable(std::string_view text, std::size_t limit = 200);

}  // namespace mozaikator::fuzz
