// The bytes of a picture file as the readers consume them, from an open file or from memory.
// `Remaining` counts the bytes not yet read (for a file: of the size the system reported when
// it was opened), and nothing is read, or needs to be allocated, beyond them.  The first few
// bytes can be looked at before they are read (Peek), to tell the file's format.
//
// A pipe or a device, of which the system tells no size, is read as a stream: until a read
// comes to its end, `Remaining` counts every byte it may still carry (kUnseenEnd), and from
// then on exactly the bytes left, so that its bytes are taken as a file holding them would be.
// Memory for a stream's bytes grows as they arrive (ReadUpTo into room of its own).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace mozaikator {

class InputFile;

class PictureBytes {
 public:
  explicit PictureBytes(InputFile& file);
  explicit PictureBytes(std::span<const std::uint8_t> bytes);

  // The most bytes Peek looks at.
  static constexpr std::size_t kMaxPeek = 18;

  // What a stream counts as remaining before its end has been seen.
  static constexpr std::uint64_t kUnseenEnd = UINT64_MAX;

  std::uint64_t Remaining() const { return remaining_; }
  bool IsStream() const { return stream_; }

  // The first `size` bytes (size <= kMaxPeek), which stay to be read: call before any read.
  // Fewer where fewer arrive (a stream's end then seen); none where fewer remain.
  std::span<const std::uint8_t> Peek(std::size_t size);

  // Fails with EReadError "Stream read error" unless `size` bytes remain.
  void Require(std::uint64_t size) const;
  // Exactly `size` bytes, or fails as Require does.
  void ReadExact(std::uint8_t* buffer, std::size_t size);
  // Passes over `size` bytes, or fails as ReadExact does.
  void Skip(std::uint64_t size);
  // Up to `size` bytes; returns how many arrived.
  std::size_t ReadUpTo(std::uint8_t* buffer, std::size_t size);
  // Up to `size` bytes into the room that `room(count)` gives for the `count` bytes that
  // arrive (asked once, before they are put there); returns how many arrived, at most count.
  // A file's bytes are read straight into room for as many as it holds; a stream's are
  // gathered in pieces that grow as they arrive (its header may promise more than it carries)
  // and moved into the room at the end.
  std::size_t ReadUpTo(std::uint64_t size, const std::function<std::uint8_t*(std::size_t)>& room);
  // Reads and drops what a stream carries after the picture, up to `most` bytes, so that the
  // program that writes it is not cut off; nothing for a file or memory.
  void DrainStream(std::uint64_t most);

  // A file or memory, whose bytes not yet read can be read at any place (ReadAt); not a
  // stream.
  bool RandomAccess() const { return !stream_; }
  // Of a file or memory: up to `size` bytes from `offset` bytes after the first not yet read
  // (the bytes Peek looked at included), never beyond Remaining; returns how many arrived.
  // They stay to be read: Remaining and where reads go on are unchanged.  Fails with EReadError
  // "Stream read error" when the system reports a read error.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size);
  // The bytes not yet read, where they are in memory; empty for a file.
  std::span<const std::uint8_t> Memory() const {
    return file_ == nullptr ? std::span<const std::uint8_t>(memory_, remaining_)
                            : std::span<const std::uint8_t>();
  }

 private:
  InputFile* file_ = nullptr;             // or, when null, the bytes in memory:
  const std::uint8_t* memory_ = nullptr;  // the next byte not yet read
  std::uint64_t remaining_ = 0;
  bool stream_ = false;
  // A file's bytes that Peek read, served first.
  std::array<std::uint8_t, kMaxPeek> peeked_{};
  std::size_t peekedLength_ = 0;
  std::size_t peekedTaken_ = 0;
};

}  // namespace mozaikator
