/*
 * Checks InOutErrorCode, which returns a system code unchanged on Windows and elsewhere translates
 * errno values; _WIN32 decides which of the two tests is compiled.
 */
#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace mozaikator {
namespace {

#ifdef _WIN32
TEST(InOutError, SystemCodesAreTheirOwnCodes) {
  for (const int code : {2, 5, 112, 232, 1117}) EXPECT_EQ(InOutErrorCode(code), code) << code;
}
#else
TEST(InOutError, SystemCodesMapToTheirWindowsCounterparts) {
  // Several errno values may share one code, as EACCES, EPERM and EROFS share 5, so the mapping
  // cannot be read backwards.
  const std::pair<int, int> cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},  {EACCES, 5},   {EPERM, 5},
      {EROFS, 5},   {EBADF, 6},   {EINVAL, 87}, {ENOSPC, 101}, {EDQUOT, 101},
      {EFBIG, 223}, {EPIPE, 232}, {EIO, 1117},  // not "File access denied", although EIO is 5 on
                                                // this system
  };
  for (const auto& [systemCode, code] : cases)
    EXPECT_EQ(InOutErrorCode(systemCode), code) << systemCode;
}
#endif

}  // namespace
}  // namespace mozaikator
