// Helpers shared by the test programs: temporary directories and files,
// and trees deeper than the host takes in one path.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/HostFile.h"
#include "platform/Prefix.h"

// A temporary directory removed with everything in it at the end of a test.
class CTempDir {
 public:
  CTempDir() {
    std::string base = GetEnv("TMPDIR");
    std::string templ = (base.empty() ? std::string("/tmp") : base) + "/sentrack-test-XXXXXX";
    char* made = ::mkdtemp(templ.data());
    if (!made) ADD_FAILURE() << "mkdtemp failed";
    m_path = templ;
  }
  ~CTempDir() { RemoveHostTree(m_path); }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Writes a host file, creating its directory.
inline void WriteTestFile(const std::string& path, const std::string& text) {
  ASSERT_TRUE(MakeHostDirs(path.substr(0, path.rfind('/'))));
  ASSERT_TRUE(WriteHostFileAtomic(path, text));
}

inline std::string ReadTestFile(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadHostFile(path, text)) << path;
  return text;
}

// A new prefix with the standard layout in a temporary directory.
class CTestPrefix {
 public:
  CTestPrefix() {
    Status s = CPrefix::Create(m_dir / "prefix", m_prefix);
    if (!s) ADD_FAILURE() << s.Message();
  }
  const CPrefix& Prefix() const { return m_prefix; }
  CPrefix& Prefix() { return m_prefix; }
  std::string Host(const std::string& relative) const { return m_prefix.Root() + "/" + relative; }
  const CTempDir& Dir() const { return m_dir; }

 private:
  CTempDir m_dir;
  CPrefix m_prefix;
};

// Opens the directory base/parts[0]/parts[1]/... one level at a time,
// relative to the level above, so that its path may be longer than the host
// takes in one piece; with create the levels are made as needed. Returns
// the deepest level's descriptor (-1 when a level cannot be opened).
inline int OpenDeepDirectory(const std::string& base, const std::vector<std::string>& parts, bool create) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (fd < 0) return -1;
    if (create) ::mkdirat(fd, part.c_str(), 0755);
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Writes a file (created or truncated) in a directory open at dirfd.
inline void WriteFileAt(int dirfd, const char* name, const std::string& text) {
  int fd = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size())) << name;
  ::close(fd);
}

// Removes a tree through directory descriptors, which works where its
// paths are too long for the host to take in one piece.
inline void RemoveTreeAt(int parentFd, const char* name) {
  int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* dir = ::fdopendir(fd);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    for (const std::string& n : names)
      if (::unlinkat(::dirfd(dir), n.c_str(), 0) != 0) RemoveTreeAt(::dirfd(dir), n.c_str());
    ::closedir(dir);
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Removes the tree base/name when the test ends, however deep it is.
class CDeepTreeGuard {
 public:
  CDeepTreeGuard(std::string base, std::string name) : m_base(std::move(base)), m_name(std::move(name)) {}
  ~CDeepTreeGuard() {
    int fd = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    RemoveTreeAt(fd, m_name.c_str());
    ::close(fd);
  }
  CDeepTreeGuard(const CDeepTreeGuard&) = delete;
  CDeepTreeGuard& operator=(const CDeepTreeGuard&) = delete;

 private:
  std::string m_base, m_name;
};
