// Memory for a buffer that is filled and emptied many times over, such as the script's write
// blocks.  Where the system offers large pages for it, it is asked for them: touching every
// small page of a fresh buffer for the first time can cost more than filling it.
#pragma once

#include <cstddef>

namespace mozaikator {

class PageBuffer {
 public:
  // At least `size` bytes, not initialised.  Fails with std::bad_alloc.
  explicit PageBuffer(std::size_t size);
  ~PageBuffer();
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  char* Data() const { return data_; }

 private:
  char* data_ = nullptr;
  void* mapping_ = nullptr;  // where the system gave the memory, when it was mapped
  std::size_t mappingSize_ = 0;
};

}  // namespace mozaikator
