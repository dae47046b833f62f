#include "bitmap/png_file.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/exif_orientation.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"
#include "bitmap/picture_failure.h"
#include "platform/failure.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

constexpr std::string_view kPngFormat = "PNG";
constexpr std::uint8_t kGrey = 0;
constexpr std::uint8_t kTrueColor = 2;
constexpr std::uint8_t kIndexed = 3;
constexpr std::uint8_t kGreyAlpha = 4;
constexpr std::uint8_t kTrueColorAlpha = 6;

// Adam7: where each pass starts and how far apart its columns lie.  A picture that is not
// interlaced is one pass that starts at column 0 and takes every column.
constexpr std::array<std::uint32_t, 7> kPassFirstColumn = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<std::uint32_t, 7> kPassColumnStep = {8, 8, 4, 4, 2, 2, 1};

// The CRC-32 of a PNG chunk (of its type and data), as PNG files carry it.
constexpr std::uint32_t ChunkCrc(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

constexpr std::size_t kChunkHeader = 8;  // length and type
constexpr std::size_t kChunkCrc = 4;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

// What libspng reads in place of an ancillary chunk: an empty private chunk of a type it does
// not know, which it passes over.
constexpr std::string_view kPlaceholderType = "mzKp";
constexpr std::uint32_t kPlaceholderCrc = ChunkCrc(kPlaceholderType);
// Its length (0), its type, its CRC.
constexpr std::array<std::uint8_t, kChunkHeader + kChunkCrc> kPlaceholder = [] {
  std::array<std::uint8_t, kChunkHeader + kChunkCrc> chunk{};
  for (std::size_t i = 0; i < 4; ++i) {
    chunk[4 + i] = static_cast<std::uint8_t>(kPlaceholderType[i]);
    chunk[kChunkHeader + i] = static_cast<std::uint8_t>(kPlaceholderCrc >> (24 - 8 * i));
  }
  return chunk;
}();

// The longest tRNS chunk: an alpha for each of 256 palette entries.
constexpr std::uint32_t kMaxTransparencyLength = 256;

std::uint32_t ReadBe32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// The file as libspng reads it.  Every ancillary chunk behind the first chunk reaches
// libspng as an empty placeholder chunk: the conversion uses none of them, so their content
// (text, profiles, Exif of any size) and their CRC are never read, and cannot refuse a
// picture; the critical chunks and their order reach it as they are.
//
// A failure of the file's own (EReadError) cannot travel through libspng's C code: it is held
// here and raised again once libspng has returned.
class PngSource {
 public:
  explicit PngSource(PictureBytes& in) : in_(in) {}

  static int Read(spng_ctx*, void* user, void* destination, std::size_t length) {
    auto& source = *static_cast<PngSource*>(user);
    std::size_t got = 0;
    if (!source.failure_.Run(
            [&] { got = source.Fill(static_cast<std::uint8_t*>(destination), length); })) {
      return SPNG_IO_ERROR;
    }
    return got < length ? SPNG_IO_EOF : 0;
  }

  // Raises what libspng's return code `code` means, a failure of the file first.
  [[noreturn]] void Throw(int code) {
    failure_.RaiseIfHeld();
    switch (code) {
      case SPNG_EMEM:
        throw Failure::OutOfMemory();
      case SPNG_IO_EOF:
      case SPNG_EOF:
        throw InvalidPng(PngFailure::kUnexpectedEnd);
      case SPNG_EUSER_WIDTH:
        ThrowTooWide(kPngFormat);
      case SPNG_EUSER_HEIGHT:
        ThrowTooManyPixels(kPngFormat);
      case SPNG_EIDAT_TOO_SHORT:
        // The image data ran out at another chunk: where more of it follows, the data was
        // split, and that is the fault to name.
        if (ImageDataResumes()) code = SPNG_ECHUNK_POS;
        [[fallthrough]];
      default:
        throw InvalidPng(PngFailure::kDecoder, spng_strerror(code));
    }
  }

  // Whether a tRNS chunk came in front of the image data, and the content of the last such
  // chunk of at most kMaxTransparencyLength bytes.
  bool SawTransparency() const { return sawTransparency_; }
  const std::vector<std::uint8_t>& Transparency() const { return transparency_; }
  // The front of the first eXIf chunk in front of the image data (up to kMaxExifKept bytes).
  const std::vector<std::uint8_t>& Exif() const { return exif_; }

 private:
  // Serves `length` bytes of the stream libspng reads; fewer at the end of the file.
  std::size_t Fill(std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      if (pendingAt_ < pending_.size()) {
        const std::size_t n = std::min(length - done, pending_.size() - pendingAt_);
        std::memcpy(out + done, pending_.data() + pendingAt_, n);
        pendingAt_ += n;
        done += n;
      } else if (passLeft_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, passLeft_));
        const std::size_t got = in_.ReadUpTo(out + done, n);
        passLeft_ -= got;
        done += got;
        if (got < n) break;
      } else if (!NextChunk()) {
        break;
      }
    }
    return done;
  }

  // Reads the next chunk's header and lines up what libspng gets of the chunk; false at the
  // end of the file (a header cut short is still handed on, for libspng to find it cut).
  bool NextChunk() {
    std::array<std::uint8_t, kChunkHeader> header{};
    const std::size_t got = in_.ReadUpTo(header.data(), header.size());
    if (got == 0) return false;
    pendingAt_ = 0;
    if (got < header.size()) {
      pending_.assign(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(got));
      return true;
    }
    std::uint32_t length = ReadBe32(header.data());
    const bool idat = std::memcmp(header.data() + 4, "IDAT", 4) == 0;
    NoteChunk(idat);
    const bool transparency = !seenIdat_ && std::memcmp(header.data() + 4, "tRNS", 4) == 0;
    if (transparency) sawTransparency_ = true;
    const bool ancillary = (header[4] & 0x20) != 0;
    if (!firstChunk_ && ancillary && length <= kMaxChunkLength) {
      // A tRNS chunk's content is kept (its CRC is passed over, as every ancillary chunk's).
      if (transparency && length <= kMaxTransparencyLength) {
        transparency_.resize(length);
        if (in_.ReadUpTo(transparency_.data(), length) < length) {
          transparency_.clear();
          pending_.clear();  // the file ends inside the chunk
          firstChunk_ = false;
          return true;
        }
        length = 0;
      }
      // An eXIf chunk's front is kept, for the orientation its record gives.
      if (!seenIdat_ && !sawExif_ && std::memcmp(header.data() + 4, "eXIf", 4) == 0) {
        sawExif_ = true;
        exif_.resize(std::min<std::size_t>(length, kMaxExifKept));
        if (in_.ReadUpTo(exif_.data(), exif_.size()) < exif_.size()) {
          exif_.clear();
          pending_.clear();  // the file ends inside the chunk
          firstChunk_ = false;
          return true;
        }
        length -= static_cast<std::uint32_t>(exif_.size());
      }
      if (SkipUpTo(std::uint64_t{length} + kChunkCrc)) {
        pending_.assign(kPlaceholder.begin(), kPlaceholder.end());
      } else {
        pending_.clear();  // the file ends inside the chunk
      }
    } else {
      pending_.assign(header.begin(), header.end());
      passLeft_ = std::uint64_t{length} + kChunkCrc;
    }
    firstChunk_ = false;
    return true;
  }

  void NoteChunk(bool idat) {
    if (idat) {
      resumed_ = resumed_ || runEnded_;
      seenIdat_ = true;
    } else if (seenIdat_) {
      runEnded_ = true;
    }
  }

  // Passes over `size` bytes of the file; false where it ends first.
  bool SkipUpTo(std::uint64_t size) {
    std::array<std::uint8_t, 4096> scratch{};
    while (size > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch.size()));
      if (in_.ReadUpTo(scratch.data(), n) < n) return false;
      size -= n;
    }
    return true;
  }

  // Whether image data follows another chunk behind the first run of image data: reads on
  // through the rest of the file, chunk by chunk, up to IEND.
  bool ImageDataResumes() {
    if (!SkipUpTo(passLeft_)) return resumed_;
    passLeft_ = 0;
    std::array<std::uint8_t, kChunkHeader> header{};
    while (!resumed_ && in_.ReadUpTo(header.data(), header.size()) == header.size()) {
      if (std::memcmp(header.data() + 4, "IEND", 4) == 0) break;
      NoteChunk(std::memcmp(header.data() + 4, "IDAT", 4) == 0);
      if (!SkipUpTo(std::uint64_t{ReadBe32(header.data())} + kChunkCrc)) break;
    }
    return resumed_;
  }

  PictureBytes& in_;
  HeldFailure failure_;
  std::vector<std::uint8_t> pending_;  // bytes served before the file's next ones
  std::size_t pendingAt_ = 0;
  std::uint64_t passLeft_ = kPngSignature.size();  // the file's bytes to pass on as they are
  bool firstChunk_ = true;
  bool seenIdat_ = false;
  bool runEnded_ = false;  // a chunk other than IDAT came behind image data
  bool resumed_ = false;   // and image data came again behind it
  bool sawTransparency_ = false;
  std::vector<std::uint8_t> transparency_;
  bool sawExif_ = false;
  std::vector<std::uint8_t> exif_;
};

struct ContextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Samples of the file's own format (big-endian, packed) to 8-bit channels.
std::uint8_t Widen16(std::uint32_t high, std::uint32_t low) {
  const std::uint32_t value = (high << kBitsPerByte) | low;
  return static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
}

// A 16-bit alpha as the 8-bit alpha nearest to it (65535 / 255 = 257, an odd number: no
// halves).
std::uint8_t NearestAlpha16(std::uint32_t high, std::uint32_t low) {
  const std::uint32_t value = (high << kBitsPerByte) | low;
  return static_cast<std::uint8_t>((value + 128) / 257);
}

// Turns one scanline of the file's format into red, green, blue bytes: its `count` pixels go
// to `out`, `step` pixels apart, and their alphas, where the format has them and `alpha` is not
// null, to `alpha`, as far apart.
class ScanlineConverter {
 public:
  // `transparency`: the content of the file's tRNS chunk (empty: none).
  ScanlineConverter(const spng_ihdr& header, const spng_plte& palette,
                    const std::vector<std::uint8_t>& transparency)
      : colorType_(header.color_type), depth_(header.bit_depth) {
    SetTransparency(transparency);
    for (std::uint32_t i = 0; i < palette.n_entries && i < palette_.size(); ++i) {
      palette_[i] = {palette.entries[i].red, palette.entries[i].green, palette.entries[i].blue};
    }
    if (colorType_ == kGrey && depth_ < kBitsPerByte) {
      greyScale_ = static_cast<std::uint8_t>(255 / ((1u << depth_) - 1));
    }
  }

  // Bytes of a scanline of `width` pixels.
  std::size_t ScanlineBytes(std::uint32_t width) const {
    const std::uint64_t bits = std::uint64_t{width} * depth_ * Channels();
    return static_cast<std::size_t>((bits + kBitsPerByte - 1) / kBitsPerByte);
  }

  void Convert(const std::uint8_t* in, std::uint32_t count, std::uint8_t* out, std::size_t step,
               std::uint8_t* alpha) const {
    const std::size_t advance = step * kBytesPerPixel;
    if (alpha != nullptr) ConvertAlpha(in, count, alpha, step);
    switch (colorType_) {
      case kGrey:
      case kIndexed:
        if (depth_ == 16) {
          for (std::uint32_t i = 0; i < count; ++i, out += advance, in += 2)
            Grey(out, Widen16(in[0], in[1]));
        } else if (depth_ == 8) {
          for (std::uint32_t i = 0; i < count; ++i, out += advance) Small(out, in[i]);
        } else {
          const unsigned perByte = kBitsPerByte / depth_;
          const auto mask = static_cast<std::uint8_t>((1u << depth_) - 1);
          for (std::uint32_t i = 0; i < count; ++i, out += advance) {
            const unsigned shift = kBitsPerByte - depth_ * (i % perByte + 1);
            Small(out, static_cast<std::uint8_t>((in[i / perByte] >> shift) & mask));
          }
        }
        return;
      case kGreyAlpha:
        if (depth_ == 16) {
          for (std::uint32_t i = 0; i < count; ++i, out += advance, in += 4)
            Grey(out, Widen16(in[0], in[1]));
        } else {
          for (std::uint32_t i = 0; i < count; ++i, out += advance, in += 2) Grey(out, in[0]);
        }
        return;
      case kTrueColor:
      case kTrueColorAlpha: {
        const std::size_t channels = colorType_ == kTrueColor ? 3 : 4;
        if (depth_ == 16) {
          for (std::uint32_t i = 0; i < count; ++i, out += advance, in += 2 * channels) {
            out[0] = Widen16(in[0], in[1]);
            out[1] = Widen16(in[2], in[3]);
            out[2] = Widen16(in[4], in[5]);
          }
        } else {
          for (std::uint32_t i = 0; i < count; ++i, out += advance, in += channels)
            std::memcpy(out, in, kBytesPerPixel);
        }
        return;
      }
      default:
        return;
    }
  }

  // Whether the pixels have alphas: an alpha channel, or a tRNS chunk of their colour type.
  bool HasAlphas() const {
    return colorType_ == kGreyAlpha || colorType_ == kTrueColorAlpha || keyed_;
  }

  // Whether the samples are indexes into a table of colours: palette indexes, and grey samples
  // of up to 8 bits, each its own grey.
  bool Indexed() const {
    return (colorType_ == kIndexed || colorType_ == kGrey) && depth_ <= kBitsPerByte;
  }
  // The colour of each index, as Convert gives it.
  IndexColors Colors() const {
    IndexColors colors{};
    for (std::size_t i = 0; i < colors.size(); ++i) {
      if (colorType_ == kIndexed) {
        colors[i] = {palette_[i][0], palette_[i][1], palette_[i][2]};
      } else if (i < (std::size_t{1} << depth_)) {
        const auto grey = static_cast<std::uint8_t>(i * greyScale_);
        colors[i] = {grey, grey, grey};
      }
    }
    return colors;
  }
  // Sample `index` of a scanline of indexes.
  std::uint8_t Index(const std::uint8_t* in, std::size_t index) const {
    return static_cast<std::uint8_t>(Sample(in, index));
  }
  // The alphas alone of Convert.
  void Alphas(const std::uint8_t* in, std::uint32_t count, std::uint8_t* alpha,
              std::size_t step) const {
    ConvertAlpha(in, count, alpha, step);
  }

 private:
  // What a tRNS chunk means for the colour type: the alphas of the palette's entries (255
  // past the chunk's), or the one grey or RGB sample value that is transparent.  A chunk too
  // short for its colour type, or for one with an alpha channel, means nothing.
  void SetTransparency(const std::vector<std::uint8_t>& transparency) {
    paletteAlpha_.fill(0xFF);
    if (colorType_ == kIndexed && !transparency.empty()) {
      std::copy(transparency.begin(), transparency.end(), paletteAlpha_.begin());
      keyed_ = true;
    } else if ((colorType_ == kGrey && transparency.size() >= 2) ||
               (colorType_ == kTrueColor && transparency.size() >= 6)) {
      for (std::size_t c = 0; c < Channels(); ++c) {
        key_[c] = (std::uint32_t{transparency[2 * c]} << kBitsPerByte) | transparency[2 * c + 1];
      }
      keyed_ = true;
    }
  }

  // Sample `index` of a scanline, as stored (before any widening).
  std::uint32_t Sample(const std::uint8_t* in, std::size_t index) const {
    if (depth_ == 16) return (std::uint32_t{in[2 * index]} << kBitsPerByte) | in[2 * index + 1];
    if (depth_ == 8) return in[index];
    const std::size_t perByte = kBitsPerByte / depth_;
    const unsigned shift = kBitsPerByte - depth_ * static_cast<unsigned>(index % perByte + 1);
    return (std::uint32_t{in[index / perByte]} >> shift) & ((1u << depth_) - 1);
  }

  // The alphas of a scanline: its alpha channel's samples, or its tRNS chunk's.
  void ConvertAlpha(const std::uint8_t* in, std::uint32_t count, std::uint8_t* alpha,
                    std::size_t step) const {
    if (keyed_) {
      const std::size_t channels = Channels();
      for (std::uint32_t i = 0; i < count; ++i, alpha += step) {
        if (colorType_ == kIndexed) {
          *alpha = paletteAlpha_[Sample(in, i) & 0xFF];
          continue;
        }
        bool isKey = true;
        for (std::size_t c = 0; c < channels; ++c)
          isKey = isKey && Sample(in, i * channels + c) == key_[c];
        *alpha = isKey ? 0 : 0xFF;
      }
      return;
    }
    if (colorType_ != kGreyAlpha && colorType_ != kTrueColorAlpha) return;
    const unsigned channels = Channels();
    if (depth_ == 16) {
      const std::uint8_t* sample = in + 2 * (channels - 1);
      for (std::uint32_t i = 0; i < count; ++i, alpha += step, sample += 2 * channels)
        *alpha = NearestAlpha16(sample[0], sample[1]);
    } else {
      const std::uint8_t* sample = in + (channels - 1);
      for (std::uint32_t i = 0; i < count; ++i, alpha += step, sample += channels) *alpha = *sample;
    }
  }

  unsigned Channels() const {
    switch (colorType_) {
      case kTrueColor:
        return 3;
      case kGreyAlpha:
        return 2;
      case kTrueColorAlpha:
        return 4;
      default:
        return 1;
    }
  }
  static void Grey(std::uint8_t* out, std::uint8_t grey) { out[0] = out[1] = out[2] = grey; }
  // A grey sample of 8 bits or fewer, or a palette index.
  void Small(std::uint8_t* out, std::uint8_t sample) const {
    if (colorType_ == kIndexed) {
      std::memcpy(out, palette_[sample].data(), kBytesPerPixel);
    } else {
      Grey(out, static_cast<std::uint8_t>(sample * greyScale_));
    }
  }

  std::uint8_t colorType_;
  unsigned depth_;
  std::uint8_t greyScale_ = 1;
  std::array<std::array<std::uint8_t, kBytesPerPixel>, 256> palette_{};  // unlisted entries black
  bool keyed_ = false;  // the alphas come from a tRNS chunk
  std::array<std::uint8_t, 256> paletteAlpha_{};
  std::array<std::uint32_t, 3> key_{};
};

// Puts the `count` indexes of an interlaced pass's scanline into their columns of a row of
// indexes of `bits` bits: `first`, then `step` columns apart.
void PlaceIndexes(const ScanlineConverter& converter, const std::uint8_t* samples,
                  std::uint32_t count, unsigned bits, std::uint8_t* row, std::uint32_t first,
                  std::uint32_t step) {
  const auto mask = static_cast<unsigned>((1u << bits) - 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t bit = (std::uint64_t{first} + std::uint64_t{i} * step) * bits;
    const auto shift = static_cast<unsigned>(kBitsPerByte - bits - bit % kBitsPerByte);
    std::uint8_t& byte = row[bit / kBitsPerByte];
    byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) |
                                     (unsigned{converter.Index(samples, i)} << shift));
  }
}

class PngReader final : public PictureReader {
 public:
  explicit PngReader(PictureBytes& in) : source_(in), context_(spng_ctx_new(0)) {}

  PictureHeader ReadHeader() override {
    if (!context_) throw Failure::OutOfMemory();
    spng_ctx* const png = context_.get();
    // Limits first: the header is refused before anything is allocated for its pixels.
    // libspng keeps no metadata (it gets none, see PngSource): the chunk limits only make sure.
    if (spng_set_image_limits(png, kMaxPictureWidth,
                              static_cast<std::uint32_t>(kMaxPicturePixels)) != 0 ||
        spng_set_chunk_limits(png, kMaxPngChunkCache, kMaxPngChunkCache) != 0 ||
        spng_set_png_stream(png, &PngSource::Read, &source_) != 0) {
      throw Failure::OutOfMemory();
    }
    if (const int code = spng_get_ihdr(png, &header_)) source_.Throw(code);
    PictureHeader header;
    header.width = header_.width;
    header.height = header_.height;
    header.rowOrder = header_.interlace_method != 0 ? RowOrder::kWhole : RowOrder::kTopDown;
    header.transparency = header_.color_type == kGreyAlpha || header_.color_type == kTrueColorAlpha;
    return header;
  }

  void DecodeRows(PictureHeader& header, RowTarget& target) override {
    spng_ctx* const png = context_.get();
    const spng_ihdr& ihdr = header_;
    if (const int code =
            spng_decode_image(png, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE)) {
      source_.Throw(code);
    }
    header.transparency = header.transparency || source_.SawTransparency();
    header.orientation = ExifOrientation(source_.Exif());
    target.Orientation(header.orientation);
    // libspng has read the chunks in front of the image data; it would take a PLTE chunk
    // behind them as well, so the palette is noted here and compared once the file has been
    // read.
    spng_plte palette{};
    const bool paletteInFront = spng_get_plte(png, &palette) == 0;
    const ScanlineConverter converter(ihdr, palette, source_.Transparency());
    std::vector<std::uint8_t> scanline(
        std::max<std::size_t>(converter.ScanlineBytes(ihdr.width), 1));

    // Palette and grey pictures of up to 8 bits are held as their samples, at their own depth
    // (whose rows are the scanlines), where the load takes them so.
    const bool indexed =
        converter.Indexed() && target.TakeIndexes(ihdr.bit_depth, converter.Colors());
    const std::size_t stride = target.Stride();
    std::uint8_t* const pixels = target.Pixels();
    const bool alphas = converter.HasAlphas() && target.KeepAlpha();
    // Rows come complete from the top down only without interlacing.
    if (ihdr.interlace_method == 0) target.TopDownFromHere();
    // The scanlines of an 8-bit RGB picture, and of an indexed one, are already the picture's
    // rows: they are decoded in place.
    const bool inPlace =
        ihdr.interlace_method == 0 &&
        (indexed || (ihdr.color_type == kTrueColor && ihdr.bit_depth == 8 && !alphas));
    int code = 0;
    do {
      spng_row_info row{};
      if ((code = spng_get_row_info(png, &row)) != 0) break;
      std::uint8_t* const rowStart = pixels + row.row_num * stride;
      code = inPlace ? spng_decode_scanline(png, rowStart, stride)
                     : spng_decode_scanline(png, scanline.data(), scanline.size());
      if (code != 0 && code != SPNG_EOI) break;
      const std::size_t pass = ihdr.interlace_method != 0 ? static_cast<std::size_t>(row.pass)
                                                          : kPassColumnStep.size() - 1;
      const std::uint32_t first = kPassFirstColumn[pass];
      const std::uint32_t step = kPassColumnStep[pass];
      const std::uint32_t count = ihdr.width > first ? (ihdr.width - first + step - 1) / step : 0;
      std::uint8_t* const alpha =
          alphas ? target.Alpha() + std::size_t{row.row_num} * ihdr.width + first : nullptr;
      if (indexed) {
        const std::uint8_t* const samples = inPlace ? rowStart : scanline.data();
        if (!inPlace)
          PlaceIndexes(converter, samples, count, ihdr.bit_depth, rowStart, first, step);
        if (alpha != nullptr) converter.Alphas(samples, count, alpha, step);
      } else if (!inPlace) {
        converter.Convert(scanline.data(), count, rowStart + first * kBytesPerPixel, step, alpha);
      }
      target.RowsComplete(row.row_num + 1);
    } while (code == 0);
    if (code != SPNG_EOI) source_.Throw(code);
    // The rest of the file up to IEND: a file cut short after its pixels is damaged too.
    if ((code = spng_decode_chunks(png)) != 0) source_.Throw(code);
    spng_plte paletteAtEnd{};
    const bool paletteAtEndGiven = spng_get_plte(png, &paletteAtEnd) == 0;
    if (paletteAtEndGiven != paletteInFront ||
        std::memcmp(&palette, &paletteAtEnd, sizeof palette) != 0) {
      throw InvalidPng(PngFailure::kPaletteAfterImageData);
    }
  }

 private:
  PngSource source_;
  const std::unique_ptr<spng_ctx, ContextDeleter> context_;
  spng_ihdr header_{};
};

}  // namespace

std::unique_ptr<PictureReader> OpenPng(PictureBytes& in) { return std::make_unique<PngReader>(in); }

}  // namespace mozaikator
