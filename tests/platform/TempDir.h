// A temporary directory for one test, removed with everything in it when the
// test ends.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/HostFile.h"

class CTempDir {
 public:
  CTempDir() {
    std::string base = GetEnv("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string pattern = base + "/sentrack-test-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) m_path = made;
  }
  ~CTempDir() {
    if (!m_path.empty()) RemoveHostTree(m_path);
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};
