#include "app/script_writer.h"

#include <sys/stat.h>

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
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.sqs"});
}

TEST(ScriptWriter, UnfinishedScriptIsDiscarded) {
  ScratchDirectory dir;
  const std::string path = dir / "a.sqs";
  WriteFile(path, "old\r\n");
  {
    ScriptWriter script(path, 4);
    script.AppendLine("new line, written in blocks");
  }
  EXPECT_EQ(ReadFile(path), "old\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.sqs"});
}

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

}  // namespace
}  // namespace mozaikator
