// Packlets: building one of an installation of 2,000 files (200 MB of
// text, program-like and incompressible data) beside zip -6 of the same
// files, and applying it to a fresh prefix beside unzip of that archive.
// Targets: building at most 1.2x zip, applying at most 1.5x unzip.
//   packlet_bench [--files N] [--runs N]
#include <cstring>
#include <filesystem>
#include <memory>

#include "DelvaneObjects/InstallContainer.h"
#include "DelvaneObjects/PackletBuilder.h"
#include "bench/BenchUtil.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "platform/FileSystem.h"
#include "platform/HostFileSystem.h"
#include "platform/Prefix.h"
#include "platform/Registry.h"
#include "talk/Messages.h"
#include "talk/ScriptedProgress.h"

namespace {

// Times building a Packlet from a recorded installation against zip -6 of the same files, and
// applying it to a second prefix against unzip, then prints the medians and their ratios. main
// writes generated files into the source prefix and records each one as an added file of
// installation 1 in a new database. Each run then builds the Packlet, zips the folder, clears the
// target folder, runs the Packlet on it and unzips into a new folder. The fixed seed and the
// shared generator state make the contents the same from one program run to the next, as long as
// the files are generated in the same order.
uint64_t g_state = 0x9E3779B97F4A7C15ull;
uint32_t Next() { return XorShift(g_state); }

// One file's contents: every third file text, every third program-like,
// every third noise, as an installation's files mix them.
std::string Contents(int index, size_t size) {
  // Nine entries, matching the Next() % 9 below.
  static const char* words[] = {"install", "value", "Program Files", "the", "return", "0x0040", "{", "}", "\r\n"};
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    switch (index % 3) {
      case 0: s += words[Next() % 9]; s += ' '; break;
      // Runs of 0 to 23 zero bytes, one byte under 16, then four fixed bytes.
      case 1: s.append(size_t(Next() % 24), '\0'); s += char(Next() % 16); s += "\x8B\x45\x08\xE8"; break;
      // Four random bytes per draw.
      default: { uint32_t v = Next(); s.append(reinterpret_cast<const char*>(&v), 4); }
    }
  }
  // A step can overshoot the size by a word or up to 28 bytes, so the string is cut back to
  // exactly size.
  s.resize(size);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 2000, runs = 3;
  // Flags come in pairs, and a last flag without a value is ignored. atoi turns a non-number into
  // 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--files")) files = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  // 100 KiB each, so 2,000 files make about 200 MB.
  const size_t fileSize = 100 * 1024;
  char templ[] = "/tmp/packlet-bench-XXXXXX";
  // mkdtemp overwrites the Xs in templ, so base is the folder it made.
  if (!::mkdtemp(templ)) Die("cannot make a temporary folder");
  const std::string base = templ;
  ::setenv("HOME", (base + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  CPrefix source, target;
  Check(CPrefix::Create(base + "/a", source));
  Check(CPrefix::Create(base + "/b", target));
  CPrefixFileSystem fs(source);
  CRegistry registry;
  Check(CRegistry::Open(source, registry));

  // The installation: the files, then their rows.
  std::printf("packlet_bench: %d files of %zu KiB in C:\\Program Files\\Bench\n", files, fileSize / 1024);
  const std::string app = source.Root() + "/drive_c/Program Files/Bench";
  std::filesystem::create_directories(app);
  CScriptedMessageBox messages;
  CDelvaneDBDoc doc(messages);
  if (!doc.CreateNewDatabase(base + "/bench.dvc")) Die("cannot create the install database");
  {
    CInstallContainer c(doc, 1);
    Check(c.BeginRecording());
    // The Bench folder is recorded before its files, so each file has a recorded parent.
    c.RecordAddedFile("C:\\Program Files", CFileRecord::ForDirectory("Bench"));
    for (int i = 0; i < files; ++i) {
      const std::string name = "file" + std::to_string(i) + ".dat";
      FILE* f = std::fopen((app + "/" + name).c_str(), "wb");
      const std::string data = Contents(i, fileSize);
      if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) Die("cannot write " + name);
      FindData find;
      // The status is read back through the prefix file system by its Windows path, so the record
      // holds what fs reports for the file just written.
      Check(fs.GetFileStatus("C:\\Program Files\\Bench\\" + name, find));
      CFileRecord record;
      record.SetFindData(find);
      c.RecordAddedFile("C:\\Program Files\\Bench", record);
    }
    c.SetName("Bench");
    // The container goes out of scope once its recording is finished, before any build starts.
    Check(c.FinishRecording());
  }

  const std::string packlet = base + "/Bench.exe";
  const std::string zip = base + "/bench.zip";
  std::vector<double> build, zipped, apply, unzipped;
  for (int run = 0; run < runs; ++run) {
    CScriptedProgress progress;
    CPackletBuilder builder(doc, 1, fs, registry, HostFileSystem(), messages, progress);
    // The options callback sets fixed options and accepts them, so no run waits for input.
    builder.SetOptionsSheet([](KitOptions& options, CFolderSubstitutions&) {
      options = {false, true, true, 4};
      return true;
    });
    double start = Now();
    Check(builder.Build(packlet));
    build.push_back(Now() - start);
    // zip adds to an archive that already exists, so each run starts from none.
    std::filesystem::remove(zip);
    zipped.push_back(TimeProgram({"zip", "-6", "-q", "-r", zip, app}));

    // Cleared so that each apply writes every file anew.
    std::filesystem::remove_all(target.Root() + "/drive_c/Program Files/Bench");
    apply.push_back(TimeProgram({packlet, "--prefix", target.Root(), "--yes"}));
    const std::string out = base + "/unzipped";
    std::filesystem::remove_all(out);
    unzipped.push_back(TimeProgram({"unzip", "-q", "-o", zip, "-d", out}));
  }
  PrintTimeTable({{"build Packlet", build}, {"zip -6", zipped}, {"apply Packlet", apply}, {"unzip", unzipped}});
  std::printf("sizes: Packlet %ju bytes, zip %ju bytes\n", uintmax_t(std::filesystem::file_size(packlet)),
              uintmax_t(std::filesystem::file_size(zip)));
  // Ratios of medians, so one slow run does not decide them.
  std::printf("build / zip -6:  %.2fx (target at most 1.2x)\n", Median(build) / Median(zipped));
  std::printf("apply / unzip:   %.2fx (target at most 1.5x)\n", Median(apply) / Median(unzipped));
  std::filesystem::remove_all(base);
  return 0;
}
