// Picture files: the formats the program reads, each known by the bytes its files begin with.
//
// A load reads a file's first bytes once and hands the file, those bytes still to be read,
// to the reader of the format whose signature they begin with; a file that no signature
// claims goes to the BMP reader, which has the last entry of the table (but a TGA file, told by
// its header).  A pipe or a device
// is read as a stream, to the end of what it carries, and told by its first bytes as a file
// is (one that carries nothing is refused: EReadError "Stream read error"); what it carries
// after the picture is read and dropped, up to a limit.  A format is one reader (a file of its
// own, a PictureReader), one entry in the table of picture_file.cpp and its library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "bitmap/picture.h"
#include "bitmap/picture_reader.h"

namespace mozaikator {

class PictureBytes;

// Makes the reader of a file whose first bytes (not yet read) are the format's signature.
using OpenReader = std::unique_ptr<PictureReader> (*)(PictureBytes& in);

struct PictureFormat {
  std::string_view name;
  // The bytes the format's files begin with, "?" standing for any one byte and "|" between
  // alternatives ("GIF87a|GIF89a", "RIFF????WEBP"); empty: every file no other format claims.
  std::string_view signature;
  OpenReader open;
  // For a format without a signature (TGA): whether a file beginning `start` (kLongestStart
  // bytes, or fewer where the file holds fewer) is one, asked once no signature has matched.
  bool (*recognises)(std::span<const std::uint8_t> start) = nullptr;
  // Whether the format's decoder turns its pictures upright itself where the load asks for it
  // (PictureReader::WantUpright), reporting every picture as orientation 1 (HEIF: libheif applies
  // the file's transformations).
  bool turnsItself = false;
};

// The longest signature in the table.
inline constexpr std::size_t kLongestSignature = 12;
// The bytes read ahead of every load: every signature, and a TGA file's header.
inline constexpr std::size_t kLongestStart = 18;

// The formats, the one without a signature (BMP) last.
std::span<const PictureFormat> PictureFormats();

// The format of a file that begins with `start` (kLongestStart bytes, or fewer where the
// file holds fewer): the one whose signature it begins with, else the one that recognises
// it, else BMP.
const PictureFormat& FormatOfStart(std::span<const std::uint8_t> start);

// Refuses a `format` picture of `width` x `height` above the limits every decoded picture shares:
// more than kMaxPicturePixels pixels, or wider than kMaxPictureWidth (EInvalidGraphic "FORMAT
// image has more than 268435456 pixels", "FORMAT image is wider than 2097152 pixels").  The load
// checks every picture whose rows its reader decodes, with the header's dimensions, before
// any memory is taken for the pixels.
void CheckPictureSize(std::string_view format, std::uint64_t width, std::uint64_t height);
// The two refusals, for a reader whose decoder found the limit passed on its own.
[[noreturn]] void ThrowTooWide(std::string_view format);
[[noreturn]] void ThrowTooManyPixels(std::string_view format);

}  // namespace mozaikator
