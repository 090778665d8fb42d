/*
 * Maps errno values from host calls onto Status codes, so callers can test the kind of failure
 * rather than its number.
 */
#include "platform/Status.h"

#include <cerrno>
#include <cstring>

// Zero gives Ok and drops the message, and unlisted values give IOError. ENOENT with what "C:\x"
// gives NotFound, the message being "C:\x: " and strerror's text.
Status Status::FromErrno(int err, const std::string& what) {
  std::string msg = what + ": " + std::strerror(err);
  switch (err) {
    case 0: return Status::Ok();
    case ENOENT:
    case ENOTDIR: return NotFound(std::move(msg));
    case EACCES:
    case EPERM:
    case EROFS: return AccessDenied(std::move(msg));
    case EEXIST:
    case ENOTEMPTY: return AlreadyExists(std::move(msg));
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP: return InvalidArgument(std::move(msg));
    case ENOSPC:
    case EDQUOT: return DiskFull(std::move(msg));
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return Busy(std::move(msg));
    case ENOTSUP: return NotSupported(std::move(msg));
    default: return IOError(std::move(msg));
  }
}
