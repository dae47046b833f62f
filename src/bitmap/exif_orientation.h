// The orientation an Exif record gives its picture: the Orientation tag (0x0112) of its first
// image file directory (IFD0), as JPEG (APP1 "Exif"), PNG (eXIf) and WebP (EXIF) files carry
// it.  The record is a small TIFF structure: a byte-order mark ("II" little-endian, "MM"
// big-endian), the number 42, the offset of IFD0, and IFD0 itself (a count, then entries of 12
// bytes: tag, type, count, value or the offset of the value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mozaikator {

// The orientation of 1 (as stored is as displayed) to 8 that `exif` records, with or without
// the "Exif\0\0" in front of it that JPEG files put there.  The tag is taken as SHORT or LONG,
// the first of its values; only IFD0 is read (IFD1, a thumbnail's, may have one of its own).
// Whatever else gives 1: no record, no such tag, another type or no value, a value outside 1 to
// 8, a record cut short or an offset that points outside it.  Reads nothing outside `exif`.
std::uint8_t ExifOrientation(std::span<const std::uint8_t> exif);

// The most of an Exif record a reader keeps to find the orientation in: the record's front
// (IFD0 lies there in every file written; a thumbnail or maker notes may follow it).
inline constexpr std::size_t kMaxExifKept = std::size_t{64} << 10;

}  // namespace mozaikator
