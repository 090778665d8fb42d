// Two snapshots, and then two analyses, of one machine started together as
// separate processes: each run does its work, or says plainly that the other
// one runs (naming its process) and exits non-zero, or finds the snapshot
// used up by the other. What is on disk afterwards is whole, and every
// recorded installation carries the name its own command gave it.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tests/cli/CliPrefixTest.h"

namespace {

class ConcurrencyTest : public CCliPrefixTest {
 protected:
  // Runs both commands at once.
  std::pair<CliRun, CliRun> RunTogether(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    CliRun a, b;
    std::thread one([&] { a = Run(first); });
    std::thread two([&] { b = Run(second); });
    one.join();
    two.join();
    return {a, b};
  }
};

bool SaysTheOtherRuns(const CliRun& r) {
  return r.err.find("Another snapshot or analysis of this machine is running already (process ") != std::string::npos;
}

TEST_F(ConcurrencyTest, TwoSnapshotsAndTwoAnalysesAtOnceLoseAndMixNothing) {
  ASSERT_EQ(Run({"list"}).status, 0);
  std::map<std::string, std::string> recorded;  // name -> number
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto [a, b] = RunTogether({"snapshot", "--yes"}, {"snapshot", "--yes"});
    for (const CliRun* r : {&a, &b}) EXPECT_TRUE(r->status == 0 || SaysTheOtherRuns(*r)) << r->err;
    EXPECT_TRUE(a.status == 0 || b.status == 0);
    CliRun info = Run({"snapshot", "info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Fits: yes"), std::string::npos) << info.out;

    WriteTestFile(m_prefix.Host("drive_c/round" + std::to_string(round) + ".txt"), "x");
    const std::string nameA = "First " + std::to_string(round), nameB = "Second " + std::to_string(round);
    auto [x, y] = RunTogether({"analyze", "--name", nameA, "--yes"}, {"analyze", "--name", nameB, "--yes"});
    int done = 0;
    for (const auto& [r, name] : {std::pair{&x, nameA}, std::pair{&y, nameB}}) {
      std::smatch m;
      if (r->status == 0) {
        ASSERT_TRUE(std::regex_search(r->out, m, std::regex("Recorded installation ([0-9]+) \"([^\"]*)\""))) << r->out;
        EXPECT_EQ(m[2].str(), name);
        recorded[name] = m[1].str();
        ++done;
      } else {
        EXPECT_TRUE(SaysTheOtherRuns(*r) || r->err.find("There is no snapshot") != std::string::npos) << r->err;
      }
    }
    EXPECT_EQ(done, 1) << "one snapshot gives one installation";
  }
  // The database lists exactly the installations the commands said they
  // recorded, each under its own name.
  CliRun list = Run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::string expected;
  std::map<int, std::string> byNumber;
  for (const auto& [name, number] : recorded) byNumber[std::stoi(number)] = name;
  for (const auto& [number, name] : byNumber) expected += std::to_string(number) + "\t" + name + "\n";
  EXPECT_EQ(list.out, expected);
}

}  // namespace
