// Picture files: the formats the program reads, each known by the bytes its files begin with.
//
// A load reads a file's first bytes once and hands the file, those bytes still to be read,
// to the reader of the format whose signature they begin with; a file that no signature
// claims goes to the BMP reader, which has the last entry of the table.  A pipe or a device
// is read as a stream, to the end of what it carries, and told by its first bytes as a file
// is (one that carries nothing is refused: EReadError "Stream read error"); what it carries
// after the picture is read and dropped, up to a limit.  A format is one reader (a file of its
// own), one entry here and its library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "bitmap/picture.h"

namespace mozaikator {

class PictureBytes;

// Reads the rest of a picture file into the rows of a picture; `observer` (may be null) is
// told of rows as they are decoded, where the format decodes them from the top down.
using PictureReader = std::unique_ptr<const PictureRows> (*)(PictureBytes& in,
                                                             PictureRowsObserver* observer);

struct PictureFormat {
  std::string_view name;
  std::span<const std::uint8_t> signature;  // empty: every file no other signature claims
  PictureReader read;
  // Bytes the signature goes on with at byte 8 (a RIFF file's form type), or none.
  std::span<const std::uint8_t> signatureAt8 = {};
  // A second signature of the format (GIF87a besides GIF89a), or none.
  std::span<const std::uint8_t> otherSignature = {};
};

// The bytes read ahead of every load, enough for every signature in the table.
inline constexpr std::size_t kLongestSignature = 12;

// The formats, the one without a signature (BMP) last.
std::span<const PictureFormat> PictureFormats();

// The format of a file that begins with `start` (kLongestSignature bytes, or fewer where the
// file holds fewer).
const PictureFormat& FormatOfStart(std::span<const std::uint8_t> start);

// Refuses a `format` picture of `width` x `height` above the limits every format shares:
// more than kMaxPicturePixels pixels, or wider than kMaxPictureWidth (EInvalidGraphic "FORMAT
// image has more than 268435456 pixels", "FORMAT image is wider than 2097152 pixels").  Readers
// call it with the dimensions of the file's header, before any memory is taken for the pixels.
void CheckPictureSize(std::string_view format, std::uint64_t width, std::uint64_t height);
// The two refusals, for a reader whose decoder found the limit passed.
[[noreturn]] void ThrowTooWide(std::string_view format);
[[noreturn]] void ThrowTooManyPixels(std::string_view format);

// The entry of the table named `name` ("BMP", "PNG", and "JPEG", "GIF",
// "WebP" where the build reads them), or null: for tests and checks of one
// reader.
const PictureFormat* FormatNamed(std::string_view name);

}  // namespace mozaikator
