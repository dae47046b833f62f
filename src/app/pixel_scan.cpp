#include "app/pixel_scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

namespace mozaikator {

namespace {

static_assert(ScriptWriter::kMinRoom >
              PixelLineFormatter::kLongestFastLine + PixelLineFormatter::kCopyBlock);
static_assert(ScriptWriter::kBlockCount >= 2);

const std::uint8_t* ChannelBytes(const PixelColor* colors) {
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
                   const std::uint8_t* skip, LineRoom& room, const Flush& flush) {
  const std::size_t longest = writer.LongestLine();
  while (count > 0) {
    const std::size_t lines =
        std::min(count, static_cast<std::size_t>(room.end - room.next) / longest);
    if (lines == 0) {
      if (!flush(room)) return false;
      continue;
    }
    room.next = writer.WriteLines(room.next, rgb, lines, skip);
    rgb += 3 * lines;
    count -= lines;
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
bool ScanIsInVain(const ScriptWriter& script, const PixelLineFormatter& formatter) {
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
LineRoom ScriptRoom(ScriptWriter& script) {
  const std::span<char> room = script.Room();
  return {room.data(), room.data() + room.size() - PixelLineFormatter::kCopyBlock};
}

// The scan in the caller's thread alone, the colours fetched a chunk of a row at a time.
void ScanInOneThread(const BmpPicture& picture, const PixelLineFormatter& formatter,
                     const PixelColor* transparent, ScriptWriter& script) {
  std::optional<PixelRowWriter> writer;
  if (formatter.IsFast()) writer.emplace(formatter);
  BmpRowReader reader(picture);
  std::array<PixelColor, 4096> chunk;
  std::string line;
  const std::int32_t height = picture.Height();
  const std::int32_t width = picture.Width();
  for (std::int32_t y = height - 1; y >= 0; --y) {
    const std::int32_t row = height - y - 1;
    if (writer) writer->BeginRow(row);
    for (std::int32_t x = 0; x < width;) {
      const auto count =
          static_cast<std::size_t>(std::min<std::int64_t>(chunk.size(), std::int64_t{width} - x));
      const std::span<PixelColor> colors(chunk.data(), count);
      reader.Read(x, y, colors);
      if (!writer) {
        for (const PixelColor& color : colors) {
          if (transparent == nullptr || !(color == *transparent)) {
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
      if (!WriteRowLines(*writer, ChannelBytes(colors.data()), count, ChannelBytes(transparent),
                         room, flush) ||
          !flush(room)) {
        return;
      }
      x += static_cast<std::int32_t>(count);
    }
  }
}

// The scan in bands of whole rows, on two threads.  The bands (bands_) count the rows from the
// bottom; band b's lines are written when `turn_` is b.
class BandScan {
 public:
  // The script's spare blocks serve as the threads' buffers: call after script.Drain().
  BandScan(const BmpPicture& picture, const PixelLineFormatter& formatter,
           const PixelColor* transparent, ScriptWriter& script, std::size_t bandBytes)
      : bufferSize_(script.SpareBlock(0).size()),
        // Room for a band, and for at least one line whatever the band size.
        bandBytes_(std::min(
            bandBytes, bufferSize_ - formatter.LongestLine() - PixelLineFormatter::kCopyBlock)),
        picture_(picture),
        formatter_(formatter),
        skip_(ChannelBytes(transparent)),
        script_(script),
        width_(picture.Width()),
        height_(picture.Height()),
        // A row's lines take at most width * LongestLine bytes.
        bands_(height_, bandBytes_, static_cast<std::uint64_t>(width_) * formatter.LongestLine()),
        buffers_{script.SpareBlock(0).data(), script.SpareBlock(1).data()} {}

  void Run() {
    RunOnTwoThreads([this](std::size_t thread) { Work(buffers_[thread]); }, [this] { Stop(); });
  }

 private:
  static constexpr std::size_t kThreads = 2;

  // Makes bands until there are no more or the scan is stopped: by a failure of the other
  // thread, or by a write that failed (the first failed write ends both threads within a
  // band's work).
  void Work(char* const buffer) {
    PixelRowWriter writer(formatter_);
    BmpRowReader reader(picture_);
    std::vector<PixelColor> colors(static_cast<std::size_t>(width_));
    const LineRoom empty{buffer, buffer + bufferSize_ - PixelLineFormatter::kCopyBlock};
    for (;;) {
      if (ScanIsInVain(script_, formatter_)) return Stop();
      const std::size_t band = nextBand_.fetch_add(1);
      if (band >= bands_.Count()) return;
      // What the buffer holds goes out in the band's turn: when the band outgrows the buffer,
      // and at the band's end.
      const auto flush = [this, band, &empty](LineRoom& full) {
        if (!WaitForTurn(band)) return false;
        script_.WriteThrough(empty.next, static_cast<std::size_t>(full.next - empty.next));
        if (ScanIsInVain(script_, formatter_)) {
          Stop();
          return false;
        }
        full = empty;
        return true;
      };
      LineRoom room = empty;
      for (std::int32_t row = bands_.First(band); row < bands_.End(band); ++row) {
        reader.Read(0, height_ - row - 1, colors);
        writer.BeginRow(row);
        if (!WriteRowLines(writer, ChannelBytes(colors.data()), colors.size(), skip_, room,
                           flush)) {
          return;
        }
      }
      if (!flush(room)) return;
      {
        const std::lock_guard lock(turnMutex_);
        turn_ = band + 1;
      }
      turnChanged_.notify_all();
    }
  }

  // Waits until band `band` may be written; false when the scan has been stopped.
  bool WaitForTurn(std::size_t band) {
    std::unique_lock lock(turnMutex_);
    turnChanged_.wait(lock, [this, band] { return turn_ == band || stopped_; });
    return !stopped_;
  }

  void Stop() {
    {
      const std::lock_guard lock(turnMutex_);
      stopped_ = true;
    }
    turnChanged_.notify_all();
  }

  const std::size_t bufferSize_;
  const std::size_t bandBytes_;
  const BmpPicture& picture_;
  const PixelLineFormatter& formatter_;
  const std::uint8_t* const skip_;
  ScriptWriter& script_;
  const std::int32_t width_;
  const std::int32_t height_;
  const BandSplit bands_;
  const std::array<char*, kThreads> buffers_;
  std::atomic<std::size_t> nextBand_{0};
  std::mutex turnMutex_;
  std::condition_variable turnChanged_;
  std::size_t turn_ = 0;
  bool stopped_ = false;
};

// The scan of arriving rows: bands of whole rows taken from the top down, as the rows arrive,
// each written at its own place in the script, so the threads never wait for each other.
// The bands (bands_) count the rows from the top; in the script a band's rows come bottom row
// first.
class ArrivingRowsScan {
 public:
  ArrivingRowsScan(RowArrival& rows, const PixelLineFormatter& formatter, ScriptWriter& script,
                   std::size_t bandBytes)
      : rows_(rows),
        formatter_(formatter),
        script_(script),
        width_(rows.Width()),
        height_(rows.Height()),
        columnBytes_(formatter.ColumnBytes(width_)),
        bands_(height_, bandBytes, std::max(RowBytes(0), RowBytes(height_ - 1))) {
    // Where each band begins in the script: the rows from the bottom up, a band beginning at
    // its bottom row.
    bandStart_.resize(bands_.Count());
    std::uint64_t offset = 0;
    for (std::int32_t row = 0; row < height_; ++row) {
      const std::int32_t top = height_ - 1 - row;
      const std::size_t band = bands_.BandOf(top);
      if (top == bands_.End(band) - 1) bandStart_[band] = offset;
      offset += RowBytes(row);
    }
    total_ = offset;
  }

  bool Run() {
    const std::optional<std::uint64_t> start = script_.BeginWriteAt(total_);
    if (!start) return false;
    regionStart_ = *start;
    RunOnTwoThreads([this](std::size_t thread) { Work(script_.SpareBlock(thread)); },
                    [this] { stopped_ = true; });
    script_.EndWriteAt();
    return true;
  }

 private:
  // The bytes of the lines of row `row` (counted from the bottom).
  std::uint64_t RowBytes(std::int32_t row) const {
    return columnBytes_ +
           static_cast<std::uint64_t>(width_) * formatter_.RowTextBytes(std::max(row, 0));
  }

  void Work(std::span<char> buffer) {
    PixelRowWriter writer(formatter_);
    const LineRoom empty{buffer.data(),
                         buffer.data() + buffer.size() - PixelLineFormatter::kCopyBlock};
    for (;;) {
      if (stopped_ || script_.WriteFailed()) return;
      const std::size_t band = nextBand_.fetch_add(1);
      if (band >= bands_.Count()) return;
      const std::int32_t end = bands_.End(band);
      if (!rows_.WaitForRows(end)) {
        stopped_ = true;
        return;
      }
      std::uint64_t offset = regionStart_ + bandStart_[band];
      // What the buffer holds goes to its place: when the band outgrows the buffer, and at the
      // band's end.
      const auto flush = [this, &offset, &empty](LineRoom& full) {
        const auto size = static_cast<std::size_t>(full.next - empty.next);
        script_.WriteAt(offset, empty.next, size);
        offset += size;
        full = empty;
        return !script_.WriteFailed();
      };
      LineRoom room = empty;
      for (std::int32_t top = end - 1; top >= bands_.First(band); --top) {
        writer.BeginRow(height_ - 1 - top);
        if (!WriteRowLines(writer, rows_.Row(top), static_cast<std::size_t>(width_), nullptr, room,
                           flush)) {
          return;
        }
      }
      flush(room);
      // The lines took exactly the bytes their place was given.
      assert(offset - regionStart_ == (band == 0 ? total_ : bandStart_[band - 1]));
    }
  }

  RowArrival& rows_;
  const PixelLineFormatter& formatter_;
  ScriptWriter& script_;
  const std::int32_t width_;
  const std::int32_t height_;
  const std::uint64_t columnBytes_;
  const BandSplit bands_;
  // bandStart_[b]: where band b's lines begin, from the start of the scan's part of the script.
  std::vector<std::uint64_t> bandStart_;
  std::uint64_t total_ = 0;
  std::uint64_t regionStart_ = 0;
  std::atomic<std::size_t> nextBand_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace

bool ScanArrivingRows(RowArrival& rows, const PixelLineFormatter& formatter, ScriptWriter& script,
                      std::size_t bandBytes) {
  if (!formatter.LineLengthIgnoresColors() || rows.Width() <= 0 || rows.Height() <= 0) return false;
  return ArrivingRowsScan(rows, formatter, script, bandBytes).Run();
}

void ScanPixels(const BmpPicture& picture, const PixelLineFormatter& formatter,
                const PixelColor* transparent, ScriptWriter& script, std::size_t bandBytes) {
  if (picture.Width() <= 0 || picture.Height() <= 0) return;
  if (!formatter.IsFast() || picture.Width() > kMaxBandWidth) {
    ScanInOneThread(picture, formatter, transparent, script);
    return;
  }
  script.Drain();
  BandScan(picture, formatter, transparent, script, bandBytes).Run();
}

}  // namespace mozaikator
