// Naming the file that an interruption removes.  The handler may run at any moment, on any
// thread, and may call nothing that takes a lock or allocates: the path is copied into a
// static buffer first and published afterwards by one atomic store.  Two buffers take turns,
// so that naming a new path never rewrites the text a running handler may be reading.
#include <atomic>
#include <cstring>

#include "platform/interruption_slot.h"
#include "platform/interruptions.h"

namespace mozaikator {

namespace {

// Longer than any path the systems accept (Windows' extended paths included).
constexpr std::size_t kPathRoom = 32768;

char buffers[2][kPathRoom];
std::size_t nextBuffer = 0;  // touched only by the naming calls, one thread at a time
std::atomic<const char*> published{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

}  // namespace

namespace interruption {

const char* PathToRemove() { return published.load(std::memory_order_acquire); }

}  // namespace interruption

void RemoveOnInterruption(const std::string& path) {
  if (path.size() >= kPathRoom || path.find('\0') != std::string::npos) {
    KeepOnInterruption();
    return;
  }
  char* const buffer = buffers[nextBuffer];
  nextBuffer ^= 1;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  published.store(buffer, std::memory_order_release);
}

void KeepOnInterruption() { published.store(nullptr, std::memory_order_release); }

}  // namespace mozaikator
