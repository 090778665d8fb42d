// The fixture of the sentrack-cli tests that work on a machine: a test
// prefix whose home and data directories (settings, snapshots, databases)
// lie inside it, local time in UTC, and Run() for sentrack-cli on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/cli/CliRun.h"
#include "tests/engine/CoreTestUtil.h"

class CCliPrefixTest : public ::testing::Test {
 protected:
  CCliPrefixTest() {
    m_env.Set("HOME", m_prefix.Dir() / "home");
    m_env.Set("XDG_DATA_HOME", m_prefix.Dir() / "data");
    m_env.Set("TZ", "UTC");
  }
  // Runs sentrack-cli --prefix <the test prefix> args...
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", m_prefix.Prefix().Root()});
    return Cli(args);
  }

  CEnvGuard m_env;
  CTestPrefix m_prefix;
};
