// The pixel scan: the rows from the bottom up, each from left to right, the transparency test
// and one line per emitted pixel, into the script.
//
// With the fast formatter the rows are split into bands of whole rows; two threads (the
// caller's and one of the scan's own) each take the next band, make its lines with a row
// writer of their own in one of the script writer's spare blocks (drained first, so they hold
// nothing unwritten), and write them to the script when every band before it has been
// written.  So making lines and storing them go on side by side on two processors, and each
// band is written by the processor that made it.  The script's bytes are those of a scan in
// one thread, band after band.  The general formatter (which may fail) and pictures wider
// than kMaxBandWidth are scanned in the caller's thread alone.  The first failed write ends
// the scan on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/script_writer.h"
#include "bitmap/picture.h"
#include "bitmap/row_arrival.h"
#include "template/pixel_line.h"

namespace mozaikator {

// Lines per band are chosen so that a band's lines fill about this many bytes.
inline constexpr std::size_t kDefaultBandBytes = std::size_t{1} << 20;
// Wider pictures are scanned in one thread: a band thread holds the colours of a whole row.
inline constexpr std::int32_t kMaxBandWidth = std::int32_t{1} << 16;

// Appends the lines of every emitted pixel to `script`; a pixel of the colour `transparent`
// gives no line.  A failure of the formatter ends the scan with it.
void ScanPixels(const BmpPicture& picture, const PixelLineFormatter& formatter,
                const std::optional<PixelColor>& transparent, ScriptWriter& script,
                std::size_t bandBytes = kDefaultBandBytes);

// The two scans ScanPixels chooses from: in the caller's thread alone, the colours fetched a
// chunk of a row at a time; and in bands on two threads (a fast formatter, at most
// kMaxBandWidth columns).
void ScanInOneThread(const BmpPicture& picture, const PixelLineFormatter& formatter,
                     const std::optional<PixelColor>& transparent, ScriptWriter& script);
void ScanInBands(const BmpPicture& picture, const PixelLineFormatter& formatter,
                 const std::optional<PixelColor>& transparent, ScriptWriter& script,
                 std::size_t bandBytes);

// The scan of a picture whose rows arrive while it runs, for a formatter whose line lengths
// ignore the colours and no transparent colour: every line's place in the script is known
// before its colours are, so each band of rows goes to its place in the script as soon as its
// rows have arrived, on two threads, while the rest is still being read.  The script's bytes
// are those ScanPixels gives for the whole picture.  Returns false, having written nothing,
// when the script cannot be written out of order or the formatter does not qualify: the
// caller then scans the whole picture once it has arrived.  The scan ends early at the first
// failed write, and when the rows stop arriving.
bool ScanArrivingRows(RowArrival& rows, const PixelLineFormatter& formatter, ScriptWriter& script,
                      std::size_t bandBytes = kDefaultBandBytes);

}  // namespace mozaikator
