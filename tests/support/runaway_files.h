// Picture files that ask a reader for far more work or memory than their size suggests,
// written byte by byte (no encoder): a progressive JPEG of empty scans, a GIF whose few bytes
// of LZW codes stand for billions of pixels, a WebP file padded with millions of empty chunks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mozaikator::runaway {

inline std::string Be16(unsigned value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::string Le16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

// Bits written from the most significant down, as JPEG's entropy-coded data holds them; the
// last byte is filled with 1 bits.  Only runs of 0 bits are written, so no byte is 0xFF.
class JpegBits {
 public:
  void Zeros(std::uint64_t count) {
    bits_ += count;
    bytes_.append(static_cast<std::size_t>(bits_ / 8) - bytes_.size(), '\0');
  }
  std::string Bytes() const {
    const unsigned rest = bits_ % 8;
    return rest == 0 ? bytes_ : bytes_ + static_cast<char>(0xFFu >> rest);
  }

 private:
  std::uint64_t bits_ = 0;
  std::string bytes_;
};

// A grey progressive JPEG file of width x height whose first scan gives every block its DC
// coefficient (0: mid grey, 128) and whose `emptyScans` further scans each hold nothing but
// end-of-band runs over every block (a pass over all blocks, in a few bytes).  Ends with the
// end marker.
inline std::string JpegOfEmptyScans(unsigned width, unsigned height, unsigned emptyScans) {
  const std::string soi = "\xFF\xD8";
  const std::string dqt = "\xFF\xDB" + Be16(67) + std::string(1, '\0') + std::string(64, '\x01');
  const std::string sof = "\xFF\xC2" + Be16(11) + "\x08" + Be16(height) + Be16(width) +
                          std::string("\x01\x01\x11\x00", 4);
  // One code of one bit in each table: category 0 (DC), EOB14 (AC: a run of 16384 blocks and
  // more by its 14 further bits).
  const std::string oneCode = "\x01" + std::string(15, '\0');
  const std::string dht = "\xFF\xC4" + Be16(20) + std::string(1, '\x00') + oneCode +
                          std::string(1, '\x00') + "\xFF\xC4" + Be16(20) + "\x10" + oneCode +
                          "\xE0";
  const std::uint64_t blocks = std::uint64_t{(width + 7) / 8} * ((height + 7) / 8);
  JpegBits dc;
  dc.Zeros(blocks);
  std::string out = soi + dqt + sof + dht + "\xFF\xDA" + Be16(8) +
                    std::string("\x01\x01\x00\x00\x00\x00", 6) + dc.Bytes();
  JpegBits runs;  // EOB14 and 14 bits of 0: 16384 blocks
  runs.Zeros(15 * ((blocks + 16383) / 16384));
  const std::string scan =
      "\xFF\xDA" + Be16(8) + std::string("\x01\x01\x00\x01\x3F\x00", 6) + runs.Bytes();
  out.reserve(out.size() + scan.size() * emptyScans + 2);
  for (unsigned i = 0; i < emptyScans; ++i) out += scan;
  return out + "\xFF\xD9";
}

// A GIF file of a screenWidth x screenHeight screen (a global table of two colours: index 0
// `first`, index 1 black) whose one image, at the screen's top left, is imageWidth x
// imageHeight pixels of index 0.  Its LZW codes (minimum code size 2) stand for ever longer
// runs of index 0, then, the code table full, for runs of 4091 pixels each: about 1.5 bytes
// for 4091 pixels.
inline std::string GifOfOneColor(unsigned screenWidth, unsigned screenHeight, unsigned imageWidth,
                                 unsigned imageHeight, bool interlaced,
                                 const std::string& first = "\x0A\x14\x1E") {
  constexpr unsigned kMinCodeSize = 2;
  constexpr unsigned kClear = 1u << kMinCodeSize;
  constexpr unsigned kEnd = kClear + 1;
  constexpr unsigned kFirstFree = kClear + 2;
  constexpr unsigned kLastCode = 4095;
  // The code width as giflib's decoder keeps it: widened once the next free code passes it.
  unsigned width = kMinCodeSize + 1;
  unsigned runningCode = kFirstFree;
  unsigned maxCode = 1u << width;
  std::string data;
  std::uint64_t buffer = 0;
  unsigned bits = 0;
  auto put = [&](unsigned code) {
    buffer |= std::uint64_t{code} << bits;
    bits += width;
    for (; bits >= 8; bits -= 8, buffer >>= 8) data += static_cast<char>(buffer & 0xFF);
    if (runningCode < kLastCode + 2 && ++runningCode > maxCode && width < 12) {
      maxCode <<= 1;
      ++width;
    }
  };
  put(kClear);
  width = kMinCodeSize + 1;
  runningCode = kFirstFree;
  maxCode = 1u << width;
  // The code of a run of `length` pixels: the pixel itself, or the table entry made for it.
  auto codeOf = [&](std::uint64_t length) {
    return length == 1 ? 0u : static_cast<unsigned>(kFirstFree + length - 2);
  };
  const std::uint64_t longest = kLastCode - kFirstFree + 2;
  std::uint64_t left = std::uint64_t{imageWidth} * imageHeight;
  for (std::uint64_t length = 1; left > 0; length = std::min(length + 1, longest)) {
    const std::uint64_t run = std::min(length, left);
    put(codeOf(run));
    left -= run;
  }
  put(kEnd);
  if (bits > 0) data += static_cast<char>(buffer & 0xFF);
  std::string blocks(1, static_cast<char>(kMinCodeSize));
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string part = data.substr(at, 255);
    blocks += static_cast<char>(part.size()) + part;
  }
  blocks += std::string(1, '\0');
  return "GIF89a" + Le16(screenWidth) + Le16(screenHeight) + "\x80" + std::string(2, '\0') + first +
         std::string(3, '\0') + "," + Le16(0) + Le16(0) + Le16(imageWidth) + Le16(imageHeight) +
         (interlaced ? "\x40" : std::string(1, '\0')) + blocks + ";";
}

// An extended WebP file (VP8X) of a width x height canvas whose one image chunk is `image`
// (a VP8 or VP8L chunk, header included), with `before` and `after` empty chunks of an
// unknown kind around it.
inline std::string PaddedWebp(unsigned width, unsigned height, std::string_view image,
                              std::uint64_t before, std::uint64_t after) {
  const std::string vp8x = "VP8X" + Le32(10) + std::string(4, '\0') + Le32(width - 1).substr(0, 3) +
                           Le32(height - 1).substr(0, 3);
  const std::string pad = "JUNK" + Le32(0);
  std::string body = "WEBP" + vp8x;
  body.reserve(body.size() + pad.size() * (before + after) + image.size());
  for (std::uint64_t i = 0; i < before; ++i) body += pad;
  body += image;
  for (std::uint64_t i = 0; i < after; ++i) body += pad;
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace mozaikator::runaway
