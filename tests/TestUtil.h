// Helpers shared by the test programs: temporary directories and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
