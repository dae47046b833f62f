#include "bitmap/picture_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/failure.h"
#include "platform/files.h"

namespace mozaikator {

namespace {

constexpr std::size_t kSkipChunk = 4096;

[[noreturn]] void ThrowReadError() { throw Failure::StreamRead(); }

}  // namespace

PictureBytes::PictureBytes(InputFile& file) : file_(&file), remaining_(file.Size()) {}

PictureBytes::PictureBytes(std::span<const std::uint8_t> bytes)
    : memory_(bytes.data()), remaining_(bytes.size()) {}

void PictureBytes::Require(std::uint64_t size) const {
  if (size > remaining_) ThrowReadError();
}

void PictureBytes::ReadExact(std::uint8_t* buffer, std::size_t size) {
  Require(size);
  if (ReadUpTo(buffer, size) < size) ThrowReadError();
}

void PictureBytes::Skip(std::uint64_t size) {
  Require(size);
  if (file_ == nullptr) {
    memory_ += size;
    remaining_ -= size;
    return;
  }
  std::array<std::uint8_t, kSkipChunk> scratch{};
  while (size > 0) {
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch.size()));
    ReadExact(scratch.data(), step);
    size -= step;
  }
}

std::span<const std::uint8_t> PictureBytes::Peek(std::size_t size) {
  size = std::min(size, kMaxPeek);
  if (size > remaining_) return {};
  if (file_ == nullptr) return {memory_, size};
  if (peekedLength_ == 0) {
    peekedLength_ = file_->ReadFully(reinterpret_cast<char*>(peeked_.data()), size);
  }
  return {peeked_.data(), std::min(size, peekedLength_)};
}

std::size_t PictureBytes::ReadUpTo(std::uint8_t* buffer, std::size_t size) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
  std::size_t got = 0;
  if (peekedTaken_ < peekedLength_) {
    got = std::min(wanted, peekedLength_ - peekedTaken_);
    std::memcpy(buffer, peeked_.data() + peekedTaken_, got);
    peekedTaken_ += got;
  }
  if (file_ != nullptr) {
    if (got < wanted) got += file_->ReadFully(reinterpret_cast<char*>(buffer) + got, wanted - got);
  } else if (wanted > 0) {
    std::memcpy(buffer, memory_, wanted);
    memory_ += wanted;
    got = wanted;
  }
  remaining_ -= got;
  return got;
}

}  // namespace mozaikator
