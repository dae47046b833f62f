#include "bitmap/picture_shrink.h"

#include <algorithm>
#include <cassert>
#include <cstring>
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

// The picture's columns are summed in strips of at most this many (or a sixteenth of the
// width, for the widest pictures, so that a row decoded from its start each time is decoded
// at most 16 times): the sums of a strip's columns take memory of the strip's width.
constexpr std::uint32_t kStripColumns = 16384;
constexpr std::uint32_t kMostStrips = 16;

// The mosaic is made a mosaic row at a time, and each mosaic row a strip of picture columns at
// a time: the strip's picture rows inside the mosaic row are summed down each column, with
// their heights as weights, and then the columns across into the mosaic row's pixels, with
// their widths.  A picture pixel's value ("sample") is its channels where no pixel has an
// opacity of its own (every weight an area alone: the areas of a mosaic pixel add up to
// width x height units), else each channel times the opacity and the opacity itself.  Every
// sum is of whole numbers: a mosaic pixel's at most 255 * 255 * (width x height) <= 2^44.
template <typename Sample, std::size_t kLanes>
class Shrinker {
 public:
  Shrinker(const PictureRows& rows, PictureSize size, const PictureOptions& options)
      : rows_(rows),
        width_(static_cast<std::uint32_t>(rows.Width())),
        height_(static_cast<std::uint32_t>(rows.Height())),
        size_(size),
        options_(options),
        area_(std::uint64_t{width_} * height_),
        stripColumns_(
            std::min(width_, std::max(kStripColumns, (width_ + kMostStrips - 1) / kMostStrips))),
        row_(stripColumns_),
        samples_(std::size_t{stripColumns_} * kLanes),
        whole_(samples_.size()),
        columns_(samples_.size()),
        mosaicRow_(std::size_t{size.width} * kLanes),
        storage_(
            std::make_shared<PageBuffer>(std::size_t{size.width} * size.height * kBytesPerPixel)),
        mosaic_(reinterpret_cast<std::uint8_t*>(storage_->Data())) {}

  std::unique_ptr<const PictureRows> Run() {
    for (std::uint32_t k = 0; k < size_.height; ++k) {
      const Cell cell = CellOf(k, height_, size_.height);
      std::fill(mosaicRow_.begin(), mosaicRow_.end(), 0);
      for (std::uint32_t x = 0; x < width_; x += stripColumns_) {
        const std::uint32_t count = std::min(stripColumns_, width_ - x);
        SumDown(cell, x, count);
        SumAcross(x, count);
      }
      StoreRow(k);
    }
    return std::make_unique<RgbRows>(static_cast<std::int32_t>(size_.width),
                                     static_cast<std::int32_t>(size_.height), storage_,
                                     alphaStorage_);
  }

 private:
  static constexpr bool kWeighted = kLanes == 4;
  // Whole rows summed in 32 bits before they could overflow them.
  static constexpr std::uint32_t kWholeRowsAtOnce = kWeighted ? 1u << 16 : 1u << 24;

  // columns_: the `count` columns from `x` on summed down the picture rows of `cell`.
  void SumDown(const Cell& cell, std::uint32_t x, std::uint32_t count) {
    const std::size_t lanes = std::size_t{count} * kLanes;
    const Sample* samples = Samples(cell.first, x, count);
    for (std::size_t l = 0; l < lanes; ++l) {
      columns_[l] = std::uint64_t{samples[l]} * cell.firstWeight;
    }
    for (std::uint32_t y = cell.first + 1; y <= cell.first + cell.whole;) {
      const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(
          std::uint64_t{y} + kWholeRowsAtOnce, std::uint64_t{cell.first} + cell.whole + 1));
      std::fill_n(whole_.begin(), lanes, 0);
      for (; y < end; ++y) {
        samples = Samples(y, x, count);
        for (std::size_t l = 0; l < lanes; ++l) whole_[l] += samples[l];
      }
      for (std::size_t l = 0; l < lanes; ++l) {
        columns_[l] += std::uint64_t{whole_[l]} * size_.height;
      }
    }
    if (cell.lastWeight != 0) {
      samples = Samples(cell.first + cell.whole + 1, x, count);
      for (std::size_t l = 0; l < lanes; ++l) {
        columns_[l] += std::uint64_t{samples[l]} * cell.lastWeight;
      }
    }
  }

  // The samples of the `count` pixels of row y from column x on.
  const Sample* Samples(std::uint32_t y, std::uint32_t x, std::uint32_t count) {
    const std::span<PixelColor> row(row_.data(), count);
    rows_.ReadRow(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), row);
    if constexpr (!kWeighted) {
      return reinterpret_cast<const std::uint8_t*>(row_.data());
    } else {
      const std::uint8_t* alpha = rows_.AlphaRow(static_cast<std::int32_t>(y));
      const std::optional<PixelColor>& transparent = options_.transparent;
      Sample* out = samples_.data();
      for (std::uint32_t j = 0; j < count; ++j, out += kLanes) {
        const PixelColor color = row[j];
        const std::uint32_t opacity = transparent && color == *transparent ? 0
                                      : alpha != nullptr                   ? alpha[x + j]
                                                                           : 255;
        out[0] = color.red * opacity;
        out[1] = color.green * opacity;
        out[2] = color.blue * opacity;
        out[3] = opacity;
      }
      return samples_.data();
    }
  }

  // The `count` column sums from picture column x on added across into the mosaic row: picture
  // column j spans [j * w, (j + 1) * w) units, mosaic column i [i * W, (i + 1) * W).
  void SumAcross(std::uint32_t x, std::uint32_t count) {
    const std::uint64_t w = size_.width;
    std::uint64_t i = std::uint64_t{x} * w / width_;
    std::uint64_t boundary = (i + 1) * width_;  // where mosaic column i ends
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::uint64_t start = (std::uint64_t{x} + j) * w;
      const std::uint64_t* column = columns_.data() + std::size_t{j} * kLanes;
      std::uint64_t* into = mosaicRow_.data() + i * kLanes;
      if (start + w <= boundary) {
        for (std::size_t l = 0; l < kLanes; ++l) into[l] += column[l] * w;
      } else {
        const std::uint64_t part = boundary - start;
        for (std::size_t l = 0; l < kLanes; ++l) {
          into[l] += column[l] * part;
          into[kLanes + l] += column[l] * (w - part);
        }
      }
      if (start + w >= boundary) {
        ++i;
        boundary += width_;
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
    return weight != 0 && RoundedQuotient(weight, area_) >= options_.alphaThreshold;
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

  const PictureRows& rows_;
  const std::uint32_t width_;
  const std::uint32_t height_;
  const PictureSize size_;
  const PictureOptions& options_;
  const std::uint64_t area_;
  const std::uint32_t stripColumns_;
  std::vector<PixelColor> row_;
  std::vector<Sample> samples_;         // of one row of the strip, where they are weighted
  std::vector<std::uint32_t> whole_;    // of whole rows of the strip
  std::vector<std::uint64_t> columns_;  // of the strip, down
  std::vector<std::uint64_t> mosaicRow_;
  std::shared_ptr<PageBuffer> storage_;
  std::uint8_t* mosaic_;
  std::shared_ptr<PageBuffer> alphaStorage_;
  std::uint8_t* alpha_ = nullptr;
};

}  // namespace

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

std::unique_ptr<const PictureRows> ShrinkRows(const PictureRows& rows, PictureSize size,
                                              const PictureOptions& options) {
  assert(size.width >= 1 && size.height >= 1 &&
         size.width <= static_cast<std::uint32_t>(rows.Width()) &&
         size.height <= static_cast<std::uint32_t>(rows.Height()));
  if (options.transparent || rows.AlphaRow(0) != nullptr) {
    return Shrinker<std::uint32_t, 4>(rows, size, options).Run();
  }
  return Shrinker<std::uint8_t, kBytesPerPixel>(rows, size, options).Run();
}

bool ShrinkToFit(std::unique_ptr<const PictureRows>& rows, const PictureOptions& options) {
  const auto width = static_cast<std::uint32_t>(rows->Width());
  const auto height = static_cast<std::uint32_t>(rows->Height());
  const PictureSize size = MosaicSize(width, height, options.maxWidth, options.maxHeight);
  if (size == PictureSize{width, height}) return false;
  rows = ShrinkRows(*rows, size, options);
  return true;
}

}  // namespace mozaikator
