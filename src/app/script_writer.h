// The script writer: streams the script's bytes into a new file beside the script path, in
// large blocks, and moves it over the script path only once complete.  An existing script
// therefore survives every failure (one written in place keeps its content until the new one
// is complete, see ReplacementFile), and the whole script is never held in memory.
//
// The blocks are written by a thread of their own while the next block is being filled, so
// that making the lines and the system's work of storing them overlap.  What reaches the file
// and every failure are the same as if each block were written the moment it is full.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/page_buffer.h"
#include "platform/files.h"

namespace mozaikator {

class ScriptWriter {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kBlockCount = 3;
  // Room() always offers at least this many bytes.
  static constexpr std::size_t kMinRoom = std::size_t{64} << 10;

  // Creates the new file.  A failure is remembered, not raised: the bytes are still taken
  // (and dropped), so that a failure while producing them surfaces as it would in a run that
  // writes, and the create failure is raised by Finish.  After a failed write the bytes are
  // dropped too, and that failure is raised by Finish.
  explicit ScriptWriter(std::string scriptPath, std::size_t blockSize = kDefaultBlockSize);
  ScriptWriter(const ScriptWriter&) = delete;
  ScriptWriter& operator=(const ScriptWriter&) = delete;
  ~ScriptWriter();  // an unfinished script is discarded

  // Room at the end of the script, at least kMinRoom bytes: the caller writes its bytes there
  // and passes the end of what it wrote to Advance.
  std::span<char> Room() { return {block_ + fill_, blockCapacity_ - fill_}; }
  void Advance(const char* end) {
    fill_ = static_cast<std::size_t>(end - block_);
    if (fill_ >= blockSize_) PassBlock();
  }
  void Append(std::string_view bytes);
  // The line followed by CR LF.
  void AppendLine(std::string_view line) {
    Append(line);
    Append("\r\n");
  }

  // For bytes made elsewhere: Drain writes out everything taken so far and waits until it is
  // written; WriteThrough then writes bytes straight after it, as a full block would be
  // written (its failures surface in Finish).  Calls of WriteThrough from several threads
  // must be ordered by the caller, and the bytes taken after them come after theirs.
  void Drain();
  void WriteThrough(const char* data, std::size_t size);
  // After Drain, until bytes are taken again, the blocks hold nothing unwritten: the caller
  // may use them (index < kBlockCount, each at least kMinRoom bytes).
  std::span<char> SpareBlock(std::size_t index) {
    return {blocks_.Data() + index * blockCapacity_, blockCapacity_};
  }

  // For bytes made in another order than the script's: BeginWriteAt writes out everything
  // taken so far and leaves the next `size` bytes of the script to WriteAt; bytes taken after
  // EndWriteAt follow them.  It returns the offset of the first of them, or nothing when the
  // script cannot be written out of order (it could not be created, a write has failed, or it
  // is a pipe or a device), and the caller then writes in order.  WriteAt may be called from
  // any thread, at the same time for parts that do not overlap; its failures surface in
  // Finish as a block's would.  Until EndWriteAt the spare blocks are free (see SpareBlock).
  std::optional<std::uint64_t> BeginWriteAt(std::uint64_t size);
  void WriteAt(std::uint64_t offset, const char* data, std::size_t size);
  void EndWriteAt();

  // Whether the file could not be created, and whether a write has failed: from then on
  // nothing more reaches the file, and a producer that cannot fail itself may stop at once.
  // WriteFailed may be asked on any thread.
  bool CreateFailed() const { return createError_ != 0; }
  bool WriteFailed() const { return writeError_.load(std::memory_order_relaxed) != 0; }

  // Writes the rest and moves the new file over the script path.  Fails with EFCreateError
  // (the script path cannot be created, the temporary directory named where no directory took
  // a script written in place, or such a script was in use or replaced) or EWriteError "Stream
  // write error" (a write fell short); the script path then keeps what it held (but when the
  // copy into a script written in place fails part-way and its old content cannot be put back:
  // the message then names where it is kept).
  void Finish();

 private:
  void PassBlock();
  void WriteBlocks();
  // Writes the bytes unless nothing more can reach the file; a failure is kept.
  void WriteOut(const char* data, std::size_t size);
  void StopWriting();

  std::string scriptPath_;
  std::string createFailurePath_;  // where it is not the script's
  std::uint64_t writeAtEnd_ = 0;   // where the bytes left to WriteAt end
  std::size_t blockSize_;
  std::size_t blockCapacity_;
  ReplacementFile file_;
  int createError_ = 0;
  // Set by whichever thread writes: the writing thread, or the one that calls WriteThrough.
  std::atomic<int> writeError_{0};

  PageBuffer blocks_;
  char* block_;           // the block being filled
  std::size_t fill_ = 0;  // bytes in it

  // Blocks are passed to the writing thread in turn: block n (counted from 0) is
  // blocks_ + (n % kBlockCount) * blockCapacity_, and it is free again once `written_` > n.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t passed_ = 0;
  std::size_t written_ = 0;
  bool stop_ = false;
  std::array<std::size_t, kBlockCount> sizes_{};
  std::thread writer_;
};

}  // namespace mozaikator
