// The reader of GIF files, which begin "GIF87a" or "GIF89a": decoded by giflib into rows of
// red, green, blue bytes (RgbRows).  The picture is the file's logical screen with its first
// image on it:
// - the image's pixels take the colours of its local colour table, or else of the global one;
//   an index past its table, or any index where there is no table, gives black;
// - the screen's pixels outside the image take the background colour, the global table's
//   entry of the screen's background index (black where there is no global table or the
//   index lies past it); parts of the image outside the screen are left out;
// - interlaced images are put in their proper row order; the transparent index of a graphic
//   control extension is ignored (its colour as stored), as alpha is for PNG; every later
//   image, and every extension, is left unread, and so are the first image's rows below the
//   screen: decoding ends with the last row that lies on it (for an interlaced image, in the
//   pass that holds it last).
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "GIF image is not valid: <reason>", the reason as giflib words it ("Failed to read from
//   given file" for a file cut short, "Image is defective, decoding aborted", ...);
// - "GIF image is not valid: invalid screen width" ("... height") for a logical screen 0
//   wide (0 high);
// - "GIF image has more than 268435456 pixels", "GIF image is wider than 2097152 pixels" (the
//   screen's), decided from the screen descriptor before any pixel memory is taken.
// Memory: the decoded picture (3 bytes per pixel; one, its indexes, where a colour of the
// image's table is the background's) plus one row of the image (at most 65535 bytes) and
// giflib's fixed decoding state.
//
// The reader (OpenGif, in the table of picture_file.cpp) reads the rest of a GIF file, its
// signature included: the screen's header, then the first image's rows, from the top down
// where it is not interlaced.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "bitmap/picture_bytes.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"
#include "bitmap/picture_failure.h"
#include "platform/failure.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

constexpr std::string_view kFormat = "GIF";
constexpr std::size_t kFourBytes = 4;
constexpr std::size_t kInputChunk = 64 * 1024;

// Interlaced images: the first row and the row step of each of the four passes.
constexpr std::array<int, 4> kPassFirstRow = {0, 4, 2, 1};
constexpr std::array<int, 4> kPassRowStep = {8, 8, 4, 2};

// The file as giflib reads it: a byte, then up to 255, and so on, served from a buffer that is
// filled a large piece at a time.  A failure of the file's own read (EReadError) cannot travel
// through giflib's C code: it is held here and raised again once giflib has returned.
struct GifSource {
  explicit GifSource(PictureBytes& bytes) : in(&bytes) {}

  PictureBytes* in;
  HeldFailure failure;
  std::vector<GifByteType> buffer = std::vector<GifByteType>(kInputChunk);
  std::size_t next = 0;  // the buffer's bytes not yet read: [next, end)
  std::size_t end = 0;

  static int Read(GifFileType* file, GifByteType* destination, int length) {
    auto& source = *static_cast<GifSource*>(file->UserData);
    const auto wanted = static_cast<std::size_t>(std::max(length, 0));
    std::size_t got = 0;
    source.failure.Run([&] {
      while (got < wanted) {
        if (source.next == source.end) {
          source.next = 0;
          source.end = source.in->ReadUpTo(source.buffer.data(), source.buffer.size());
          if (source.end == 0) break;
        }
        const std::size_t step = std::min(wanted - got, source.end - source.next);
        std::memcpy(destination + got, source.buffer.data() + source.next, step);
        source.next += step;
        got += step;
      }
    });
    return static_cast<int>(got);
  }
};

struct FileCloser {
  void operator()(GifFileType* file) const {
    int ignored = 0;
    DGifCloseFile(file, &ignored);
  }
};

class GifReader final : public PictureReader {
 public:
  explicit GifReader(PictureBytes& in) : source_(in) {
    int error = 0;
    file_.reset(DGifOpen(&source_, &GifSource::Read, &error));
    if (!file_) Throw(error);
  }

  PictureHeader ReadHeader() override {
    const GifFileType& gif = *file_;
    PictureHeader header;
    header.width = static_cast<std::uint32_t>(std::max(gif.SWidth, 0));
    header.height = static_cast<std::uint32_t>(std::max(gif.SHeight, 0));
    // A screen of no pixels holds no picture, whatever its images.
    if (header.width == 0) throw InvalidPicture(kFormat, PictureFailure::kNoScreenWidth);
    if (header.height == 0) throw InvalidPicture(kFormat, PictureFailure::kNoScreenHeight);
    return header;
  }

  void DecodeRows(PictureHeader& header, RowTarget& target) override {
    GifFileType& gif = *file_;
    const std::uint32_t width = header.width;
    const std::uint32_t height = header.height;
    const std::array<std::uint8_t, 3> background = Entry(gif.SColorMap, gif.SBackGroundColor);

    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
      if (DGifGetRecordType(&gif, &record) == GIF_ERROR) Throw(gif.Error);
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(&gif, &code, &block) == GIF_ERROR) Throw(gif.Error);
        // A graphic control block in front of the image may name a transparent index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 1) {
          transparentIndex_.reset();
          if ((block[1] & 1) != 0) {
            header.transparency = true;
            // The index is the block's fourth byte; a shorter block names none.
            if (block[0] >= 4) transparentIndex_ = block[4];
          }
        }
        while (block != nullptr) {
          if (DGifGetExtensionNext(&gif, &block) == GIF_ERROR) Throw(gif.Error);
        }
      } else if (record == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(&gif) == GIF_ERROR) Throw(gif.Error);
        keepAlpha_ = transparentIndex_.has_value() && target.KeepAlpha();
        const Screen screen = ScreenFor(target, width, height, background);
        // Rows come complete from the top down only without interlacing.
        if (!gif.Image.Interlace) target.TopDownFromHere();
        DecodeImage(screen, target);
        break;
      }
    } while (record != TERMINATE_RECORD_TYPE);
    // No image at all: the screen is its background.
    if (record == TERMINATE_RECORD_TYPE) {
      const Screen screen{target.Pixels(), width, height, kBytesPerPixel, background};
      screen.FillBackgroundRows(0, height);
    }
  }

 private:
  // Colour `index` of `map`: black past its entries, or where there is no map.
  static std::array<std::uint8_t, 3> Entry(const ColorMapObject* map, int index) {
    if (map == nullptr || map->Colors == nullptr || index < 0 || index >= map->ColorCount) {
      return {0, 0, 0};
    }
    const GifColorType& color = map->Colors[index];
    return {color.Red, color.Green, color.Blue};
  }

  // The logical screen the first image is drawn on: red, green, blue bytes, or (pixelBytes 1)
  // the image's indexes, the background one of them.
  struct Screen {
    std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t pixelBytes;
    std::array<std::uint8_t, 3> background;

    std::uint8_t* Row(std::uint32_t y) const {
      return pixels + std::size_t{y} * width * pixelBytes;
    }
    // Columns [from, to) of row y in the background colour: one pixel stored, then the pixels
    // already filled copied after themselves, doubling, so that a wide screen takes a few large
    // copies rather than one small store a pixel.
    void FillBackground(std::uint32_t y, std::uint32_t from, std::uint32_t to) const {
      if (from >= to) return;
      std::uint8_t* out = Row(y) + std::size_t{from} * pixelBytes;
      const std::size_t bytes = std::size_t{to - from} * pixelBytes;
      std::memcpy(out, background.data(), pixelBytes);
      for (std::size_t filled = pixelBytes; filled < bytes;) {
        const std::size_t step = std::min(filled, bytes - filled);
        std::memcpy(out + filled, out, step);
        filled += step;
      }
    }
    // Whole rows [from, to) in the background colour: the first filled, the others copied.
    void FillBackgroundRows(std::uint32_t from, std::uint32_t to) const {
      if (from >= to) return;
      FillBackground(from, 0, width);
      const std::size_t bytes = std::size_t{width} * pixelBytes;
      for (std::uint32_t y = from + 1; y < to; ++y) std::memcpy(Row(y), Row(from), bytes);
    }
  };

  // The screen for the image just described: its indexes, where the load takes them and one of
  // them has the background colour (the colours of the image's table, black past it); else
  // red, green and blue bytes.
  Screen ScreenFor(RowTarget& target, std::uint32_t width, std::uint32_t height,
                   const std::array<std::uint8_t, 3>& background) const {
    const ColorMapObject* map = MapOfImage();
    IndexColors colors{};
    std::optional<std::size_t> backgroundIndex;
    for (std::size_t i = 0; i < colors.size(); ++i) {
      const std::array<std::uint8_t, 3> color = Entry(map, static_cast<int>(i));
      colors[i] = {color[0], color[1], color[2]};
      if (!backgroundIndex && color == background) backgroundIndex = i;
    }
    if (backgroundIndex && target.TakeIndexes(kBitsPerByte, colors)) {
      return {target.Pixels(), width, height, 1, {static_cast<std::uint8_t>(*backgroundIndex)}};
    }
    return {target.Pixels(), width, height, kBytesPerPixel, background};
  }

  // The colour table of the image just described: its own, or else the global one.
  const ColorMapObject* MapOfImage() const {
    const GifFileType& gif = *file_;
    return gif.Image.ColorMap != nullptr ? gif.Image.ColorMap : gif.SColorMap;
  }

  // Draws the image on the screen, every screen pixel it does not cover in the background
  // colour.  Rows are told complete from the top as they are.
  void DecodeImage(const Screen& screen, RowTarget& target) {
    const std::uint32_t width = screen.width;
    const std::uint32_t height = screen.height;
    GifFileType& gif = *file_;
    const GifImageDesc& image = gif.Image;
    const ColorMapObject* map = MapOfImage();
    // Each colour in four bytes, so that a pixel is one four-byte store whose fourth byte the
    // next pixel overwrites (all but a row's last pixel, which takes its three bytes).
    std::array<std::array<std::uint8_t, 4>, 256> colors{};
    for (int i = 0; i < 256; ++i) {
      const std::array<std::uint8_t, 3> color = Entry(map, i);
      std::memcpy(colors[static_cast<std::size_t>(i)].data(), color.data(), kBytesPerPixel);
    }

    const int imageWidth = std::max(image.Width, 0);
    const int imageHeight = std::max(image.Height, 0);
    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(imageWidth, 1)));
    // The columns of the image that lie on the screen.
    const std::int64_t left = image.Left;
    const std::int64_t firstColumn = std::clamp<std::int64_t>(left, 0, std::int64_t{width});
    const std::int64_t endColumn =
        std::clamp<std::int64_t>(left + imageWidth, 0, std::int64_t{width});

    // The screen rows the image covers; the rest is background from the start.
    const auto firstRow =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(image.Top, 0, std::int64_t{height}));
    const auto endRow = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(std::int64_t{image.Top} + imageHeight, 0, std::int64_t{height}));
    std::uint32_t complete = 0;  // the rows told complete
    auto tellComplete = [&](std::uint32_t count) {
      for (; complete < count; ++complete) target.RowsComplete(complete + 1);
    };
    // With alphas kept, the screen outside the image is opaque, and so is every pixel of the
    // image but those of the transparent index.
    const auto opaque = [&](std::uint32_t y, std::int64_t from, std::int64_t to) {
      if (keepAlpha_ && from < to) {
        std::memset(target.Alpha() + std::size_t{y} * width + static_cast<std::size_t>(from), 0xFF,
                    static_cast<std::size_t>(to - from));
      }
    };
    screen.FillBackgroundRows(0, firstRow);
    screen.FillBackgroundRows(endRow, height);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (y < firstRow || y >= endRow) {
        opaque(y, 0, width);
      } else {
        screen.FillBackground(y, 0, static_cast<std::uint32_t>(firstColumn));
        screen.FillBackground(y, static_cast<std::uint32_t>(endColumn), width);
        opaque(y, 0, firstColumn);
        opaque(y, endColumn, width);
      }
    }
    tellComplete(firstRow);

    auto putRow = [&](int row) {
      const std::int64_t y = std::int64_t{image.Top} + row;
      if (y < 0 || y >= std::int64_t{height}) return;
      std::uint8_t* out = screen.Row(static_cast<std::uint32_t>(y));
      if (firstColumn < endColumn && screen.pixelBytes == 1) {
        // The screen holds the indexes themselves.
        std::memcpy(out + firstColumn, line.data() + (firstColumn - left),
                    static_cast<std::size_t>(endColumn - firstColumn));
      } else if (firstColumn < endColumn) {
        const GifPixelType* in = line.data() + (firstColumn - left);
        std::uint8_t* at = out + static_cast<std::size_t>(firstColumn) * kBytesPerPixel;
        auto fourByteStores = static_cast<std::size_t>(endColumn - firstColumn - 1);
        // Four pixels a round: the stores do not wait for one another.
        for (; fourByteStores >= 4; fourByteStores -= 4, in += 4, at += 4 * kBytesPerPixel) {
          const GifPixelType i0 = in[0], i1 = in[1], i2 = in[2], i3 = in[3];
          std::memcpy(at, colors[i0].data(), kFourBytes);
          std::memcpy(at + kBytesPerPixel, colors[i1].data(), kFourBytes);
          std::memcpy(at + 2 * kBytesPerPixel, colors[i2].data(), kFourBytes);
          std::memcpy(at + 3 * kBytesPerPixel, colors[i3].data(), kFourBytes);
        }
        for (; fourByteStores > 0; --fourByteStores, at += kBytesPerPixel) {
          std::memcpy(at, colors[*in++].data(), kFourBytes);
        }
        std::memcpy(at, colors[*in].data(), kBytesPerPixel);
      }
      if (firstColumn < endColumn && keepAlpha_) {
        std::uint8_t* alpha = target.Alpha() + static_cast<std::size_t>(y) * width +
                              static_cast<std::size_t>(firstColumn);
        const GifPixelType* index = line.data() + (firstColumn - left);
        for (std::int64_t x = firstColumn; x < endColumn; ++x) {
          *alpha++ = *index++ == *transparentIndex_ ? 0 : 0xFF;
        }
      }
      tellComplete(static_cast<std::uint32_t>(y) + 1);
    };
    auto readRow = [&] {
      if (imageWidth > 0 && DGifGetLine(&gif, line.data(), imageWidth) == GIF_ERROR)
        Throw(gif.Error);
    };
    // Only the image rows that lie on the screen can reach the picture: decoding ends with the
    // last of them in the file's order (an interlaced image's rows come in four passes).
    const std::int64_t rowsOnScreen =
        std::clamp<std::int64_t>(std::int64_t{height} - image.Top, 0, std::int64_t{imageHeight});
    if (image.Interlace) {
      std::size_t lastPass = 0;
      for (std::size_t pass = 0; pass < kPassFirstRow.size(); ++pass) {
        if (kPassFirstRow[pass] < rowsOnScreen) lastPass = pass;
      }
      for (std::size_t pass = 0; pass <= lastPass && rowsOnScreen > 0; ++pass) {
        // A pass's rows below the screen are read only to reach the next pass's rows.
        const int end = pass < lastPass ? imageHeight : static_cast<int>(rowsOnScreen);
        for (int row = kPassFirstRow[pass]; row < end; row += kPassRowStep[pass]) {
          readRow();
          if (row < rowsOnScreen) putRow(row);
        }
      }
    } else {
      for (int row = 0; row < rowsOnScreen; ++row) {
        readRow();
        putRow(row);
      }
    }
    tellComplete(height);
  }

  [[noreturn]] void Throw(int error) const {
    source_.failure.RaiseIfHeld();
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw Failure::OutOfMemory();
    const char* text = GifErrorString(error);
    throw InvalidPicture(kFormat, PictureFailure::kDecoder,
                         text != nullptr ? text : "unknown error");
  }

  GifSource source_;
  std::unique_ptr<GifFileType, FileCloser> file_;
  // The transparent index of the last graphic control block in front of the first image, and
  // whether the load keeps the alphas it makes.
  std::optional<GifPixelType> transparentIndex_;
  bool keepAlpha_ = false;
};

}  // namespace

std::unique_ptr<PictureReader> OpenGif(PictureBytes& in) { return std::make_unique<GifReader>(in); }

}  // namespace mozaikator
