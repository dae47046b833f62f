/*
 * Checks how header text becomes lines: split whole, fed to a HeaderLineSplitter in pieces, and
 * read from a file in blocks. One table of cases serves all three ways, so a result that depends
 * on where a piece or block ends shows up as a difference from the same expected lines. A splitter
 * takes its pieces in order through Feed and needs Finish at the end.
 */
#include "settings/header_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "support/failure_assertion.h"
#include "support/scratch_directory.h"
#include "settings/header_lines_testing.h"

namespace mozaikator {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

struct SplitCase {
  const char* what;
  std::string text;
  Lines lines;
};

// CR LF, a lone LF and a lone CR are one break each, and a break at the very end adds no empty
// line. A zero byte ends the text; the line it cuts counts only if it already has characters, so
// "A\r\nB\0C" gives A and B, but "A\r\n\0B" gives A alone. Texts with a zero byte need the s
// suffix, as a plain literal would stop there.
const SplitCase kSplitCases[] = {
    {"empty file", "", {}},
    {"only crlf", "\r\n", {""}},
    {"no final break", "A\r\nB", {"A", "B"}},
    {"final crlf", "A\r\nB\r\n", {"A", "B"}},
    {"two final crlf", "A\r\nB\r\n\r\n", {"A", "B", ""}},
    {"lone lf", "A\nB\n", {"A", "B"}},
    {"lone cr", "A\rB\r", {"A", "B"}},
    {"lf cr is two breaks", "A\n\rB", {"A", "", "B"}},
    {"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
    {"first line empty", "\nA", {"", "A"}},
    {"empty lines inside", "A\r\n\r\n\nB", {"A", "", "", "B"}},
    {"zero byte in second line", "A\r\nB\0C\r\nD\r\n"s, {"A", "B"}},
    {"zero byte at a line start", "A\r\n\0B"s, {"A"}},
    {"zero byte right after cr", "A\r\0\nB"s, {"A"}},
    {"zero byte first", "\0A"s, {}},
    {"utf-16 text", "A\0B\0"s, {"A"}},
    {"other bytes unchanged", "\xEF\xBB\xBF\tA \x80\xFF \r\n", {"\xEF\xBB\xBF\tA \x80\xFF "}},
};

// The cuts are offsets into the text, ascending and at most its size, since cut - from is
// unsigned: cuts 1 and 2 of "abc" feed a, b and c.
Lines SplitInPieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  Lines lines;
  HeaderLineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    splitter.Feed(text.substr(from, cut - from));
    from = cut;
  }
  splitter.Feed(text.substr(from));
  // Only here can the splitter know that an unterminated last line, such as the B of "A\r\nB", is
  // complete.
  splitter.Finish();
  return lines;
}

TEST(HeaderSplit, WholeText) {
  for (const SplitCase& c : kSplitCases) EXPECT_EQ(SplitHeaderText(c.text), c.lines) << c.what;
}

TEST(HeaderSplit, SameLinesWhateverThePieces) {
  for (const SplitCase& c : kSplitCases) {
    // Both ends are included, so either piece may be empty. Cut at 2, "A\r\nB" parts the CR from
    // its LF, which must still count as one break.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      EXPECT_EQ(SplitInPieces(c.text, {cut}), c.lines) << c.what << ", cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(SplitInPieces(c.text, everyByte), c.lines) << c.what << ", byte by byte";
  }
}

// Handed over in pieces, a line is never held: each piece is a part of what one Feed took,
// and the pieces of a line joined give the line, whatever its length.
TEST(HeaderSplit, PiecesOfLinesWhateverTheCuts) {
  std::vector<SplitCase> cases(std::begin(kSplitCases), std::end(kSplitCases));
  cases.push_back({"long lines",
                   std::string(1000, 'a') + "\r\n" + std::string(3000, 'b'),
                   {std::string(1000, 'a'), std::string(3000, 'b')}});
  for (const SplitCase& c : cases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      Lines lines;
      std::string line;
      bool open = false;
      std::size_t largest = 0;
      HeaderLineSplitter splitter([&](std::string_view piece, bool lineEnds) {
        largest = std::max(largest, piece.size());
        line.append(piece);
        // Follows the latest piece, so after Finish it tells whether a line was begun but never
        // closed by a piece with lineEnds set.
        open = !lineEnds;
        if (lineEnds) {
          lines.push_back(line);
          line.clear();
        }
      });
      splitter.Feed(std::string_view(c.text).substr(0, cut));
      splitter.Feed(std::string_view(c.text).substr(cut));
      splitter.Finish();
      EXPECT_EQ(lines, c.lines) << c.what << ", cut at " << cut;
      EXPECT_FALSE(open) << c.what << ", cut at " << cut;
      // A splitter that joined text across the two feeds would break this bound: the long case has
      // 4002 bytes, so a cut at 2001 allows pieces of 2001, while its second line has 3000.
      EXPECT_LE(largest, std::max(cut, c.text.size() - cut)) << c.what << ", cut at " << cut;
    }
  }
}

TEST(HeaderSplit, LineLongerThanTheLimitFails) {
  // The limit of 4 applies to each line by itself: the short x before abcde does not matter.
  // Finish is inside the checked block too, as the failure may come from any of the three calls.
  for (const std::string& text : {"abcde"s, "abcde\r\n"s, "x\nabcde\0"s}) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Lines lines;
      HeaderLineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); }, 4);
      EXPECT_FAILURE(
          {
            splitter.Feed(text.substr(0, cut));
            splitter.Feed(text.substr(cut));
            splitter.Finish();
          },
          FailureClass::EOutOfMemory, "Out of memory")
          << text << " cut at " << cut;
    }
  }
  Lines lines;
  HeaderLineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); }, 4);
  splitter.Feed("ab");
  splitter.Feed("cd\r\nefgh");
  splitter.Finish();
  EXPECT_EQ(lines, (Lines{"abcd", "efgh"}));  // exactly the limit is taken
}

class HeaderFile : public ::testing::Test {
 protected:
  void Write(const std::string& content) const { testing::WriteFile(path_, content); }
  Lines Load(std::size_t blockSize) const {
    Lines lines;
    LoadHeaderLines(
        path_, [&lines](std::string_view line) { lines.emplace_back(line); }, blockSize,
        kMaxHeaderLineLength);
    return lines;
  }
  // Must stay declared before path_, whose initializer uses it.
  testing::ScratchDirectory dir_;
  std::string path_ = dir_ / "head.txt";
};

TEST_F(HeaderFile, SameLinesForEveryBlockSize) {
  for (const SplitCase& c : kSplitCases) {
    Write(c.text);
    Lines lines;
    LoadHeaderLines(path_, [&lines](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines) << c.what;
    // Blocks of one byte part every CR from its LF; the larger sizes shift the boundaries.
    for (const std::size_t blockSize : {1u, 2u, 3u, 5u}) {
      EXPECT_EQ(Load(blockSize), c.lines) << c.what << ", blocks of " << blockSize;
    }
  }
}

TEST_F(HeaderFile, LongFileInSmallBlocks) {
  std::string text;
  Lines expected;
  for (int i = 0; i < 1000; ++i) {
    expected.push_back(
        std::string(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26)));
    text += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  Write(text);
  EXPECT_EQ(Load(4096), expected);
  EXPECT_EQ(Load(7), expected);
}

// The system's description of a missing file.
std::string NoSuchFileText() {
#ifdef _WIN32
  return TrimmedSystemErrorText(2);  // ERROR_FILE_NOT_FOUND, worded by the Windows version
#else
  return "No such file or directory";
#endif
}

TEST_F(HeaderFile, MissingFileFailsWithFullPathAndSystemText) {
  // Relies on this test not calling Write first, so that path_ names a file that does not exist.
  EXPECT_FAILURE(Load(kHeaderBlockSize), FailureClass::EFOpenError,
                 "Cannot open file \"" + path_ + "\". " + NoSuchFileText());
}

TEST_F(HeaderFile, RelativePathIsExpandedInTheMessage) {
  EXPECT_FAILURE(
      LoadHeaderLines("no-such-header.txt", [](std::string_view) {}), FailureClass::EFOpenError,
      "Cannot open file \"" + FullPath("no-such-header.txt") + "\". " + NoSuchFileText());
}

TEST_F(HeaderFile, FileIsNotChanged) {
  const std::string text = "A\rB\n\nC\0D"s;
  Write(text);
  Load(2);
  EXPECT_EQ(testing::ReadFile(path_), text);
}

}  // namespace
}  // namespace mozaikator
