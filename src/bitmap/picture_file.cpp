#include "bitmap/picture_file.h"

#include <algorithm>
#include <string>

#include "bitmap/bmp_file.h"
#include "bitmap/picture_bytes.h"
#include "bitmap/png_file.h"
#include "bitmap/picture_failure.h"
#include "platform/failure.h"
#include "platform/files.h"
#if MOZAIKATOR_WITH_JPEG
#include "bitmap/jpeg_file.h"
#endif
#if MOZAIKATOR_WITH_GIF
#include "bitmap/gif_file.h"
#endif
#if MOZAIKATOR_WITH_WEBP
#include "bitmap/webp_file.h"
#endif

namespace mozaikator {

namespace {

// BMP files have no signature of their own that the reader insists on: it takes what no
// other format claims, and so comes last.  A WebP file is a RIFF file whose form type, bytes
// 8 to 11, is WEBP: its reader checks those bytes and refuses any other RIFF file.
const PictureFormat kFormats[] = {
    {"PNG", kPngSignature, &ReadPng},
#if MOZAIKATOR_WITH_JPEG
    {"JPEG", kJpegSignature, &ReadJpeg},
#endif
#if MOZAIKATOR_WITH_GIF
    {"GIF", kGif89Signature, &ReadGif, {}, kGif87Signature},
#endif
#if MOZAIKATOR_WITH_WEBP
    {"WebP", kRiffSignature, &ReadWebp, kWebpFormType},
#endif
    {"BMP", {}, &ReadBmp},
};
static_assert(kPngSignature.size() <= kLongestSignature);
#if MOZAIKATOR_WITH_WEBP
static_assert(8 + kWebpFormType.size() <= kLongestSignature);
#endif

std::unique_ptr<const PictureRows> Read(PictureBytes& in, const PictureFormat* format,
                                        PictureRowsObserver* observer) {
  // A file shorter than the longest signature is still told by the bytes it has.
  if (format == nullptr) {
    const std::span<const std::uint8_t> start = in.Peek(
        static_cast<std::size_t>(std::min<std::uint64_t>(kLongestSignature, in.Remaining())));
    // A pipe or device that carries nothing is no empty picture, as an empty file is: most
    // often the program that was to write the picture into it failed.
    if (start.empty() && in.IsStream()) throw Failure::StreamRead();
    format = &FormatOfStart(start);
  }
  return format->read(in, observer);
}

// How long a named pipe may stay without a writer: enough for a program started with it (or
// just before it) to open it, short enough that a pipe nobody writes cannot hold the run; such
// a pipe then counts as one that carried nothing.
constexpr int kWriterWaitMilliseconds = 10000;

// What a pipe may still carry after its picture, read so that the program that writes it can
// finish writing; beyond it the pipe is closed, and a stream without end cannot hold the run.
constexpr std::uint64_t kMostDrained = std::uint64_t{64} << 20;

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

namespace {

bool BeginsWith(std::span<const std::uint8_t> start, std::span<const std::uint8_t> signature) {
  return start.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), start.begin());
}

}  // namespace

const PictureFormat& FormatOfStart(std::span<const std::uint8_t> start) {
  for (const PictureFormat& format : kFormats) {
    constexpr std::size_t kSecondPart = 8;
    if ((BeginsWith(start, format.signature) ||
         (!format.otherSignature.empty() && BeginsWith(start, format.otherSignature))) &&
        (format.signatureAt8.empty() ||
         (start.size() >= kSecondPart + format.signatureAt8.size() &&
          std::equal(format.signatureAt8.begin(), format.signatureAt8.end(),
                     start.begin() + kSecondPart)))) {
      return format;
    }
  }
  return std::end(kFormats)[-1];
}

void ThrowTooWide(std::string_view format) {
  throw InvalidPicture(format, PictureFailure::kTooWide, std::to_string(kMaxPictureWidth));
}

void ThrowTooManyPixels(std::string_view format) {
  throw InvalidPicture(format, PictureFailure::kTooManyPixels, std::to_string(kMaxPicturePixels));
}

void CheckPictureSize(std::string_view format, std::uint64_t width, std::uint64_t height) {
  if (width > kMaxPictureWidth) ThrowTooWide(format);
  if (width * height > kMaxPicturePixels) ThrowTooManyPixels(format);
}

const PictureFormat* FormatNamed(std::string_view name) {
  for (const PictureFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

void BmpPicture::Load(const std::string& path, PictureRowsObserver* observer) {
  InputFile file(path);
  file.AwaitWriter(kWriterWaitMilliseconds);
  PictureBytes in(file);
  std::unique_ptr<const PictureRows> rows = Read(in, nullptr, observer);
  in.DrainStream(kMostDrained);
  rows_ = std::move(rows);
}

void BmpPicture::LoadBytes(std::span<const std::uint8_t> bytes, const PictureFormat* format) {
  PictureBytes in(bytes);
  rows_ = Read(in, format, nullptr);
}

}  // namespace mozaikator
