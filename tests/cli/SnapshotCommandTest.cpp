/*
 * Checks the CLI's snapshot subcommand. It must create its data directories, take a snapshot whose
 * size and fields match the prefix, refuse damaged files while leaving them in place, and ask
 * before replacing an existing snapshot. Settings are written first with reg add, then snapshot
 * runs, and the file is read back either through snapshot info or with DumpSnapshot. CliOnTerminal
 * runs the program on a pseudo terminal so its questions can be answered and its progress line
 * seen. ExpectTree lists the host directories that the snapshot's file section must match.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tests/TestUtil.h"
#include "tests/cli/CliPrefixTest.h"
#include "tests/engine/CoreTestUtil.h"
#include "tests/engine/SnapshotDump.h"

namespace {

class SnapshotCommandTest : public CCliPrefixTest {
 protected:
  // The snapshot lives under the test directory's data folder, outside the prefix root.
  std::string SnapshotFile() const { return m_prefix.Dir() / "data/sentrack/Snapshots/snapshot.dvs"; }
};

TEST_F(SnapshotCommandTest, FirstUseTakesAndChecksASnapshot) {
  // There is no snapshot yet, but the installer's directories are there.
  CliRun r = Run({"snapshot", "info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("there is no snapshot"), std::string::npos) << r.err;
  struct stat st;
  EXPECT_EQ(::stat((m_prefix.Dir() / "data/sentrack/Databases").c_str(), &st), 0);
  EXPECT_NE(::stat(SnapshotFile().c_str(), &st), 0);

  const std::string section = "HKCU\\Software\\Quorvel\\DV Engine\\SnapshotSelection";
  // SCANFILES FALSE and an empty REGISTRYTOSCAN select nothing to scan, which keeps the file size
  // predictable.
  ASSERT_EQ(Run({"reg", "add", section, "/v", "SCANFILES", "/d", "FALSE", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "add", section, "/v", "REGISTRYTOSCAN", "/d", "", "/f"}).status, 0);
  r = Run({"snapshot", "take"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\\data\\sentrack\\Snapshots\\snapshot.dvs"), std::string::npos) << r.out;
  ASSERT_EQ(::stat(SnapshotFile().c_str(), &st), 0);
  // The empty selection, the record of the machine it was taken on and the
  // check record.
  const std::string machine = m_prefix.Prefix().Root() + "/drive_c";
  // machine.size() enters the sum because the machine record holds the drive_c path, which info
  // later prints after Machine:.
  EXPECT_EQ(st.st_size, off_t(12084 + 4 + machine.size() + 12 + 36));

  r = Run({"snapshot", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Directory records: 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SCANFILES=0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Machine: " + machine + "\nFits: yes\n"), std::string::npos) << r.out;

  // A changed byte, a cut file: refused, naming what is wrong, and kept.
  const std::string good = ReadTestFile(SnapshotFile());
  std::string flipped = good;
  // Byte 3 is changed but the length stays right, so only the check sum can catch it.
  flipped[3] = 'x';
  // Each damaged form is written, refused with exit 1 and a message naming the reason, and left on
  // disk as written. One byte fewer reads as cut short, and one byte more as cut short or added
  // to.
  for (const auto& [damaged, reason] : {std::pair{flipped, "do not match the file's check sum"},
                                        std::pair{good.substr(0, good.size() - 1), "cut short"},
                                        std::pair{good + "x", "cut short or added to"}}) {
    WriteTestFile(SnapshotFile(), damaged);
    r = Run({"snapshot", "info"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The current snapshot has an invalid format."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_EQ(ReadTestFile(SnapshotFile()), damaged);
  }
  // A snapshot written before snapshots carried a check still reads, with a
  // warning.
  WriteTestFile(SnapshotFile(), OlderSnapshot(good, good.size() - 36));
  r = Run({"snapshot", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("carries no check sum"), std::string::npos) << r.err;

  EXPECT_EQ(Run({"snapshot", "delete"}).status, 0);
  EXPECT_NE(::stat(SnapshotFile().c_str(), &st), 0);
  // An unknown snapshot subcommand is a usage error, exit 2.
  EXPECT_EQ(Run({"snapshot", "bogus"}).status, 2);
}

// Runs sentrack-cli on a new pseudo terminal, types input on it, and
// returns the exit status and everything the terminal showed.
CliRun CliOnTerminal(const std::vector<std::string>& args, const std::string& input) {
  CliRun r;
  // O_NOCTTY keeps the master from becoming the test's controlling terminal. grantpt and unlockpt
  // must succeed before the slave can be opened, and on any failure a default CliRun is returned.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
  // The slave name and argv are set up before fork, so the child uses only memory prepared before
  // it existed.
  std::string slave = ::ptsname(master);
  std::vector<std::string> all{SENTRACK_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int fd = ::open(slave.c_str(), O_RDWR);
    // Exit status 127 marks a child that could not open the slave or start the program.
    if (fd < 0) ::_exit(127);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(master);
    ::execv(SENTRACK_CLI, argv.data());
    ::_exit(127);
  }
  // Input is written before anything is read and waits in the terminal's buffer until the program
  // reads it; the terminal echoes it, so it also appears in out.
  if (!input.empty() && ::write(master, input.data(), input.size()) < 0) r.err = "cannot type";
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    r.out.append(buf, size_t(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal reports -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

uint32_t Crc(const std::string& bytes) {
  // crc32(0, nullptr, 0) yields zlib's starting value, so the result is the CRC-32 of all the
  // bytes, compared below with what the snapshot records.
  return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// What the file section should hold for a host tree: its directories in
// depth-first pre-order, each with its file names and its subdirectory
// names in the order the platform lists them (by byte value).
struct ExpectedDirectory {
  std::string winPath;
  std::string hostPath;
  std::vector<std::string> files;
  std::vector<std::string> subdirs;
};

// Adds one host directory to out before any of its subdirectories, then recurses into each one.
// Anything that is not a directory counts as a file, dot files such as .keep included. Directories
// whose names start with a dot, which covers . and .., are skipped, as are names in ignoredTop.
// stat follows links, so a link to a directory counts as a directory. A failed ASSERT returns from
// this call and leaves out short.
void ExpectTree(const std::string& winPath, const std::string& hostPath, const std::vector<std::string>& ignoredTop,
                std::vector<ExpectedDirectory>& out) {
  ExpectedDirectory d{winPath, hostPath, {}, {}};
  DIR* dir = ::opendir(hostPath.c_str());
  ASSERT_NE(dir, nullptr) << hostPath;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    struct stat st;
    ASSERT_EQ(::stat((hostPath + "/" + name).c_str(), &st), 0);
    if (!S_ISDIR(st.st_mode))
      d.files.push_back(name);
    else if (name[0] != '.' && std::find(ignoredTop.begin(), ignoredTop.end(), name) == ignoredTop.end())
      d.subdirs.push_back(name);
  }
  ::closedir(dir);
  // std::string compares by byte value, so for example App comes before windows and Data before
  // data.
  std::sort(d.files.begin(), d.files.end());
  std::sort(d.subdirs.begin(), d.subdirs.end());
  out.push_back(d);
  // ignoredTop is passed on as empty, so the ignored names apply only at the first level.
  for (const std::string& sub : d.subdirs) ExpectTree(winPath + "\\" + sub, hostPath + "/" + sub, {}, out);
}

// The settings scan no registry, record CRCs and ignore C:\Tmp. The files cover a program, an INI
// file, raw bytes, an empty dot file, a dot directory and the ignored directory.
TEST_F(SnapshotCommandTest, TakesASnapshotOfThePrefixThatReadsBackFieldForField) {
  const std::string selection = "HKCU\\Software\\Quorvel\\DV Engine\\SnapshotSelection";
  const std::string directories = "HKCU\\Software\\Quorvel\\DV Engine\\Directories";
  const std::string settings = "HKCU\\Software\\Quorvel\\DV Engine\\Settings";
  ASSERT_EQ(Run({"reg", "add", selection, "/v", "REGISTRYTOSCAN", "/d", "", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "add", directories, "/v", "IncludeCRC", "/d", "TRUE", "/f"}).status, 0);
  ASSERT_EQ(Run({"reg", "add", settings, "/v", "FilePatternToIgnore_00", "/d", "C:\\Tmp", "/f"}).status, 0);
  const std::string c = m_prefix.Prefix().Root() + "/drive_c/";
  WriteTestFile(c + "App/app.exe", "MZ and a program");
  WriteTestFile(c + "App/app.ini", "[App]\r\nPath=C:\\App\r\n");
  WriteTestFile(c + "App/Data/blob.bin", std::string("\0\1\2\3\xFF", 5));
  WriteTestFile(c + "App/Data/.keep", "");
  WriteTestFile(c + "App/.cache/skipped", "a dot directory is not scanned");
  WriteTestFile(c + "Tmp/skipped.log", "an ignored directory is not scanned");
  WriteTestFile(c + "windows/win.ini", "; Windows\n[windows]\nload=\n");

  CliRun r = Run({"snapshot", "take"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<ExpectedDirectory> expected;
  // drive_c without its trailing slash, with Tmp ignored at the top as the setting asks.
  ExpectTree("C:", c.substr(0, c.size() - 1), {"Tmp"}, expected);
  size_t entries = 0;
  // A directory's entries are its files plus its subdirectories.
  for (const ExpectedDirectory& e : expected) entries += e.files.size() + e.subdirs.size();
  EXPECT_NE(r.out.find("Directory records: " + std::to_string(expected.size()) + " (" + std::to_string(entries) +
                       " entries)\nINI files: 2\n"),
            std::string::npos)
      << r.out;

  CRegistry registry;
  ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), registry));
  CPrefixFileSystem fs(m_prefix.Prefix());
  CSettings machineSettings(registry);
  // Loads the same selection the CLI used, so GetSnapshotFilePath names the file it wrote.
  machineSettings.LoadSnapshotSelection();
  SnapshotDump d;
  Status s = DumpSnapshot(machineSettings, fs, registry, GetSnapshotFilePath(machineSettings), d);
  ASSERT_TRUE(s) << s.Message();
  EXPECT_EQ(d.scanDirs, std::vector<std::string>{"C:"});
  ASSERT_EQ(d.directories.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const DirectoryRecord& rec = d.directories[i];
    const ExpectedDirectory& e = expected[i];
    EXPECT_EQ(rec.path, e.winPath);
    EXPECT_EQ(rec.subdirs, e.subdirs) << e.winPath;
    ASSERT_EQ(rec.files.size(), e.files.size()) << e.winPath;
    for (size_t j = 0; j < e.files.size(); ++j) {
      const CFileRecord& f = rec.files[j];
      std::string host = e.hostPath + "/" + e.files[j];
      struct stat st;
      ASSERT_EQ(::stat(host.c_str(), &st), 0);
      FindData live;
      ASSERT_TRUE(fs.GetFileStatus(e.winPath + "\\" + e.files[j], live));
      EXPECT_EQ(f.Name(), e.files[j]);
      // Each field is compared with the live file: attributes as the prefix file system reports
      // them, last write time converted from the mtime with nanoseconds, size, and the CRC of the
      // file's bytes.
      EXPECT_EQ(f.Attributes(), live.dwFileAttributes) << host;
      EXPECT_EQ(f.LastWriteTime(), FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) << host;
      EXPECT_EQ(f.Size(), uint64_t(st.st_size)) << host;
      EXPECT_EQ(f.Crc(), Crc(ReadTestFile(host))) << host;
      EXPECT_EQ(f.Version(), "") << host;  // INCLUDEVERSION is off by default
    }
  }
  // Only app.ini and win.ini count as INI files, since skipped.log lies under the ignored Tmp;
  // every later slot of the INI table must be 0.
  ASSERT_EQ(d.iniBlocks.size(), 2u);
  const char* iniPaths[2] = {"C:\\App\\app.ini", "C:\\windows\\win.ini"};
  const char* iniHosts[2] = {"App/app.ini", "windows/win.ini"};
  for (size_t i = 0; i < 2; ++i) {
    struct stat st;
    ASSERT_EQ(::stat((c + iniHosts[i]).c_str(), &st), 0);
    EXPECT_EQ(d.iniBlocks[i].path, iniPaths[i]);
    EXPECT_EQ(d.iniBlocks[i].modified, int64_t(st.st_mtime));
    EXPECT_EQ(d.iniContents[i], ReadTestFile(c + iniHosts[i]));
  }
  for (size_t i = 2; i < d.iniTable.size(); ++i) ASSERT_EQ(d.iniTable[i], 0);
  // No key records, since REGISTRYTOSCAN is empty.
  EXPECT_EQ(d.counters[kKeyRecords], 0);

  // Without a terminal and without --yes the question stops the command,
  // and the snapshot stays as it was.
  std::string taken = ReadTestFile(SnapshotFile());
  // The new file makes a retaken snapshot differ, so the checks after --yes can tell a retake from
  // a kept file.
  WriteTestFile(c + "App/new.txt", "added after the snapshot");
  // snapshot with no subcommand takes one, and because a snapshot exists it must first ask.
  r = Run({"snapshot"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("You have already taken a snapshot."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  EXPECT_EQ(ReadTestFile(SnapshotFile()), taken);
  // --yes answers it.
  r = Run({"snapshot", "take", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadTestFile(SnapshotFile()), taken);
  EXPECT_NE(r.out.find("INI files: 2"), std::string::npos) << r.out;
}

TEST_F(SnapshotCommandTest, QuestionsAreAskedOnTheTerminal) {
  const std::string section = "HKCU\\Software\\Quorvel\\DV Engine\\SnapshotSelection";
  ASSERT_EQ(Run({"reg", "add", section, "/v", "REGISTRYTOSCAN", "/d", "", "/f"}).status, 0);
  // Takes the first snapshot, which the later runs are asked about.
  ASSERT_EQ(Run({"snapshot", "--yes"}).status, 0);
  std::string taken = ReadTestFile(SnapshotFile());
  const std::vector<std::string> args = {"--prefix", m_prefix.Prefix().Root(), "snapshot"};

  // n declines: exit 1, and the file stays byte for byte as it was.
  CliRun r = CliOnTerminal(args, "n\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Do you want to take it again?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[y]es/[n]o (Enter: yes)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the existing snapshot was kept"), std::string::npos) << r.out;
  EXPECT_EQ(ReadTestFile(SnapshotFile()), taken);

  // The change to drive_c makes the retaken snapshot differ from taken.
  WriteTestFile(m_prefix.Prefix().Root() + "/drive_c/changed.txt", "x");
  // In German, answered with its own letter.
  std::vector<std::string> german = args;
  // --lang is placed at the front, ahead of --prefix and the subcommand.
  german.insert(german.begin(), {"--lang", "de"});
  // j is the German yes.
  r = CliOnTerminal(german, "j\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Soll er neu erstellt werden?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[j]a/[n]ein (Eingabe: ja)"), std::string::npos) << r.out;
  // The progress line was drawn on the terminal while the snapshot ran.
  EXPECT_NE(r.out.find("\r\033[K[") , std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Fortschritt..."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Verzeichnisdatensätze:"), std::string::npos) << r.out;
  EXPECT_NE(ReadTestFile(SnapshotFile()), taken);
}

}  // namespace
