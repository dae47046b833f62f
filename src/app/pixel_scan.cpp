/*
 * Sends both a picture in memory and rows still arriving through ScanRows, which picks the scan in
 * one thread or in bands.
 */
#include "app/pixel_scan.h"

namespace mozaikator {

namespace {

void ScanRows(const PictureRows& rows, std::uint8_t alphaThreshold, RowArrival* arrival,
              const PixelLineFormatter& formatter, const std::optional<PixelColor>& transparent,
              ScriptWriter& script, std::size_t bandBytes) {
  // An empty picture leaves the script untouched.
  if (rows.Width() <= 0 || rows.Height() <= 0) return;
  // A width of 65536 still goes to the bands, 65537 does not.
  if (!formatter.IsFast() || rows.Width() > kMaxBandWidth) {
    ScanInOneThread(rows, alphaThreshold, arrival, formatter, transparent, script);
    return;
  }
  ScanInBands(rows, alphaThreshold, arrival, formatter, transparent, script, bandBytes);
}

}  // namespace

void ScanPixels(const BmpPicture& picture, const PixelLineFormatter& formatter,
                const std::optional<PixelColor>& transparent, ScriptWriter& script,
                std::size_t bandBytes) {
  // No arrival to wait for: the rows are all there.
  ScanRows(picture.Rows(), picture.AlphaThreshold(), nullptr, formatter, transparent, script,
           bandBytes);
}

void ScanBottomUpRows(RowArrival& rows, const PixelLineFormatter& formatter,
                      const std::optional<PixelColor>& transparent, ScriptWriter& script,
                      std::size_t bandBytes) {
  // With threshold 0 no alpha can lie below it, so transparency by alpha drops no pixel here.
  ScanRows(rows.BottomUpRows(), 0, &rows, formatter, transparent, script, bandBytes);
}

}  // namespace mozaikator
