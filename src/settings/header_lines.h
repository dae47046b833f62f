// The header file's lines: its text split at CR LF, lone LF and lone CR, ended by a zero byte.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mozaikator {

// The header file is read in blocks of this size, so that memory does not grow with its size.
inline constexpr std::size_t kHeaderBlockSize = 1024 * 1024;

// The longest header line that is taken whole (SplitHeaderText, LoadHeaderLines); a longer one
// fails with the out-of-memory failure instead of growing without bound.  Lines copied in
// pieces (CopyHeaderLines) have no such limit.
inline constexpr std::size_t kMaxHeaderLineLength = 64 * 1024 * 1024;

// Splits a text that arrives in pieces into the same lines as SplitHeaderText gives for the
// whole text, whatever the pieces' boundaries: a CR at the end of one piece and an LF at the
// start of the next are one line break.
//
// A line consumer gets each line whole as soon as it is complete; the view is valid only
// during that call.  A piece consumer gets the lines in pieces, each a part of one piece fed,
// and is told where each line ends: nothing is held, whatever a line's length.
class HeaderLineSplitter {
 public:
  using LineConsumer = std::function<void(std::string_view)>;
  using PieceConsumer = std::function<void(std::string_view piece, bool lineEnds)>;

  explicit HeaderLineSplitter(LineConsumer consumer,
                              std::size_t maxLineLength = kMaxHeaderLineLength);
  explicit HeaderLineSplitter(PieceConsumer consumer) : piece_(std::move(consumer)) {}
  HeaderLineSplitter(const HeaderLineSplitter&) = delete;
  HeaderLineSplitter& operator=(const HeaderLineSplitter&) = delete;

  // Takes the next piece of the text.  Does nothing once a zero byte has ended the text.
  void Feed(std::string_view piece);
  // The text has ended: hands over a last line that no line break ended.
  void Finish();
  // A zero byte has ended the text: nothing after it counts.
  bool Ended() const { return ended_; }

 private:
  PieceConsumer piece_;
  // The start of a line that the previous pieces did not end, for a line consumer.
  std::string pending_;
  // A line has begun and has not ended.  A line that has begun but is still empty cannot be
  // open: only a break character ends an empty line, at once.
  bool open_ = false;
  bool skipLineFeed_ = false;  // the last line ended in CR: an LF right after it belongs to it
  bool ended_ = false;
};

// The same, the lines handed over in pieces (see HeaderLineSplitter), in memory bounded by the
// block size whatever the lines' lengths: for lines that are copied, never looked at whole.
void CopyHeaderLines(const std::string& path, const HeaderLineSplitter::PieceConsumer& piece,
                     std::size_t blockSize = kHeaderBlockSize);

}  // namespace mozaikator
