/*
 * Prints a report on one prefix: a header with its root and user name, a line per drive with its
 * type, free space and where it points on the host, then every special folder whose path resolves.
 * One CRegistry serves ReadDriveTypes and every GetSpecialFolderPath call, and the drive types are
 * read before the drive loop prints them. Hive problems that the registry collected while reading
 * are printed last and turn the status into 1.
 */
#include <cstdio>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace {
std::string DriveTypeName(uint32_t type) {
  switch (type) {
    case DRIVE_FIXED: return CliString(kCliDriveFixed);
    case DRIVE_REMOTE: return CliString(kCliDriveNetwork);
    case DRIVE_CDROM: return CliString(kCliDriveCdrom);
    case DRIVE_REMOVABLE: return CliString(kCliDriveRemovable);
    case DRIVE_RAMDISK: return CliString(kCliDriveRamdisk);
    case DRIVE_NO_ROOT_DIR: return CliString(kCliDriveMissing);
    default: return CliString(kCliDriveUnknown);
  }
}

// Pads text to a width in characters (printf counts bytes).
std::string Padded(std::string text, size_t width) {
  size_t columns = 0;
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes, is one
  // column; text already as wide or wider is returned unchanged.
  for (unsigned char c : text) columns += (c & 0xC0) != 0x80;
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

std::string HumanSize(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double v = double(bytes);
  int u = 0;
  // Divides until below 1024 or at TiB: 3,221,225,472 bytes become 3 GiB; u stops at 4, so larger
  // sizes stay in TiB and the index stays inside the array.
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  if (u == 0) return LocaleNumber(bytes) + " " + units[u];
  return LocaleDecimal(v) + " " + units[u];
}

int RunMachine(const CliOptions& options) {
  CPrefix prefix;
  if (!OpenMachine(options, prefix)) return 1;
  // One registry for the drive types and every folder: each hive is read once.
  CRegistry reg;
  Status s = CRegistry::Open(prefix, reg);
  if (!s) {
    std::fprintf(stderr, "sentrack-cli machine: %s\n", s.Message().c_str());
    return 1;
  }
  prefix.ReadDriveTypes(reg);
  std::printf("%s\n", CliString(kCliMachineHeader, {prefix.Root(), prefix.UserName()}).c_str());
  for (const CDrive& d : prefix.Drives()) {
    std::string root = std::string(1, d.letter) + ":\\";
    uint64_t freeBytes = 0, totalBytes = 0;
    std::string space = "-";
    if (prefix.GetDiskFreeSpace(root, freeBytes, totalBytes)) space = CliString(kCliFreeSpace, {HumanSize(freeBytes)});
    // Type and space are padded here rather than by printf so that labels with multi-byte
    // characters line up; an empty hostRoot shows the unresolved link target instead.
    std::printf("  %c:  %s  %s  %s\n", d.letter, Padded(DriveTypeName(d.type), 9).c_str(), Padded(space, 16).c_str(),
                d.hostRoot.empty() ? CliString(kCliMissingTarget, {d.linkTarget}).c_str() : d.hostRoot.c_str());
  }
  std::printf("\n%s\n", CliString(kCliSpecialFolders).c_str());
  for (const SpecialFolderInfo& f : SpecialFolderList()) {
    std::string path;
    if (GetSpecialFolderPath(reg, f.id, path)) std::printf("  %-18s %s\n", f.name, path.c_str());
  }
  // What was shown from a damaged hive is what Wine would read of it, which
  // is not the whole machine: said, and the command fails.
  std::vector<Status> problems = reg.Problems();
  for (const Status& p : problems) std::fprintf(stderr, "sentrack-cli machine: %s\n", p.Message().c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace

void AddMachineCommand(CCliProgram& program) {
  program.AddCommand(program.Top(), "machine", kCliMachineBrief, kCliMachineSynopsis, kCliMachineBrief,
                     [&program] { return RunMachine(program.Options()); });
}
