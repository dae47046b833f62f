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
  // Every grid's tiles have one size (ispe), as grids must: libheif places the tiles by it.
  bool tilesOfOneSize = true;
  // A grid has a tile that is not an HEVC image (hvc1): an AV1 one (av01), say.
  bool gridOfOtherTiles = false;
  // The tile size of each grid of HEVC tiles, each size once.
  std::vector<HeifSize> hevcTileSizes;
  // The sizes of the images that are no tile of a grid, each size once (at most 64 of them;
  // `allOtherSizes` false where there were more).
  std::vector<HeifSize> otherSizes;
  bool allOtherSizes = true;
};

HeifLayout ReadHeifLayout(std::span<const std::uint8_t> file);

}  // namespace mozaikator
