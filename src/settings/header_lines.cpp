#include "settings/header_lines.h"

#include <algorithm>
#include <memory>

#include "platform/failure.h"
#include "platform/files.h"
#include "settings/header_lines_testing.h"

namespace mozaikator {

namespace {

bool EndsText(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

HeaderLineSplitter::HeaderLineSplitter(LineConsumer consumer, std::size_t maxLineLength) {
  // The pieces of each line gathered, and the line handed over once it ends.
  piece_ = [this, consumer = std::move(consumer), maxLineLength](std::string_view piece,
                                                                 bool lineEnds) {
    if (piece.size() > maxLineLength - pending_.size()) throw Failure::OutOfMemory();
    if (!lineEnds) {
      pending_.append(piece);
    } else if (pending_.empty()) {
      consumer(piece);
    } else {
      pending_.append(piece);
      consumer(pending_);
      pending_.clear();
    }
  };
}

void HeaderLineSplitter::Feed(std::string_view piece) {
  while (!piece.empty() && !ended_) {
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (piece.front() == '\n') {
        piece.remove_prefix(1);
        continue;
      }
    }
    const auto stop = std::find_if(piece.begin(), piece.end(), EndsText);
    const std::size_t length = static_cast<std::size_t>(stop - piece.begin());
    if (stop == piece.end()) {
      // The line goes on in the next piece.
      piece_(piece, false);
      open_ = true;
      return;
    }
    const char breakChar = *stop;
    if (breakChar == '\0') {
      // The zero byte ends the text; the part of its line in front of it still counts.
      if (open_ || length > 0) piece_(piece.substr(0, length), true);
      open_ = false;
      ended_ = true;
      return;
    }
    piece_(piece.substr(0, length), true);
    open_ = false;
    skipLineFeed_ = breakChar == '\r';
    piece.remove_prefix(length + 1);
  }
}

void HeaderLineSplitter::Finish() {
  if (!ended_ && open_) piece_({}, true);
  open_ = false;
  ended_ = true;
}

std::vector<std::string> SplitHeaderText(std::string_view text) {
  std::vector<std::string> lines;
  HeaderLineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
  splitter.Feed(text);
  splitter.Finish();
  return lines;
}

namespace {

void FeedHeaderFile(const std::string& path, HeaderLineSplitter& splitter, std::size_t blockSize) {
  InputFile file(path);
  // Only what the file held when it was opened is read: a file that keeps growing, or a
  // device without end, cannot make the load run forever.
  std::uint64_t remaining = file.Size();
  if (remaining == 0) return;
  blockSize = std::max<std::size_t>(1, blockSize);
  const std::size_t bufferSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining, blockSize));
  const std::unique_ptr<char[]> buffer(new char[bufferSize]);

  while (remaining > 0 && !splitter.Ended()) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, bufferSize));
    const std::size_t got = file.ReadFully(buffer.get(), want);
    if (got == 0) break;  // the file shrank since it was opened
    splitter.Feed(std::string_view(buffer.get(), got));
    remaining -= got;
  }
  splitter.Finish();
}

}  // namespace

void LoadHeaderLines(const std::string& path, const std::function<void(std::string_view)>& line,
                     std::size_t blockSize, std::size_t maxLineLength) {
  HeaderLineSplitter splitter(line, maxLineLength);
  FeedHeaderFile(path, splitter, blockSize);
}

void CopyHeaderLines(const std::string& path, const HeaderLineSplitter::PieceConsumer& piece,
                     std::size_t blockSize) {
  HeaderLineSplitter splitter(piece);
  FeedHeaderFile(path, splitter, blockSize);
}

void LoadHeaderLines(const std::string& path, const std::function<void(std::string_view)>& line) {
  LoadHeaderLines(path, line, kHeaderBlockSize, kMaxHeaderLineLength);
}

}  // namespace mozaikator
