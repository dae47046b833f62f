#include "platform/page_buffer.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace mozaikator {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {
// The large page size of x86-64 and of most 64-bit ARM systems.  A large page is cleared whole
// when it is first touched, which costs about as much as touching its small pages one by one
// (measured: a 90 KB buffer in one took 0.5 ms, in small pages 0.05 ms): buffers of less than
// half a large page take ordinary memory.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBuffer = kLargePage / 2;
}  // namespace

PageBuffer::PageBuffer(std::size_t size, Pages pages) {
  if (size < kLargeBuffer || pages == Pages::kSmall) {
    data_ = new char[std::max<std::size_t>(size, 1)];
    return;
  }
  // Whole large pages on a large-page boundary: the part of the mapping in front of the
  // boundary and behind the last page is given back.
  const std::size_t rounded = (size + kLargePage - 1) / kLargePage * kLargePage;
  if (rounded < size || rounded + kLargePage < rounded) throw std::bad_alloc();
  void* const mapping = ::mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::size_t lead = (kLargePage - start % kLargePage) % kLargePage;
  char* const aligned = static_cast<char*>(mapping) + lead;
  if (lead > 0) ::munmap(mapping, lead);
  const std::size_t tail = kLargePage - lead;
  if (tail > 0) ::munmap(aligned + rounded, tail);
  mapping_ = aligned;
  mappingSize_ = rounded;
  data_ = static_cast<char*>(mapping_);
  ::madvise(mapping_, mappingSize_, MADV_HUGEPAGE);  // a hint: small pages work as well
}

PageBuffer::~PageBuffer() {
  if (mapping_ != nullptr) {
    ::munmap(mapping_, mappingSize_);
  } else {
    delete[] data_;
  }
}

#else

PageBuffer::PageBuffer(std::size_t size, Pages /*pages*/)
    : data_(new char[std::max<std::size_t>(size, 1)]) {}

PageBuffer::~PageBuffer() { delete[] data_; }

#endif

}  // namespace mozaikator
