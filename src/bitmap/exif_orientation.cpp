#include "bitmap/exif_orientation.h"

#include <algorithm>
#include <cstring>

namespace mozaikator {

namespace {

constexpr std::uint8_t kUpright = 1;
constexpr std::uint8_t kMostOrientation = 8;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::size_t kTiffHeader = 8;
constexpr std::size_t kEntry = 12;
constexpr unsigned char kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};

// Numbers of the record in its byte order, at offsets the caller has checked.
class Record {
 public:
  Record(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  std::size_t Size() const { return bytes_.size(); }
  std::uint16_t U16(std::size_t at) const {
    const unsigned a = bytes_[at];
    const unsigned b = bytes_[at + 1];
    return static_cast<std::uint16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t high = bigEndian_ ? U16(at) : U16(at + 2);
    const std::uint32_t low = bigEndian_ ? U16(at + 2) : U16(at);
    return (high << 16) | low;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

// The first value of an entry of `type` and `count`, whose value field lies at `field`: the
// value itself where it fits in the field's 4 bytes, else at the offset the field holds.
bool FirstValue(const Record& record, std::size_t field, std::uint16_t type, std::uint32_t count,
                std::uint32_t& value) {
  if (count == 0 || (type != kShort && type != kLong)) return false;
  const std::size_t size = type == kShort ? 2 : 4;
  std::size_t at = field;
  if (std::uint64_t{count} * size > 4) {
    at = record.U32(field);
    if (at > record.Size() || record.Size() - at < size) return false;
  }
  value = type == kShort ? record.U16(at) : record.U32(at);
  return true;
}

}  // namespace

std::uint8_t ExifOrientation(std::span<const std::uint8_t> exif) {
  if (exif.size() >= sizeof kExifPrefix &&
      std::memcmp(exif.data(), kExifPrefix, sizeof kExifPrefix) == 0) {
    exif = exif.subspan(sizeof kExifPrefix);
  }
  if (exif.size() < kTiffHeader) return kUpright;
  bool bigEndian = false;
  if (exif[0] == 'M' && exif[1] == 'M') {
    bigEndian = true;
  } else if (exif[0] != 'I' || exif[1] != 'I') {
    return kUpright;
  }
  const Record record(exif, bigEndian);
  if (record.U16(2) != 42) return kUpright;
  // IFD0 lies behind the header (an offset into it would read the header as entries).
  const std::uint32_t directory = record.U32(4);
  if (directory < kTiffHeader || directory > exif.size() || exif.size() - directory < 2) {
    return kUpright;
  }
  // The entries the record holds whole, however many the directory claims.
  const std::size_t entries =
      std::min<std::size_t>(record.U16(directory), (exif.size() - directory - 2) / kEntry);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + i * kEntry;
    if (record.U16(entry) != kOrientationTag) continue;
    std::uint32_t value = 0;
    if (!FirstValue(record, entry + 8, record.U16(entry + 2), record.U32(entry + 4), value) ||
        value < kUpright || value > kMostOrientation) {
      return kUpright;
    }
    return static_cast<std::uint8_t>(value);
  }
  return kUpright;
}

}  // namespace mozaikator
