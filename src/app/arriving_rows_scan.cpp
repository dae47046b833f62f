#include "app/pixel_scan.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <optional>
#include <span>
#include <vector>

#include "app/scan_parts.h"

namespace mozaikator {

using namespace scan;

namespace {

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
    // Where a row not stored as colours is decoded.
    std::vector<PixelColor> colors(static_cast<std::size_t>(width_));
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
        if (!WriteRowLines(writer, rows_.Row(top, colors), static_cast<std::size_t>(width_),
                           std::nullopt, room, flush)) {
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

}  // namespace mozaikator
