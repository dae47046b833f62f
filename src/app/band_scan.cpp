#include "app/pixel_scan.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "app/scan_parts.h"

namespace mozaikator {

using namespace scan;

namespace {

// The scan in bands of whole rows, on two threads.  The bands (bands_) count the rows from the
// bottom; band b's lines are written when `turn_` is b.
class BandScan {
 public:
  // The script's spare blocks serve as the threads' buffers: call after script.Drain().
  BandScan(const BmpPicture& picture, const PixelLineFormatter& formatter,
           const std::optional<PixelColor>& transparent, ScriptWriter& script,
           std::size_t bandBytes)
      : bufferSize_(script.SpareBlock(0).size()),
        // Room for a band, and for at least one line whatever the band size.
        bandBytes_(std::min(
            bandBytes, bufferSize_ - formatter.LongestLine() - PixelLineFormatter::kCopyBlock)),
        picture_(picture),
        formatter_(formatter),
        transparent_(transparent),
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
        if (!WriteKeptRowLines(writer, ChannelBytes(colors.data()),
                               picture_.AlphaRow(height_ - row - 1), picture_.AlphaThreshold(),
                               colors.size(), transparent_, room, flush)) {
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
  const std::optional<PixelColor> transparent_;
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

}  // namespace

void ScanInBands(const BmpPicture& picture, const PixelLineFormatter& formatter,
                 const std::optional<PixelColor>& transparent, ScriptWriter& script,
                 std::size_t bandBytes) {
  script.Drain();
  BandScan(picture, formatter, transparent, script, bandBytes).Run();
}

}  // namespace mozaikator
