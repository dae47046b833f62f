#include "bitmap/picture_file.h"

#include <algorithm>
#include <string>

#include "bitmap/picture_bytes.h"
#include "bitmap/picture_failure.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/row_arrival.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/page_buffer.h"

namespace mozaikator {

// The readers, each in a file of its own.
std::unique_ptr<PictureReader> OpenBmp(PictureBytes& in);
std::unique_ptr<PictureReader> OpenPng(PictureBytes& in);
std::unique_ptr<PictureReader> OpenJpeg(PictureBytes& in);
std::unique_ptr<PictureReader> OpenGif(PictureBytes& in);
std::unique_ptr<PictureReader> OpenWebp(PictureBytes& in);

namespace {

// BMP files have no signature of their own that the reader insists on: it takes what no
// other format claims, and so comes last.  A WebP file is a RIFF file whose form type, bytes
// 8 to 11, is WEBP.
constexpr PictureFormat kFormats[] = {
    {"PNG", "\x89PNG\r\n\x1A\n", &OpenPng},
#if MOZAIKATOR_WITH_JPEG
    {"JPEG", "\xFF\xD8\xFF", &OpenJpeg},
#endif
#if MOZAIKATOR_WITH_GIF
    {"GIF", "GIF87a|GIF89a", &OpenGif},
#endif
#if MOZAIKATOR_WITH_WEBP
    {"WebP", "RIFF????WEBP", &OpenWebp},
#endif
    {"BMP", {}, &OpenBmp},
};

// Whether `start` begins with one of the alternatives of `signature`.
constexpr bool Matches(std::span<const std::uint8_t> start, std::string_view signature) {
  for (std::size_t from = 0;;) {
    const std::size_t end = std::min(signature.find('|', from), signature.size());
    const std::string_view alternative = signature.substr(from, end - from);
    bool matches = start.size() >= alternative.size();
    for (std::size_t i = 0; matches && i < alternative.size(); ++i) {
      matches = alternative[i] == '?' || static_cast<std::uint8_t>(alternative[i]) == start[i];
    }
    if (matches) return true;
    if (end == signature.size()) return false;
    from = end + 1;
  }
}

constexpr bool SignaturesFit() {
  for (const PictureFormat& format : kFormats) {
    std::size_t length = 0;
    for (const char c : format.signature) {
      length = c == '|' ? 0 : length + 1;
      if (length > kLongestSignature) return false;
    }
  }
  return true;
}
static_assert(SignaturesFit());

// `storedMayArrive`: rows the reader keeps as stored may arrive through `arrival` too.
std::unique_ptr<const PictureRows> Read(PictureBytes& in, const PictureFormat* format,
                                        RowArrival* arrival, bool keepAlpha,
                                        PictureHeader* read = nullptr,
                                        bool storedMayArrive = false) {
  // A file shorter than the longest signature is still told by the bytes it has.
  if (format == nullptr) {
    const std::span<const std::uint8_t> start = in.Peek(
        static_cast<std::size_t>(std::min<std::uint64_t>(kLongestSignature, in.Remaining())));
    // A pipe or device that carries nothing is no empty picture, as an empty file is: most
    // often the program that was to write the picture into it failed.
    if (start.empty() && in.IsStream()) throw Failure::StreamRead();
    format = &FormatOfStart(start);
  }
  const std::unique_ptr<PictureReader> reader = format->open(in);
  PictureHeader scratch;
  PictureHeader& header = read != nullptr ? *read : scratch;
  header = reader->ReadHeader();
  if (std::unique_ptr<const PictureRows> stored =
          reader->StoredRowsArriving(storedMayArrive ? arrival : nullptr)) {
    return stored;
  }
  CheckPictureSize(format->name, header.width, header.height);
  RowTarget target(header.width, header.height, arrival, keepAlpha);
  reader->DecodeRows(header, target);
  // A picture without pixels still has its memory.
  target.Pixels();
  return std::make_unique<RgbRows>(static_cast<std::int32_t>(header.width),
                                   static_cast<std::int32_t>(header.height), target.Storage(),
                                   target.AlphaStorage());
}

// Ends the arrival of rows, however the load ends.
class ArrivalEnd {
 public:
  explicit ArrivalEnd(RowArrival* arrival) : arrival_(arrival) {}
  ~ArrivalEnd() {
    if (arrival_ != nullptr) arrival_->End();
  }
  ArrivalEnd(const ArrivalEnd&) = delete;
  ArrivalEnd& operator=(const ArrivalEnd&) = delete;

 private:
  RowArrival* arrival_;
};

// How long a named pipe may stay without a writer: enough for a program started with it (or
// just before it) to open it, short enough that a pipe nobody writes cannot hold the run; such
// a pipe then counts as one that carried nothing.
constexpr int kWriterWaitMilliseconds = 10000;

// What a pipe may still carry after its picture, read so that the program that writes it can
// finish writing; beyond it the pipe is closed, and a stream without end cannot hold the run.
constexpr std::uint64_t kMostDrained = std::uint64_t{64} << 20;

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat& FormatOfStart(std::span<const std::uint8_t> start) {
  for (const PictureFormat& format : kFormats) {
    if (!format.signature.empty() && Matches(start, format.signature)) return format;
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

std::uint8_t* RowTarget::Pixels() {
  if (storage_ == nullptr) {
    storage_ = std::make_shared<PageBuffer>(Stride() * height_);
    pixels_ = reinterpret_cast<std::uint8_t*>(storage_->Data());
  }
  return pixels_;
}

std::uint8_t* RowTarget::Alpha() {
  if (!alphaKept_) return nullptr;
  if (alphaStorage_ == nullptr) {
    alphaStorage_ = std::make_shared<PageBuffer>(std::size_t{width_} * height_);
    alpha_ = reinterpret_cast<std::uint8_t*>(alphaStorage_->Data());
  }
  return alpha_;
}

void RowTarget::TopDownFromHere() {
  Pixels();
  topDown_ = true;
  if (arrival_ != nullptr && !alphaKept_) {
    arrival_->Begin(static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_),
                    storage_);
  }
}

void RowTarget::RowsComplete(std::uint32_t count) {
  if (topDown_ && arrival_ != nullptr) arrival_->Complete(static_cast<std::int32_t>(count));
}

void BmpPicture::Load(const std::string& path, RowArrival* arrival, const PictureOptions& options) {
  const std::uint8_t alphaThreshold = options.alphaThreshold;
  const ArrivalEnd end(arrival);
  InputFile file(path);
  file.AwaitWriter(kWriterWaitMilliseconds);
  PictureBytes in(file);
  // Stored rows reach the scan as they are read only where the load changes nothing of them.
  const bool storedMayArrive = options.maxWidth == 0 && options.maxHeight == 0;
  std::unique_ptr<const PictureRows> rows =
      Read(in, nullptr, arrival, alphaThreshold > 0, nullptr, storedMayArrive);
  in.DrainStream(kMostDrained);
  rows_ = std::move(rows);
  alphaThreshold_ = alphaThreshold;
}

void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
               const PictureFormat* format, const PictureOptions& options) {
  const std::uint8_t alphaThreshold = options.alphaThreshold;
  PictureBytes in(bytes);
  picture.rows_ = Read(in, format, nullptr, alphaThreshold > 0);
  picture.alphaThreshold_ = alphaThreshold;
}

void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
               const PictureFormat* format, std::uint8_t alphaThreshold) {
  PictureOptions options;
  options.alphaThreshold = alphaThreshold;
  LoadBytes(picture, bytes, format, options);
}

PictureHeader HeaderOfBytes(std::span<const std::uint8_t> bytes) {
  PictureBytes in(bytes);
  PictureHeader header;
  Read(in, nullptr, nullptr, false, &header);
  return header;
}

}  // namespace mozaikator
