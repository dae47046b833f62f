// A picture shrunk to a mosaic of the size the user chose: the size, and the rule of a mosaic
// pixel.
//
// The picture's W x H pixels and the mosaic's w x h pixels are laid over the same rectangle.
// Measured in units of 1/(w * h) of a picture pixel, picture column j spans [j * w, (j + 1) * w)
// and mosaic column i spans [i * W, (i + 1) * W), and likewise down; a picture pixel's weight
// in a mosaic pixel is the area they share times the pixel's opacity (its alpha where the
// picture's alphas are kept, else 255; 0 for a pixel of the transparent colour).  A mosaic
// pixel's channel is the weighted mean of the channel, its alpha the area-weighted mean of the
// opacities, each rounded to the nearest whole number, halves up.  A mosaic pixel whose alpha
// is below the alpha threshold, or whose weights are all 0, gives no line.  Every step is
// whole-number arithmetic, so the mosaic is the same on every platform and in every build.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "bitmap/picture.h"

namespace mozaikator {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// Whether a `width` x `height` picture fits within the bounds (0: none).
constexpr bool FitsBounds(std::uint64_t width, std::uint64_t height, std::uint32_t maxWidth,
                          std::uint32_t maxHeight) {
  return (maxWidth == 0 || width <= maxWidth) && (maxHeight == 0 || height <= maxHeight);
}

// The mosaic of a `width` x `height` picture within the bounds (0: none): the picture's own
// size where it fits or has no pixels, else the largest size that fits both with the proportions
// kept: the limiting side equals its bound, the other is rounded to the nearest whole number,
// halves up, and is at least 1.
PictureSize MosaicSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth,
                       std::uint32_t maxHeight);

// In the alphas of a shrunk picture: a mosaic pixel that gives its line, and one that does
// not (the alphas say only that, the threshold having been applied).
inline constexpr std::uint8_t kMosaicPixelKept = 255;
inline constexpr std::uint8_t kMosaicPixelLeftOut = 0;

// Makes the mosaic from the rows of a picture, given in their order from the top.
class MosaicBuilder {
 public:
  // For a `width` x `height` picture, a mosaic at `size` (at most the picture's size, both
  // sides at least 1), by the rule above, with the opacities, threshold and transparent colour
  // of `options`; `withAlpha`: the rows come with alphas.  Memory beyond the mosaic's own: sums
  // of a row of the mosaic and of the picture (at most 32 bytes a picture column).
  // std::bad_alloc when that cannot be had.
  static std::unique_ptr<MosaicBuilder> Make(std::uint32_t width, std::uint32_t height,
                                             PictureSize size, const PictureOptions& options,
                                             bool withAlpha);
  virtual ~MosaicBuilder() = default;

  // The next row: `width` pixels of red, green and blue bytes, and their alphas where the rows
  // come with them.
  virtual void AddRow(const std::uint8_t* rgb, const std::uint8_t* alpha) = 0;
  // Whether every row has been added.
  virtual bool Complete() const = 0;
  // The mosaic, once complete.  Its alphas (kMosaicPixelKept or kMosaicPixelLeftOut) are there
  // only where a pixel is left out.
  virtual std::unique_ptr<const PictureRows> Finish() = 0;
};

// The rows of a picture with their mosaic, made while they were decoded: ShrinkToFit gives
// them that mosaic.  A step that changes the rows (turns them upright) makes other rows, and
// leaves the mosaic behind.  Rows that were not held read as black.
class RowsWithMosaic final : public PictureRows {
 public:
  RowsWithMosaic(std::unique_ptr<const PictureRows> rows, std::unique_ptr<const PictureRows> mosaic)
      : PictureRows(rows->Width(), rows->Height()),
        rows_(std::move(rows)),
        mosaic_(std::move(mosaic)) {}
  // Of a `width` x `height` picture whose rows were not held.
  RowsWithMosaic(std::uint32_t width, std::uint32_t height,
                 std::unique_ptr<const PictureRows> mosaic)
      : PictureRows(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)),
        mosaic_(std::move(mosaic)) {}

  void ReadRow(std::int32_t x, std::int32_t y, std::span<PixelColor> out) const override;
  bool DecodesFromRowStart() const override {
    return rows_ != nullptr && rows_->DecodesFromRowStart();
  }
  const std::uint8_t* AlphaRow(std::int32_t y) const override {
    return rows_ != nullptr ? rows_->AlphaRow(y) : nullptr;
  }

  // The mosaic, taken once (the rows are held as constant as every picture's are).
  std::unique_ptr<const PictureRows> TakeMosaic() const { return std::move(mosaic_); }

 private:
  std::unique_ptr<const PictureRows> rows_;  // null: not held
  mutable std::unique_ptr<const PictureRows> mosaic_;
};

// The mosaic of `rows` at `size` (at most the rows' size, both sides at least 1), by the rule
// above, as MosaicBuilder makes it.
std::unique_ptr<const PictureRows> ShrinkRows(const PictureRows& rows, PictureSize size,
                                              const PictureOptions& options);

// Replaces `rows` by their mosaic where they do not fit the bounds of `options`; whether it
// did.
bool ShrinkToFit(std::unique_ptr<const PictureRows>& rows, const PictureOptions& options);

}  // namespace mozaikator
