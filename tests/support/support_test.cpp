// The shared test support itself: the failure check reports what happened instead, and the
// scratch directory is fresh and leaves nothing behind.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/failure_assertion.h"
#include "support/scratch_directory.h"

namespace mozaikator::testing {
namespace {

namespace fs = std::filesystem;

void RaiseReadError() { throw Failure(FailureClass::EReadError, "Stream read error"); }

// The expected message may be a literal, a std::string or just a beginning.
TEST(FailureCheck, PassesOnTheClassAndMessageExpected) {
  EXPECT_FAILURE(RaiseReadError(), FailureClass::EReadError, "Stream read error");
  ASSERT_FAILURE(RaiseReadError(), FailureClass::EReadError, std::string("Stream read error"));
  EXPECT_FAILURE(RaiseReadError(), FailureClass::EReadError,
                 ExpectedMessage::StartingWith("Stream"));
}

// EXPECT_NONFATAL_FAILURE passes only when its statement yields exactly one non-fatal failure
// whose text contains the given string, so the strings here can be fragments of the report.
TEST(FailureCheck, NamesWhatHappenedInstead) {
  EXPECT_NONFATAL_FAILURE(
      EXPECT_FAILURE((void)0, FailureClass::EReadError, "Stream read error"),
      "(void)0\n  raised no failure\n  expected EReadError with message \"Stream read error\"");
  EXPECT_NONFATAL_FAILURE(
      EXPECT_FAILURE(RaiseReadError(), FailureClass::EWriteError, "Stream read error"),
      "raised EReadError with message \"Stream read error\"\n  expected EWriteError");
  EXPECT_NONFATAL_FAILURE(
      EXPECT_FAILURE(RaiseReadError(), FailureClass::EReadError, "Stream write error"),
      "expected EReadError with message \"Stream write error\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE(RaiseReadError(), FailureClass::EReadError,
                                         ExpectedMessage::StartingWith("Read")),
                          "expected EReadError with message one starting with \"Read\"");
  // Exceptions of other types, even a thrown int, must end up in the report instead of escaping
  // from the check.
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE(throw std::runtime_error("other"),
                                         FailureClass::EReadError, "Stream read error"),
                          "(not a Failure): \"other\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE(throw 7, FailureClass::EReadError, "Stream read error"),
                          "threw something that is no std::exception");
  EXPECT_NONFATAL_FAILURE(EXPECT_FAILURE((void)0, FailureClass::EReadError, "x") << "in case 3",
                          "in case 3");
  // The ASSERT form has to fail fatally, which needs the other macro of gtest-spi.
  EXPECT_FATAL_FAILURE(ASSERT_FAILURE((void)0, FailureClass::EReadError, "x"), "raised no failure");
}

TEST(ScratchDirectory, FreshPrivateAndRemovedWithAllItHolds) {
  fs::path kept;
  {
    ScratchDirectory dir;
    ScratchDirectory other;
    // Copied out of the inner scope, so that the path can still be looked up once the destructor
    // has run.
    kept = dir.Path();
    EXPECT_NE(dir.Path(), other.Path());
    // Appending "" gives both sides a trailing separator, so /tmp and /tmp/ compare equal.
    EXPECT_EQ(dir.Path().parent_path() / "", fs::temp_directory_path() / "");
    EXPECT_TRUE(dir.Entries().empty());
#ifndef _WIN32
    EXPECT_EQ(fs::status(dir.Path()).permissions(), fs::perms::owner_all);
#endif
    EXPECT_EQ(dir / "a.txt", (dir.Path() / "a.txt").string());
    // The explicit length 4 keeps the bytes after the NUL, and \r\n would show any newline
    // translation on the way out or back.
    WriteFile(dir / "b.txt", std::string("x\0\r\n", 4));
    EXPECT_EQ(ReadFile(dir / "b.txt"), std::string("x\0\r\n", 4));
    EXPECT_EQ(ReadFile(dir / "missing.txt"), "(no file " + (dir / "missing.txt") + ")");
    fs::create_directories(dir.Path() / "sub" / "closed");
    WriteFile(dir / "a.txt", "");
    WriteFile((dir.Path() / "sub" / "closed" / "f").string(), "f");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    // Entries goes down one level only: the file f inside closed is not listed.
    EXPECT_EQ(dir.Entries("sub"), std::vector<std::string>{"closed"});
    // What a test may leave behind: a read-only file, closed directories.
    fs::permissions(dir / "a.txt", fs::perms::owner_read);
#ifndef _WIN32
    // The inner directory is closed first, because without the execute right on sub its path could
    // no longer be reached. The destructor has to work the other way round, opening sub before it
    // can step into closed.
    fs::permissions(dir.Path() / "sub" / "closed", fs::perms::none);
    fs::permissions(dir.Path() / "sub", fs::perms::owner_read);
#endif
  }
  // Both directories are destroyed by now, so this sees the result of the clean-up, closed
  // directories included.
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace mozaikator::testing
