#include "bitmap/picture_shrink.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <type_traits>
#include <optional>
#include <span>
#include <vector>

#include "platform/page_buffer.h"

namespace mozaikator {

namespace {

// How the `n` picture rows fall into `m` mosaic rows (1 <= m <= n), in units of 1/m of a
// picture row: a picture row is m units high, a mosaic row n.  Mosaic row k begins in picture
// row `first`, with the units `firstWeight` it shares with it; then come `whole` picture rows
// inside it (m units each), then the row it ends in with `lastWeight` units (0: it ends where
// a picture row ends), which is also the next mosaic row's first.
struct Cell {
  std::uint32_t first;
  std::uint32_t firstWeight;
  std::uint32_t whole;
  std::uint32_t lastWeight;
};

Cell CellOf(std::uint32_t k, std::uint32_t n, std::uint32_t m) {
  const std::uint64_t start = std::uint64_t{k} * n;
  const std::uint64_t end = start + n;
  const std::uint64_t first = start / m;
  const std::uint64_t firstEnd = std::min((first + 1) * m, end);
  const std::uint64_t rest = end - firstEnd;
  return Cell{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(firstEnd - start),
              static_cast<std::uint32_t>(rest / m), static_cast<std::uint32_t>(rest % m)};
}

// p / q rounded to the nearest whole number, halves up (q > 0).
std::uint64_t RoundedQuotient(std::uint64_t p, std::uint64_t q) {
  return p / q + ((p % q) * 2 >= q ? 1 : 0);
}

// The mosaic is made from the picture's rows in their order from the top, a mosaic row at a
// time.  A picture pixel's value ("sample") is its channels where no pixel has an opacity of
// its own (every weight an area alone: the areas of a mosaic pixel add up to width x height
// units), else each channel times the opacity, and the opacity itself.  The picture rows that
// lie whole inside a mosaic row are summed down each column first, as they come (in 16 or 32
// bits, passed on before they could overflow); the rows cut by the mosaic row's edges, and those
// sums, are summed across into the mosaic row's pixels, each picture column with its width in the
// mosaic pixel and each row with its height.  A row cut by the edge between two mosaic rows is
// summed across once, for both.  Every sum is of whole numbers, and is part of a mosaic pixel's,
// which is at most 255 * 255 * (width x height) <= 2^44.
template <typename Sample, std::size_t kLanes>
class Builder final : public MosaicBuilder {
 public:
  Builder(std::uint32_t width, std::uint32_t height, PictureSize size,
          const PictureOptions& options)
      : width_(width),
        height_(height),
        size_(size),
        alphaThreshold_(options.alphaThreshold),
        transparent_(options.transparent),
        area_(std::uint64_t{width} * height),
        samples_(kWeighted ? std::size_t{width} * kLanes : 0),
        whole_(std::size_t{width} * kLanes),
        mosaicRow_(std::size_t{size.width} * kLanes),
        rowAcross_(mosaicRow_.size()),
        spans_(SpansOf(width, size.width)),
        cell_(CellOf(0, height, size.height)),
        storage_(
            std::make_shared<PageBuffer>(std::size_t{size.width} * size.height * kBytesPerPixel)),
        mosaic_(reinterpret_cast<std::uint8_t*>(storage_->Data())) {}

  void AddRow(const std::uint8_t* rgb, const std::uint8_t* alpha) override {
    assert(y_ < height_);
    const Sample* samples = Samples(rgb, alpha);
    const std::uint32_t lastWhole = cell_.first + cell_.whole;
    // A mosaic row that begins where a picture row begins has that row whole (its first row
    // shared with the mosaic row above was added with it).
    assert(y_ != cell_.first || cell_.firstWeight == size_.height);
    if (y_ <= lastWhole) {
      AddWhole(samples);
    } else {
      // Cut by the edge: summed across once, for this mosaic row and the next.
      std::fill(rowAcross_.begin(), rowAcross_.end(), 0);
      Across(samples, 1, rowAcross_);
      for (std::size_t l = 0; l < mosaicRow_.size(); ++l) {
        mosaicRow_[l] += rowAcross_[l] * cell_.lastWeight;
      }
    }
    const bool ends = y_ == lastWhole + (cell_.lastWeight != 0 ? 1 : 0);
    ++y_;
    if (ends) EndMosaicRow();
  }

  bool Complete() const override { return y_ == height_; }

  std::unique_ptr<const PictureRows> Finish() override {
    assert(Complete());
    return std::make_unique<RgbRows>(static_cast<std::int32_t>(size_.width),
                                     static_cast<std::int32_t>(size_.height), storage_,
                                     alphaStorage_);
  }

 private:
  static constexpr bool kWeighted = kLanes == 4;
  // The sums of whole rows down a column: of bytes in 16 bits, up to 257 rows (255 * 257 =
  // 65535), half the memory to go through for every row; of weighted samples in 32 bits.
  using Whole = std::conditional_t<kWeighted, std::uint32_t, std::uint16_t>;
  static constexpr std::uint32_t kWholeRowsAtOnce = kWeighted ? 1u << 16 : 257;
  static_assert(std::uint64_t{kWholeRowsAtOnce} * (kWeighted ? 255 * 255 : 255) <=
                std::numeric_limits<Whole>::max());

  // The samples of a row: its bytes themselves, or the weighted ones.
  const Sample* Samples(const std::uint8_t* rgb, const std::uint8_t* alpha) {
    if constexpr (!kWeighted) {
      return rgb;
    } else {
      Sample* out = samples_.data();
      for (std::uint32_t j = 0; j < width_; ++j, rgb += kBytesPerPixel, out += kLanes) {
        const PixelColor color{rgb[0], rgb[1], rgb[2]};
        const std::uint32_t opacity = transparent_ && color == *transparent_ ? 0
                                      : alpha != nullptr                     ? alpha[j]
                                                                             : 255;
        out[0] = color.red * opacity;
        out[1] = color.green * opacity;
        out[2] = color.blue * opacity;
        out[3] = opacity;
      }
      return samples_.data();
    }
  }

  void AddWhole(const Sample* samples) {
    const std::size_t lanes = whole_.size();
    for (std::size_t l = 0; l < lanes; ++l) whole_[l] = static_cast<Whole>(whole_[l] + samples[l]);
    if (++wholeRows_ == kWholeRowsAtOnce) FlushWhole();
  }

  void FlushWhole() {
    if (wholeRows_ == 0) return;
    Across(whole_.data(), size_.height, mosaicRow_);
    std::fill(whole_.begin(), whole_.end(), 0);
    wholeRows_ = 0;
  }

  // A row of values (`kLanes` a picture column) summed across into `into` (`kLanes` a mosaic
  // column), times `height`: picture column j spans [j * w, (j + 1) * w) units, mosaic column
  // i [i * W, (i + 1) * W).  The columns inside a mosaic column are summed first and the sum
  // weighted once; a column cut by its edge (a picture column is never wider than a mosaic
  // column) is weighted into both.
  template <typename Value>
  void Across(const Value* values, std::uint64_t height, std::vector<std::uint64_t>& into) const {
    const std::uint64_t whole = height * size_.width;
    std::uint64_t* out = into.data();
    std::uint64_t carried[kLanes] = {};  // of the column cut by the edge of the one before
    for (const Span& span : spans_) {
      std::uint64_t sums[kLanes] = {};
      for (std::uint32_t j = 0; j < span.inside; ++j, values += kLanes) {
        for (std::size_t l = 0; l < kLanes; ++l) sums[l] += values[l];
      }
      for (std::size_t l = 0; l < kLanes; ++l) out[l] += sums[l] * whole + carried[l];
      if (span.cutPart != 0) {
        const std::uint64_t part = std::uint64_t{span.cutPart} * height;
        for (std::size_t l = 0; l < kLanes; ++l) {
          out[l] += values[l] * part;
          carried[l] = values[l] * (whole - part);
        }
        values += kLanes;
      } else {
        std::fill(std::begin(carried), std::end(carried), 0);
      }
      out += kLanes;
    }
  }

  // How the picture's columns fall into mosaic column i: after the column cut by its left edge,
  // if any, `inside` columns lie whole inside it, then the column cut by its right edge, with
  // `cutPart` units in it (0: it ends where a picture column ends).
  struct Span {
    std::uint32_t inside;
    std::uint32_t cutPart;
  };
  static std::vector<Span> SpansOf(std::uint32_t width, std::uint32_t mosaicWidth) {
    std::vector<Span> spans(mosaicWidth);
    const std::uint64_t w = mosaicWidth;  // the units of a picture column
    const std::uint64_t W = width;        // of a mosaic column
    for (std::uint32_t i = 0; i < mosaicWidth; ++i) {
      const std::uint64_t firstWhole = (i * W + w - 1) / w;
      const std::uint64_t end = (i + 1) * W;
      spans[i].inside = static_cast<std::uint32_t>(end / w - firstWhole);
      spans[i].cutPart = static_cast<std::uint32_t>(end % w);
    }
    return spans;
  }

  void EndMosaicRow() {
    FlushWhole();
    StoreRow(k_);
    std::fill(mosaicRow_.begin(), mosaicRow_.end(), 0);
    const bool shared = cell_.lastWeight != 0;
    if (++k_ == size_.height) return;
    cell_ = CellOf(k_, height_, size_.height);
    // The row cut by the edge is the next mosaic row's first.
    if (shared) {
      for (std::size_t l = 0; l < mosaicRow_.size(); ++l) {
        mosaicRow_[l] = rowAcross_[l] * cell_.firstWeight;
      }
    }
  }

  void StoreRow(std::uint32_t k) {
    std::uint8_t* out = mosaic_ + std::size_t{k} * size_.width * kBytesPerPixel;
    for (std::uint32_t i = 0; i < size_.width; ++i, out += kBytesPerPixel) {
      const std::uint64_t* sums = mosaicRow_.data() + std::size_t{i} * kLanes;
      std::uint64_t weight = area_;
      if constexpr (kWeighted) {
        weight = sums[3];
        if (!Kept(weight)) {
          LeaveOut(std::size_t{k} * size_.width + i);
          std::memset(out, 0, kBytesPerPixel);
          continue;
        }
      }
      for (std::size_t c = 0; c < kBytesPerPixel; ++c) {
        out[c] = static_cast<std::uint8_t>(RoundedQuotient(sums[c], weight));
      }
    }
  }

  // Whether a mosaic pixel whose weights add up to `weight` gives a line: the opacities'
  // mean over its area is its alpha.
  bool Kept(std::uint64_t weight) const {
    return weight != 0 && RoundedQuotient(weight, area_) >= alphaThreshold_;
  }

  void LeaveOut(std::size_t pixel) {
    if (alphaStorage_ == nullptr) {
      const std::size_t pixels = std::size_t{size_.width} * size_.height;
      alphaStorage_ = std::make_shared<PageBuffer>(pixels);
      alpha_ = reinterpret_cast<std::uint8_t*>(alphaStorage_->Data());
      std::memset(alpha_, kMosaicPixelKept, pixels);
    }
    alpha_[pixel] = kMosaicPixelLeftOut;
  }

  const std::uint32_t width_;
  const std::uint32_t height_;
  const PictureSize size_;
  const std::uint8_t alphaThreshold_;
  const std::optional<PixelColor> transparent_;
  const std::uint64_t area_;
  std::vector<Sample> samples_;           // of the row, where they are weighted
  std::vector<Whole> whole_;              // of the whole rows, down each column
  std::uint32_t wholeRows_ = 0;           // in whole_
  std::vector<std::uint64_t> mosaicRow_;  // of the mosaic row
  std::vector<std::uint64_t> rowAcross_;  // of the row cut by its edge
  const std::vector<Span> spans_;         // of the mosaic columns
  std::uint32_t y_ = 0;                   // the next picture row
  std::uint32_t k_ = 0;                   // the mosaic row
  Cell cell_;
  std::shared_ptr<PageBuffer> storage_;
  std::uint8_t* mosaic_;
  std::shared_ptr<PageBuffer> alphaStorage_;
  std::uint8_t* alpha_ = nullptr;
};

}  // namespace

void RowsWithMosaic::ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const {
  if (rows_ == nullptr) {
    std::fill(out.begin(), out.end(), PixelColor{});
    return;
  }
  rows_->ReadRow(x, y, out);
}

PictureSize MosaicSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth,
                       std::uint32_t maxHeight) {
  // A picture without pixels has none to make a mosaic of.
  if (width == 0 || height == 0 || FitsBounds(width, height, maxWidth, maxHeight)) {
    return {width, height};
  }
  // The side whose bound is the smaller fraction of it limits: maxWidth / width against
  // maxHeight / height, cross-multiplied (each product below 2^64).
  const bool widthLimits =
      maxWidth != 0 &&
      (maxHeight == 0 || std::uint64_t{maxWidth} * height <= std::uint64_t{maxHeight} * width);
  // The other side scaled by bound / side (bound < side) and rounded.
  const auto scaled = [](std::uint32_t other, std::uint32_t bound, std::uint32_t side) {
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(RoundedQuotient(std::uint64_t{other} * bound, side), 1));
  };
  if (widthLimits) return {maxWidth, scaled(height, maxWidth, width)};
  return {scaled(width, maxHeight, height), maxHeight};
}

std::unique_ptr<MosaicBuilder> MosaicBuilder::Make(std::uint32_t width, std::uint32_t height,
                                                   PictureSize size, const PictureOptions& options,
                                                   bool withAlpha) {
  assert(size.width >= 1 && size.height >= 1 && size.width <= width && size.height <= height);
  if (options.transparent || withAlpha) {
    return std::make_unique<Builder<std::uint32_t, 4>>(width, height, size, options);
  }
  return std::make_unique<Builder<std::uint8_t, kBytesPerPixel>>(width, height, size, options);
}

std::unique_ptr<const PictureRows> ShrinkRows(const PictureRows& rows, PictureSize size,
                                              const PictureOptions& options) {
  const auto width = static_cast<std::uint32_t>(rows.Width());
  const auto height = static_cast<std::uint32_t>(rows.Height());
  const std::unique_ptr<MosaicBuilder> builder =
      MosaicBuilder::Make(width, height, size, options, rows.AlphaRow(0) != nullptr);
  std::vector<PixelColor> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.ReadRow(0, static_cast<std::int32_t>(y), row);
    builder->AddRow(reinterpret_cast<const std::uint8_t*>(row.data()),
                    rows.AlphaRow(static_cast<std::int32_t>(y)));
  }
  return builder->Finish();
}

bool ShrinkToFit(std::unique_ptr<const PictureRows>& rows, const PictureOptions& options) {
  const auto width = static_cast<std::uint32_t>(rows->Width());
  const auto height = static_cast<std::uint32_t>(rows->Height());
  const PictureSize size = MosaicSize(width, height, options.maxWidth, options.maxHeight);
  if (size == PictureSize{width, height}) return false;
  if (const auto* made = dynamic_cast<const RowsWithMosaic*>(rows.get())) {
    rows = made->TakeMosaic();
    return true;
  }
  rows = ShrinkRows(*rows, size, options);
  return true;
}

}  // namespace mozaikator
