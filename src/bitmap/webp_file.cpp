// The reader of WebP files, RIFF files of form type WEBP ("RIFF", four bytes of size, "WEBP"):
// decoded by libwebp into rows of red, green, blue bytes (RgbRows).  Lossy and lossless still
// pictures are read, and of an animated file its first frame, on the canvas where the file
// places it (the canvas elsewhere black, as libwebp's own animation decoder starts it
// transparent black).  Alpha is ignored (an ALPH chunk is not read): each pixel's colour as
// stored, as for PNG.  Nothing past the first frame is read but where the VP8X chunk says the
// file has an EXIF chunk (for its orientation, the front of that chunk kept), and no chunk but
// those it is decoded from is kept (VP8X, ANIM, its VP8 or VP8L chunk).  libwebp
// turns lossy YUV into RGB with its default (smooth) upsampling of the chroma.
// Failures, all of class EInvalidGraphic unless the system refuses memory (EOutOfMemory) or
// the file cannot be opened or read (EFOpenError, EReadError):
// - "WebP image is not valid: <reason>", libwebp's status in words (WebpStatusText:
//   "bitstream error", "unsupported feature", "not enough data" for a file cut short, ...);
// - "WebP image has more than 268435456 pixels", "WebP image is wider than 2097152 pixels",
//   decided from the file's header before any pixel memory is taken (WebP allows no more
//   than 16384 x 16384 anyway).
// Memory: the decoded picture (3 bytes per pixel) plus the bytes of the first frame's image
// chunk and libwebp's working memory (for a lossless image 4 bytes per pixel of the frame);
// a chunk larger than the address space can hold is EOutOfMemory.  The bitstream is decoded a
// piece at a time and the rows are told complete as they come; a frame that the incremental
// decoder refuses is decoded again as a whole, so the reason given is that decoding's.
//
// The reader (OpenWebp, in the table of picture_file.cpp) reads the rest of a WebP file, its
// signature included: its header (the canvas of its first frame, transparency as the file's
// features say), then its rows, from the top down as the incremental decoder gives them (all
// at once where the alphas are kept).

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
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

constexpr std::string_view kFormat = "WebP";
constexpr std::size_t kRiffHeader = 8;                // "RIFF" and the size of what follows
constexpr std::size_t kChunkHeader = 8;               // four letters and the size of what follows
constexpr std::size_t kFileHeader = kRiffHeader + 4;  // and "WEBP"
constexpr std::size_t kFrameHeader = 16;  // an ANMF chunk's place, size and timing of its frame
constexpr std::uint8_t kAnimationFlag = 0x02;  // of a VP8X chunk's flags
constexpr std::uint8_t kExifFlag = 0x08;
// Enough of the file for its dimensions: the RIFF header and the first chunk's header fields.
constexpr std::size_t kFeaturesPrefix = 64;
constexpr std::size_t kInputChunk = 64 * 1024;

[[noreturn]] void ThrowStatus(VP8StatusCode status) {
  if (status == VP8_STATUS_OUT_OF_MEMORY) throw Failure::OutOfMemory();
  // The whole file is decoded at once: data that stops short is not enough data.
  if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
  throw InvalidPicture(kFormat, PictureFailure::kDecoder, WebpStatusText(static_cast<int>(status)));
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct IncrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The bitstream is handed to the decoder in this many pieces, so that the first rows are told
// soon and the rest often: a lossy image's decoder takes up where a piece ended, a lossless
// one's goes back up to 8 rows, so a lossless image takes fewer pieces (it is then decoded
// little more than once); and no piece is smaller than kSmallestPiece.
constexpr std::size_t kLossyPieces = 64;
constexpr std::size_t kLosslessPieces = 32;
constexpr std::size_t kSmallestPiece = 4096;

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void PutLe32(std::uint8_t* bytes, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint32_t FourCc(const char (&name)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(name[0])} |
         (std::uint32_t{static_cast<std::uint8_t>(name[1])} << 8) |
         (std::uint32_t{static_cast<std::uint8_t>(name[2])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(name[3])} << 24);
}

// The file read a large piece at a time, since the chunks in front of the first frame may be
// millions of a few bytes each.  Every read lies inside the RIFF chunk, which the file was
// found to hold whole, so an end of the file on the way is a failed read (EReadError).
class ChunkInput {
 public:
  explicit ChunkInput(PictureBytes& in) : in_(in) { Fill(); }

  // The file's first bytes, before any of them is taken.
  std::span<const std::uint8_t> Front(std::size_t size) const {
    return {buffer_.data(), std::min(size, end_)};
  }
  void Read(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      if (next_ == end_ && !Fill()) Ended();
      const std::size_t step = std::min(size, end_ - next_);
      std::memcpy(out, buffer_.data() + next_, step);
      out += step;
      next_ += step;
      size -= step;
    }
  }
  void Skip(std::uint64_t size) {
    while (size > 0) {
      if (next_ == end_ && !Fill()) Ended();
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - next_));
      next_ += step;
      size -= step;
    }
  }
  bool IsStream() const { return in_.IsStream(); }

 private:
  // A file was found to hold its whole RIFF chunk, so its end on the way is a failed read; a
  // stream's end is the end of what it carries, which a file of those bytes would give.
  [[noreturn]] void Ended() const {
    if (in_.IsStream()) ThrowStatus(VP8_STATUS_NOT_ENOUGH_DATA);
    throw Failure::StreamRead();
  }
  bool Fill() {
    next_ = 0;
    end_ = in_.ReadUpTo(buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  PictureBytes& in_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kInputChunk);
  std::size_t next_ = 0;  // the buffer's bytes not yet taken: [next_, end_)
  std::size_t end_ = 0;
};

// The orientation of the file's EXIF chunk, which comes behind the image data (of a still
// picture, or of an animation's last frame): the chunks from `at` (the file's bytes read so
// far) up to `end` are read through, the front of the first EXIF chunk kept (up to
// kMaxExifKept bytes) and every other byte passed over.  Chunks that do not fit up to `end`
// are no part of the picture libwebp decodes, and give orientation 1, as no EXIF chunk does.
std::uint8_t ReadExifOrientation(ChunkInput& input, std::uint64_t& at, std::uint64_t end) {
  std::array<std::uint8_t, kChunkHeader> header{};
  while (at + kChunkHeader <= end) {
    input.Read(header.data(), header.size());
    at += kChunkHeader;
    const std::uint64_t size = ReadLe32(header.data() + 4);
    if (size > end - at) return 1;
    if (ReadLe32(header.data()) == FourCc("EXIF")) {
      std::vector<std::uint8_t> exif(
          static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxExifKept)));
      input.Read(exif.data(), exif.size());
      at += exif.size();
      return ExifOrientation(exif);
    }
    const std::uint64_t padded = std::min(size + (size & 1), end - at);
    input.Skip(padded);
    at += padded;
  }
  return 1;
}

// `bytes` made `size` bytes longer, or the out-of-memory failure where it cannot be (a chunk
// larger than a 32-bit program's address space included); returns where the new bytes start.
std::uint8_t* Extend(std::vector<std::uint8_t>& bytes, std::uint64_t size) {
  const std::size_t old = bytes.size();
  if (size > bytes.max_size() - old) throw Failure::OutOfMemory();
  bytes.resize(old + static_cast<std::size_t>(size));
  return bytes.data() + old;
}

// The parts of a WebP file that its first frame is decoded from, gathered as a WebP file of
// their own: the RIFF header, the VP8X chunk and the first ANIM chunk of an extended file,
// and the first frame's image chunk (VP8 or VP8L), in the ANMF chunk of an animation.  Alpha
// (ALPH), metadata and unknown chunks are passed over without being kept, and nothing is read
// past the first frame: the memory is that of the frame's own bytes, however many chunks the
// file holds.  A chunk out of its place or larger than the RIFF chunk is a bitstream error.
class FirstFrame {
 public:
  FirstFrame(ChunkInput& input, std::uint64_t riffEnd) : input_(input), riffEnd_(riffEnd) {}

  std::vector<std::uint8_t> Gather() {
    const std::size_t header =
        static_cast<std::size_t>(std::min<std::uint64_t>(riffEnd_, kFileHeader));
    input_.Read(Extend(bytes_, header), header);
    at_ = header;
    bool animation = false;
    bool animationChunk = false;
    bool exif = false;
    for (bool first = true; at_ + kChunkHeader <= riffEnd_; first = false) {
      const auto [fourCc, size] = NextChunk(riffEnd_);
      if (first && fourCc != FourCc("VP8X") && fourCc != FourCc("VP8 ") &&
          fourCc != FourCc("VP8L")) {
        ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
      }
      if (fourCc == FourCc("VP8X")) {
        if (!first) ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
        const std::uint8_t* chunk = Keep(fourCc, size);
        animation = size > 0 && (chunk[kChunkHeader] & kAnimationFlag) != 0;
        exif = size > 0 && (chunk[kChunkHeader] & kExifFlag) != 0;
      } else if (fourCc == FourCc("VP8 ") || fourCc == FourCc("VP8L")) {
        // An animation's frames are in ANMF chunks only.
        if (animation) ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
        Keep(fourCc, size);
        break;
      } else if (fourCc == FourCc("ANIM") && !animationChunk) {
        animationChunk = true;
        Keep(fourCc, size);
      } else if (fourCc == FourCc("ANMF")) {
        if (!animationChunk) ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
        if (!animation) {
          Pass(size);
          continue;
        }
        KeepFrame(size);
        break;
      } else if (fourCc == FourCc("ALPH") && animation) {
        ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
      } else {
        Pass(size);
      }
    }
    if (exif) orientation_ = ReadExifOrientation(input_, at_, riffEnd_);
    // A file was found to hold its whole RIFF chunk before any of it was read; a stream
    // shows it only by carrying it, so it is read (not kept) to the end of that chunk.
    if (input_.IsStream()) Pass(riffEnd_ - at_);
    PutLe32(bytes_.data() + 4, bytes_.size() - kRiffHeader);
    return std::move(bytes_);
  }

  // After Gather: the orientation of the file's EXIF chunk, where its VP8X chunk says it has one.
  std::uint8_t Orientation() const { return orientation_; }

 private:
  struct ChunkHeader {
    std::uint32_t fourCc;
    std::uint64_t size;  // with the padding byte of an odd size
  };

  // The header of the chunk at `at_`, which must end by `end` with its payload.
  ChunkHeader NextChunk(std::uint64_t end) {
    input_.Read(header_.data(), header_.size());
    at_ += kChunkHeader;
    const std::uint64_t size = ReadLe32(header_.data() + 4);
    const std::uint64_t padded = size + (size & 1);
    if (padded > end - at_) ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
    return {ReadLe32(header_.data()), padded};
  }
  // Keeps the chunk whose header was just read; returns where its header is kept.
  const std::uint8_t* Keep(std::uint32_t fourCc, std::uint64_t size) {
    const std::size_t start = bytes_.size();
    std::uint8_t* chunk = Extend(bytes_, kChunkHeader);
    PutLe32(chunk, fourCc);
    std::memcpy(chunk + 4, header_.data() + 4, 4);
    // A stream may promise more than it carries: its chunk takes memory as its bytes arrive.
    const std::uint64_t step = input_.IsStream() ? kInputChunk : size;
    for (std::uint64_t left = size; left > 0;) {
      const std::uint64_t piece = std::min(left, step);
      input_.Read(Extend(bytes_, piece), static_cast<std::size_t>(piece));
      left -= piece;
    }
    at_ += size;
    return bytes_.data() + start;
  }
  void Pass(std::uint64_t size) {
    input_.Skip(size);
    at_ += size;
  }
  // The ANMF chunk whose header was just read, with its image chunk only.
  void KeepFrame(std::uint64_t size) {
    if (size < kFrameHeader) ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
    const std::uint64_t end = at_ + size;
    const std::size_t start = bytes_.size();
    std::uint8_t* frame = Extend(bytes_, kChunkHeader + kFrameHeader);
    PutLe32(frame, FourCc("ANMF"));
    input_.Read(frame + kChunkHeader, kFrameHeader);
    at_ += kFrameHeader;
    bool alpha = false;
    while (at_ + kChunkHeader <= end) {
      const auto [fourCc, chunkSize] = NextChunk(end);
      if (fourCc == FourCc("VP8 ") || fourCc == FourCc("VP8L")) {
        Keep(fourCc, chunkSize);
        PutLe32(bytes_.data() + start + 4, bytes_.size() - start - kChunkHeader);
        return;
      }
      // One alpha chunk may come before the image; anything else leaves the frame without one.
      if (fourCc != FourCc("ALPH") || alpha) break;
      alpha = true;
      Pass(chunkSize);
    }
    ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
  }

  ChunkInput& input_;
  std::uint64_t riffEnd_;
  std::uint64_t at_ = 0;  // the file's bytes read so far
  std::array<std::uint8_t, kChunkHeader> header_{};
  std::vector<std::uint8_t> bytes_;
  std::uint8_t orientation_ = 1;
};

class WebpReader final : public PictureReader {
 public:
  explicit WebpReader(PictureBytes& in) : in_(in) {}

  PictureHeader ReadHeader() override {
    const std::uint64_t fileSize = in_.Remaining();
    if (fileSize < kRiffHeader) ThrowStatus(VP8_STATUS_NOT_ENOUGH_DATA);
    ChunkInput input(in_);
    const std::span<const std::uint8_t> prefix = input.Front(kFeaturesPrefix);
    if (prefix.size() < kRiffHeader) throw Failure::StreamRead();
    WebPBitstreamFeatures features{};
    const VP8StatusCode headerStatus = WebPGetFeatures(prefix.data(), prefix.size(), &features);
    if (headerStatus == VP8_STATUS_OK) {
      // Refused before the file is gathered; the canvas is checked again once it is known.
      CheckPictureSize(kFormat, static_cast<std::uint32_t>(features.width),
                       static_cast<std::uint32_t>(features.height));
    } else if (headerStatus != VP8_STATUS_NOT_ENOUGH_DATA) {
      ThrowStatus(headerStatus);
    }
    // libwebp reads no further than the end of the RIFF chunk; a file cut short of it is not
    // enough data.
    const std::uint64_t riffEnd = std::uint64_t{ReadLe32(prefix.data() + 4)} + kRiffHeader;
    if (fileSize < riffEnd) ThrowStatus(VP8_STATUS_NOT_ENOUGH_DATA);
    FirstFrame firstFrame(input, riffEnd);
    file_ = firstFrame.Gather();

    data_ = WebPData{file_.data(), file_.size()};
    demux_.reset(WebPDemux(&data_));
    WebPIterator frame{};
    if (!demux_ || !WebPDemuxGetFrame(demux_.get(), 1, &frame)) {
      // The demuxer does not say why: the decoder's own look at the file does.
      const VP8StatusCode status = WebPGetFeatures(file_.data(), file_.size(), &features);
      ThrowStatus(status != VP8_STATUS_OK ? status : VP8_STATUS_BITSTREAM_ERROR);
    }
    PictureHeader header;
    header.width = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_WIDTH);
    header.height = WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_HEIGHT);
    header.rowOrder = RowOrder::kTopDown;
    header.orientation = firstFrame.Orientation();
    header.transparency = features.has_alpha != 0 || frame.has_alpha != 0;
    frameX_ = frame.x_offset;
    frameY_ = frame.y_offset;
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
    fragment_ = frame.fragment;
    WebPDemuxReleaseIterator(&frame);
    return header;
  }

  void DecodeRows(PictureHeader& header, RowTarget& target) override {
    const std::uint32_t width = header.width;
    const std::uint32_t height = header.height;
    if (frameX_ < 0 || frameY_ < 0 || frameWidth_ <= 0 || frameHeight_ <= 0 ||
        std::uint64_t{static_cast<std::uint32_t>(frameX_)} +
                static_cast<std::uint32_t>(frameWidth_) >
            width ||
        std::uint64_t{static_cast<std::uint32_t>(frameY_)} +
                static_cast<std::uint32_t>(frameHeight_) >
            height) {
      ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
    }

    const std::size_t stride = target.Stride();
    std::uint8_t* const pixels = target.Pixels();
    if (static_cast<std::uint32_t>(frameWidth_) != width ||
        static_cast<std::uint32_t>(frameHeight_) != height) {
      std::memset(pixels, 0, stride * height);
    }
    std::uint8_t* const frameStart = pixels + static_cast<std::size_t>(frameY_) * stride +
                                     static_cast<std::size_t>(frameX_) * kBytesPerPixel;
    if (header.transparency && target.KeepAlpha()) return DecodeWithAlpha(target, frameStart);
    DecodeArriving(target, frameStart, stride, height);
  }

 private:
  static constexpr std::size_t kBytesWithAlpha = 4;

  // The decoder's output: the frame into `out`, `stride` bytes a row, `pixelBytes` a pixel of
  // `mode`.
  bool InitConfig(WebPDecoderConfig& config, WEBP_CSP_MODE mode, std::uint8_t* out,
                  std::size_t stride, std::size_t pixelBytes) const {
    if (!WebPInitDecoderConfig(&config)) return false;
    config.output.colorspace = mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * static_cast<std::size_t>(frameHeight_ - 1) +
                                static_cast<std::size_t>(frameWidth_) * pixelBytes;
    return true;
  }

  // Decodes the frame into `out`, `stride` bytes a row, `pixelBytes` a pixel of `mode`.
  void Decode(WEBP_CSP_MODE mode, std::uint8_t* out, std::size_t stride, std::size_t pixelBytes) {
    WebPDecoderConfig config;
    if (!InitConfig(config, mode, out, stride, pixelBytes)) ThrowStatus(VP8_STATUS_INVALID_PARAM);
    const VP8StatusCode status = WebPDecode(fragment_.bytes, fragment_.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) ThrowStatus(status);
    if (config.input.width != frameWidth_ || config.input.height != frameHeight_) {
      ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
    }
  }

  // What one decoding of the whole frame says of it, with its output scaled to a single pixel:
  // the bitstream is decoded whole all the same, and nothing of the picture is written.
  VP8StatusCode StatusOfWholeDecoding() const {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    std::array<std::uint8_t, kBytesPerPixel> pixel{};
    config.options.use_scaling = 1;
    config.options.scaled_width = 1;
    config.options.scaled_height = 1;
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixel.data();
    config.output.u.RGBA.stride = static_cast<int>(pixel.size());
    config.output.u.RGBA.size = pixel.size();
    const VP8StatusCode status = WebPDecode(fragment_.bytes, fragment_.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status;
  }

  // Decodes the frame's colours into the canvas (`canvasHeight` rows) at `frameStart` a piece of
  // its bitstream at a time, telling the rows complete from the top as they are decoded, so that
  // they are turned into lines while the rest is decoded.  A frame the incremental decoder refuses
  // is refused for what one decoding of the whole frame finds, so the reasons for a damaged file
  // stay those of that decoding; rows already told complete (the scan may be reading them) are
  // not written again.
  void DecodeArriving(RowTarget& target, std::uint8_t* frameStart, std::size_t stride,
                      std::uint32_t canvasHeight) {
    WebPDecoderConfig config;
    if (!InitConfig(config, MODE_RGB, frameStart, stride, kBytesPerPixel)) {
      ThrowStatus(VP8_STATUS_INVALID_PARAM);
    }
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPINewDecoder(&config.output));
    if (!decoder) throw Failure::OutOfMemory();
    target.TopDownFromHere();
    const auto top = static_cast<std::uint32_t>(frameY_);
    // The rows above the frame are the canvas's, complete already.
    target.RowsComplete(top);
    WebPBitstreamFeatures features{};
    const bool lossless =
        WebPGetFeatures(fragment_.bytes, fragment_.size, &features) == VP8_STATUS_OK &&
        features.format == 2;
    const std::size_t piece =
        std::max(kSmallestPiece, fragment_.size / (lossless ? kLosslessPieces : kLossyPieces));
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    bool told = false;  // rows of the frame told complete
    for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < fragment_.size;) {
      given += std::min(piece, fragment_.size - given);
      status = WebPIUpdate(decoder.get(), fragment_.bytes, given);
      int rows = 0;
      int width = 0;
      int height = 0;
      if (status != VP8_STATUS_SUSPENDED && status != VP8_STATUS_OK) break;
      if (WebPIDecGetRGB(decoder.get(), &rows, &width, &height, nullptr) != nullptr &&
          width == frameWidth_ && height == frameHeight_ && rows > 0) {
        target.RowsComplete(top + static_cast<std::uint32_t>(std::min(rows, frameHeight_)));
        told = true;
      }
    }
    int width = 0;
    int height = 0;
    const bool decoded = status == VP8_STATUS_OK && WebPIDecGetRGB(decoder.get(), nullptr, &width,
                                                                   &height, nullptr) != nullptr;
    decoder.reset();
    if (status == VP8_STATUS_OUT_OF_MEMORY) ThrowStatus(status);
    if (!decoded) {
      if (told) {
        const VP8StatusCode whole = StatusOfWholeDecoding();
        if (whole != VP8_STATUS_OK) ThrowStatus(whole);
      }
      // Nothing of the frame told yet, or a frame that the incremental decoder refuses and one
      // decoding of the whole accepts (libwebp's decoders disagreeing): its rows as that gives.
      Decode(MODE_RGB, frameStart, stride, kBytesPerPixel);
    } else if (width != frameWidth_ || height != frameHeight_) {
      ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
    }
    // The rows below the frame too.
    target.RowsComplete(canvasHeight);
  }

  // The frame's colours and alphas: libwebp gives them together, in rows of their own for the
  // length of the decoding, which are then parted.  The canvas around a smaller frame is
  // transparent black.
  void DecodeWithAlpha(RowTarget& target, std::uint8_t* frameStart) {
    const auto frameWidth = static_cast<std::size_t>(frameWidth_);
    const std::size_t rgbaStride = frameWidth * kBytesWithAlpha;
    const PageBuffer rgba(rgbaStride * static_cast<std::size_t>(frameHeight_));
    auto* const decoded = reinterpret_cast<std::uint8_t*>(rgba.Data());
    Decode(MODE_RGBA, decoded, rgbaStride, kBytesWithAlpha);
    std::uint8_t* const alpha = target.Alpha();
    const std::size_t canvasWidth = target.Stride() / kBytesPerPixel;
    for (std::size_t y = 0; y < static_cast<std::size_t>(frameHeight_); ++y) {
      const std::uint8_t* in = decoded + y * rgbaStride;
      std::uint8_t* out = frameStart + y * target.Stride();
      std::uint8_t* outAlpha = alpha + (static_cast<std::size_t>(frameY_) + y) * canvasWidth +
                               static_cast<std::size_t>(frameX_);
      for (std::size_t x = 0; x < frameWidth; ++x, in += kBytesWithAlpha, out += kBytesPerPixel) {
        std::memcpy(out, in, kBytesPerPixel);
        outAlpha[x] = in[3];
      }
    }
  }

  PictureBytes& in_;
  std::vector<std::uint8_t> file_;  // the RIFF chunk up to the first frame's end
  WebPData data_{};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux_;
  int frameX_ = 0;
  int frameY_ = 0;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  WebPData fragment_{};  // the first frame's bitstream, within file_
};

}  // namespace

std::unique_ptr<PictureReader> OpenWebp(PictureBytes& in) {
  return std::make_unique<WebpReader>(in);
}

}  // namespace mozaikator
