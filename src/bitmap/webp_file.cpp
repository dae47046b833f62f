#include "bitmap/webp_file.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/picture_bytes.h"
#include "bitmap/picture_file.h"
#include "platform/failure.h"
#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

constexpr std::string_view kFormat = "WebP";
constexpr std::size_t kRiffHeader = 8;  // "RIFF" and the size of what follows
// Enough of the file for its dimensions: the RIFF header and the first chunk's header fields.
constexpr std::size_t kFeaturesPrefix = 64;

[[noreturn]] void ThrowStatus(VP8StatusCode status) {
  if (status == VP8_STATUS_OUT_OF_MEMORY) throw Failure::OutOfMemory();
  // The whole file is decoded at once: data that stops short is not enough data.
  if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
  throw Failure::InvalidPicture(kFormat, PictureFailure::kDecoder,
                                WebpStatusText(static_cast<int>(status)));
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

}  // namespace

std::unique_ptr<const PictureRows> ReadWebp(PictureBytes& in, PictureRowsObserver*) {
  // The file's bytes up to the end of its RIFF chunk (libwebp reads no further).
  std::vector<std::uint8_t> file(
      static_cast<std::size_t>(std::min<std::uint64_t>(in.Remaining(), kFeaturesPrefix)));
  file.resize(in.ReadUpTo(file.data(), file.size()));
  if (file.size() < kRiffHeader) ThrowStatus(VP8_STATUS_NOT_ENOUGH_DATA);
  WebPBitstreamFeatures features{};
  const VP8StatusCode headerStatus = WebPGetFeatures(file.data(), file.size(), &features);
  if (headerStatus == VP8_STATUS_OK) {
    CheckPictureSize(kFormat, static_cast<std::uint32_t>(features.width),
                     static_cast<std::uint32_t>(features.height));
  } else if (headerStatus != VP8_STATUS_NOT_ENOUGH_DATA) {
    ThrowStatus(headerStatus);
  }
  const std::uint64_t riffEnd = std::uint64_t{ReadLe32(file.data() + 4)} + kRiffHeader;
  const std::uint64_t rest =
      std::min<std::uint64_t>(in.Remaining(), riffEnd > file.size() ? riffEnd - file.size() : 0);
  const std::size_t prefix = file.size();
  file.resize(prefix + in.ReadUpTo(rest, [&file, prefix](std::size_t count) {
    file.resize(prefix + count);
    return file.data() + prefix;
  }));

  // A file cut short of its RIFF chunk's end.
  if (file.size() < riffEnd) ThrowStatus(VP8_STATUS_NOT_ENOUGH_DATA);

  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  WebPIterator frame{};
  if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    // The demuxer does not say why: the decoder's own look at the file does.
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    ThrowStatus(status != VP8_STATUS_OK ? status : VP8_STATUS_BITSTREAM_ERROR);
  }
  const std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  const int frameX = frame.x_offset;
  const int frameY = frame.y_offset;
  const int frameWidth = frame.width;
  const int frameHeight = frame.height;
  const WebPData fragment = frame.fragment;
  WebPDemuxReleaseIterator(&frame);
  CheckPictureSize(kFormat, width, height);
  if (frameX < 0 || frameY < 0 || frameWidth <= 0 || frameHeight <= 0 ||
      std::uint64_t{static_cast<std::uint32_t>(frameX)} + static_cast<std::uint32_t>(frameWidth) >
          width ||
      std::uint64_t{static_cast<std::uint32_t>(frameY)} + static_cast<std::uint32_t>(frameHeight) >
          height) {
    ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
  }

  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  auto rows = std::make_shared<PageBuffer>(stride * height);
  auto* const pixels = reinterpret_cast<std::uint8_t*>(rows->Data());
  if (static_cast<std::uint32_t>(frameWidth) != width ||
      static_cast<std::uint32_t>(frameHeight) != height) {
    std::memset(pixels, 0, stride * height);
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) ThrowStatus(VP8_STATUS_INVALID_PARAM);
  config.output.colorspace = MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels + static_cast<std::size_t>(frameY) * stride +
                              static_cast<std::size_t>(frameX) * kBytesPerPixel;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = stride * static_cast<std::size_t>(frameHeight - 1) +
                              static_cast<std::size_t>(frameWidth) * kBytesPerPixel;
  const VP8StatusCode status = WebPDecode(fragment.bytes, fragment.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) ThrowStatus(status);
  if (config.input.width != frameWidth || config.input.height != frameHeight) {
    ThrowStatus(VP8_STATUS_BITSTREAM_ERROR);
  }
  return std::make_unique<RgbRows>(static_cast<std::int32_t>(width),
                                   static_cast<std::int32_t>(height), std::move(rows));
}

}  // namespace mozaikator
