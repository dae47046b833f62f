// Memory for a large buffer that is filled at once or many times over: the script's write
// blocks, a picture's pixel data.  Where the system offers large pages, a large buffer is
// asked for them: touching each small page of a fresh buffer for the first time can cost more
// than filling it.
#pragma once

#include <cstddef>

namespace mozaikator {

class PageBuffer {
 public:
  // Which pages a buffer may take: large ones where it is large, or only small ones, for a
  // buffer that may be touched only in part (a large page is cleared whole on first touch).
  enum class Pages { kLargeWhereLarge, kSmall };

  // At least `size` bytes (at least one), not initialised.  Fails with std::bad_alloc.
  explicit PageBuffer(std::size_t size, Pages pages = Pages::kLargeWhereLarge);
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  char* Data() const { return data_; }

 private:
  char* data_ = nullptr;
  void* mapping_ = nullptr;  // the large pages, when the buffer lives in them
  std::size_t mappingSize_ = 0;
};

}  // namespace mozaikator
