// The parts the pixel scans share: where a row writer's lines go, a row's lines written into
// such room, rows split into bands, when a scan is in vain, and work on two threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "app/script_writer.h"
#include "bitmap/picture.h"
#include "template/pixel_line.h"
#include "template/pixel_row_writer.h"

namespace mozaikator::scan {

static_assert(ScriptWriter::kMinRoom >
              PixelLineFormatter::kLongestFastLine + PixelLineFormatter::kCopyBlock);
static_assert(ScriptWriter::kBlockCount >= 2);

// A row of colours as the row writer reads it: their bytes, red, green, blue, pixel after pixel.
inline const std::uint8_t* ChannelBytes(const PixelColor* colors) {
  return reinterpret_cast<const std::uint8_t*>(colors);
}

// Where a row writer's lines go: from `next` up to `end`, which leaves
// PixelLineFormatter::kCopyBlock spare bytes after it.
struct LineRoom {
  char* next;
  char* end;
};

// Writes the lines of `count` pixels (channels at `rgb`, see PixelRowWriter::WriteLines) from
// the writer's column on into `room`.  Whenever the room cannot take one more line, flush(room)
// passes on what it holds and gives it room again, or returns false to end the scan: then so
// does this.
template <typename Flush>
bool WriteRowLines(PixelRowWriter& writer, const std::uint8_t* rgb, std::size_t count,
                   const std::optional<PixelColor>& transparent, LineRoom& room,
                   const Flush& flush) {
  const std::size_t longest = writer.LongestLine();
  while (count > 0) {
    const std::size_t lines =
        std::min(count, static_cast<std::size_t>(room.end - room.next) / longest);
    if (lines == 0) {
      if (!flush(room)) return false;
      continue;
    }
    room.next = writer.WriteLines(room.next, rgb, lines, transparent);
    rgb += 3 * lines;
    count -= lines;
  }
  return true;
}

// As WriteRowLines, but where `alpha` is not null (the pixels' alphas) a pixel whose alpha is
// below `threshold` gives no line: the row is written in runs of the pixels kept.
template <typename Flush>
bool WriteKeptRowLines(PixelRowWriter& writer, const std::uint8_t* rgb, const std::uint8_t* alpha,
                       std::uint8_t threshold, std::size_t count,
                       const std::optional<PixelColor>& transparent, LineRoom& room,
                       const Flush& flush) {
  if (alpha == nullptr) return WriteRowLines(writer, rgb, count, transparent, room, flush);
  std::size_t i = 0;
  while (i < count) {
    std::size_t kept = i;
    while (kept < count && alpha[kept] >= threshold) ++kept;
    if (!WriteRowLines(writer, rgb + 3 * i, kept - i, transparent, room, flush)) return false;
    std::size_t left = kept;
    while (left < count && alpha[left] < threshold) ++left;
    writer.SkipColumns(left - kept);
    i = left;
  }
  return true;
}

// `rows` rows split into bands of whole rows, the last band perhaps shorter: each of as many
// rows as fit in `bandBytes` when a row's lines take `rowBytes`, and at least one.
class BandSplit {
 public:
  BandSplit(std::int32_t rows, std::uint64_t bandBytes, std::uint64_t rowBytes)
      : rows_(rows),
        rowsPerBand_(static_cast<std::int32_t>(
            std::clamp<std::uint64_t>(bandBytes / std::max<std::uint64_t>(rowBytes, 1), 1,
                                      static_cast<std::uint64_t>(rows)))) {}

  std::size_t Count() const {
    return (static_cast<std::size_t>(rows_) + static_cast<std::size_t>(rowsPerBand_) - 1) /
           static_cast<std::size_t>(rowsPerBand_);
  }
  // The first row of band `band` (< Count()), and the end of its rows.
  std::int32_t First(std::size_t band) const {
    return static_cast<std::int32_t>(band * static_cast<std::size_t>(rowsPerBand_));
  }
  std::int32_t End(std::size_t band) const {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(
        (band + 1) * static_cast<std::uint64_t>(rowsPerBand_), static_cast<std::uint64_t>(rows_)));
  }
  // The band that holds row `row`.
  std::size_t BandOf(std::int32_t row) const {
    return static_cast<std::size_t>(row / rowsPerBand_);
  }

 private:
  std::int32_t rows_;
  std::int32_t rowsPerBand_;
};

// Whether the rest of the scan is in vain: nothing more reaches the script.  A failed write
// ends every scan.  Where the script could not be created, a scan whose lines may fail (the
// general formatter's) still runs to its end, so that such a failure is reported as it is
// where the script can be written; the fast formatter's lines never fail.
inline bool ScanIsInVain(const ScriptWriter& script, const PixelLineFormatter& formatter) {
  return script.WriteFailed() || (script.CreateFailed() && formatter.IsFast());
}

// Runs work(1) on a second thread and work(0) on this one, and raises the first failure of
// either once both have ended; a thread's failure calls stop() so that the other ends early.
// Without a second thread, work(0) alone does it all.
template <typename Work, typename Stop>
void RunOnTwoThreads(const Work& work, const Stop& stop) {
  std::exception_ptr helperFailure;
  std::thread helper;
  try {
    helper = std::thread([&work, &stop, &helperFailure] {
      try {
        work(1);
      } catch (...) {
        helperFailure = std::current_exception();
        stop();
      }
    });
  } catch (const std::system_error&) {
    // No second thread: this one takes every part of the work.
  }
  try {
    work(0);
  } catch (...) {
    stop();
    if (helper.joinable()) helper.join();
    throw;
  }
  if (helper.joinable()) helper.join();
  if (helperFailure) std::rethrow_exception(helperFailure);
}

// The script's room as a row writer's.
inline LineRoom ScriptRoom(ScriptWriter& script) {
  const std::span<char> room = script.Room();
  return {room.data(), room.data() + room.size() - PixelLineFormatter::kCopyBlock};
}

}  // namespace mozaikator::scan
