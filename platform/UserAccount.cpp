/*
 * Gets the login name of the process's real user id, using the reentrant getpwuid_r.
 */
#include "platform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

std::string LoggedOnUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf states no limit, a 16 KiB buffer is used.
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return "";
  return found->pw_name;
}
