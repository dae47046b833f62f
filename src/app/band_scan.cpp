#include <array>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "app/pixel_scan.h"
#include "app/scan_parts.h"
#include "app/scan_testing.h"
#include "platform/page_buffer.h"
#include "platform/processors.h"

namespace mozaikator {

using namespace scan;

namespace {

constexpr std::size_t kThreadsByProcessors = SIZE_MAX;
std::atomic<std::size_t> forcedThreads{kThreadsByProcessors};

// More threads than this make the script no sooner: measured on a 2048 x 2048 picture, two to
// four threads keep the one writing thread busy, and more only cost the system more work.
constexpr std::size_t kMostFormattingThreads = 4;

// The scan in bands of whole rows: formatting threads each take the next band and make its
// lines into blocks of their own, two per thread, so that a thread goes on with the next block
// while the one before waits to be written; the calling thread writes the blocks out in the
// order of the bands, each band's blocks in the order they were filled.  The bands (bands_)
// count the rows from the bottom.
class BandScan {
 public:
  BandScan(const PictureRows& rows, std::uint8_t alphaThreshold, RowArrival* arrival,
           const PixelLineFormatter& formatter, const std::optional<PixelColor>& transparent,
           ScriptWriter& script, std::size_t bandBytes, std::size_t threads)
      : blockSize_(script.SpareBlock(0).size()),
        // Room for a band, and for at least one line whatever the band size.
        bandBytes_(std::min(bandBytes,
                            blockSize_ - formatter.LongestLine() - PixelLineFormatter::kCopyBlock)),
        rows_(rows),
        alphaThreshold_(alphaThreshold),
        arrival_(arrival),
        formatter_(formatter),
        transparent_(transparent),
        script_(script),
        width_(rows.Width()),
        height_(rows.Height()),
        // A row's lines take at most width * LongestLine bytes.
        bands_(height_, bandBytes_, static_cast<std::uint64_t>(width_) * formatter.LongestLine()),
        threads_(std::min<std::size_t>(threads, bands_.Count())),
        // The calling thread alone makes its lines in the script's first spare block.  Blocks
        // that are each filled at most once, perhaps in part, are not worth large pages.
        memory_(threads_ == 0
                    ? nullptr
                    : std::make_unique<PageBuffer>(threads_ * kBlocksPerThread * blockSize_,
                                                   bands_.Count() > threads_ * kBlocksPerThread
                                                       ? PageBuffer::Pages::kLargeWhereLarge
                                                       : PageBuffer::Pages::kSmall)),
        queues_(std::max<std::size_t>(threads_, 1)) {}

  void Run() {
    if (threads_ == 0) return MakeBands(0);
    std::vector<std::thread> workers;
    workers.reserve(threads_);
    for (std::size_t t = 0; t < threads_; ++t) {
      try {
        workers.emplace_back([this, t] { Work(t); });
      } catch (const std::system_error&) {
        break;  // the threads started take every band
      }
    }
    if (workers.empty()) {
      // No thread to spare: this one makes the lines and writes them.
      alone_ = true;
      return MakeBands(0);
    }
    {
      const std::lock_guard lock(mutex_);
      started_ = workers.size();
    }
    blockReady_.notify_all();
    try {
      WriteBlocks();
    } catch (...) {
      Stop();
      for (std::thread& worker : workers) worker.join();
      throw;
    }
    for (std::thread& worker : workers) worker.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kBlocksPerThread = 2;

  struct Block {
    std::size_t band = 0;
    std::size_t size = 0;
    bool last = false;  // the band's last block
  };
  // A thread's blocks, filled and written in turn: its block n (counted from 0) is
  // Memory(thread, n % kBlocksPerThread), ready once passed > n and free again once
  // written > n.
  struct Queue {
    std::size_t passed = 0;
    std::size_t written = 0;
    std::array<Block, kBlocksPerThread> blocks{};
    std::condition_variable blockFree;  // its thread waits on it
  };

  char* Memory(std::size_t thread, std::size_t block) const {
    if (alone_) return script_.SpareBlock(0).data();
    return memory_->Data() + (thread * kBlocksPerThread + block) * blockSize_;
  }

  // The calling thread: writes the blocks of band after band until every band is written,
  // the scan is stopped, or a write has failed (which stops it).
  void WriteBlocks() {
    std::unique_lock lock(mutex_);
    std::size_t turn = 0;
    for (;;) {
      std::size_t thread = 0;
      blockReady_.wait(lock, [this, turn, &thread] {
        if (stopped_ || turn == bands_.Count()) return true;
        for (thread = 0; thread < started_; ++thread) {
          const Queue& queue = queues_[thread];
          if (queue.passed > queue.written &&
              queue.blocks[queue.written % kBlocksPerThread].band == turn) {
            return true;
          }
        }
        return false;
      });
      if (stopped_ || turn == bands_.Count()) return;
      Queue& queue = queues_[thread];
      const std::size_t index = queue.written % kBlocksPerThread;
      const Block block = queue.blocks[index];
      lock.unlock();
      if (block.size > 0) script_.WriteThrough(Memory(thread, index), block.size);
      const bool vain = ScanIsInVain(script_, formatter_);
      lock.lock();
      ++queue.written;
      if (block.last) ++turn;
      if (vain) {
        stopped_ = true;
        lock.unlock();
        NotifyAll();
        return;
      }
      lock.unlock();
      queue.blockFree.notify_one();
      lock.lock();
    }
  }

  // A formatting thread: makes bands until there are no more or the scan is stopped.
  void Work(std::size_t thread) {
    try {
      MakeBands(thread);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stopped_ = true;
    }
    NotifyAll();
  }

  void NotifyAll() {
    blockReady_.notify_all();
    for (Queue& queue : queues_) queue.blockFree.notify_all();
  }

  void MakeBands(std::size_t thread) {
    PixelRowWriter writer(formatter_);
    BmpRowReader reader(rows_);
    std::vector<PixelColor> colors(static_cast<std::size_t>(width_));
    Queue& queue = queues_[thread];
    for (;;) {
      const std::size_t band = nextBand_.fetch_add(1);
      if (band >= bands_.Count()) return;
      if (arrival_ != nullptr && !arrival_->WaitForRows(bands_.End(band))) return Stop();
      char* start = nullptr;
      // The next block free, or null when the scan has been stopped.
      const auto take = [this, thread, &queue, &start] {
        if (alone_) {
          start = Memory(0, 0);
          return !stopped_;
        }
        std::unique_lock lock(mutex_);
        queue.blockFree.wait(lock, [this, &queue] {
          return stopped_ || queue.passed - queue.written < kBlocksPerThread;
        });
        start = stopped_ ? nullptr : Memory(thread, queue.passed % kBlocksPerThread);
        return start != nullptr;
      };
      const auto pass = [this, &queue, band, &start](const char* end, bool last) {
        if (alone_) {
          script_.WriteThrough(start, static_cast<std::size_t>(end - start));
          stopped_ = ScanIsInVain(script_, formatter_);
          return;
        }
        {
          const std::lock_guard lock(mutex_);
          queue.blocks[queue.passed % kBlocksPerThread] =
              Block{band, static_cast<std::size_t>(end - start), last};
          ++queue.passed;
        }
        blockReady_.notify_one();
      };
      if (!take()) return;
      LineRoom room{start, start + blockSize_ - PixelLineFormatter::kCopyBlock};
      // A block that the band outgrows is passed on, and the band goes on in the next one.
      const auto flush = [&](LineRoom& full) {
        pass(full.next, false);
        if (!take()) return false;
        full = LineRoom{start, start + blockSize_ - PixelLineFormatter::kCopyBlock};
        return true;
      };
      for (std::int32_t row = bands_.First(band); row < bands_.End(band); ++row) {
        const std::int32_t y = height_ - row - 1;
        reader.Read(0, y, colors);
        writer.BeginRow(row);
        if (!WriteKeptRowLines(writer, ChannelBytes(colors.data()), rows_.AlphaRow(y),
                               alphaThreshold_, colors.size(), transparent_, room, flush)) {
          return;
        }
      }
      pass(room.next, true);
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    NotifyAll();
  }

  const std::size_t blockSize_;
  const std::size_t bandBytes_;
  const PictureRows& rows_;
  const std::uint8_t alphaThreshold_;
  RowArrival* const arrival_;
  const PixelLineFormatter& formatter_;
  const std::optional<PixelColor> transparent_;
  ScriptWriter& script_;
  const std::int32_t width_;
  const std::int32_t height_;
  const BandSplit bands_;
  const std::size_t threads_;
  const std::unique_ptr<const PageBuffer> memory_;
  std::atomic<std::size_t> nextBand_{0};

  std::mutex mutex_;
  std::condition_variable blockReady_;  // the writing thread waits on it
  std::vector<Queue> queues_;
  std::size_t started_ = 0;
  bool stopped_ = false;
  // Whether the calling thread makes the lines itself and writes each block as it is full.
  bool alone_ = threads_ == 0;
  std::exception_ptr failure_;
};

}  // namespace

std::size_t FormattingThreads() {
  const std::size_t forced = forcedThreads.load();
  if (forced != kThreadsByProcessors) return forced;
  // On one processor a thread of its own for the writes only adds switches between the two.
  const std::size_t processors = UsableProcessors();
  return processors == 1 ? 0 : std::min(processors, kMostFormattingThreads);
}

void ForceFormattingThreads(std::size_t count) { forcedThreads.store(count); }

void FormattingThreadsByProcessors() { forcedThreads.store(kThreadsByProcessors); }

void ScanInBands(const PictureRows& rows, std::uint8_t alphaThreshold, RowArrival* arrival,
                 const PixelLineFormatter& formatter, const std::optional<PixelColor>& transparent,
                 ScriptWriter& script, std::size_t bandBytes) {
  script.Drain();
  if (ScanIsInVain(script, formatter)) return;
  BandScan(rows, alphaThreshold, arrival, formatter, transparent, script, bandBytes,
           FormattingThreads())
      .Run();
}

}  // namespace mozaikator
