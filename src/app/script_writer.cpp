/*
 * Gathers a script's bytes in a ring of three blocks and hands each full block to a background
 * thread, which writes them to the file in order. The counters passed_ and written_, guarded by
 * the mutex, tell which blocks are still waiting. Write errors are kept rather than thrown, and
 * Finish raises them after draining, or else commits the file.
 */
#include "app/script_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/failure.h"

namespace mozaikator {

// The extra kMinRoom keeps Room's promise: a block is passed on at blockSize_, so with the default
// sizes a fill of 1048575 still leaves 65537 bytes.
ScriptWriter::ScriptWriter(std::string scriptPath, std::size_t blockSize)
    : scriptPath_(std::move(scriptPath)),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      blockCapacity_(blockSize_ + kMinRoom),
      blocks_(kBlockCount * blockCapacity_),
      block_(blocks_.Data()) {
  createError_ = file_.Open(scriptPath_);
  if (createError_ != 0) {
    // A failure of another directory than the script's (the temporary one) names that.
    if (!file_.FailedPath().empty()) createFailurePath_ = file_.FailedPath();
    return;
  }
  try {
    writer_ = std::thread([this] { WriteBlocks(); });
  } catch (const std::system_error&) {
    // Without a thread of its own each block is written when it is passed on.
  }
}

ScriptWriter::~ScriptWriter() { StopWriting(); }

void ScriptWriter::StopWriting() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void ScriptWriter::WriteBlocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || written_ < passed_; });
    // Stopping wins over blocks still waiting, which are then dropped; Finish therefore drains
    // first.
    if (stop_) return;
    const std::size_t index = written_ % kBlockCount;
    // Writing needs no lock, because the producer does not reuse this block until written_ has
    // passed it.
    lock.unlock();
    WriteOut(blocks_.Data() + index * blockCapacity_, sizes_[index]);
    lock.lock();
    ++written_;
    changed_.notify_all();
  }
}

void ScriptWriter::PassBlock() {
  const std::size_t index = passed_ % kBlockCount;
  // This slot is already free, since the previous call waited for it; the mutex taken below
  // publishes the size to the thread.
  sizes_[index] = fill_;
  fill_ = 0;
  if (CreateFailed() || WriteFailed()) return;  // dropped: nothing more can be written
  if (!writer_.joinable()) {
    WriteOut(block_, sizes_[index]);
    return;
  }
  std::unique_lock lock(mutex_);
  ++passed_;
  changed_.notify_all();
  // With passed_ at 3 and written_ at 0 all blocks are taken, so this waits for block 0, which is
  // filled next.
  changed_.wait(lock, [this] { return passed_ - written_ < kBlockCount; });
  block_ = blocks_.Data() + (passed_ % kBlockCount) * blockCapacity_;
}

void ScriptWriter::Drain() {
  if (fill_ > 0) PassBlock();
  if (!writer_.joinable()) return;
  std::unique_lock lock(mutex_);
  // This ends even after a failed write, as WriteBlocks still counts the blocks it drops.
  changed_.wait(lock, [this] { return written_ == passed_; });
}

void ScriptWriter::WriteThrough(const char* data, std::size_t size) { WriteOut(data, size); }

std::optional<std::uint64_t> ScriptWriter::BeginWriteAt(std::uint64_t size) {
  Drain();
  std::uint64_t start = 0;
  // The last test catches a sum that wraps past 64 bits.
  if (CreateFailed() || WriteFailed() || !file_.CanWriteAt() || file_.Position(start) != 0 ||
      start + size < start) {
    return std::nullopt;
  }
  writeAtEnd_ = start + size;
  return start;
}

void ScriptWriter::WriteAt(std::uint64_t offset, const char* data, std::size_t size) {
  if (WriteFailed()) return;
  if (const int error = file_.WriteAt(offset, data, size); error != 0) writeError_ = error;
}

void ScriptWriter::EndWriteAt() {
  if (WriteFailed()) return;
  // Later blocks are written at the file position, so it must first move past the reserved bytes.
  if (const int error = file_.MoveTo(writeAtEnd_); error != 0) writeError_ = error;
}

void ScriptWriter::WriteOut(const char* data, std::size_t size) {
  if (CreateFailed() || WriteFailed()) return;
  if (const int error = file_.Write(data, size); error != 0) writeError_ = error;
}

void ScriptWriter::Append(std::string_view bytes) {
  // Once a write has failed, the rest of a long text is not even copied.
  while (!bytes.empty() && !WriteFailed()) {
    // fill_ stays below blockSize_ here, so each step takes at least one byte.
    const std::size_t step = std::min(bytes.size(), blockSize_ - fill_);
    std::memcpy(block_ + fill_, bytes.data(), step);
    bytes.remove_prefix(step);
    Advance(block_ + fill_ + step);
  }
}

void ScriptWriter::Finish() {
  Drain();
  StopWriting();
  if (createError_ != 0) {
    ThrowCreateFailure(createFailurePath_.empty() ? scriptPath_ : createFailurePath_, createError_);
  }
  if (WriteFailed()) {
    file_.Discard();
    throw Failure::StreamWrite();
  }
  bool writeFailed = false;
  if (const int code = file_.Commit(writeFailed); code != 0) {
    if (writeFailed && !file_.KeptCopy().empty())
      throw Failure::StreamWriteOldKeptIn(file_.KeptCopy());
    if (writeFailed) throw Failure::StreamWrite();
    ThrowCreateFailure(scriptPath_, code);
  }
}

}  // namespace mozaikator
