// The header file's lines: its text split at CR LF, lone LF and lone CR, ended by a zero byte.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mozaikator {

// The header file is read in blocks of this size, so that memory does not grow with its size.
inline constexpr std::size_t kHeaderBlockSize = 1024 * 1024;

// The longest header line that is taken; a longer one fails with the out-of-memory failure
// instead of growing without bound.  No script line of a real header comes near it.
inline constexpr std::size_t kMaxHeaderLineLength = 64 * 1024 * 1024;

// Splits a text that arrives in pieces into the same lines as SplitHeaderText gives for the
// whole text, whatever the pieces' boundaries: a CR at the end of one piece and an LF at the
// start of the next are one line break.  Each line is handed to the consumer as soon as it is
// complete; the view is valid only during that call.
class HeaderLineSplitter {
 public:
  using LineConsumer = std::function<void(std::string_view)>;

  explicit HeaderLineSplitter(LineConsumer consumer,
                              std::size_t maxLineLength = kMaxHeaderLineLength)
      : consumer_(std::move(consumer)), maxLineLength_(maxLineLength) {}

  // Takes the next piece of the text.  Does nothing once a zero byte has ended the text.
  void Feed(std::string_view piece);
  // The text has ended: hands over a last line that no line break ended.
  void Finish();
  // A zero byte has ended the text: nothing after it counts.
  bool Ended() const { return ended_; }

 private:
  void Emit(std::string_view tail);

  LineConsumer consumer_;
  std::size_t maxLineLength_;
  // The start of a line that the previous pieces did not end.  A line that has begun but is
  // still empty cannot be pending: only a break character ends an empty line, at once.
  std::string pending_;
  bool skipLineFeed_ = false;  // the last line ended in CR: an LF right after it belongs to it
  bool ended_ = false;
};

// Reads the header file at `path` in blocks of `blockSize` bytes and hands its lines to `line`
// in order.  At most the file's size at the opening is read (a device or a pipe, which reports
// no size, gives no lines), and reading stops at the first zero byte.
void LoadHeaderLines(const std::string& path, const std::function<void(std::string_view)>& line,
                     std::size_t blockSize, std::size_t maxLineLength);

}  // namespace mozaikator
