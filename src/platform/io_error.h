// The codes of failed reads and writes, as the input/output failure reports them.
#pragma once

namespace mozaikator {

// The input/output failure code for a system error code of a failed write.  On Windows the
// system code is the code; elsewhere the POSIX codes are mapped to the codes the same failure
// has on Windows, so that a user sees the same report on both:
//   ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5, EBADF 6, EINVAL 87,
//   ENOSPC/EDQUOT 101 ("Disk full"), EFBIG 223, EPIPE 232, any other 1117 (device error).
#ifdef _WIN32
// A failed write's system error code is already the code its report is keyed by.
inline int InOutErrorCode(int systemCode) { return systemCode; }
#else
int InOutErrorCode(int systemCode);
#endif

}  // namespace mozaikator
