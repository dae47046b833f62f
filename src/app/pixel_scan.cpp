#include "app/pixel_scan.h"

namespace mozaikator {

void ScanPixels(const BmpPicture& picture, const PixelLineFormatter& formatter,
                const std::optional<PixelColor>& transparent, ScriptWriter& script,
                std::size_t bandBytes) {
  if (picture.Width() <= 0 || picture.Height() <= 0) return;
  if (!formatter.IsFast() || picture.Width() > kMaxBandWidth) {
    ScanInOneThread(picture, formatter, transparent, script);
    return;
  }
  ScanInBands(picture, formatter, transparent, script, bandBytes);
}

}  // namespace mozaikator
