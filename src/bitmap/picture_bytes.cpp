/*
 * Serves a picture file's bytes in order from one of two sources: an open file or a block of
 * memory. Sequential reads end in the first ReadUpTo, which hands out the bytes Peek set aside,
 * then goes on to the source and lowers the count of bytes left; ReadExact and Skip add the demand
 * that nothing be missing. That count bounds what is read, and for a stream it drops to the truth
 * once a read comes up short. ReadAt stands apart and moves nothing.
 */
#include "bitmap/picture_bytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"

namespace mozaikator {

namespace {

constexpr std::size_t kSkipChunk = 4096;

[[noreturn]] void ThrowReadError() { throw Failure::StreamRead(); }

}  // namespace

PictureBytes::PictureBytes(InputFile& file)
    : file_(&file),
      remaining_(file.IsStream() ? kUnseenEnd : file.Size()),
      stream_(file.IsStream()) {}

PictureBytes::PictureBytes(std::span<const std::uint8_t> bytes)
    : memory_(bytes.data()), remaining_(bytes.size()) {}

void PictureBytes::Require(std::uint64_t size) const {
  if (size > remaining_) ThrowReadError();
}

// Require alone is not enough: a stream's end is unknown until met, and a file may deliver less
// than its reported size, so the count that arrived is checked too.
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
  // A file is passed over by reading it, which works for a pipe too and uses up peeked bytes
  // first: 10000 bytes go as 4096, 4096 and 1808.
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
  // The file is read only once; a later call gets the bytes kept here, at most as many as the
  // first call fetched.
  if (peekedLength_ == 0) {
    peekedLength_ = file_->ReadFully(reinterpret_cast<char*>(peeked_.data()), size);
    if (stream_ && peekedLength_ < size) remaining_ = peekedLength_;  // its end
  }
  return {peeked_.data(), std::min(size, peekedLength_)};
}

std::size_t PictureBytes::ReadUpTo(std::uint8_t* buffer, std::size_t size) {
  // Capped by what remains, so the subtraction from remaining_ below cannot wrap.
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
    // Peek copies nothing from memory, so got is still 0 here and the whole amount comes from
    // memory_.
    std::memcpy(buffer, memory_, wanted);
    memory_ += wanted;
    got = wanted;
  }
  remaining_ -= got;
  if (stream_ && got < wanted) remaining_ = 0;  // its end
  return got;
}

std::size_t PictureBytes::ReadUpTo(std::uint64_t size,
                                   const std::function<std::uint8_t*(std::size_t)>& room) {
  if (!stream_) {
    const std::uint64_t count = std::min(size, remaining_);
    // Matters where size_t is narrower than 64 bits: the casts below would cut the count short.
    if (count > SIZE_MAX) throw Failure::OutOfMemory();
    return ReadUpTo(room(static_cast<std::size_t>(count)), static_cast<std::size_t>(count));
  }
  // Pieces of growing size: few of them for a large picture, little memory for a stream that
  // ends early.
  constexpr std::size_t kFirstPiece = std::size_t{64} << 10;
  constexpr std::size_t kLargestPiece = std::size_t{16} << 20;
  struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
  };
  std::vector<Piece> pieces;
  std::uint64_t total = 0;
  // Pieces double from 64 KiB to 16 MiB. A stream of 200 KiB fills 64 and 128, then puts 8 into a
  // piece of 256; that short read sets remaining_ to 0 and ends the loop.
  for (std::size_t pieceSize = kFirstPiece; total < size && remaining_ > 0;
       pieceSize = std::min(pieceSize * 2, kLargestPiece)) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, size - total));
    Piece& piece = pieces.emplace_back(Piece{std::make_unique_for_overwrite<std::uint8_t[]>(want)});
    piece.size = ReadUpTo(piece.bytes.get(), want);
    total += piece.size;
    if (total > SIZE_MAX) throw Failure::OutOfMemory();
  }
  // Asked only now, when the true count is known, and also when it is 0.
  std::uint8_t* out = room(static_cast<std::size_t>(total));
  for (Piece& piece : pieces) {
    if (piece.size > 0) std::memcpy(out, piece.bytes.get(), piece.size);
    out += piece.size;
    piece.bytes.reset();  // given back as soon as it is copied
  }
  return static_cast<std::size_t>(total);
}

std::size_t PictureBytes::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  // Testing the offset first keeps remaining_ - offset from wrapping. With 100 bytes of which 30
  // are read, offset 5 reads from byte 35 of the file.
  if (stream_ || offset >= remaining_) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_ - offset));
  if (file_ == nullptr) {
    if (count > 0) std::memcpy(buffer, memory_ + offset, count);
    return count;
  }
  // The file's bytes before the first not yet read: those its size counts beyond Remaining.
  const std::uint64_t start = file_->Size() - remaining_;
  return file_->ReadAt(start + offset, reinterpret_cast<char*>(buffer), count);
}

void PictureBytes::DrainStream(std::uint64_t most) {
  if (!stream_) return;
  std::vector<std::uint8_t> scratch(kSkipChunk * 16);
  try {
    while (most > 0 && remaining_ > 0) {
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(most, scratch.size()));
      // A short read means the stream has ended.
      if (ReadUpTo(scratch.data(), step) < step) break;
      most -= step;
    }
  } catch (const Failure&) {
    // A read that fails after the picture changes nothing of it.
  }
}

}  // namespace mozaikator
