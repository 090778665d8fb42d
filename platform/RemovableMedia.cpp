/*
 * Tells whether a file lies on a removable block device by following its device number into sysfs.
 * It also builds a temporary executable copy of a file's first bytes and execs a new program over
 * the current one. Descriptors are opened close-on-exec, so none leaks into the program that
 * ReplaceProgram starts.
 */
#include "platform/RemovableMedia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The first character of a sysfs flag file, or 0.
char ReadFlag(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char c = 0;
  // An empty file or a failed read also yields 0, which counts as no flag.
  if (::read(fd, &c, 1) != 1) c = 0;
  ::close(fd);
  return c;
}

}  // namespace

bool IsOnRemovableMedia(const std::string& hostPath, const std::string& sysRoot) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  // A file on device 8:1 with the default sysRoot gives /sys/dev/block/8:1.
  const std::string device =
      sysRoot + "/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  char flag = ReadFlag(device + "/removable");
  if (flag == 0) flag = ReadFlag(device + "/../removable");  // a partition: its disk's flag
  return flag == '1';
}

Status MakeTemporaryProgramCopy(const std::string& from, uint64_t length, std::string& copy) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/_instXXXXXX";
  // mkstemp fills in the XXXXXX inside name itself, so afterwards name holds the real path that
  // messages use and that is returned in copy.
  int out = ::mkstemp(name.data());
  if (out < 0) return Status::FromErrno(errno, "cannot create a temporary copy in " + name);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  Status s;
  if (in < 0) s = Status::FromErrno(errno, "cannot open " + from);
  char buf[65536];
  uint64_t left = length;
  while (s && left > 0) {
    ssize_t got = ::read(in, buf, size_t(std::min<uint64_t>(left, sizeof buf)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      s = got < 0 ? Status::FromErrno(errno, "cannot read " + from) : Status::IOError(from + " is shorter than its program");
      break;
    }
    // write may take fewer bytes than asked, so this repeats until the whole chunk is out.
    for (ssize_t done = 0; s && done < got;) {
      ssize_t put = ::write(out, buf + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) s = Status::FromErrno(errno, "cannot write " + name);
      else done += put;
    }
    left -= uint64_t(got);
  }
  if (in >= 0) ::close(in);
  if (s && ::fchmod(out, 0700) != 0) s = Status::FromErrno(errno, "cannot make " + name + " executable");
  // A close error replaces s only when nothing failed earlier, so the first error is the one
  // returned.
  if (::close(out) != 0 && s) s = Status::FromErrno(errno, "cannot write " + name);
  if (!s) {
    ::unlink(name.c_str());
    return s;
  }
  copy = name;
  return Status::Ok();
}

Status ReplaceProgram(const std::vector<std::string>& args) {
  if (args.empty()) return Status::InvalidArgument("no program to start");
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  return Status::FromErrno(errno, "cannot start " + args[0]);
}
