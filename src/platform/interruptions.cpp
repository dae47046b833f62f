// Naming the file that an interruption removes.  The handler may run at any moment, on any
// thread, and may call nothing that takes a lock or allocates: the path is copied into a
// static buffer first and published afterwards by one atomic store.  Two buffers take turns,
// so that naming a new path never rewrites the text a running handler may be reading.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/interruption_slot.h"
#include "platform/interruptions.h"

namespace mozaikator {

namespace {

// Longer than any path the systems accept (Windows' extended paths included).
constexpr std::size_t kPathRoom = 32768;

struct Slot {
  interruption::NamedFile file;
  char path[kPathRoom];
};

Slot slots[2];
std::size_t nextSlot = 0;  // touched only by the naming calls, one thread at a time
std::atomic<const interruption::NamedFile*> published{nullptr};
static_assert(std::atomic<const interruption::NamedFile*>::is_always_lock_free);

char limitReport[1024];
std::atomic<unsigned long> limitReportLength{0};

void Name(int directory, const std::string& path) {
  if (path.size() >= kPathRoom || path.find('\0') != std::string::npos) {
    KeepOnInterruption();
    return;
  }
  Slot& slot = slots[nextSlot];
  nextSlot ^= 1;
  std::memcpy(slot.path, path.c_str(), path.size() + 1);
  slot.file = {directory, slot.path};
  published.store(&slot.file, std::memory_order_release);
}

}  // namespace

namespace interruption {

const NamedFile* FileToRemove() { return published.load(std::memory_order_acquire); }

const char* LimitReport(unsigned long& length) {
  length = limitReportLength.load(std::memory_order_acquire);
  return limitReport;
}

}  // namespace interruption

void SetLimitReport(const std::string& report) {
  limitReportLength.store(0, std::memory_order_release);
  const std::size_t length = std::min(report.size(), sizeof limitReport);
  std::copy_n(report.data(), length, limitReport);
  limitReportLength.store(length, std::memory_order_release);
}

void RemoveOnInterruption(const std::string& path) { Name(-1, path); }

#ifndef _WIN32
void RemoveOnInterruption(int directory, const std::string& name) { Name(directory, name); }
#endif

void KeepOnInterruption() { published.store(nullptr, std::memory_order_release); }

}  // namespace mozaikator
