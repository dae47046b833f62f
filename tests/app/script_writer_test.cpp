/*
 * Checks that a script appears at its path complete or not at all. Lines are taken in order,
 * optionally with a reserved stretch in the middle that is filled by offset from several threads,
 * and Finish puts the result in place of the old file. Until then the old content must stay
 * readable, and a writer destroyed without Finish must leave the directory as it was. Failure to
 * create the file is held back until Finish, so a caller can go on appending lines without
 * checking each one.
 */
#include "app/script_writer.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "support/failure_assertion.h"
#include "test_support.h"

namespace mozaikator {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

TEST(ScriptWriter, LinesAcrossManyBlocksReplaceTheOldScriptWhole) {
  ScratchDirectory dir;
  const std::string path = dir / "a.sqs";
  // Longer than the new script, which is 892 bytes, so any old bytes left behind the new ones
  // would show up in the final comparison.
  WriteFile(path, std::string(5000, 'o'));
  std::string expected;
  {
    ScriptWriter script(path, 16);
    for (int i = 0; i < 100; ++i) {
      const std::string line = "line " + std::to_string(i);
      script.AppendLine(line);
      expected += line + "\r\n";
      EXPECT_EQ(ReadFile(path), std::string(5000, 'o'));  // untouched until the end
    }
    script.AppendLine("");
    expected += "\r\n";
    script.Finish();
  }
  EXPECT_EQ(ReadFile(path), expected);
  // A single entry shows that no working file remains beside the script.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.sqs"});
}

TEST(ScriptWriter, UnfinishedScriptIsDiscarded) {
  ScratchDirectory dir;
  const std::string path = dir / "a.sqs";
  WriteFile(path, "old\r\n");
  {
    ScriptWriter script(path, 4);
    // At 27 characters the line exceeds the writer's size of 4, so the discard is tried after more
    // than one block's worth of data.
    script.AppendLine("new line, written in blocks");
  }
  EXPECT_EQ(ReadFile(path), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.sqs"});
}

// Three ways to fail: the path is a directory, its parent is missing, or it is empty. AppendLine
// must accept lines in all three, and Finish then reports the full path with the system's reason.
TEST(ScriptWriter, PathThatCannotBeCreatedFailsOnlyAtTheEnd) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir / "a.sqs");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir / "a.sqs", "Is a directory"},
      {dir / "chybi/a.sqs", "No such file or directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    ScriptWriter script(c.path, 4);
    script.AppendLine("lines are still taken");
    EXPECT_FAILURE(script.Finish(), FailureClass::EFCreateError,
                   "Cannot create file \"" + FullPath(c.path) + "\". " + c.reason)
        << "for " << c.path;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.sqs"});
}

// Bytes written at their places, in any order and from two threads, between bytes taken in
// order; and scripts that cannot be written out of order say so before anything is written.
TEST(ScriptWriter, WritesOutOfOrderBetweenBytesTakenInOrder) {
  ScratchDirectory dir;
  const std::string path = dir / "a.sqs";
  WriteFile(path, "old\r\n");
  std::string middle;
  for (int i = 0; i < 2000; ++i) middle += "part " + std::to_string(i) + "\r\n";
  {
    ScriptWriter script(path, 16);
    script.AppendLine("head");
    // Reserves the size of the middle part and returns where it starts: 6, the length of "head"
    // with its line end. Nothing means that the script can't be written out of order.
    const std::optional<std::uint64_t> start = script.BeginWriteAt(middle.size());
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start, 6u);
    // The 20890 bytes split into halves of 10445. Each half goes out as ten pieces of 999 bytes
    // and a last one of 455, from back to front, so neither thread writes in ascending order.
    const auto writeHalf = [&](std::size_t half) {
      // The half's pieces from its end to its beginning.
      const std::size_t begin = half * middle.size() / 2;
      for (std::size_t end = (half + 1) * middle.size() / 2; end > begin;) {
        const std::size_t from = end > begin + 999 ? end - 999 : begin;
        script.WriteAt(*start + from, middle.data() + from, end - from);
        end = from;
      }
    };
    std::thread other(writeHalf, 1);
    writeHalf(0);
    other.join();
    // Called only after the other thread is joined, since no WriteAt may still be running.
    // Appending then resumes behind the reserved stretch, which puts "exit" at offset 20896.
    script.EndWriteAt();
    script.AppendLine("exit");
    EXPECT_EQ(ReadFile(path), "old\r\n");
    script.Finish();
  }
  EXPECT_EQ(ReadFile(path), "head\r\n" + middle + "exit\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.sqs"});

  ScriptWriter uncreatable(dir / "chybi/a.sqs", 16);
  EXPECT_FALSE(uncreatable.BeginWriteAt(10).has_value());
#ifndef _WIN32
  // A pipe at the script path is written in place, in order.
  ASSERT_EQ(::mkfifo((dir / "pipe.sqs").c_str(), 0600), 0);
  // The reading end is opened first and without blocking: opening a pipe for writing would
  // otherwise wait for a reader, and the test would hang.
  const int reader = ::open((dir / "pipe.sqs").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    ScriptWriter pipe(dir / "pipe.sqs", 16);
    EXPECT_FALSE(pipe.BeginWriteAt(10).has_value());
  }
  ::close(reader);
#endif
}

}  // namespace
}  // namespace mozaikator
