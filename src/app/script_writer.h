// The script writer: streams the script's lines, each followed by CR LF, into a new file
// beside the script path, in large blocks, and moves it over the script path only once
// complete.  An existing script therefore survives every failure, and the whole script is
// never held in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace mozaikator {

class ScriptWriter {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;

  // Creates the new file.  A failure is remembered, not raised: the lines are still produced
  // (and dropped), so that a failure while producing them surfaces as it would in a run that
  // writes, and the create failure is raised by Finish.
  explicit ScriptWriter(std::string scriptPath, std::size_t blockSize = kDefaultBlockSize);
  ScriptWriter(const ScriptWriter&) = delete;
  ScriptWriter& operator=(const ScriptWriter&) = delete;
  ~ScriptWriter();  // an unfinished script is discarded

  // The block into which the caller appends one line's text, then calls EndLine.
  std::string& Block() { return block_; }
  void EndLine() {
    block_ += "\r\n";
    if (block_.size() >= blockSize_) WriteBlock();
  }
  void AppendLine(std::string_view line) {
    block_ += line;
    EndLine();
  }

  // Writes the rest and moves the new file over the script path.  Fails with EFCreateError
  // (the script path cannot be created) or EWriteError "Stream write error" (a write fell
  // short); the script path then keeps what it held.
  void Finish();

 private:
  void WriteBlock();

  std::string scriptPath_;
  std::size_t blockSize_;
  ReplacementFile file_;
  int createError_ = 0;
  int writeError_ = 0;
  std::string block_;
};

}  // namespace mozaikator
