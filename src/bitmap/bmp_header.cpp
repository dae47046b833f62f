#include "bitmap/bmp_header.h"

#include <algorithm>
#include <array>

#include "bitmap/picture_failure.h"
#include "platform/failure.h"

namespace mozaikator::bmp {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint8_t kSignatureFirst = 0x42;   // "B"
constexpr std::uint8_t kSignatureSecond = 0x4D;  // "M"

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Size, width, height, planes and bit count: the shortest header that still says what the
// picture is (the short form of the OS/2 2.x header).
constexpr std::uint32_t kShortestInfoHeaderSize = 16;
// The info header followed by the red, green and blue masks; the longer standard headers
// (108 and 124 bytes) begin this way.  Nothing the reader uses lies beyond it.
constexpr std::uint32_t kHeaderWithMasksSize = 52;
constexpr std::size_t kHeaderSizeFieldSize = 4;

// Offsets from the start of the core header.
constexpr std::size_t kCoreWidth = 4;
constexpr std::size_t kCoreHeight = 6;
constexpr std::size_t kCorePlanes = 8;
constexpr std::size_t kCoreBitCount = 10;

// Offsets from the start of the info header.
constexpr std::size_t kInfoWidth = 4;
constexpr std::size_t kInfoHeight = 8;
constexpr std::size_t kInfoPlanes = 12;
constexpr std::size_t kInfoBitCount = 14;
constexpr std::size_t kInfoCompression = 16;
constexpr std::size_t kInfoSizeImage = 20;
constexpr std::size_t kInfoClrUsed = 32;
constexpr std::size_t kInfoMasks = 40;

constexpr std::size_t kMaskSize = 4;
constexpr std::size_t kMasksSize = kChannelCount * kMaskSize;

constexpr std::uint16_t kRequiredPlanes = 1;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

constexpr std::size_t kCoreEntrySize = 3;  // blue, green, red
constexpr std::size_t kInfoEntrySize = 4;  // blue, green, red, reserved
constexpr std::uint32_t kDefaultColors1 = 2;
constexpr std::uint32_t kDefaultColors4 = 16;
constexpr std::uint32_t kDefaultColors8 = 256;

// Rows are padded to whole 32-bit words.
constexpr std::uint64_t kRowAlignBits = 32;
constexpr std::uint64_t kRowAlignBytes = 4;
constexpr std::uint64_t kMaxImageBytes = 0xFFFFFFFFu;  // Stride x Height must fit in 32 bits

// 16 bits without masks: 5 bits each of red, green and blue, the top bit unused.
constexpr std::array<std::uint32_t, kChannelCount> kMasks555 = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kPixelBits16 = 0xFFFF;
constexpr std::uint32_t kPixelBits32 = 0xFFFFFFFF;

[[noreturn]] void ThrowInvalidGraphic() { throw InvalidBitmap(); }

// a x b, or nothing when it would exceed `limit`; checked before multiplying.
std::optional<std::uint64_t> CheckedProduct(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  if (b != 0 && a > limit / b) return std::nullopt;
  return a * b;
}

// Bytes of one stored row: its bits rounded up to whole 32-bit words.
std::optional<std::uint64_t> StrideOf(std::uint64_t width, unsigned bitCount) {
  const auto bits = CheckedProduct(width, bitCount, UINT64_MAX - (kRowAlignBits - 1));
  if (!bits) return std::nullopt;
  return (*bits + kRowAlignBits - 1) / kRowAlignBits * kRowAlignBytes;
}

// What the core or info header says, with a core header already taken as an info header.
struct InfoFields {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  std::size_t entrySize = kInfoEntrySize;
  std::array<std::uint32_t, kChannelCount> masks{};
  bool masksGiven = false;
};

std::optional<Layout> LayoutOf(std::uint16_t bitCount, std::uint32_t compression) {
  switch (compression) {
    case kBiRgb:
      switch (bitCount) {
        case 1:
          return Layout::kIndex1;
        case 4:
          return Layout::kIndex4;
        case 8:
          return Layout::kIndex8;
        case 16:
          return Layout::kFields16;
        case 24:
          return Layout::kBgr24;
        case 32:
          return Layout::kBgr32;
        default:
          return std::nullopt;
      }
    case kBiRle8:
      if (bitCount == 8) return Layout::kRunLength8;
      return std::nullopt;
    case kBiRle4:
      if (bitCount == 4) return Layout::kRunLength4;
      return std::nullopt;
    case kBiBitfields:
      if (bitCount == 16) return Layout::kFields16;
      if (bitCount == 32) return Layout::kFields32;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

InfoFields ReadInfoFields(PictureBytes& in) {
  InfoFields header;
  std::array<std::uint8_t, kHeaderWithMasksSize> raw{};  // fields a short header lacks are zero
  in.ReadExact(raw.data(), kHeaderSizeFieldSize);
  header.size = LoadU32(raw.data());
  if (header.size == kCoreHeaderSize) {
    in.ReadExact(raw.data() + kHeaderSizeFieldSize, kCoreHeaderSize - kHeaderSizeFieldSize);
    header.width = LoadU16(&raw[kCoreWidth]);
    header.height = LoadU16(&raw[kCoreHeight]);
    header.planes = LoadU16(&raw[kCorePlanes]);
    header.bitCount = LoadU16(&raw[kCoreBitCount]);
    header.entrySize = kCoreEntrySize;
    return header;
  }
  if (header.size < kShortestInfoHeaderSize) ThrowInvalidGraphic();
  in.Require(header.size - kHeaderSizeFieldSize);
  const std::uint32_t kept = std::min(header.size, kHeaderWithMasksSize);
  in.ReadExact(raw.data() + kHeaderSizeFieldSize, kept - kHeaderSizeFieldSize);
  in.Skip(header.size - kept);
  header.width = static_cast<std::int32_t>(LoadU32(&raw[kInfoWidth]));
  header.height = static_cast<std::int32_t>(LoadU32(&raw[kInfoHeight]));
  header.planes = LoadU16(&raw[kInfoPlanes]);
  header.bitCount = LoadU16(&raw[kInfoBitCount]);
  header.compression = LoadU32(&raw[kInfoCompression]);
  header.sizeImage = LoadU32(&raw[kInfoSizeImage]);
  header.clrUsed = LoadU32(&raw[kInfoClrUsed]);
  if (header.size >= kHeaderWithMasksSize) {
    for (std::size_t i = 0; i < kChannelCount; ++i)
      header.masks[i] = LoadU32(&raw[kInfoMasks + i * kMaskSize]);
    header.masksGiven = true;
  }
  return header;
}

std::uint32_t DefaultColors(std::uint16_t bitCount) {
  switch (bitCount) {
    case 1:
      return kDefaultColors1;
    case 4:
      return kDefaultColors4;
    case 8:
      return kDefaultColors8;
    default:
      return 0;
  }
}

// The colour table: the first 256 entries are kept, any further ones passed over; entries the
// file does not give stay black.
void ReadColorTable(PictureBytes& in, const InfoFields& header, ColorTable& colors) {
  const std::uint64_t colorCount =
      header.clrUsed != 0 ? header.clrUsed : DefaultColors(header.bitCount);
  const auto tableBytes = CheckedProduct(colorCount, header.entrySize, UINT64_MAX);
  in.Require(*tableBytes);
  const std::size_t keptColors =
      static_cast<std::size_t>(std::min<std::uint64_t>(colorCount, kColorTableCapacity));
  std::array<std::uint8_t, kColorTableCapacity * kInfoEntrySize> table{};
  in.ReadExact(table.data(), keptColors * header.entrySize);
  in.Skip(*tableBytes - keptColors * header.entrySize);
  for (std::size_t i = 0; i < keptColors; ++i) {
    const std::uint8_t* entry = &table[i * header.entrySize];
    colors[i] = PixelColor{entry[kBgrRed], entry[kBgrGreen], entry[kBgrBlue]};
  }
}

}  // namespace

std::optional<BmpHeader> ReadBmpHeader(PictureBytes& in) {
  if (in.Remaining() == 0) return std::nullopt;

  std::array<std::uint8_t, kFileHeaderSize> fileHeader{};
  in.ReadExact(fileHeader.data(), fileHeader.size());
  if (fileHeader[0] != kSignatureFirst || fileHeader[1] != kSignatureSecond) ThrowInvalidGraphic();

  InfoFields info = ReadInfoFields(in);
  if (info.planes != kRequiredPlanes) ThrowInvalidGraphic();

  const bool masked =
      (info.bitCount == 16 || info.bitCount == 32) && info.compression == kBiBitfields;
  if (masked && info.size == kInfoHeaderSize) {
    std::array<std::uint8_t, kMasksSize> raw{};
    in.ReadExact(raw.data(), raw.size());
    for (std::size_t i = 0; i < kChannelCount; ++i) info.masks[i] = LoadU32(&raw[i * kMaskSize]);
    info.masksGiven = true;
  }

  BmpHeader header;
  ReadColorTable(in, info, header.format.colors);

  // Can the picture be made?
  const auto layout = LayoutOf(info.bitCount, info.compression);
  if (!layout || info.width < 0 || info.height == INT32_MIN) ThrowInvalidGraphic();
  const bool topDown = info.height < 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -info.height : info.height);
  const auto stride = StrideOf(static_cast<std::uint64_t>(info.width), info.bitCount);
  if (!stride) ThrowInvalidGraphic();
  const auto arrayBytes = CheckedProduct(*stride, rows, kMaxImageBytes);
  if (!arrayBytes) ThrowInvalidGraphic();
  if (!CheckedProduct(static_cast<std::uint64_t>(info.width), rows, kMaxPicturePixels))
    ThrowInvalidGraphic();
  if (IsRunLength(*layout) &&
      (topDown || info.width > kMaxRunLengthSide || rows > kMaxRunLengthSide)) {
    ThrowInvalidGraphic();
  }
  if (*layout == Layout::kFields16 || *layout == Layout::kFields32) {
    if (info.compression == kBiRgb) {
      info.masks = kMasks555;
    } else if (!info.masksGiven) {
      ThrowInvalidGraphic();
    }
    const std::uint32_t pixelBits = info.bitCount == 16 ? kPixelBits16 : kPixelBits32;
    for (std::size_t i = 0; i < kChannelCount; ++i) {
      const auto field = FieldOf(info.masks[i] & pixelBits);
      if (!field) ThrowInvalidGraphic();
      header.format.fields[i] = *field;
    }
  }

  header.format.layout = *layout;
  header.format.bitCount = info.bitCount;
  header.width = static_cast<std::int32_t>(info.width);
  header.height = static_cast<std::int32_t>(rows);
  header.topDown = topDown;
  header.stride = *stride;
  const std::uint64_t imageSize = info.sizeImage != 0 ? info.sizeImage : *arrayBytes;
  header.dataBytes = std::min(imageSize, in.Remaining());
  if (!IsRunLength(*layout)) header.dataBytes = std::min(header.dataBytes, *arrayBytes);
  return header;
}

}  // namespace mozaikator::bmp
