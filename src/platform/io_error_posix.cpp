// The POSIX error codes of failed writes, mapped to their Windows counterparts.
#include <cerrno>

#include "platform/io_error.h"

namespace mozaikator {

int InOutErrorCode(int systemCode) {
  switch (systemCode) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case EBADF:
      return 6;
    case EINVAL:
      return 87;
    case ENOSPC:
    case EDQUOT:
      return 101;
    case EFBIG:
      return 223;
    case EPIPE:
      return 232;
    default:
      return 1117;
  }
}

}  // namespace mozaikator
