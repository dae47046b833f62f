#include "bitmap/picture_file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/picture_bytes.h"
#include "bitmap/picture_failure.h"
#include "bitmap/picture_file_testing.h"
#include "bitmap/picture_orientation.h"
#include "bitmap/picture_shrink.h"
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
std::unique_ptr<PictureReader> OpenTga(PictureBytes& in);
bool IsTgaStart(std::span<const std::uint8_t> start);
std::unique_ptr<PictureReader> OpenHeif(PictureBytes& in);
std::unique_ptr<PictureReader> OpenTiff(PictureBytes& in);

namespace {

// BMP files have no signature of their own that the reader insists on: it takes what no
// other format claims, and so comes last.  A WebP file is a RIFF file whose form type, bytes
// 8 to 11, is WEBP.  A TIFF file begins with its byte order, II or MM, and 42 (43 for
// BigTIFF) in that order.  TGA files have no signature: one is told by its header,
// once no signature has matched.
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
#if MOZAIKATOR_WITH_TIFF
    // Little-endian and big-endian, classic and BigTIFF: the signatures hold NUL bytes, so
    // the text is given with its length.
    {"TIFF", std::string_view("II*\0|MM\0*|II+\0|MM\0+", 19), &OpenTiff},
#endif
#if MOZAIKATOR_WITH_HEIF
    // An ISO base media file (its first box "ftyp"): the reader takes it as HEIC or AVIF only
    // where that box names one of their brands.
    {"HEIF", "????ftyp", &OpenHeif, nullptr, true},
#endif
    {"TGA", {}, &OpenTga, &IsTgaStart},  // told by its header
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
static_assert(kLongestSignature <= kLongestStart && kLongestStart <= PictureBytes::kMaxPeek);

// `storedMayArrive`: rows the reader keeps as stored may arrive through `arrival` too.
std::unique_ptr<const PictureRows> Read(PictureBytes& in, const PictureFormat* format,
                                        RowArrival* arrival, const PictureOptions& options,
                                        PictureHeader* read = nullptr,
                                        bool storedMayArrive = false) {
  // A file shorter than the longest signature is still told by the bytes it has.
  if (format == nullptr) {
    const std::span<const std::uint8_t> start =
        in.Peek(static_cast<std::size_t>(std::min<std::uint64_t>(kLongestStart, in.Remaining())));
    // A pipe or device that carries nothing is no empty picture, as an empty file is: most
    // often the program that was to write the picture into it failed.
    if (start.empty() && in.IsStream()) throw Failure::StreamRead();
    format = &FormatOfStart(start);
  }
  const std::unique_ptr<PictureReader> reader = format->open(in);
  reader->WantUpright(options.applyOrientation);
  PictureHeader scratch;
  PictureHeader& header = read != nullptr ? *read : scratch;
  header = reader->ReadHeader();
  if (std::unique_ptr<const PictureRows> stored =
          reader->StoredRowsArriving(storedMayArrive ? arrival : nullptr)) {
    return stored;
  }
  CheckPictureSize(format->name, header.width, header.height);
  // The rows of a picture that is to be shrunk are not those of the script: they never arrive.
  // Turned upright, the picture may have its sides the other way round.
  const bool shrinks =
      !FitsBounds(header.width, header.height, options.maxWidth, options.maxHeight) ||
      (options.applyOrientation &&
       !FitsBounds(header.height, header.width, options.maxWidth, options.maxHeight));
  RowTarget target(header.width, header.height, shrinks ? nullptr : arrival,
                   options.alphaThreshold > 0, options.applyOrientation);
  target.Orientation(header.orientation);
  // Rows that come from the top are shrunk as they come, while they are in the cache; the
  // mosaic is the picture's unless its rows are changed (turned upright) first.
  const PictureSize mosaicSize =
      MosaicSize(header.width, header.height, options.maxWidth, options.maxHeight);
  std::unique_ptr<MosaicBuilder> mosaic;
  if (mosaicSize != PictureSize{header.width, header.height}) {
    mosaic = MosaicBuilder::Make(header.width, header.height, mosaicSize, options, false);
    target.ShrinkAsRowsComplete(mosaic.get());
  }
  // Palette and grey pictures are held at their own depth (IndexedRows): a step that works on
  // the decoded bytes rather than through PictureRows::ReadRow allows no indexes, as the
  // mosaic made as rows come does.
  target.AllowIndexes(mosaic == nullptr);
  reader->DecodeRows(header, target);
  if (target.RowsDropped()) {
    // A reader that wrote fewer rows than it has leaves the others black.
    const std::vector<std::uint8_t> black(target.Stride());
    while (!mosaic->Complete()) mosaic->AddRow(black.data(), nullptr);
    return std::make_unique<RowsWithMosaic>(header.width, header.height, mosaic->Finish());
  }
  std::unique_ptr<const PictureRows> rows = target.Rows();
  if (mosaic != nullptr && mosaic->Complete()) {
    return std::make_unique<RowsWithMosaic>(std::move(rows), mosaic->Finish());
  }
  return rows;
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
  for (const PictureFormat& format : kFormats) {
    if (format.recognises != nullptr && format.recognises(start)) return format;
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

bool RowTarget::TakeIndexes(unsigned bits, const IndexColors& colors) {
  if (!indexesAllowed_ || storage_ != nullptr) return false;
  indexBits_ = bits;
  indexColors_ = std::make_unique<IndexColors>(colors);
  return true;
}

std::unique_ptr<const PictureRows> RowTarget::Rows() {
  // A picture without pixels still has its memory.
  Pixels();
  const auto width = static_cast<std::int32_t>(width_);
  const auto height = static_cast<std::int32_t>(height_);
  if (indexBits_ != 0) {
    return std::make_unique<IndexedRows>(width, height, indexBits_, *indexColors_, storage_,
                                         alphaStorage_);
  }
  return std::make_unique<RgbRows>(width, height, storage_, alphaStorage_);
}

std::uint8_t* RowTarget::Alpha() {
  if (!alphaKept_) return nullptr;
  if (alphaStorage_ == nullptr) {
    alphaStorage_ = std::make_shared<PageBuffer>(std::size_t{width_} * height_);
    alpha_ = reinterpret_cast<std::uint8_t*>(alphaStorage_->Data());
  }
  return alpha_;
}

void RowTarget::Orientation(std::uint8_t orientation) {
  turned_ = applyOrientation_ && orientation != 1;
  if (turned_) arrival_ = nullptr;
}

void RowTarget::DropAlpha() {
  alphaKept_ = false;
  alphaStorage_.reset();
  alpha_ = nullptr;
}

void RowTarget::TopDownFromHere() {
  topDown_ = true;
  // Rows that are shrunk as they come, as they are stored, and that nobody waits for, need not
  // be held: a reader that writes them one at a time (RowToWrite) has each added to the mosaic
  // and gone.  The memory for them is taken when a reader asks for it.
  // Rows that are to be turned upright first are not shrunk as they come.
  if (turned_) mosaic_ = nullptr;
  rowsMayGo_ = mosaic_ != nullptr && !alphaKept_ && storage_ == nullptr;
  if (rowsMayGo_) return;
  // The rows shrunk as they come are taken from the picture's memory.
  if (mosaic_ != nullptr) Pixels();
  if (arrival_ != nullptr && !alphaKept_) arrival_->Begin(Rows());
}

std::uint8_t* RowTarget::RowToWrite(std::uint32_t y) {
  if (rowsMayGo_ && storage_ == nullptr) {
    if (window_.empty()) window_.resize(std::max<std::size_t>(Stride(), 1));
    return window_.data();
  }
  return Pixels() + std::size_t{y} * Stride();
}

void RowTarget::RowsComplete(std::uint32_t count) {
  if (!topDown_) return;
  if (!window_.empty() && storage_ == nullptr) {
    // The one row written since the last.
    if (added_ < count) mosaic_->AddRow(window_.data(), nullptr);
    added_ = count;
  } else if (mosaic_ != nullptr && !alphaKept_ && pixels_ != nullptr) {
    for (; added_ < count; ++added_) mosaic_->AddRow(pixels_ + added_ * Stride(), nullptr);
  }
  if (arrival_ != nullptr) arrival_->Complete(static_cast<std::int32_t>(count));
}

void BmpPicture::Load(const std::string& path, RowArrival* arrival, const PictureOptions& options) {
  const ArrivalEnd end(arrival);
  InputFile file(path);
  file.AwaitWriter(kWriterWaitMilliseconds);
  PictureBytes in(file);
  PictureHeader header;
  // Stored rows (BMP's, which record no orientation) reach the scan as they are read only where
  // the load changes nothing of them.
  const bool storedMayArrive = options.maxWidth == 0 && options.maxHeight == 0;
  std::unique_ptr<const PictureRows> rows =
      Read(in, nullptr, arrival, options, &header, storedMayArrive);
  if (options.applyOrientation) rows = Upright(std::move(rows), header.orientation);
  in.DrainStream(kMostDrained);
  Store(std::move(rows), options);
}

void BmpPicture::Store(std::unique_ptr<const PictureRows> rows, const PictureOptions& options) {
  const bool shrunk = ShrinkToFit(rows, options);
  rows_ = std::move(rows);
  // A shrunk picture's alphas say only which pixels are kept, the threshold applied.
  alphaThreshold_ = shrunk ? kMosaicPixelKept : options.alphaThreshold;
  shrunk_ = shrunk;
}

void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
               const PictureFormat* format, const PictureOptions& options) {
  PictureBytes in(bytes);
  PictureHeader header;
  std::unique_ptr<const PictureRows> rows = Read(in, format, nullptr, options, &header);
  if (options.applyOrientation) rows = Upright(std::move(rows), header.orientation);
  picture.Store(std::move(rows), options);
}

void LoadBytes(BmpPicture& picture, std::span<const std::uint8_t> bytes,
               const PictureFormat* format, std::uint8_t alphaThreshold) {
  PictureOptions options;
  options.alphaThreshold = alphaThreshold;
  LoadBytes(picture, bytes, format, options);
}

PictureHeader HeaderOfBytes(std::span<const std::uint8_t> bytes, const PictureFormat* format) {
  PictureBytes in(bytes);
  PictureHeader header;
  Read(in, format, nullptr, PictureOptions{}, &header);
  return header;
}

}  // namespace mozaikator
