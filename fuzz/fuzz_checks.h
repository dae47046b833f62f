// Properties that must hold for any input of the program's readers: the BMP reader, the PNG
// path of the picture load, the line template formatter, the settings reader and the header split.
// Each check takes raw bytes, runs the reader on them and throws CheckFailure when a property is
// broken; a failure of the reader's own (a Failure with one of its documented classes and messages)
// is an expected outcome, not a broken property.
//
// The same checks drive the coverage-guided fuzz targets and replay the saved findings in the
// ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mozaikator::fuzz {

class CheckFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Loads the bytes as a BMP file, queries its pixels (all of them, or an evenly spread sample of
// a large picture) and compares uncompressed pictures with what their bytes say.
void CheckBitmapInput(const std::uint8_t* data, std::size_t size);

// Loads the bytes through the picture load's choice of reader (PNG by its signature) and
// compares a PNG picture of up to 65536 pixels with libspng's own whole-image decode of it.
void CheckPngInput(const std::uint8_t* data, std::size_t size);

// Layout: one byte choosing the argument list (bit 7: the program's own list, bit 6: integers
// of full range, bits 0-2: how many), the number settings, the arguments, then the template
// text.  Compares the general formatter, the one-shot form and, for the program's own
// argument list, the pixel line formatter and its row writer; and one integer directive made
// from the first bytes with a plain reading of the d, u and x rules.
// The JPEG, GIF, WebP, TIFF, HEIF and TGA readers (each given the bytes whatever they begin
// with): a load either fails with one of its documented failures and leaves the picture as it
// was, or gives a picture within the limits whose every row can be read.
void CheckJpegInput(const std::uint8_t* data, std::size_t size);
void CheckGifInput(const std::uint8_t* data, std::size_t size);
void CheckWebpInput(const std::uint8_t* data, std::size_t size);
void CheckTiffInput(const std::uint8_t* data, std::size_t size);
void CheckHeifInput(const std::uint8_t* data, std::size_t size);
void CheckTgaInput(const std::uint8_t* data, std::size_t size);

void CheckTemplateInput(const std::uint8_t* data, std::size_t size);

// The bytes as a settings file: the six reads, and the integer text rule against a reference
// reading of the rule.
void CheckSettingsInput(const std::uint8_t* data, std::size_t size);

// Layout: one byte choosing the piece sizes, one the line limit, then the header text.
// Compares the split of the whole text, the split of the text fed in pieces, the split of the
// file read in blocks and a reference reading of the split rule.
void CheckHeaderInput(const std::uint8_t* data, std::size_t size);

// A file for one check's input, in memory-backed storage where there is some, removed when the
// process ends.
const std::string& ScratchFile(const char* name);
void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace mozaikator::fuzz
