#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/TestUtil.h"
#include "tests/cli/CliRun.h"
#include "tests/engine/CoreTestUtil.h"

namespace {

class SnapshotCommandTest : public ::testing::Test {
 protected:
  SnapshotCommandTest() {
    m_env.Set("HOME", m_prefix.Dir() / "home");
    m_env.Set("XDG_DATA_HOME", m_prefix.Dir() / "data");
  }
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--prefix", m_prefix.Prefix().Root()});
    return Cli(args);
  }
  std::string SnapshotFile() const { return m_prefix.Dir() / "data/sentrack/Snapshots/snapshot.dvs"; }

  CEnvGuard m_env;
  CTestPrefix m_prefix;
};

TEST_F(SnapshotCommandTest, FirstUseTakesAndChecksASnapshot) {
  // The default selection scans files, which this version cannot do yet:
  // the command says so and leaves no file, but the installer's
  // directories are there.
  CliRun r = Run({"snapshot"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot scan directories yet"), std::string::npos) << r.err;
  struct stat st;
  EXPECT_EQ(::stat((m_prefix.Dir() / "data/sentrack/Databases").c_str(), &st), 0);
  EXPECT_NE(::stat(SnapshotFile().c_str(), &st), 0);

  const std::string section = "HKCU\\Software\\Quorvel\\DV Engine\\SnapshotSelection";
  ASSERT_EQ(Run({"reg", "add", section, "/v", "SCANFILES", "/d", "FALSE", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "add", section, "/v", "REGISTRYTOSCAN", "/d", "", "/f"}).status, 0);
  r = Run({"snapshot", "take"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\\data\\sentrack\\Snapshots\\snapshot.dvs"), std::string::npos) << r.out;
  ASSERT_EQ(::stat(SnapshotFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 12084);

  r = Run({"snapshot", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Directory records: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SCANFILES=0"), std::string::npos) << r.out;

  std::string bytes = ReadTestFile(SnapshotFile());
  bytes[3] = 'x';
  WriteTestFile(SnapshotFile(), bytes);
  r = Run({"snapshot", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Der aktuelle Schnappschuss hat ein ungültiges Format."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the banner is \"DV xngine 2.5\""), std::string::npos) << r.err;

  EXPECT_EQ(Run({"snapshot", "delete"}).status, 0);
  EXPECT_NE(::stat(SnapshotFile().c_str(), &st), 0);
  EXPECT_EQ(Run({"snapshot", "bogus"}).status, 2);
}

}  // namespace
