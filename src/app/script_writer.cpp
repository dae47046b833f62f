#include "app/script_writer.h"

#include "platform/failure.h"

namespace mozaikator {

ScriptWriter::ScriptWriter(std::string scriptPath, std::size_t blockSize)
    : scriptPath_(std::move(scriptPath)), blockSize_(blockSize) {
  createError_ = file_.Open(scriptPath_);
  // Room for a full block and the line that overflows it, so that a typical line never
  // makes the block grow.
  block_.reserve(blockSize_ + 4096);
}

ScriptWriter::~ScriptWriter() = default;

void ScriptWriter::WriteBlock() {
  if (createError_ == 0 && writeError_ == 0) {
    writeError_ = file_.Write(block_.data(), block_.size());
  }
  block_.clear();
}

void ScriptWriter::Finish() {
  WriteBlock();
  if (createError_ != 0) ThrowCreateFailure(scriptPath_, createError_);
  if (writeError_ != 0) {
    file_.Discard();
    throw Failure(FailureClass::EWriteError, "Stream write error");
  }
  if (const int code = file_.Commit(); code != 0) ThrowCreateFailure(scriptPath_, code);
}

}  // namespace mozaikator
