// What a HEIF file's header boxes say of its images' layout, read before libheif decodes them:
// the images derived from others (a grid from its tiles, an overlay from its layers: "dimg"
// references), the item types of those (iinf), and the sizes of the images (their "ispe"
// properties: iprp's ipco and ipma).  Boxes that are damaged or cut short end the reading of
// their part; libheif judges the file itself.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mozaikator {

struct HeifSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const HeifSize&) const = default;
};

struct HeifLayout {
  // The most images one image is derived from (a grid's tiles), counted over all its dimg
  // references; a file of more than 65536 references in all counts as that many.
  std::uint64_t mostDerivedFrom = 0;
  // Every grid's tiles have one size (ispe), as grids must: libheif places the tiles by it
  // (false only as far as the boxes are sound).
  bool tilesOfOneSize = true;
  // The boxes read were sound: whole, each once.
  bool sound = true;
  // An image is derived from others but is not a grid of HEVC tiles (hvc1) of one size (an
  // overlay, a grid of AV1 tiles), or the boxes were not sound.
  bool tilesOneAtATime = false;
  // The tile size of each grid of HEVC tiles, each size once.
  std::vector<HeifSize> hevcTileSizes;
  // The sizes of the images that are no tile of a grid, each size once (at most 64 of them;
  // `allOtherSizes` false where there were more).
  std::vector<HeifSize> otherSizes;
  bool allOtherSizes = true;
};

HeifLayout ReadHeifLayout(std::span<const std::uint8_t> file);

}  // namespace mozaikator
