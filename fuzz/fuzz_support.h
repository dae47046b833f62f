// Shared pieces of the checks: reading structured values from the input bytes, and failing a
// check with a message that says which property broke.
#pragma once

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
// may raise ("Stream read error", "Bitmap image is not valid", with kEveryFormat also a "PNG
// image ...", "JPEG image ...", "GIF image ..." or "WebP image ..." text, or out of memory,
// refused memory included); another Failure breaks the check and any other exception goes on.
enum class PictureReaders { kBmp, kEveryFormat };

// A 1 x 1 BMP picture of colour (9, 8, 7): loaded before a load under test, to see that a
// failed load keeps the picture as it was.
const std::vector<std::uint8_t>& OnePixelBmp();
inline constexpr std::uint8_t kOnePixelRed = 9, kOnePixelGreen = 8, kOnePixelBlue = 7;
void RequirePictureLoadFailure(PictureReaders readers);

// The picture `loaded` from `bytes` (by `format`'s reader, or as the load chooses) loaded again
// with its alphas kept: it loads as well, with the same size and colours, and where it has
// alphas every one of them is there to read.
void RequireSameWithAlphas(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                           const PictureFormat* format);

// The picture `loaded` from `bytes` (of at most 2^20 pixels) loaded again within small bounds,
// its alphas kept and a transparent colour set: it loads as well, as its mosaic of the size
// the bounds give (itself where it fits), and every pixel and alpha of it is there to read.
void RequireShrunkLoad(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                       const PictureFormat* format);

// A text in the checks' messages: printable bytes as they are, others as \xNN, cut long.
std::string Printable(std::string_view text, std::size_t limit = 200);

}  // namespace mozaikator::fuzz
