/*
 * Checks when buffered console text reaches the stream and how failures come back. Two callbacks
 * stand in for the system: one tells the stream's kind, the other takes the bytes and returns an
 * error code, 0 for success. The writer tests set the recorder's fields, make a writer from it,
 * and compare the recorded chunks after lines and flushes. The last test checks the error texts
 * alone.
 */
#include "app/console_writer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "support/failure_assertion.h"

namespace mozaikator {
namespace {

// Records every write the console makes, and can make writes fail.
struct RecordingOutput {
  StreamKind kind = StreamKind::kDisk;
  int kindQueries = 0;
  int failWith = 0;
  std::vector<std::string> writes;

  // Both callbacks hold `this`, so the recorder must stay in place and outlive the writer, as it
  // does when declared first. Its fields are read at each call.
  ConsoleWriter MakeWriter() {
    return ConsoleWriter(
        [this] {
          ++kindQueries;
          return kind;
        },
        [this](std::string_view bytes) {
          // Recorded before the code is returned, so a failed write counts in `writes` too.
          writes.emplace_back(bytes);
          return failWith;
        });
  }
  std::string All() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
};

TEST(ConsoleWriter, FileOrPipeIsWrittenOnlyInFullBuffers) {
  for (const StreamKind kind : {StreamKind::kDisk, StreamKind::kPipe}) {
    RecordingOutput output;
    output.kind = kind;
    ConsoleWriter console = output.MakeWriter();
    console.WriteLine("Mozaikator");
    console.WriteLine("");
    EXPECT_TRUE(output.writes.empty());
    const std::string longLine(300, 'x');
    console.WriteLine(longLine);
    // 12 + 2 + 302 bytes make 316: two full buffers of 128 go out and 60 bytes wait for Flush.
    ASSERT_EQ(output.writes.size(), 2u);
    EXPECT_EQ(output.writes[0].size(), 128u);
    EXPECT_EQ(output.writes[1].size(), 128u);
    console.Flush();
    EXPECT_EQ(output.All(), "Mozaikator\r\n\r\n" + longLine + "\r\n");
    console.Flush();  // nothing left: no empty write
    EXPECT_EQ(output.writes.size(), 3u);
    EXPECT_EQ(output.kindQueries, 1);
  }
}

TEST(ConsoleWriter, TerminalIsWrittenAtEveryLineEnd) {
  RecordingOutput output;
  output.kind = StreamKind::kCharacter;
  ConsoleWriter console = output.MakeWriter();
  console.WriteLine("Pouziti:");
  console.WriteLine(std::string(130, 'y'));
  // The second line's 132 bytes exceed the 128-byte buffer, so it takes two writes: the full
  // buffer, then four bytes at the line end.
  ASSERT_EQ(output.writes.size(), 3u);
  EXPECT_EQ(output.writes[0], "Pouziti:\r\n");
  EXPECT_EQ(output.writes[1].size(), 128u);
  EXPECT_EQ(output.writes[2], "yy\r\n");
}

TEST(ConsoleWriter, OutputOfUnknownKindFailsAtEveryWrite) {
  RecordingOutput output;
  output.kind = StreamKind::kUnknown;
  ConsoleWriter console = output.MakeWriter();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FAILURE(console.WriteLine("a"), FailureClass::EInOutError, "I/O error 105");
  }
  // An unknown kind is not remembered: the second attempt asks again.
  EXPECT_EQ(output.kindQueries, 2);
  console.FlushQuietly();
  EXPECT_TRUE(output.writes.empty());
}

TEST(ConsoleWriter, FailedWriteIsReportedOnceByItsCode) {
  RecordingOutput output;
#ifdef _WIN32
  output.failWith = 112;  // ERROR_DISK_FULL: the system's code is the code
  const std::string expected = "I/O error 112";
#else
  output.failWith = ENOSPC;
  const std::string expected = "Disk full";
#endif
  ConsoleWriter console = output.MakeWriter();
  // Five bytes do not fill the buffer of a disk stream, so the failure appears only at Flush.
  console.WriteLine("abc");
  EXPECT_FAILURE(console.Flush(), FailureClass::EInOutError, expected);
  console.FlushQuietly();  // the failed bytes are gone, nothing is written again
  EXPECT_EQ(output.writes.size(), 1u);
}

TEST(ConsoleWriter, QuietFlushDropsTheFailure) {
  RecordingOutput output;
  output.failWith = EIO;
  ConsoleWriter console = output.MakeWriter();
  console.WriteLine("abc");
  console.FlushQuietly();
  EXPECT_EQ(output.writes.size(), 1u);
  console.FlushQuietly();
  EXPECT_EQ(output.writes.size(), 1u);
}

// Codes without a text of their own, 0 included, fall back to the number.
TEST(InOutError, MessagesByCode) {
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {105, "I/O error 105"},
      {1117, "I/O error 1117"},
      {0, "I/O error 0"},
  };
  for (const auto& [code, message] : cases) EXPECT_EQ(InOutErrorMessage(code), message) << code;
}

}  // namespace
}  // namespace mozaikator
