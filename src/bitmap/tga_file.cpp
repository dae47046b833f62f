// The reader of Truevision TGA files, ours (no library is made for the format alone).  A TGA
// file has no signature: the load takes a file for TGA when no format's signature matches
// and its first 18 bytes are a header this reader reads (IsTgaStart, the rule below); every
// other file still goes to the BMP reader.
//
// The header rule, field by field (all little-endian):
// - colour-map type (byte 1) 0 or 1;
// - image type (byte 2) 1 or 9 (colour-mapped, uncompressed or run-length), 2 or 10 (true
//   colour), 3 or 11 (grey);
// - with colour-map type 1, entries (byte 7) of 15, 16, 24 or 32 bits; a colour-mapped image
//   (types 1 and 9) must have such a map, of at least one entry (bytes 5-6);
// - pixel depth (byte 16): 8 for a colour-mapped image, 15, 16, 24 or 32 for true colour, 8
//   or 16 (grey and alpha) for grey;
// - width (bytes 12-13) and height (bytes 14-15) not 0;
// - the image descriptor's bits 6 and 7 (the interleaving of TGA 1.0) zero.
// A BMP file never passes: its "M" (77) stands where the colour-map type is.
//
// How the reader reads what the header announces:
// - the image ID is passed over; so is the colour map of a picture that is not colour-mapped;
//   a colour-mapped picture's index i takes map entry i - first entry index (bytes 3-4), and
//   an index below the first or past the map's last entry gives opaque black;
// - pixels and map entries of 15 and 16 bits hold 5 bits of each channel (red in bits 10-14),
//   widened as the BMP reader widens them (round(v x 255 / 31)); bit 15 of a 16-bit one is its
//   attribute (0 transparent, 1 opaque); 24 and 32 bits hold blue, green, red, and for 32 bits
//   the attribute byte; 16-bit grey is a grey byte and an attribute byte;
// - the origin bits of the descriptor: bit 5 set, the first row stored is the top one (else
//   the bottom one); bit 4 set, each row is stored from the right.  Rows stored from the top
//   are told complete as they are decoded, but for pixels of 8-bit attributes, which may turn
//   out at the file's end to have pre-multiplied their colours;
// - run-length data (types 9, 10, 11): packets may run on from one row into the next (TGA 1.0
//   files do so); pixels of the last packet beyond the picture's last pixel are dropped;
// - the attributes are the picture's alphas where the file ends in a TGA 2.0 footer
//   ("TRUEVISION-XFILE.\0" in its last 26 bytes) whose extension area gives an attribute type
//   of 3 (alpha) or 4 (alpha pre-multiplied: the colours are divided by it, whether or not the
//   alphas are kept); where there is no extension area, where the descriptor counts attribute
//   bits (bits 0-3 not 0).  Every other picture is opaque.  The extension area is looked for
//   within the last 64 KiB of the file (after the pixels, as TGA 2.0 writers place it); one
//   elsewhere counts as none.  The end of the file is read only for pictures with attributes.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "TGA image is not valid: unexpected end of file": the file ends before the image ID, the
//   colour map or the pixels do (for a file, found from its size before any pixel memory);
// - "TGA image is not valid: inconsistent header": a header outside the rule (only where the
//   TGA reader is asked for, as the tests and fuzz checks do);
// - "TGA image has more than 268435456 pixels" (the load's limit; TGA's own sides end at
//   65535).
// Memory: the decoded picture (3 bytes per pixel, and 1 for its alphas where they are kept or
// are of 8 bits), one row of the file's pixels, 64 KiB of input, a 256-entry colour table, and
// 128 KiB to look for the footer.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "bitmap/picture_bytes.h"
#include "bitmap/picture_failure.h"
#include "bitmap/picture_file.h"
#include "bitmap/picture_reader.h"
#include "platform/failure.h"

namespace mozaikator {

namespace {

constexpr std::size_t kHeaderSize = 18;

// Fields of the header.
constexpr std::size_t kIdLength = 0;
constexpr std::size_t kMapType = 1;
constexpr std::size_t kImageType = 2;
constexpr std::size_t kMapFirst = 3;
constexpr std::size_t kMapLength = 5;
constexpr std::size_t kMapEntryBits = 7;
constexpr std::size_t kWidth = 12;
constexpr std::size_t kHeight = 14;
constexpr std::size_t kDepth = 16;
constexpr std::size_t kDescriptor = 17;

constexpr std::uint8_t kAttributeBits = 0x0F;
constexpr std::uint8_t kRightToLeft = 0x10;
constexpr std::uint8_t kTopDown = 0x20;
constexpr std::uint8_t kInterleaving = 0xC0;

constexpr std::uint8_t kRunLengthFlag = 8;
constexpr std::uint8_t kColorMapped = 1;
constexpr std::uint8_t kTrueColor = 2;
constexpr std::uint8_t kGrey = 3;

// A run-length packet: the top bit says a run (one pixel repeated), the rest the count - 1.
constexpr std::uint8_t kRunPacket = 0x80;
constexpr std::uint8_t kPacketCount = 0x7F;
constexpr std::uint32_t kMostPixelsInPacket = 128;

// The footer: the extension area's offset, the developer directory's, the signature.
constexpr std::size_t kFooterSize = 26;
constexpr std::size_t kFooterSignatureAt = 8;
constexpr std::string_view kFooterSignature{"TRUEVISION-XFILE.\0", 18};
// The extension area: its size (495 in TGA 2.0), and the attribute type at its end.
constexpr std::size_t kExtensionSize = 495;
constexpr std::size_t kAttributeTypeAt = 494;
constexpr std::uint8_t kAttributeAlpha = 3;
constexpr std::uint8_t kAttributePremultiplied = 4;
// How much of the file's end is kept while it is read, and how far a stream is read for it.
constexpr std::size_t kTailWindow = std::size_t{64} << 10;
constexpr std::uint64_t kMostTailOfStream = std::uint64_t{64} << 20;

constexpr std::size_t kInputChunk = std::size_t{64} << 10;
constexpr std::size_t kTableSize = 256;
constexpr std::uint8_t kOpaque = 0xFF;

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << kBitsPerByte));
}
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

bool IsColorBits(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

struct TgaHeader {
  std::uint8_t idLength = 0;
  std::uint8_t mapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t mapFirst = 0;
  std::uint16_t mapLength = 0;
  std::uint8_t mapEntryBits = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t descriptor = 0;

  std::uint8_t Kind() const { return static_cast<std::uint8_t>(imageType & ~kRunLengthFlag); }
  bool RunLength() const { return (imageType & kRunLengthFlag) != 0; }
  std::size_t PixelBytes() const { return (depth + 7u) / kBitsPerByte; }
  std::size_t MapEntryBytes() const {
    return mapType == 1 ? (mapEntryBits + 7u) / kBitsPerByte : 0;
  }
  // Whether the pixels carry attributes, which may be their alphas.
  bool HasAttributes() const {
    if (Kind() == kColorMapped) return mapEntryBits == 16 || mapEntryBits == 32;
    return depth == 16 || depth == 32;
  }
  // Whether they are of 8 bits (of a 16-bit grey pixel, a 32-bit pixel or map entry).
  bool HasByteAttributes() const {
    if (Kind() == kColorMapped) return mapEntryBits == 32;
    return depth == 32 || (Kind() == kGrey && depth == 16);
  }

  static TgaHeader Of(const std::uint8_t* bytes) {
    TgaHeader h;
    h.idLength = bytes[kIdLength];
    h.mapType = bytes[kMapType];
    h.imageType = bytes[kImageType];
    h.mapFirst = Le16(bytes + kMapFirst);
    h.mapLength = Le16(bytes + kMapLength);
    h.mapEntryBits = bytes[kMapEntryBits];
    h.width = Le16(bytes + kWidth);
    h.height = Le16(bytes + kHeight);
    h.depth = bytes[kDepth];
    h.descriptor = bytes[kDescriptor];
    return h;
  }

  // The rule of a header this reader reads.
  bool Consistent() const {
    if (mapType > 1 || (mapType == 1 && !IsColorBits(mapEntryBits))) return false;
    if (width == 0 || height == 0 || (descriptor & kInterleaving) != 0) return false;
    switch (Kind()) {
      case kColorMapped:
        return mapType == 1 && mapLength > 0 && depth == 8;
      case kTrueColor:
        return IsColorBits(depth);
      case kGrey:
        return depth == 8 || depth == 16;
      default:
        return false;
    }
  }
};

// The file's bytes from its start, read a large piece at a time; the end of the file inside
// what the header announces is the file's fault.
class TgaInput {
 public:
  explicit TgaInput(PictureBytes& in) : in_(in) {}

  PictureBytes& Bytes() { return in_; }

  void Read(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      if (next_ == end_ && !Fill()) throw InvalidTga(TgaFailure::kUnexpectedEnd);
      const std::size_t step = std::min(size, end_ - next_);
      std::memcpy(out, buffer_.data() + next_, step);
      next_ += step;
      out += step;
      size -= step;
    }
  }
  std::uint8_t Byte() {
    if (next_ == end_ && !Fill()) throw InvalidTga(TgaFailure::kUnexpectedEnd);
    return buffer_[next_++];
  }
  void Skip(std::uint64_t size) {
    const std::size_t buffered = std::min<std::uint64_t>(size, end_ - next_);
    next_ += buffered;
    size -= buffered;
    if (size == 0) return;
    if (size > in_.Remaining()) throw InvalidTga(TgaFailure::kUnexpectedEnd);
    if (!in_.IsStream()) {
      consumedBefore_ += size;
      in_.Skip(size);
      return;
    }
    while (size > 0) {
      if (!Fill()) throw InvalidTga(TgaFailure::kUnexpectedEnd);
      const std::size_t step = std::min<std::uint64_t>(size, end_ - next_);
      next_ += step;
      size -= step;
    }
  }

  // Bytes left of a file (not a stream) after what has been read.
  std::uint64_t FileRemaining() const { return in_.Remaining() + (end_ - next_); }

  // The attribute type of the file's extension area, or nothing where there is none within
  // reach: the rest of the file is read, its last kTailWindow bytes kept.
  std::optional<std::uint8_t> ExtensionAttributeType() {
    std::vector<std::uint8_t> tail(buffer_.begin() + static_cast<std::ptrdiff_t>(next_),
                                   buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
    std::uint64_t tailStart = consumedBefore_ + next_;  // the offset of tail's first byte
    next_ = end_;
    const auto keepLast = [&] {
      if (tail.size() <= kTailWindow) return;
      const std::size_t drop = tail.size() - kTailWindow;
      tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(drop));
      tailStart += drop;
    };
    if (!in_.IsStream() && in_.Remaining() > kTailWindow) {
      tailStart += tail.size() + (in_.Remaining() - kTailWindow);
      tail.clear();
      in_.Skip(in_.Remaining() - kTailWindow);
    }
    std::uint64_t readOfStream = 0;
    for (;;) {
      const std::size_t had = tail.size();
      tail.resize(had + kInputChunk);
      const std::size_t got = in_.ReadUpTo(tail.data() + had, kInputChunk);
      tail.resize(had + got);
      keepLast();
      if (got == 0) break;
      readOfStream += got;
      // A stream without end has no footer to be found.
      if (in_.IsStream() && readOfStream > kMostTailOfStream) return std::nullopt;
    }
    if (tail.size() < kFooterSize) return std::nullopt;
    const std::uint8_t* footer = tail.data() + tail.size() - kFooterSize;
    if (std::memcmp(footer + kFooterSignatureAt, kFooterSignature.data(),
                    kFooterSignature.size()) != 0) {
      return std::nullopt;
    }
    const std::uint64_t extension = Le32(footer);
    const std::uint64_t footerStart = tailStart + tail.size() - kFooterSize;
    if (extension == 0 || extension < tailStart || extension + kExtensionSize > footerStart) {
      return std::nullopt;
    }
    const std::uint8_t* area = tail.data() + (extension - tailStart);
    if (Le16(area) < kExtensionSize) return std::nullopt;
    return area[kAttributeTypeAt];
  }

 private:
  bool Fill() {
    consumedBefore_ += end_;
    next_ = 0;
    end_ = in_.ReadUpTo(buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  PictureBytes& in_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kInputChunk);
  std::size_t next_ = 0;  // the buffer's bytes not yet read: [next, end)
  std::size_t end_ = 0;
  std::uint64_t consumedBefore_ = 0;  // the offset in the file of the buffer's first byte
};

// 5 bits widened to 8, rounded to nearest.
constexpr std::array<std::uint8_t, 32> kFiveBits = [] {
  std::array<std::uint8_t, 32> table{};
  for (unsigned v = 0; v < 32; ++v) table[v] = static_cast<std::uint8_t>((v * 255 + 15) / 31);
  return table;
}();

// A colour of 15, 16, 24 or 32 bits as red, green, blue and alpha.
std::array<std::uint8_t, 4> ColorOf(const std::uint8_t* p, unsigned bits) {
  if (bits <= 16) {
    const unsigned v = Le16(p);
    const std::uint8_t alpha = bits == 16 && (v & 0x8000) == 0 ? 0 : kOpaque;
    return {kFiveBits[(v >> 10) & 31], kFiveBits[(v >> 5) & 31], kFiveBits[v & 31], alpha};
  }
  return {p[2], p[1], p[0], bits == 32 ? p[3] : kOpaque};
}

class TgaReader final : public PictureReader {
 public:
  explicit TgaReader(PictureBytes& in) : input_(in) {}

  PictureHeader ReadHeader() override {
    std::array<std::uint8_t, kHeaderSize> bytes{};
    input_.Read(bytes.data(), bytes.size());
    header_ = TgaHeader::Of(bytes.data());
    if (!header_.Consistent()) throw InvalidTga(TgaFailure::kInconsistentHeader);
    PictureHeader header;
    header.width = header_.width;
    header.height = header_.height;
    // Colours that 8-bit attributes may have pre-multiplied are final only at the file's end.
    header.rowOrder = header_.HasByteAttributes()            ? RowOrder::kWhole
                      : (header_.descriptor & kTopDown) != 0 ? RowOrder::kTopDown
                                                             : RowOrder::kBottomUp;
    return header;
  }

  void DecodeRows(PictureHeader& header, RowTarget& target) override {
    const std::uint32_t width = header_.width;
    const std::uint32_t height = header_.height;
    input_.Skip(header_.idLength);
    ReadColorMap();
    RequirePixelData();

    const bool attributes = header_.HasAttributes();
    const bool keepAlpha = attributes && target.KeepAlpha();
    // Alphas of 8 bits may turn out, at the file's end, to have pre-multiplied the colours:
    // they are kept until then, and the rows come whole.
    const bool mayBePremultiplied = header_.HasByteAttributes();
    std::unique_ptr<std::uint8_t[]> ownAlpha;
    const bool topDown = (header_.descriptor & kTopDown) != 0;
    std::vector<std::uint8_t> raw(std::size_t{width} * header_.PixelBytes());
    for (std::uint32_t row = 0; row < height; ++row) {
      if (header_.RunLength()) {
        DecodeRunLength(raw.data(), width);
      } else {
        input_.Read(raw.data(), raw.size());
      }
      if (row == 0) {
        if (topDown && !mayBePremultiplied) target.TopDownFromHere();
        if (mayBePremultiplied && !keepAlpha) {
          ownAlpha = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{width} * height);
        }
      }
      const std::uint32_t y = topDown ? row : height - 1 - row;
      std::uint8_t* out = target.Pixels() + std::size_t{y} * target.Stride();
      std::uint8_t* const alphas = keepAlpha ? target.Alpha() : ownAlpha.get();
      std::uint8_t* alpha = alphas != nullptr ? alphas + std::size_t{y} * width : nullptr;
      Convert(raw.data(), out, alpha, width);
      if ((header_.descriptor & kRightToLeft) != 0) Mirror(out, alpha, width);
      target.RowsComplete(row + 1);
    }
    if (!attributes) return;

    // Whether the attributes are alphas is known only at the file's end.
    const std::optional<std::uint8_t> type = input_.ExtensionAttributeType();
    const bool alpha = type ? (*type == kAttributeAlpha || *type == kAttributePremultiplied)
                            : (header_.descriptor & kAttributeBits) != 0;
    header.transparency = alpha;
    if (alpha && type == kAttributePremultiplied && mayBePremultiplied) {
      Unpremultiply(target.Pixels(), keepAlpha ? target.Alpha() : ownAlpha.get(),
                    std::size_t{width} * height);
    }
    if (keepAlpha && !alpha) target.DropAlpha();
  }

 private:
  // The map of a colour-mapped picture as the table of its 256 indexes; any other's passed over.
  void ReadColorMap() {
    const std::size_t entryBytes = header_.MapEntryBytes();
    const std::uint64_t mapBytes = std::uint64_t{header_.mapLength} * entryBytes;
    if (header_.Kind() != kColorMapped) {
      input_.Skip(mapBytes);
      return;
    }
    table_.fill({0, 0, 0, kOpaque});
    const std::size_t first = header_.mapFirst;
    const std::size_t used =
        first < kTableSize ? std::min<std::size_t>(header_.mapLength, kTableSize - first) : 0;
    std::vector<std::uint8_t> entries(used * entryBytes);
    input_.Read(entries.data(), entries.size());
    for (std::size_t i = 0; i < used; ++i) {
      table_[first + i] = ColorOf(entries.data() + i * entryBytes, header_.mapEntryBits);
    }
    input_.Skip(mapBytes - entries.size());
  }

  // A file too short for its pixels is refused before their memory is taken: each pixel's
  // bytes uncompressed, a packet of at most 128 pixels with its first pixel's bytes run-length.
  void RequirePixelData() {
    if (input_.Bytes().IsStream()) return;
    const std::uint64_t pixels = std::uint64_t{header_.width} * header_.height;
    const std::uint64_t bytes =
        header_.RunLength()
            ? (pixels + kMostPixelsInPacket - 1) / kMostPixelsInPacket * (1 + header_.PixelBytes())
            : pixels * header_.PixelBytes();
    if (bytes > input_.FileRemaining()) throw InvalidTga(TgaFailure::kUnexpectedEnd);
  }

  // One row's pixels, as stored, from the run-length packets; a packet may go on into the
  // next row.
  void DecodeRunLength(std::uint8_t* raw, std::uint32_t width) {
    const std::size_t size = header_.PixelBytes();
    for (std::uint32_t x = 0; x < width;) {
      if (packetLeft_ == 0) {
        const std::uint8_t packet = input_.Byte();
        packetLeft_ = (packet & kPacketCount) + 1u;
        run_ = (packet & kRunPacket) != 0;
        if (run_) input_.Read(runPixel_.data(), size);
      }
      const std::uint32_t count = std::min(packetLeft_, width - x);
      std::uint8_t* out = raw + std::size_t{x} * size;
      if (run_) {
        for (std::uint32_t i = 0; i < count; ++i)
          std::memcpy(out + i * size, runPixel_.data(), size);
      } else {
        input_.Read(out, std::size_t{count} * size);
      }
      packetLeft_ -= count;
      x += count;
    }
  }

  // A row's pixels as stored into colours, and alphas where `alpha` is given.
  void Convert(const std::uint8_t* in, std::uint8_t* out, std::uint8_t* alpha,
               std::uint32_t width) const {
    const unsigned depth = header_.depth;
    switch (header_.Kind()) {
      case kColorMapped:
        for (std::uint32_t x = 0; x < width; ++x, out += kBytesPerPixel) {
          const std::array<std::uint8_t, 4>& c = table_[in[x]];
          std::memcpy(out, c.data(), kBytesPerPixel);
          if (alpha != nullptr) alpha[x] = c[3];
        }
        return;
      case kGrey:
        for (std::uint32_t x = 0; x < width; ++x, out += kBytesPerPixel) {
          const std::uint8_t* p = in + x * (depth / kBitsPerByte);
          out[0] = out[1] = out[2] = p[0];
          if (alpha != nullptr) alpha[x] = depth == 16 ? p[1] : kOpaque;
        }
        return;
      default:
        break;
    }
    if (depth == 24) {
      for (std::uint32_t x = 0; x < width; ++x, in += 3, out += kBytesPerPixel) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      return;
    }
    const std::size_t size = header_.PixelBytes();
    for (std::uint32_t x = 0; x < width; ++x, in += size, out += kBytesPerPixel) {
      const std::array<std::uint8_t, 4> c = ColorOf(in, depth);
      std::memcpy(out, c.data(), kBytesPerPixel);
      if (alpha != nullptr) alpha[x] = c[3];
    }
  }

  // A row stored from the right, put in its order.
  static void Mirror(std::uint8_t* row, std::uint8_t* alpha, std::uint32_t width) {
    for (std::uint32_t left = 0, right = width - 1; left < right; ++left, --right) {
      std::swap_ranges(row + std::size_t{left} * kBytesPerPixel,
                       row + std::size_t{left} * kBytesPerPixel + kBytesPerPixel,
                       row + std::size_t{right} * kBytesPerPixel);
    }
    if (alpha != nullptr) std::reverse(alpha, alpha + width);
  }

  // Colours pre-multiplied by their alphas, divided by them (rounded, at most 255); a pixel of
  // alpha 0 keeps its colour.
  static void Unpremultiply(std::uint8_t* pixels, const std::uint8_t* alpha, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += kBytesPerPixel) {
      const unsigned a = alpha[i];
      if (a == 0 || a == kOpaque) continue;
      for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
        pixels[c] = static_cast<std::uint8_t>(std::min(255u, (pixels[c] * 255u + a / 2) / a));
      }
    }
  }

  TgaInput input_;
  TgaHeader header_;
  std::array<std::array<std::uint8_t, 4>, kTableSize> table_{};
  // The run-length packet being read: pixels it has left, whether a run, the run's pixel.
  std::uint32_t packetLeft_ = 0;
  bool run_ = false;
  std::array<std::uint8_t, 4> runPixel_{};
};

}  // namespace

bool IsTgaStart(std::span<const std::uint8_t> start) {
  return start.size() >= kHeaderSize && TgaHeader::Of(start.data()).Consistent();
}

std::unique_ptr<PictureReader> OpenTga(PictureBytes& in) { return std::make_unique<TgaReader>(in); }

}  // namespace mozaikator
