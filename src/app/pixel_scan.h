// The pixel scan: the rows from the bottom up, each from left to right, the transparency test
// and one line per emitted pixel, into the script.
//
// With the fast formatter the rows are split into bands of whole rows; formatting threads (as
// many as the processors the process may run on, FormattingThreads) each take the next band
// and make its lines with a row writer of their own into blocks of their own, two a thread,
// and the caller's thread writes the blocks to the script in the order of the bands (the
// script writer drained first); on one processor the caller's thread makes them itself.  So
// the one writing thread has the next block ready whenever it is done with one, and the
// formatting threads go on while it writes.  The script's bytes are those of a scan in one
// thread, band after band.  The general formatter (which may fail) and pictures wider than
// kMaxBandWidth are scanned in the caller's thread alone, the script writer's thread writing
// its blocks.  The first failed write ends the scan on every path.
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

// The two scans ScanPixels chooses from, over the rows `rows` (whose pixels whose alpha is
// below `alphaThreshold` give no line): in the caller's thread alone, the colours fetched a
// chunk of a row at a time; and in bands (a fast formatter, at most kMaxBandWidth columns).
// With `arrival` (not null), the rows arrive from the bottom up while the scan runs, and it
// waits for those it needs; it ends early when they stop arriving.
void ScanInOneThread(const PictureRows& rows, std::uint8_t alphaThreshold, RowArrival* arrival,
                     const PixelLineFormatter& formatter,
                     const std::optional<PixelColor>& transparent, ScriptWriter& script);
void ScanInBands(const PictureRows& rows, std::uint8_t alphaThreshold, RowArrival* arrival,
                 const PixelLineFormatter& formatter, const std::optional<PixelColor>& transparent,
                 ScriptWriter& script, std::size_t bandBytes);

// ScanPixels over rows that arrive from the bottom row up (RowArrival::BottomUp) while the
// scan runs, as a BMP file's are read: the lines go to the script in order, as each band's
// rows have arrived, with any formatter and transparent colour.  The script's bytes are those
// ScanPixels gives for the whole picture.  The scan ends early when the rows stop arriving.
void ScanBottomUpRows(RowArrival& rows, const PixelLineFormatter& formatter,
                      const std::optional<PixelColor>& transparent, ScriptWriter& script,
                      std::size_t bandBytes = kDefaultBandBytes);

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
