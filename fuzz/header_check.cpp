// The header split on arbitrary text: the whole text, the text fed in pieces of any sizes and
// the file read in blocks all give the lines of a second, independent reading of the split
// rule; a line longer than the limit fails with the out-of-memory failure after the lines in
// front of it, never cutting or dropping a line silently.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/failure.h"
#include "settings/header_lines.h"
#include "settings/header_lines_testing.h"

namespace mozaikator::fuzz {

namespace {

// The split rule as worded: from the first byte, while the current byte is not zero and the
// text has not ended, the line runs to the next CR, LF or zero byte; a CR is stepped over
// with the LF that follows it.
std::vector<std::string> ReferenceLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    std::size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    lines.emplace_back(text.substr(i, end - i));
    i = end;
    if (i < text.size() && text[i] == '\r') {
      ++i;
      if (i < text.size() && text[i] == '\n') ++i;
    } else if (i < text.size() && text[i] == '\n') {
      ++i;
    }
  }
  return lines;
}

struct Split {
  std::vector<std::string> lines;
  bool outOfMemory = false;
};

// What a splitter with line limit `limit` must give: the reference lines up to the first one
// longer than the limit, and then the failure.
Split ExpectedSplit(const std::vector<std::string>& reference, std::size_t limit) {
  Split expected;
  for (const std::string& line : reference) {
    if (line.size() > limit) {
      expected.outOfMemory = true;
      break;
    }
    expected.lines.push_back(line);
  }
  return expected;
}

template <typename Feed>
Split Collect(Feed feed) {
  Split split;
  try {
    feed([&split](std::string_view line) { split.lines.emplace_back(line); });
  } catch (const Failure& failure) {
    Require(failure.Class() == FailureClass::EOutOfMemory,
            "the split failed with " + std::string(failure.ClassName()));
    split.outOfMemory = true;
  }
  return split;
}

std::string Show(const Split& split) {
  std::string shown = std::to_string(split.lines.size()) + " lines";
  for (std::size_t i = 0; i < split.lines.size() && i < 8; ++i)
    shown += " [" + Printable(split.lines[i], 40) + "]";
  if (split.outOfMemory) shown += " then out of memory";
  return shown;
}

void RequireSame(const Split& got, const Split& expected, const std::string& how) {
  Require(got.lines == expected.lines && got.outOfMemory == expected.outOfMemory,
          how + " gave " + Show(got) + ", the rule says " + Show(expected));
}

}  // namespace

void CheckHeaderInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t pieceSeed = in.Byte();
  const std::uint8_t limitChoice = in.Byte();
  const std::string_view text = in.Rest();
  // Mostly limits that no line reaches, sometimes small ones that lines cross.
  const std::size_t limit = limitChoice < 128 ? kMaxHeaderLineLength : limitChoice - 128u;

  const std::vector<std::string> reference = ReferenceLines(text);
  RequireSame(Split{SplitHeaderText(text), false}, ExpectedSplit(reference, kMaxHeaderLineLength),
              "the whole text");
  const Split expected = ExpectedSplit(reference, limit);

  // Pieces of 1 to 16 bytes, or of one size, chosen by the seed.
  const Split pieces = Collect([&](auto consumer) {
    HeaderLineSplitter splitter(consumer, limit);
    std::uint32_t state = pieceSeed * 2654435761u + 1;
    std::string_view rest = text;
    while (!rest.empty()) {
      std::size_t piece = pieceSeed % 2 == 0 ? 1 + pieceSeed / 16 : 1 + (state >> 28);
      state = state * 1664525u + 1013904223u;
      piece = std::min(piece, rest.size());
      splitter.Feed(rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
    splitter.Finish();
  });
  RequireSame(pieces, expected, "the text in pieces");

  const std::string& path = ScratchFile("header.txt");
  WriteScratchFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::size_t blockSize = 1 + pieceSeed % 64;
  const Split blocks =
      Collect([&](auto consumer) { LoadHeaderLines(path, consumer, blockSize, limit); });
  RequireSame(blocks, expected, "the file in blocks of " + std::to_string(blockSize));
}

}  // namespace mozaikator::fuzz
