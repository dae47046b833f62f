/*
 * Turns rows into script lines on the calling thread, the last row first and numbered 0. Colours
 * are fetched a chunk at a time; a fast formatter's row writer then puts their lines straight into
 * the script's room, while any other formatter builds one string per pixel. Both ways stop the
 * whole scan once ScanIsInVain holds.
 */
#include "app/pixel_scan.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "app/scan_parts.h"

namespace mozaikator {

using namespace scan;

void ScanInOneThread(const PictureRows& rows, std::uint8_t alphaThreshold, RowArrival* arrival,
                     const PixelLineFormatter& formatter,
                     const std::optional<PixelColor>& transparent, ScriptWriter& script) {
  std::optional<PixelRowWriter> writer;
  if (formatter.IsFast()) writer.emplace(formatter);
  BmpRowReader reader(rows);
  std::array<PixelColor, 4096> chunk;
  std::string line;
  const std::int32_t height = rows.Height();
  const std::int32_t width = rows.Width();
  for (std::int32_t y = height - 1; y >= 0; --y) {
    const std::int32_t row = height - y - 1;
    // The wait is for a count, not an index: at height 10, y = 9 is row 0 and needs one arrived
    // row.
    if (arrival != nullptr && !arrival->WaitForRows(row + 1)) return;
    if (writer) writer->BeginRow(row);
    const std::uint8_t* const alpha = rows.AlphaRow(y);
    const std::uint8_t threshold = alphaThreshold;
    for (std::int32_t x = 0; x < width;) {
      // At width 10000 the chunks are 4096, 4096 and 1808 pixels.
      const auto count =
          static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), std::int64_t{width} - x));
      const std::span<PixelColor> colors(chunk.data(), count);
      reader.Read(x, y, colors);
      if (!writer) {
        for (const PixelColor& color : colors) {
          // `x` is the column in the whole row, as `alpha` needs, and moves on for skipped pixels
          // too.
          if (color != transparent && (alpha == nullptr || alpha[x] >= threshold)) {
            line.clear();
            formatter.AppendTo(line, x, row, color.red, color.green, color.blue);
            script.AppendLine(line);
            // Only a line that reaches the script can find its write failed.
            if (ScanIsInVain(script, formatter)) return;
          }
          ++x;
        }
        continue;
      }
      LineRoom room = ScriptRoom(script);
      const auto flush = [&script, &formatter](LineRoom& full) {
        script.Advance(full.next);
        if (ScanIsInVain(script, formatter)) return false;
        full = ScriptRoom(script);
        return true;
      };
      // The closing flush hands over the chunk's last lines, since `room` ends with this pass.
      if (!WriteKeptRowLines(*writer, ChannelBytes(colors.data()),
                             alpha == nullptr ? nullptr : alpha + x, threshold, count, transparent,
                             room, flush) ||
          !flush(room)) {
        return;
      }
      x += static_cast<std::int32_t>(count);
    }
  }
}

}  // namespace mozaikator
