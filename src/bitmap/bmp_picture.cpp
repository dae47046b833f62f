#include "bitmap/bmp_picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <optional>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

// ---- File layout --------------------------------------------------------------------------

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

constexpr std::size_t kChannelCount = 3;  // red, green, blue: masks, fields, colour bytes
constexpr std::size_t kMaskSize = 4;
constexpr std::size_t kMasksSize = kChannelCount * kMaskSize;

constexpr std::uint16_t kRequiredPlanes = 1;

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// The colour table always has this many entries, so that no index can read past it.
constexpr std::size_t kColorTableCapacity = 256;
constexpr std::size_t kCoreEntrySize = 3;  // blue, green, red
constexpr std::size_t kInfoEntrySize = 4;  // blue, green, red, reserved
constexpr std::size_t kEntryBlue = 0;
constexpr std::size_t kEntryGreen = 1;
constexpr std::size_t kEntryRed = 2;
constexpr std::uint32_t kDefaultColors1 = 2;
constexpr std::uint32_t kDefaultColors4 = 16;
constexpr std::uint32_t kDefaultColors8 = 256;

// Rows are padded to whole 32-bit words.
constexpr std::uint64_t kRowAlignBits = 32;
constexpr std::uint64_t kRowAlignBytes = 4;
constexpr unsigned kBitsPerByte = 8;
constexpr std::uint64_t kMaxImageBytes = 0xFFFFFFFFu;  // Stride x Height must fit in 32 bits

// 16 bits without masks: 5 bits each of red, green and blue, the top bit unused.
constexpr std::array<std::uint32_t, kChannelCount> kMasks555 = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kPixelBits16 = 0xFFFF;
constexpr std::uint32_t kPixelBits32 = 0xFFFFFFFF;
constexpr unsigned kChannelBits = 8;
constexpr unsigned kChannelMax = 255;

// Run-length pictures keep one row index entry per row and one decoded row: these sides keep
// both within a few tens of MiB, whatever the compressed data claims.
constexpr std::uint32_t kMaxRunLengthSide = 1u << 21;

// Run-length codes.
constexpr std::uint64_t kCodeSize = 2;  // a code, a delta's operands, a literal's alignment
constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEscapeEndOfLine = 0;
constexpr std::uint8_t kEscapeEndOfPicture = 1;
constexpr std::uint8_t kEscapeDelta = 2;
constexpr unsigned kNibbleBits = 4;
constexpr std::uint8_t kLowNibble = 0x0F;

constexpr std::size_t kSkipChunk = 4096;

[[noreturn]] void ThrowReadError() { throw Failure(FailureClass::EReadError, "Stream read error"); }
[[noreturn]] void ThrowInvalidGraphic() {
  throw Failure(FailureClass::EInvalidGraphic, "Bitmap image is not valid");
}

std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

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

// The file as the reader consumes it: `Remaining` counts the bytes not yet read, and nothing
// is read (or allocated) beyond what the file holds.
class PictureStream {
 public:
  explicit PictureStream(InputFile& file) : file_(file), remaining_(file.Size()) {}

  std::uint64_t Remaining() const { return remaining_; }

  // Exactly `size` bytes, or "Stream read error" when the file ends before them.
  void ReadExact(std::uint8_t* buffer, std::size_t size) {
    if (size > remaining_) ThrowReadError();
    if (ReadUpTo(buffer, size) < size) ThrowReadError();
  }

  void Skip(std::uint64_t size) {
    if (size > remaining_) ThrowReadError();
    std::array<std::uint8_t, kSkipChunk> scratch;
    while (size > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch.size()));
      ReadExact(scratch.data(), step);
      size -= step;
    }
  }

  // Up to `size` bytes; returns how many arrived.
  std::size_t ReadUpTo(std::uint8_t* buffer, std::size_t size) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
    const std::size_t got = file_.ReadFully(reinterpret_cast<char*>(buffer), wanted);
    remaining_ -= got;
    return got;
  }

 private:
  InputFile& file_;
  std::uint64_t remaining_;
};

// What the headers say, with a core header already taken as an info header.
struct Header {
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

enum class Layout : std::uint8_t {
  kIndex1,
  kIndex4,
  kIndex8,
  kFields16,
  kFields32,
  kBgr24,
  kBgr32,
  kRunLength8,
  kRunLength4,
};

std::optional<Layout> LayoutOf(std::uint16_t bitCount, std::uint32_t compression) {
  switch (compression) {
    case kBiRgb:
      switch (bitCount) {
        case 1: return Layout::kIndex1;
        case 4: return Layout::kIndex4;
        case 8: return Layout::kIndex8;
        case 16: return Layout::kFields16;
        case 24: return Layout::kBgr24;
        case 32: return Layout::kBgr32;
        default: return std::nullopt;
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

bool IsRunLength(Layout layout) { return layout == Layout::kRunLength8 || layout == Layout::kRunLength4; }

// One colour channel of a masked pixel: the field the mask selects, narrowed to its top
// 8 bits and widened to 8 bits through a table.
struct ChannelField {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::array<std::uint8_t, kColorTableCapacity> widen{};

  std::uint8_t Of(std::uint32_t pixel) const { return widen[(pixel & mask) >> shift]; }
};

// Nothing when the mask's bits are not one contiguous run; a zero mask gives a zero channel.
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

// ---- Run-length codes ---------------------------------------------------------------------

enum class CodeKind { kRun, kLiteral, kEndOfLine, kEndOfPicture, kDelta, kEndOfData };

struct RunLengthCode {
  CodeKind kind = CodeKind::kEndOfData;
  std::uint32_t count = 0;   // pixels of a run or a literal (a literal only as far as the data goes)
  std::uint64_t source = 0;  // run: its index byte; literal: position of its first byte
  std::uint32_t dx = 0;
  std::uint32_t dy = 0;
};

// Walks the codes of BI_RLE8 or BI_RLE4 data; never reads past its end.
class RunLengthReader {
 public:
  RunLengthReader(const std::uint8_t* data, std::uint64_t size, bool fourBit, std::uint64_t position)
      : data_(data), size_(size), fourBit_(fourBit), position_(position) {}

  std::uint64_t Position() const { return position_; }

  RunLengthCode Next() {
    RunLengthCode code;
    if (size_ - position_ < kCodeSize) {
      position_ = size_;
      return code;
    }
    const std::uint8_t first = data_[position_];
    const std::uint8_t second = data_[position_ + 1];
    position_ += kCodeSize;
    if (first != kEscape) {
      code.kind = CodeKind::kRun;
      code.count = first;
      code.source = second;
      return code;
    }
    switch (second) {
      case kEscapeEndOfLine:
        code.kind = CodeKind::kEndOfLine;
        return code;
      case kEscapeEndOfPicture:
        code.kind = CodeKind::kEndOfPicture;
        return code;
      case kEscapeDelta:
        if (size_ - position_ < kCodeSize) {
          position_ = size_;
          return code;
        }
        code.kind = CodeKind::kDelta;
        code.dx = data_[position_];
        code.dy = data_[position_ + 1];
        position_ += kCodeSize;
        return code;
      default: {
        const std::uint64_t bytes = fourBit_ ? (second + 1u) / 2 : second;
        const std::uint64_t available = std::min(bytes, size_ - position_);
        code.kind = CodeKind::kLiteral;
        code.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(second, fourBit_ ? available * 2 : available));
        code.source = position_;
        position_ = std::min(size_, position_ + (bytes + kCodeSize - 1) / kCodeSize * kCodeSize);
        return code;
      }
    }
  }

  // The colour index of pixel `i` of a run or literal (0 <= i < its count).
  std::uint8_t IndexAt(const RunLengthCode& code, std::uint32_t i) const {
    if (!fourBit_) {
      return code.kind == CodeKind::kRun ? static_cast<std::uint8_t>(code.source) : data_[code.source + i];
    }
    const std::uint8_t pair = code.kind == CodeKind::kRun ? static_cast<std::uint8_t>(code.source)
                                                          : data_[code.source + i / 2];
    return i % 2 == 0 ? static_cast<std::uint8_t>(pair >> kNibbleBits) : static_cast<std::uint8_t>(pair & kLowNibble);
  }

 private:
  const std::uint8_t* data_;
  std::uint64_t size_;
  bool fourBit_;
  std::uint64_t position_;
};

// Where decoding of one stored row begins: the position of its first code and the column the
// code writes to.  A row that no code reaches is all black.
struct RowStart {
  std::uint32_t position = 0;
  std::uint32_t column = 0;
};
constexpr std::uint32_t kRowNotReached = UINT32_MAX;

std::uint32_t Advance(std::uint32_t column, std::uint32_t count, std::uint32_t width) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{column} + count, width));
}

}  // namespace

struct BmpPicture::Data {
  std::int32_t width = 0;
  std::int32_t height = 0;
  Layout layout = Layout::kBgr24;
  unsigned bitCount = 0;
  // Stored row of displayed row y: firstRow + y * rowDirection, for either row order.
  std::int64_t firstRow = 0;
  std::int64_t rowDirection = 1;
  std::uint64_t stride = 0;
  // Uncompressed: the pixel bytes the file supplied, at most Stride x Height.  Run-length:
  // the compressed data.
  std::uint8_t* bytes = nullptr;
  std::unique_ptr<PageBuffer> storage;  // where `bytes` lives
  std::uint64_t byteCount = 0;
  std::array<PixelColor, kColorTableCapacity> colors{};
  std::array<ChannelField, kChannelCount> fields{};
  std::vector<RowStart> rowStarts;  // run-length only, one per stored row
  mutable std::vector<PixelColor> decodedRow;
  mutable std::int64_t decodedRowIndex = -1;

  static std::unique_ptr<Data> Read(const std::string& path);

  std::int64_t StoredRow(std::int32_t y) const { return firstRow + y * rowDirection; }
  PixelColor StoredPixel(std::int32_t x, std::int32_t y) const;
  void StoredPixels(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const;
  PixelColor Color(std::uint8_t index) const { return colors[index]; }
  PixelColor FromFields(std::uint32_t pixel) const {
    return PixelColor{fields[0].Of(pixel), fields[1].Of(pixel), fields[2].Of(pixel)};
  }
  static PixelColor FromBgr(const std::uint8_t* p) { return PixelColor{p[kEntryRed], p[kEntryGreen], p[kEntryBlue]}; }
  // The pixel of `size` bytes at byte `at` of the array, its colour taken by `decode` from
  // its bytes; the bytes the file did not supply read as zero, so a pixel cut by the end of
  // the data answers from the bytes it has.
  template <class Decode>
  PixelColor WidePixel(std::uint64_t at, std::size_t size, Decode decode) const {
    if (at + size <= byteCount) [[likely]] return decode(&bytes[at]);
    return CutPixel(at, decode);
  }
  // Kept out of line, so that the common case stays small and keeps its colour in registers.
  template <class Decode>
  [[gnu::noinline]] PixelColor CutPixel(std::uint64_t at, Decode decode) const {
    if (at >= byteCount) return PixelColor{};
    std::array<std::uint8_t, sizeof(std::uint32_t)> padded{};
    std::copy(bytes + at, bytes + std::min(byteCount, at + padded.size()), padded.begin());
    return decode(padded.data());
  }
  void IndexRows();
  void DecodeRow(std::int64_t row) const;
};

namespace {

Header ReadHeader(PictureStream& in) {
  Header header;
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
  if (header.size - kHeaderSizeFieldSize > in.Remaining()) ThrowReadError();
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
    for (std::size_t i = 0; i < kChannelCount; ++i) header.masks[i] = LoadU32(&raw[kInfoMasks + i * kMaskSize]);
    header.masksGiven = true;
  }
  return header;
}

std::uint32_t DefaultColors(std::uint16_t bitCount) {
  switch (bitCount) {
    case 1: return kDefaultColors1;
    case 4: return kDefaultColors4;
    case 8: return kDefaultColors8;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<BmpPicture::Data> BmpPicture::Data::Read(const std::string& path) {
  InputFile file(path);
  PictureStream in(file);
  auto picture = std::make_unique<Data>();
  if (in.Remaining() == 0) return picture;

  std::array<std::uint8_t, kFileHeaderSize> fileHeader;
  in.ReadExact(fileHeader.data(), fileHeader.size());
  if (fileHeader[0] != kSignatureFirst || fileHeader[1] != kSignatureSecond) ThrowInvalidGraphic();

  Header header = ReadHeader(in);
  if (header.planes != kRequiredPlanes) ThrowInvalidGraphic();

  const bool masked = (header.bitCount == 16 || header.bitCount == 32) && header.compression == kBiBitfields;
  if (masked && header.size == kInfoHeaderSize) {
    std::array<std::uint8_t, kMasksSize> raw;
    in.ReadExact(raw.data(), raw.size());
    for (std::size_t i = 0; i < kChannelCount; ++i) header.masks[i] = LoadU32(&raw[i * kMaskSize]);
    header.masksGiven = true;
  }

  // The colour table: the first 256 entries are kept, any further ones passed over.
  const std::uint64_t colorCount = header.clrUsed != 0 ? header.clrUsed : DefaultColors(header.bitCount);
  const auto tableBytes = CheckedProduct(colorCount, header.entrySize, UINT64_MAX);
  if (*tableBytes > in.Remaining()) ThrowReadError();
  const std::size_t keptColors = static_cast<std::size_t>(std::min<std::uint64_t>(colorCount, kColorTableCapacity));
  std::array<std::uint8_t, kColorTableCapacity * kInfoEntrySize> table;
  in.ReadExact(table.data(), keptColors * header.entrySize);
  in.Skip(*tableBytes - keptColors * header.entrySize);
  for (std::size_t i = 0; i < keptColors; ++i) {
    const std::uint8_t* entry = &table[i * header.entrySize];
    picture->colors[i] = PixelColor{entry[kEntryRed], entry[kEntryGreen], entry[kEntryBlue]};
  }

  // Can the picture be made?
  const auto pictureLayout = LayoutOf(header.bitCount, header.compression);
  if (!pictureLayout || header.width < 0 || header.height == INT32_MIN) ThrowInvalidGraphic();
  const bool topDown = header.height < 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -header.height : header.height);
  const auto stride = StrideOf(static_cast<std::uint64_t>(header.width), header.bitCount);
  if (!stride) ThrowInvalidGraphic();
  const auto arrayBytes = CheckedProduct(*stride, rows, kMaxImageBytes);
  if (!arrayBytes) ThrowInvalidGraphic();
  if (!CheckedProduct(static_cast<std::uint64_t>(header.width), rows, kMaxPicturePixels)) ThrowInvalidGraphic();
  if (IsRunLength(*pictureLayout) &&
      (topDown || header.width > kMaxRunLengthSide || rows > kMaxRunLengthSide)) {
    ThrowInvalidGraphic();
  }
  if (*pictureLayout == Layout::kFields16 || *pictureLayout == Layout::kFields32) {
    if (header.compression == kBiRgb) {
      header.masks = kMasks555;
    } else if (!header.masksGiven) {
      ThrowInvalidGraphic();
    }
    const std::uint32_t pixelBits = header.bitCount == 16 ? kPixelBits16 : kPixelBits32;
    for (std::size_t i = 0; i < kChannelCount; ++i) {
      const auto field = FieldOf(header.masks[i] & pixelBits);
      if (!field) ThrowInvalidGraphic();
      picture->fields[i] = *field;
    }
  }

  picture->width = static_cast<std::int32_t>(header.width);
  picture->height = static_cast<std::int32_t>(rows);
  picture->layout = *pictureLayout;
  picture->bitCount = header.bitCount;
  picture->stride = *stride;
  picture->firstRow = topDown ? 0 : static_cast<std::int64_t>(rows) - 1;
  picture->rowDirection = topDown ? 1 : -1;

  // The pixel data: up to the image size or the end of the file, and for an uncompressed
  // picture never more than its pixel array.
  const std::uint64_t imageSize = header.sizeImage != 0 ? header.sizeImage : *arrayBytes;
  std::uint64_t wanted = std::min(imageSize, in.Remaining());
  if (!IsRunLength(*pictureLayout)) wanted = std::min(wanted, *arrayBytes);
  picture->storage = std::make_unique<PageBuffer>(static_cast<std::size_t>(wanted));
  picture->bytes = reinterpret_cast<std::uint8_t*>(picture->storage->Data());
  picture->byteCount = in.ReadUpTo(picture->bytes, static_cast<std::size_t>(wanted));

  if (IsRunLength(*pictureLayout)) picture->IndexRows();
  return picture;
}

// Walks the whole compressed data once and notes where each stored row starts.
void BmpPicture::Data::IndexRows() {
  const auto rows = static_cast<std::uint32_t>(height);
  const auto columns = static_cast<std::uint32_t>(width);
  rowStarts.assign(rows, RowStart{0, kRowNotReached});
  decodedRow.assign(columns, PixelColor{});
  if (rows == 0) return;
  rowStarts[0] = RowStart{0, 0};
  RunLengthReader reader(bytes, byteCount, layout == Layout::kRunLength4, 0);
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  for (;;) {
    const RunLengthCode code = reader.Next();
    switch (code.kind) {
      case CodeKind::kRun:
      case CodeKind::kLiteral:
        column = Advance(column, code.count, columns);
        continue;
      case CodeKind::kDelta:
        column = Advance(column, code.dx, columns);
        if (code.dy == 0) continue;
        row += code.dy;
        break;
      case CodeKind::kEndOfLine:
        column = 0;
        row += 1;
        break;
      case CodeKind::kEndOfPicture:
      case CodeKind::kEndOfData:
        return;
    }
    if (row >= rows) return;
    rowStarts[row] = RowStart{static_cast<std::uint32_t>(reader.Position()), column};
  }
}

void BmpPicture::Data::DecodeRow(std::int64_t row) const {
  std::fill(decodedRow.begin(), decodedRow.end(), PixelColor{});
  decodedRowIndex = row;
  const RowStart start = rowStarts[static_cast<std::size_t>(row)];
  if (start.column == kRowNotReached) return;
  const auto columns = static_cast<std::uint32_t>(width);
  RunLengthReader reader(bytes, byteCount, layout == Layout::kRunLength4, start.position);
  std::uint32_t column = start.column;
  for (;;) {
    const RunLengthCode code = reader.Next();
    switch (code.kind) {
      case CodeKind::kRun:
      case CodeKind::kLiteral: {
        const std::uint32_t end = Advance(column, code.count, columns);
        for (std::uint32_t i = 0; column + i < end; ++i) decodedRow[column + i] = Color(reader.IndexAt(code, i));
        column = end;
        continue;
      }
      case CodeKind::kDelta:
        if (code.dy != 0) return;
        column = Advance(column, code.dx, columns);
        continue;
      case CodeKind::kEndOfLine:
      case CodeKind::kEndOfPicture:
      case CodeKind::kEndOfData:
        return;
    }
  }
}

PixelColor BmpPicture::Data::StoredPixel(std::int32_t x, std::int32_t y) const {
  const std::int64_t row = StoredRow(y);
  const std::uint64_t rowOffset = static_cast<std::uint64_t>(row) * stride;
  const auto column = static_cast<std::uint64_t>(x);
  // Each layout checks which bytes of the pixel the file supplied before reading them.
  switch (layout) {
    case Layout::kIndex1: {
      const std::uint64_t at = rowOffset + column / kBitsPerByte;
      if (at >= byteCount) return PixelColor{};
      return Color((bytes[at] >> (kBitsPerByte - 1 - column % kBitsPerByte)) & 1);
    }
    case Layout::kIndex4: {
      const std::uint64_t at = rowOffset + column / 2;
      if (at >= byteCount) return PixelColor{};
      return Color(column % 2 == 0 ? bytes[at] >> kNibbleBits : bytes[at] & kLowNibble);
    }
    case Layout::kIndex8: {
      const std::uint64_t at = rowOffset + column;
      if (at >= byteCount) return PixelColor{};
      return Color(bytes[at]);
    }
    case Layout::kFields16:
      return WidePixel(rowOffset + column * 2, 2, [this](const std::uint8_t* p) { return FromFields(LoadU16(p)); });
    case Layout::kFields32:
      return WidePixel(rowOffset + column * 4, 4, [this](const std::uint8_t* p) { return FromFields(LoadU32(p)); });
    case Layout::kBgr24:
      return WidePixel(rowOffset + column * 3, 3, [](const std::uint8_t* p) { return FromBgr(p); });
    case Layout::kBgr32:
      return WidePixel(rowOffset + column * 4, 4, [](const std::uint8_t* p) { return FromBgr(p); });
    case Layout::kRunLength8:
    case Layout::kRunLength4:
      if (row != decodedRowIndex) DecodeRow(row);
      return decodedRow[column];
  }
  return PixelColor{};
}

void BmpPicture::Data::StoredPixels(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
  const std::int64_t row = StoredRow(y);
  const auto first = static_cast<std::uint64_t>(x);
  if (IsRunLength(layout)) {
    if (row != decodedRowIndex) DecodeRow(row);
    std::copy_n(decodedRow.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
    return;
  }
  // Pixel i of the row is supplied whole when the file holds all of its bits.
  const std::uint64_t rowOffset = static_cast<std::uint64_t>(row) * stride;
  const std::uint64_t available = byteCount > rowOffset ? std::min(byteCount - rowOffset, stride) : 0;
  const std::uint64_t supplied = available * kBitsPerByte / bitCount;
  const std::size_t count =
      supplied > first ? static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), supplied - first)) : 0;
  if (count > 0) {
    const std::uint8_t* line = bytes + rowOffset;
    switch (layout) {
      case Layout::kIndex1:
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint64_t c = first + i;
          out[i] = Color((line[c / kBitsPerByte] >> (kBitsPerByte - 1 - c % kBitsPerByte)) & 1);
        }
        break;
      case Layout::kIndex4:
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint64_t c = first + i;
          out[i] = Color(c % 2 == 0 ? line[c / 2] >> kNibbleBits : line[c / 2] & kLowNibble);
        }
        break;
      case Layout::kIndex8:
        for (std::size_t i = 0; i < count; ++i) out[i] = Color(line[first + i]);
        break;
      case Layout::kFields16:
        for (std::size_t i = 0; i < count; ++i) out[i] = FromFields(LoadU16(&line[(first + i) * 2]));
        break;
      case Layout::kFields32:
        for (std::size_t i = 0; i < count; ++i) out[i] = FromFields(LoadU32(&line[(first + i) * 4]));
        break;
      case Layout::kBgr24:
        for (std::size_t i = 0; i < count; ++i) out[i] = FromBgr(&line[(first + i) * 3]);
        break;
      case Layout::kBgr32:
        for (std::size_t i = 0; i < count; ++i) out[i] = FromBgr(&line[(first + i) * 4]);
        break;
      case Layout::kRunLength8:
      case Layout::kRunLength4:
        break;
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), PixelColor{});
  // The first pixel not supplied whole may still have some of its bytes (the one that holds
  // the last byte the file supplied); the single-pixel query reads it with the rest as zero.
  if (supplied >= first && supplied - first < out.size()) {
    out[static_cast<std::size_t>(supplied - first)] = StoredPixel(static_cast<std::int32_t>(supplied), y);
  }
}

BmpPicture::BmpPicture() : data_(std::make_unique<Data>()) {}
BmpPicture::~BmpPicture() = default;

void BmpPicture::Load(const std::string& path) {
  std::unique_ptr<Data> loaded;
  try {
    loaded = Data::Read(path);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  }
  data_ = std::move(loaded);
}

void BmpPicture::AdoptBgrRows(std::int32_t width, std::int32_t height, std::unique_ptr<PageBuffer> rows) {
  auto adopted = std::make_unique<Data>();
  adopted->width = width;
  adopted->height = height;
  adopted->layout = Layout::kBgr24;
  adopted->bitCount = 24;
  adopted->stride = std::uint64_t{static_cast<std::uint32_t>(width)} * 3;
  adopted->bytes = reinterpret_cast<std::uint8_t*>(rows->Data());
  adopted->byteCount = adopted->stride * static_cast<std::uint32_t>(height);
  adopted->storage = std::move(rows);
  data_ = std::move(adopted);
}

std::int32_t BmpPicture::Width() const { return data_->width; }
std::int32_t BmpPicture::Height() const { return data_->height; }

PixelColor BmpPicture::PixelAt(std::int32_t x, std::int32_t y) const { return data_->StoredPixel(x, y); }

void BmpPicture::RowAt(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
  data_->StoredPixels(x, y, out);
}

}  // namespace mozaikator
