// A machine for the core's tests: a fresh prefix, its registry and file
// system, and the settings over them, with HOME and XDG_DATA_HOME pointed
// into the temporary directory so the program's data directory is too.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tests/TestUtil.h"
#include "tools/SkipLibrary.h"

// Sets or removes environment variables for one test and restores them
// after it.
class CEnvGuard {
 public:
  void Set(const char* name, const std::string& value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    ::unsetenv(name);
  }
  ~CEnvGuard() {
    for (const auto& [name, value] : m_saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  void Save(const char* name) {
    if (m_saved.count(name)) return;
    const char* old = std::getenv(name);
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> m_saved;
};

class CTestMachine {
 public:
  CTestMachine() : m_fs(m_prefix.Prefix()) {
    m_env.Set("HOME", m_prefix.Dir() / "home");
    m_env.Set("XDG_DATA_HOME", m_prefix.Dir() / "data");
    Status s = CRegistry::Open(m_prefix.Prefix(), m_registry);
    if (!s) ADD_FAILURE() << s.Message();
  }
  const CPrefix& Prefix() const { return m_prefix.Prefix(); }
  CPrefixFileSystem& Fs() { return m_fs; }
  CRegistry& Registry() { return m_registry; }
  // A host path below the prefix ("drive_c/Snaps").
  std::string Host(const std::string& relative) const { return m_prefix.Host(relative); }
  // Sentrack's data directory of this test.
  std::string DataDir() const { return m_prefix.Dir() / "data/sentrack"; }

 private:
  CEnvGuard m_env;
  CTestPrefix m_prefix;
  CPrefixFileSystem m_fs;
  CRegistry m_registry;
};

// The skip library beside the tests, loaded for one test: the tests' engines
// take it where the programs pass the process's.
class CTestSkipLibrary : public CSkipLibrary {
 public:
  CTestSkipLibrary() {
    Status s = Load();
    if (!s) ADD_FAILURE() << s.Message();
  }
};
