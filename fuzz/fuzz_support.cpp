/*
 * Keeps scratch files for checks that read from disk, makes raw bytes printable for messages, and
 * holds the checks that several picture readers share. Each reload check takes a picture that has
 * already loaded and the bytes it came from, loads those bytes again under other options and
 * compares the result with the first picture. A mismatch leaves as a CheckFailure through Require
 * or Broken, while a reload that throws lets its own exception through. The scratch paths are the
 * one state kept between inputs that changes.
 */
#include "fuzz_support.h"

#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_shrink.h"
#include "bitmap/picture_testing.h"
#include "platform/failure.h"

#ifdef _WIN32
#include <process.h>
// Lets the one ::getpid() call in ScratchFile compile on both platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

namespace mozaikator::fuzz {

namespace {

// Removes the scratch files when the process ends, also at the end of a fuzzing run.
struct ScratchFiles {
  // From the name a check asks for to the full path. ScratchFile returns references into this map,
  // which later insertions leave valid because std::map does not move its elements.
  std::map<std::string, std::string> paths;
  ~ScratchFiles() {
    // The result is ignored: a path may have been handed out without a file ever being written
    // there.
    for (const auto& [name, path] : paths) std::remove(path.c_str());
  }
};

ScratchFiles& Scratch() {
  // Built on first use and destroyed at normal process exit, which is when the destructor above
  // removes the files.
  static ScratchFiles files;
  return files;
}

std::filesystem::path ScratchDirectory() {
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  // With the error_code form a missing directory gives false instead of an exception, so systems
  // without it go on to the temporary directory.
  if (std::filesystem::is_directory(memory, error)) return memory;
  return std::filesystem::temp_directory_path();
}

}  // namespace

const std::string& ScratchFile(const char* name) {
  ScratchFiles& files = Scratch();
  const auto found = files.paths.find(name);
  if (found != files.paths.end()) return found->second;
  // The process id keeps fuzzers running side by side from writing over each other's files.
  const std::string file =
      "mozaikator-check-" + std::to_string(::getpid()) + "-" + std::string(name);
  return files.paths.emplace(name, (ScratchDirectory() / file).string()).first->second;
}

void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  // An empty input skips fwrite, as its data pointer may be null.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose comes first in the condition so that the file is closed after a short write too; it
  // also reports errors that show up only when the buffer is flushed.
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// The limit counts bytes of the input, not of the result, where an escaped byte takes four
// characters. The backslash is escaped as well, as \x5C, so that an escape in the output cannot be
// mistaken for input text.
std::string Printable(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    // Without the cast a byte from 0x80 up could be negative and index outside kHex. Byte 0xE9
    // gives 14 and 9, hence \xE9.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  if (text.size() > limit) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

void RequireSameWithAlphas(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                           const PictureFormat* format, bool upright) {
  BmpPicture picture;
  PictureOptions options;
  options.alphaThreshold = 128;
  // Has to match how `loaded` was loaded, or a quarter turn would swap the sizes compared below.
  options.applyOrientation = upright;
  LoadBytes(picture, bytes, format, options);
  Require(picture.Width() == loaded.Width() && picture.Height() == loaded.Height(),
          "the picture loaded with its alphas has another size");
  std::vector<PixelColor> row(static_cast<std::size_t>(picture.Width()));
  std::vector<PixelColor> loadedRow(row.size());
  std::uint64_t transparent = 0;
  std::uint64_t read = 0;
  if (!row.empty())
    ForRowsRead(picture.Width(), picture.Height(), [&](std::int32_t y) {
      RowAt(picture, 0, y, row);
      RowAt(loaded, 0, y, loadedRow);
      // Compared as bytes, and the message only made for a row that differs: a pixel or a string
      // at a time costs seconds under the fuzzer's instrumentation on pictures of millions of
      // pixels or rows.
      if (std::memcmp(row.data(), loadedRow.data(), row.size() * sizeof(PixelColor)) != 0) {
        Broken("row " + std::to_string(y) + " has other colours with alphas kept");
      }
      if (const std::uint8_t* alpha = picture.AlphaRow(y)) {
        // Reads each alpha of the row, so a row shorter than the width shows under
        // AddressSanitizer.
        for (std::size_t x = 0; x < row.size(); ++x) transparent += alpha[x] == 0 ? 1 : 0;
        read += row.size();
      }
    });
  // The first comparison holds by the way the two counts are made. What can fail is the second:
  // alpha rows handed out by a picture whose HasAlpha() says it has none.
  Require(transparent <= read && (read == 0 || picture.HasAlpha()),
          "the alphas do not add up to the picture's pixels");
}

void RequireUprightOfStored(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                            const PictureFormat* format) {
  // Two more loads: a picture of hundreds of millions of pixels would take the fuzzer's whole
  // time for one input.
  if (std::uint64_t{static_cast<std::uint32_t>(loaded.Width())} *
          static_cast<std::uint32_t>(loaded.Height()) >
      kMostTurnedPixelsCompared) {
    return;
  }
  const std::uint8_t orientation = HeaderOfBytes(bytes, format).orientation;
  // Past this point the switch below meets its default only for orientation 1, where pixels stay
  // in place.
  Require(orientation >= 1 && orientation <= 8, "orientation " + std::to_string(int{orientation}));
  BmpPicture upright;
  LoadBytes(upright, bytes, format,
            PictureOptions{.alphaThreshold = 128, .applyOrientation = true});
  const std::int32_t width = loaded.Width();
  const std::int32_t height = loaded.Height();
  // Orientations 5 to 8 exchange the axes: a stored 3 x 2 picture becomes 2 x 3.
  const bool swapped = orientation >= 5;
  Require(upright.Width() == (swapped ? height : width) &&
              upright.Height() == (swapped ? width : height),
          "the upright picture of orientation " + std::to_string(int{orientation}) +
              " has another size");
  const auto storedWidth = static_cast<std::size_t>(width);
  // The whole stored picture is kept, row after row, because with exchanged axes one upright row
  // runs along a stored column.
  std::vector<PixelColor> stored(storedWidth * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height && width > 0; ++y) {
    RowAt(loaded, 0, y,
          std::span(stored).subspan(static_cast<std::size_t>(y) * storedWidth, storedWidth));
  }
  std::vector<PixelColor> row(static_cast<std::size_t>(upright.Width()));
  for (std::int32_t y = 0; y < upright.Height() && !row.empty(); ++y) {
    RowAt(upright, 0, y, row);
    for (std::int32_t x = 0; x < upright.Width(); ++x) {
      // The stored pixel that upright pixel (x, y) is.
      std::int32_t sx = x;
      std::int32_t sy = y;
      switch (orientation) {
        case 2:
          sx = width - 1 - x;
          break;
        case 3:
          sx = width - 1 - x;
          sy = height - 1 - y;
          break;
        case 4:
          sy = height - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        // For a stored 3 x 2 picture, upright (0, 0) comes from stored (0, 1), the bottom left,
        // and upright (1, 2) from stored (2, 0), the top right. With the axes exchanged y stays
        // below the stored width and x below the stored height, so the index is in range.
        case 6:
          sx = y;
          sy = height - 1 - x;
          break;
        case 7:
          sx = width - 1 - y;
          sy = height - 1 - x;
          break;
        case 8:
          sx = width - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      Require(row[static_cast<std::size_t>(x)] ==
                  stored[static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(sx)],
              "upright pixel " + std::to_string(x) + "," + std::to_string(y) + " of orientation " +
                  std::to_string(int{orientation}) + " is not the stored one");
    }
  }
}

void RequireShrunkLoad(const BmpPicture& loaded, std::span<const std::uint8_t> bytes,
                       const PictureFormat* format, bool upright) {
  // The bounds differ from each other, so that width and height taken the wrong way round can show
  // in the size.
  constexpr std::uint32_t kBoundWidth = 7;
  constexpr std::uint32_t kBoundHeight = 5;
  // Every pixel goes through the shrink's loops, which the fuzzer's instrumentation makes cost
  // hundreds of nanoseconds a pixel: the largest screens would take minutes.  Small pictures
  // take every path of it.
  constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 20;
  if (static_cast<std::uint64_t>(loaded.Width()) * static_cast<std::uint64_t>(loaded.Height()) >
      kMostPixels) {
    return;
  }
  PictureOptions options;
  options.alphaThreshold = 128;
  options.maxWidth = kBoundWidth;
  options.maxHeight = kBoundHeight;
  options.applyOrientation = upright;
  // The colour of the first pixel, so that some pixels are of it.
  if (loaded.Width() > 0 && loaded.Height() > 0) options.transparent = PixelAt(loaded, 0, 0);
  BmpPicture picture;
  LoadBytes(picture, bytes, format, options);
  const auto width = static_cast<std::uint32_t>(loaded.Width());
  const auto height = static_cast<std::uint32_t>(loaded.Height());
  // Worked out from the size of `loaded`, which is already turned if `upright` is set; the reload
  // must therefore use the same orientation option.
  const PictureSize size = MosaicSize(width, height, kBoundWidth, kBoundHeight);
  Require(picture.Width() == static_cast<std::int32_t>(size.width) &&
              picture.Height() == static_cast<std::int32_t>(size.height),
          "the picture loaded within bounds has another size");
  Require(picture.Shrunk() == !(size == PictureSize{width, height}),
          "the picture was shrunk where it fits, or not where it does not");
  // Only a mosaic has to hold the two alpha marks tested below.
  if (!picture.Shrunk()) return;
  std::vector<PixelColor> row(size.width);
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    // The colours are not compared; reading the row is itself the test.
    RowAt(picture, 0, y, row);
    if (const std::uint8_t* alpha = picture.AlphaRow(y)) {
      for (std::size_t x = 0; x < row.size(); ++x) {
        Require(alpha[x] == kMosaicPixelKept || alpha[x] == kMosaicPixelLeftOut,
                "a mosaic pixel neither kept nor left out");
      }
    }
  }
}

// The pixel in these bytes and the kOnePixel constants in the header must change together, as
// callers compare one with the other after a failed load.
const std::vector<std::uint8_t>& OnePixelBmp() {
  static const std::vector<std::uint8_t> bytes = {
      'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24,
      0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 0};
  return bytes;
}

namespace {

// Whether `message` is a refusal of one of the readers but BMP's: "PNG image ...", "TGA image ...".
bool ByAReader(const std::string& message) {
  for (const PictureFormat& format : PictureFormats()) {
    // BMP is left out because its refusal has a fixed text of its own, which the caller compares
    // in full.
    if (format.name != "BMP" && message.starts_with(std::string(format.name) + " image ")) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Returning means the failure was an accepted one, and the caller can go on to test that the
// picture was kept.
void RequirePictureLoadFailure(PictureReaders readers) {
  // Refused memory reaches the report as EOutOfMemory, like any failure of the program.
  const Failure failure = FailureOf(std::current_exception());
  const std::string& message = failure.Message();
  switch (failure.Class()) {
    case FailureClass::EReadError:
      Require(message == "Stream read error", "EReadError with message " + Printable(message));
      return;
    case FailureClass::EInvalidGraphic:
      // With kBmp only the fixed text passes, so a message starting with another reader's name
      // breaks the check there.
      Require(message == "Bitmap image is not valid" ||
                  (readers == PictureReaders::kEveryFormat && ByAReader(message)),
              "EInvalidGraphic with message " + Printable(message));
      return;
    // Accepted whatever its message says.
    case FailureClass::EOutOfMemory:
      return;
    default:
      Broken("unexpected failure class " + std::string(failure.ClassName()) + ": " +
             Printable(message));
  }
}

}  // namespace mozaikator::fuzz
