// The bytes of a picture file as the readers consume them, from an open file or from memory.
// `Remaining` counts the bytes not yet read (for a file: of the size the system reported when
// it was opened), and nothing is read, or needs to be allocated, beyond them.  The first few
// bytes can be looked at before they are read (Peek), to tell the file's format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mozaikator {

class InputFile;

class PictureBytes {
 public:
  explicit PictureBytes(InputFile& file);
  explicit PictureBytes(std::span<const std::uint8_t> bytes);

  // The most bytes Peek looks at.
  static constexpr std::size_t kMaxPeek = 16;

  std::uint64_t Remaining() const { return remaining_; }

  // The first `size` bytes (size <= kMaxPeek), which stay to be read: call before any read.
  // Fewer where fewer arrive; none where fewer remain (a pipe or device, of no size, is not
  // read ahead).
  std::span<const std::uint8_t> Peek(std::size_t size);

  // Fails with EReadError "Stream read error" unless `size` bytes remain.
  void Require(std::uint64_t size) const;
  // Exactly `size` bytes, or fails as Require does.
  void ReadExact(std::uint8_t* buffer, std::size_t size);
  // Passes over `size` bytes, or fails as ReadExact does.
  void Skip(std::uint64_t size);
  // Up to `size` bytes; returns how many arrived.
  std::size_t ReadUpTo(std::uint8_t* buffer, std::size_t size);

 private:
  InputFile* file_ = nullptr;             // or, when null, the bytes in memory:
  const std::uint8_t* memory_ = nullptr;  // the next byte not yet read
  std::uint64_t remaining_ = 0;
  // A file's bytes that Peek read, served first.
  std::array<std::uint8_t, kMaxPeek> peeked_{};
  std::size_t peekedLength_ = 0;
  std::size_t peekedTaken_ = 0;
};

}  // namespace mozaikator
